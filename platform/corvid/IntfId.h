// Interface identifiers.
//
// An IntfId is two 32-bit words. The first word carries the kind of interface in its top seven bits
// (the type id) and the kind's own fields in the 25 bits below (the body); the second word is the
// sub-interface number of Ethernet and port-channel interfaces and the VLAN of pseudowires. Taken
// as one number, an id is  second word * 2^32 + first word.
//
// Every id has exactly one name and every name exactly one id, so IntfId(name) and name() are
// inverses. The codec:
//
//   type id  kind                body (first word, bits 0-24)          second word   name
//   -------  ------------------  ------------------------------------  ------------  -----------------------------
//   -        no interface        both words 0                                        "" (the empty name)
//   0        Ethernet            lane     bits  0-5   (0 = no lane)    sub-intf S    "EthernetP"       (module 0)
//                                port     bits  6-18  (1 to 8191)      (0 = none)    "EthernetM/P"     (module >= 1)
//                                module   bits 19-23  (0 to 31)                      "EthernetM/P/L"   (lane >= 1)
//                                bit 24   0                                          + ".S" when S != 0
//   1        VLAN interface      VLAN id  bits  0-11  (1 to 4094)      0             "VlanV"
//   6        CPU                 0                                     0             "Cpu"
//   7        port-channel        number   bits  0-15  (1 to 65535)     sub-intf S    sub-type 0: "Port-ChannelN"
//                                sub-type bits 16-23  (0, 1, 2)        (0 = none)    sub-type 1: "Recirc-ChannelN"
//                                bit 24   0                                          sub-type 2: "Ecmp-ChannelN"
//                                                                                    + ".S" when S != 0
//   8        peer Ethernet       as type 0                             as type 0     "Peer" + the Ethernet name
//   9        peer port-channel   as type 7                             as type 7     "Peer" + the port-channel name
//   59       pseudowire          the parent's body                     bits 0-7: the parent's type id
//                                                                      bits 8-31: VLAN, 1 to 4095 (4095 = any)
//                                                                                    parent name + ":" + VLAN
//   any      every other id                                                          "IntfId0x" + the 64-bit number
//                                                                                    in 16 lower-case hex digits
//
// Numbers in names are decimal without sign or leading zeros. Module 0 without a lane is written
// without its module ("Ethernet3", never "Ethernet0/3"). A sub-interface number is 1 to 4294967295.
// A pseudowire's parent is any named interface other than a pseudowire or a sub-interface (the
// pseudowire keeps no sub-interface number of its parent). The "IntfId0x" form names only ids that
// have no other name; a name outside the codec raises Zel::RangeException with a text that quotes
// the name and says what is wrong with it.
//
// The fields the codec reads back (GenericIntfId::part):
//   part 0   every type: the whole second word
//   Ethernet, peer Ethernet:            part 1 port, part 2 lane, part 3 module
//   port-channel, peer port-channel:    part 1 number, part 2 sub-type
//   VLAN interface:                     part 1 VLAN id
//   every other type (pseudowire too):  part 1 the whole body
//
// Text form (valueToStrep / sequenceToValue): the name as the framework's quoted string
// ('Ethernet3/1.100'). Stream output: the bare name. Attribute log: the first word, then the
// second, each as an unsigned 32-bit number; any pair of words reads back.
#pragma once

#include <corvid/Export.h>

#include <zel/AttrLog.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace Corvid {

class CORVID_EXPORT IntfId {
 public:
  // The id of no interface, the id of the empty name.
  constexpr IntfId() noexcept = default;
  // The id of the interface with this name; raises Zel::RangeException for a name outside the codec.
  explicit IntfId(Zel::String8 const& name);
  constexpr IntfId(std::uint32_t firstWord, std::uint32_t secondWord) noexcept
      : firstWord_(firstWord), secondWord_(secondWord) {}
  // From the id taken as one number: second word * 2^32 + first word.
  constexpr explicit IntfId(std::uint64_t value) noexcept
      : firstWord_(static_cast<std::uint32_t>(value)), secondWord_(static_cast<std::uint32_t>(value >> 32)) {}
  // Reads the attribute-log form.
  IntfId(Zel::NboAttrLog::In* in, Zel::StreamBogon);

  constexpr std::uint32_t firstWord() const noexcept { return firstWord_; }
  constexpr std::uint32_t secondWord() const noexcept { return secondWord_; }
  constexpr std::uint64_t value() const noexcept { return static_cast<std::uint64_t>(secondWord_) << 32 | firstWord_; }

  // The interface's name (see the table above); "" for no interface.
  Zel::String8 name() const;
  // A compact form of the name for tables and traces ("Et3/1.100", "Po7", "Vl100"); not read back.
  Zel::String8 shortName() const;

  // MurmurHash3_x86_32, seed 0, of the first and then the second word, each least significant
  // byte first.
  std::uint32_t hash() const noexcept;

  // Ordered by the first word, then the second: by kind, then the kind's fields, then the
  // sub-interface number.
  friend constexpr bool operator==(IntfId const&, IntfId const&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(IntfId const&, IntfId const&) noexcept = default;

 private:
  std::uint32_t firstWord_ = 0;
  std::uint32_t secondWord_ = 0;
};

// The name as a quoted string.
CORVID_EXPORT Zel::String8 valueToStrep(IntfId const& id);
// Reads a quoted name. On a failure the cursor stays at the opening quote.
CORVID_EXPORT void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, IntfId& id);
// The bare name.
CORVID_EXPORT std::ostream& operator<<(std::ostream& os, IntfId const& id);
CORVID_EXPORT Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log,
                                                               IntfId const& id);

}  // namespace Corvid

template <>
struct std::hash<Corvid::IntfId> {
  std::size_t operator()(Corvid::IntfId const& id) const noexcept { return id.hash(); }
};
