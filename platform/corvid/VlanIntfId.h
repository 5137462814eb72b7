// Routed VLAN interface ids (type id 1, "Vlan100"; the layout is tabled in IntfId.h).
#pragma once

#include <corvid/Export.h>
#include <corvid/GenericIntfId.h>

#include <cstdint>

namespace Corvid {

class CORVID_EXPORT VlanIntfId : public GenericIntfId {
 public:
  using GenericIntfId::GenericIntfId;

  static constexpr bool isVlanIntfId(IntfId intfId) noexcept { return typeId(intfId) == vlanTypeId; }
  // The VLAN id; another kind of id raises Zel::AssertionException "isVlanIntfId( intfId )".
  static std::uint16_t vlanId(IntfId intfId);
};

}  // namespace Corvid
