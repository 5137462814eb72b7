// The generic view of an interface id: its type id, sub-type and parts (the layout is tabled in
// IntfId.h). The interface-id kinds derive from it and hold nothing but the id.
#pragma once

#include <corvid/Export.h>
#include <corvid/IntfId.h>

#include <zel/String8.h>

#include <cstdint>

namespace Corvid {

class CORVID_EXPORT GenericIntfId {
 public:
  // Type ids of the codec.
  static constexpr std::uint8_t ethTypeId = 0;
  static constexpr std::uint8_t vlanTypeId = 1;
  static constexpr std::uint8_t cpuTypeId = 6;
  static constexpr std::uint8_t portChannelTypeId = 7;
  static constexpr std::uint8_t peerEthTypeId = 8;
  static constexpr std::uint8_t peerPortChannelTypeId = 9;
  static constexpr std::uint8_t pseudowireTypeId = 59;
  static constexpr std::uint8_t typeIdMax = 0x7f;

  // Sub-types of port-channel ids.
  static constexpr std::uint8_t portChannelSubType = 0;
  static constexpr std::uint8_t recircSubType = 1;
  static constexpr std::uint8_t ecmpSubType = 2;

  constexpr GenericIntfId() noexcept = default;
  constexpr explicit GenericIntfId(IntfId intfId) noexcept : intfId_(intfId) {}
  // The id of an interface name, as IntfId(name).
  explicit GenericIntfId(Zel::String8 const& name) : intfId_(name) {}

  constexpr IntfId intfId() const noexcept { return intfId_; }
  constexpr void intfIdIs(IntfId intfId) noexcept { intfId_ = intfId; }

  // Bits 25 to 31 of the first word.
  static constexpr std::uint8_t typeId(IntfId intfId) noexcept {
    return static_cast<std::uint8_t>(intfId.firstWord() >> 25);
  }
  // The id with only its type id replaced; a type id above 127 does not fit and raises
  // Zel::AssertionException.
  static IntfId typeIdIs(IntfId intfId, std::uint8_t typeId);
  // Bits 0 to 24 of the first word.
  static constexpr std::uint32_t body(IntfId intfId) noexcept { return intfId.firstWord() & 0x1ffffffu; }
  // The sub-type of a port-channel or peer port-channel id; 0 for every other kind.
  static std::uint8_t subType(IntfId intfId) noexcept;
  // Part n of the id as IntfId.h tables it; a part that the id's type lacks raises
  // Zel::RangeException.
  static std::uint32_t part(IntfId intfId, unsigned n);

 protected:
  IntfId intfId_;
};

}  // namespace Corvid
