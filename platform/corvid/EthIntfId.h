// Ethernet interface ids (type id 0; the layout is tabled in IntfId.h).
#pragma once

#include <corvid/Export.h>
#include <corvid/GenericIntfId.h>

#include <cstdint>

namespace Corvid {

class CORVID_EXPORT EthIntfId : public GenericIntfId {
 public:
  using GenericIntfId::GenericIntfId;

  static constexpr bool isEthIntfId(IntfId intfId) noexcept { return typeId(intfId) == ethTypeId; }

  // The accessors below require an Ethernet id; another id raises Zel::AssertionException
  // "isEthIntfId( intfId )".
  // The sub-interface number, 0 when the id names the Ethernet interface itself.
  static std::uint32_t subIntf(IntfId intfId);
  // The Ethernet interface of a sub-interface: the same first word, second word 0. An Ethernet
  // interface that is no sub-interface is its own parent.
  static IntfId parentIntfIdFromSubIntf(IntfId intfId);
  // 0 when the interface has no module number.
  static std::uint16_t module(IntfId intfId);
  static std::uint16_t port(IntfId intfId);
  // 0 when the interface names no lane.
  static std::uint16_t lane(IntfId intfId);
};

}  // namespace Corvid
