// The interface id of the local end of a pseudowire: a parent interface (the connector) and a VLAN
// on it, or the whole parent when the VLAN is 4095 (any), a port pseudowire.
//
// Layout: type id 59 in bits 25 to 31 of the first word, the parent's body (bits 0 to 24 of its
// first word) below it; the second word holds the parent's type id in its low byte and the VLAN
// above it. The parent's sub-interface number is not kept. The text is the parent's name, ":" and
// the VLAN ("Ethernet3:100"), and localIntfIdFromString reads it back.
//
// Functions that need a pseudowire id throw Zel::AssertionException "isPseudowireIntfId( intfId )"
// when given another id.
#pragma once

#include <tolva/Export.h>
#include <tolva/values/IntfIdKinds.h>
#include <tolva/values/Values.h>

#include <corvid/IntfId.h>
#include <zel/String8.h>

#include <cstdint>
#include <iosfwd>

namespace Corvid {

class TOLVA_EXPORT PseudowireIntfId : public GenericIntfId {
 public:
  static constexpr char const* kindQualifiedName = "Corvid::PseudowireIntfId";
  static constexpr bool hasOwnText = true;
  static constexpr std::uint8_t pseudowireIntfIdType = 59;

  PseudowireIntfId() = default;
  explicit PseudowireIntfId(IntfId id) : GenericIntfId(id) {}
  // The id of the interface of that name, pseudowire or not.
  explicit PseudowireIntfId(Zel::String8 const& name) : GenericIntfId(name) {}

  static bool isPseudowireIntfId(IntfId intfId);
  // The VLAN; a field of 0 or above 4095 raises the VlanIdOrAny range error.
  static Bridging::VlanIdOrAny vlanId(IntfId intfId);
  static bool isPortPseudowireIntfId(IntfId intfId);
  static std::uint32_t connectorId(IntfId intfId);
  static std::uint8_t connectorType(IntfId intfId);
  // The parent interface, with its second word clear.
  static IntfId parentIntfId(IntfId intfId);

  static IntfId intfIdFromIntfIdVlan(IntfId intfId, Bridging::VlanIdOrAny vlanId);
  static IntfId portIntfIdFromIntfId(IntfId intfId);
  // The pseudowire named "<parent name>:<VLAN>"; the VLAN text must end the name.
  static IntfId localIntfIdFromString(Zel::String8 const& name);
  // A number for the pseudowire, different for every pseudowire: the connector type in bits 0 to
  // 7, the 24-bit VLAN field in bits 8 to 31 and the connector id in bits 32 to 63.
  static std::uint64_t pseudowireIntfId(IntfId intfId);
};

TOLVA_EXPORT Zel::String8 valueToStrep(PseudowireIntfId const& id);
TOLVA_EXPORT std::ostream& operator<<(std::ostream& os, PseudowireIntfId const& id);
// The generic text reader does not read pseudowire ids (localIntfIdFromString does): this raises
// Zel::RangeException.
TOLVA_EXPORT PseudowireIntfId sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, PseudowireIntfId*);

}  // namespace Corvid
