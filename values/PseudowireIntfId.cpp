#include <tolva/values/PseudowireIntfId.h>

#include <zel/Exception.h>
#include <zel/Text.h>

#include <sstream>

namespace Corvid {

namespace {

constexpr std::uint32_t bodyMask = 0x1ffffffu;

std::uint32_t vlanField(IntfId id) { return id.secondWord() >> 8; }

}  // namespace

bool PseudowireIntfId::isPseudowireIntfId(IntfId intfId) {
  return GenericIntfId::typeId(intfId) == pseudowireIntfIdType;
}

Bridging::VlanIdOrAny PseudowireIntfId::vlanId(IntfId intfId) {
  ZEL_ASSERT(isPseudowireIntfId( intfId ));
  // The whole 24-bit field must be a VLAN: cut to 16 bits first, a field of 65537 would pass as
  // VLAN 1. A field beyond 16 bits goes in as 0, which raises the range error of a VLAN.
  std::uint32_t const field = vlanField(intfId);
  return Bridging::VlanIdOrAny(field <= 0xffffu ? static_cast<std::uint16_t>(field) : std::uint16_t(0));
}

bool PseudowireIntfId::isPortPseudowireIntfId(IntfId intfId) {
  ZEL_ASSERT(isPseudowireIntfId( intfId ));
  return vlanId(intfId).value() == Bridging::VlanId::invalid;
}

std::uint32_t PseudowireIntfId::connectorId(IntfId intfId) {
  ZEL_ASSERT(isPseudowireIntfId( intfId ));
  return GenericIntfId::part(intfId, 1);
}

std::uint8_t PseudowireIntfId::connectorType(IntfId intfId) {
  ZEL_ASSERT(isPseudowireIntfId( intfId ));
  return static_cast<std::uint8_t>(intfId.secondWord() & 0xffu);
}

IntfId PseudowireIntfId::parentIntfId(IntfId intfId) {
  ZEL_ASSERT(isPseudowireIntfId( intfId ));
  (void)vlanId(intfId);
  std::uint32_t first = (intfId.firstWord() & bodyMask) | std::uint32_t(connectorType(intfId)) << 25;
  return IntfId(first, 0);
}

IntfId PseudowireIntfId::intfIdFromIntfIdVlan(IntfId intfId, Bridging::VlanIdOrAny vlanId) {
  std::uint32_t first = (intfId.firstWord() & bodyMask) | std::uint32_t(pseudowireIntfIdType) << 25;
  std::uint32_t second = std::uint32_t(vlanId.value()) << 8 | (GenericIntfId::typeId(intfId) & 0xffu);
  return IntfId(first, second);
}

IntfId PseudowireIntfId::portIntfIdFromIntfId(IntfId intfId) {
  return intfIdFromIntfIdVlan(intfId, Bridging::VlanIdOrAny(Bridging::VlanId::invalid));
}

IntfId PseudowireIntfId::localIntfIdFromString(Zel::String8 const& name) {
  std::int64_t colon = name.posOf(':');
  if (colon < 0) Zel::throwRangeException("pseudowire name " + Zel::valueToStrep(name) + " has no ':' before its VLAN");
  IntfId parent(name.substr(0, std::size_t(colon)));
  Zel::TextCursor cursor = name.begin() + colon + 1;
  Bridging::VlanIdOrAny vlan(cursor, name.end());
  // The VLAN ends the name; anything after it is refused rather than dropped.
  if (cursor != name.end())
    Zel::throwRangeException(Zel::format("junk at column %lld deserializing %s",
                                         static_cast<long long>(cursor - name.begin()), name.c_str()));
  return intfIdFromIntfIdVlan(parent, vlan);
}

std::uint64_t PseudowireIntfId::pseudowireIntfId(IntfId intfId) {
  ZEL_ASSERT(isPseudowireIntfId( intfId ));
  // Every bit of the id that can differ between two pseudowires has a place of its own.
  std::uint64_t number = intfId.secondWord() & 0xffu;
  number |= std::uint64_t(vlanField(intfId)) << 8;
  number |= std::uint64_t(connectorId(intfId)) << 32;
  return number;
}

Zel::String8 valueToStrep(PseudowireIntfId const& id) {
  auto vlan = PseudowireIntfId::vlanId(id.intfId());
  std::ostringstream os;
  os << PseudowireIntfId::parentIntfId(id.intfId()) << ':' << vlan;
  return Zel::String8(os.str());
}

std::ostream& operator<<(std::ostream& os, PseudowireIntfId const& id) { return os << valueToStrep(id); }

PseudowireIntfId sequenceToValue(Zel::TextCursor&, Zel::TextCursor const&, PseudowireIntfId*) {
  Zel::throwRangeException("Corvid::PseudowireIntfId cannot be read from text");
}

}  // namespace Corvid
