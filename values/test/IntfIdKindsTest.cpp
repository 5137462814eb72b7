// The interface-id kinds and the pseudowire id: recognisers, fields, conversions, checks, texts.
#include <tolva/values/IntfIdKinds.h>
#include <tolva/values/PseudowireIntfId.h>

#include <zel/Exception.h>
#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>

using namespace Corvid;

namespace {

// Goes through the name parser, so a test that uses it depends on that parser as well; raw() below
// does not.
IntfId id(char const* name) { return IntfId(Zel::String8(name)); }

// Builds an id from its fields, independently of the name codec.
IntfId raw(std::uint32_t typeId, std::uint32_t body, std::uint32_t second = 0) {
  // The type id takes the top 7 bits of the first word and the body the low 25. The body is not
  // masked, so it must stay below 1 << 25 or it would spill into the type id. Example: raw(7,
  // 0x2a, 5) has the first word 7 * 33554432 + 42 = 234881066 and the second word 5.
  return IntfId(typeId << 25 | body, second);
}

// The prefix records which exception class was raised, so a range error cannot pass for a failed
// assertion with similar text. Other exception types are not caught and fail the test themselves.
template <class F>
std::string failure(F&& f) {
  try {
    f();
  } catch (Zel::AssertionException const& e) {
    return std::string("assert ") + e.what();
  } catch (Zel::RangeException const& e) {
    return std::string("range ") + e.what();
  }
  return "none";
}

// What each recogniser answers for a table of ids; columns: Cpu, PortChannel, Recirc, Ecmp,
// PeerEth, PeerPortChannel, SubIntf, Pseudowire.
TEST(ValuesIntfIdKindsTest, Recognisers) {
  struct Row {
    IntfId id;
    // Eight characters in the order of the recognisers below; anything but a dot means yes.
    // "PeerPort-Channel7.3" has only its own column set: a peer id counts neither as a
    // port-channel nor as a sub-interface, even with a sub-interface number.
    char const* yes;
  } const rows[] = {
      {id("Ethernet3"), "........"},
      {id("Ethernet3/1.100"), "......S."},
      {id("Cpu"), "C......."},
      {id("Port-Channel7"), ".P......"},
      {id("Port-Channel7.10"), ".P....S."},
      {id("Recirc-Channel5"), ".PR....."},
      {id("Ecmp-Channel5"), ".P.E...."},
      {id("PeerEthernet3"), "....p..."},
      {id("PeerPort-Channel7"), ".....q.."},
      {id("PeerPort-Channel7.3"), ".....q.."},
      {id("Vlan100"), "........"},
      {IntfId(), "........"},
      {PseudowireIntfId::intfIdFromIntfIdVlan(id("Ethernet3"), Bridging::VlanIdOrAny(5)), ".......W"},
      {raw(7, 3 << 16 | 9), ".P......"},  // a sub-type without a name of its own
  };
  // Must keep the column order of "yes", since one index walks both.
  bool (*const recognisers[])(IntfId) = {
      CpuIntfId::isCpuIntfId,    PortChannelIntfId::isPortChannelIntfId, PortChannelIntfId::isRecirc,
      PortChannelIntfId::isEcmp, PeerEthIntfId::isPeerEthIntfId,         PeerPortChannelIntfId::isPeerPortChannelIntfId,
      SubIntfId::isSubIntfId,    PseudowireIntfId::isPseudowireIntfId,
  };
  // A wrong answer is reported with the id and the recogniser's index, and the remaining pairs are
  // still checked.
  for (auto const& row : rows)
    for (unsigned i = 0; i < 8; ++i)
      EXPECT_EQ(recognisers[i](row.id), row.yes[i] != '.') << row.id << " recogniser " << i;
}

TEST(ValuesIntfIdKindsTest, Constants) {
  // These numbers are part of the id's bit layout. Other tests here write 7 and 59 directly into
  // raw(), so a changed constant would break them as well.
  EXPECT_EQ(CpuIntfId::cpuIntfIdType, 6);
  EXPECT_EQ(PortChannelIntfId::poIntfIdType, 7);
  EXPECT_EQ(PortChannelIntfId::recircSubType, 1);
  EXPECT_EQ(PortChannelIntfId::ecmpSubType, 2);
  EXPECT_EQ(PeerEthIntfId::peerEthIntfIdType, 8);
  EXPECT_EQ(PeerPortChannelIntfId::peerPortChannelIntfIdType, 9);
  EXPECT_EQ(PseudowireIntfId::pseudowireIntfIdType, 59);
}

TEST(ValuesIntfIdKindsTest, PortChannelFields) {
  // Port-channel 42, sub-interface 5: the number sits in the body and the sub-interface number in
  // the second word.
  IntfId sub = raw(7, 0x2a, 5);
  EXPECT_EQ(PortChannelIntfId::portChannel(sub), 0x2a);
  EXPECT_EQ(PortChannelIntfId::subIntf(sub), 5u);
  // The parent is the same first word with the second word cleared.
  EXPECT_EQ(PortChannelIntfId::parentIntfIdFromSubIntf(sub), raw(7, 0x2a, 0));
  // Zero in the second word means that the id is no sub-interface, and parentIntfIdFromSubIntf
  // asserts on exactly that.
  EXPECT_EQ(PortChannelIntfId::subIntf(raw(7, 0x2a, 0)), 0u);
  // The whole 32-bit sub-interface number, and the first word kept whole, sub-type included.
  IntfId big = raw(7, 1 << 16 | 0xffff, 0xffffffff);
  // The body is 0x1ffff here: the low 16 bits are the channel number, and bit 16 belongs to the
  // sub-type and must not leak into it.
  EXPECT_EQ(PortChannelIntfId::portChannel(big), 0xffff);
  EXPECT_EQ(PortChannelIntfId::subIntf(big), 0xffffffffu);
  EXPECT_EQ(PortChannelIntfId::parentIntfIdFromSubIntf(big), IntfId(big.firstWord(), 0));
  // The same rule again, this time on ids made by the name parser.
  EXPECT_EQ(PortChannelIntfId::parentIntfIdFromSubIntf(id("Port-Channel7.10")), id("Port-Channel7"));
}

// The assertion cases compare the text of the failed expression, so renaming a parameter in the
// library, such as intfId, changes what is expected here. The order of checks shows too: the
// parent of a plain port-channel passes the test of its kind and then fails on the zero
// sub-interface number. In the raw pseudowire ids the VLAN starts at bit 8 of the second word, so
// 4096 << 8 carries VLAN 4096, one above the largest.
TEST(ValuesIntfIdKindsTest, ChecksRaiseTheAssertedExpression) {
  struct Case {
    char const* what;
    // Stored as a function so that the call, and with it the exception, happens inside failure()
    // and not while the table is being built.
    std::function<void()> call;
    char const* expected;
  } const cases[] = {
      {"portChannel of Ethernet", [] { PortChannelIntfId::portChannel(id("Ethernet1")); },
       "assert isPortChannelIntfId( intfId )"},
      {"subIntf of a peer port-channel", [] { PortChannelIntfId::subIntf(id("PeerPort-Channel7")); },
       "assert isPortChannelIntfId( intfId )"},
      {"parent of an Ethernet sub-interface", [] { PortChannelIntfId::parentIntfIdFromSubIntf(id("Ethernet1.5")); },
       "assert isPortChannelIntfId( subIntfId )"},
      {"parent of a port-channel itself", [] { PortChannelIntfId::parentIntfIdFromSubIntf(id("Port-Channel7")); },
       "assert subIntf( subIntfId )"},
      {"peer form of a port-channel", [] { PeerEthIntfId::toPeerEthIntfId(id("Port-Channel7")); },
       "assert EthIntfId::isEthIntfId( intfId )"},
      {"Ethernet form of an Ethernet id", [] { PeerEthIntfId::fromPeerEthIntfId(id("Ethernet1")); },
       "assert isPeerEthIntfId( intfId )"},
      {"peer form of Ethernet", [] { PeerPortChannelIntfId::toPeerPortChannelIntfId(id("Ethernet1")); },
       "assert PortChannelIntfId::isPortChannelIntfId( intfId )"},
      {"port-channel form of a port-channel",
       [] { PeerPortChannelIntfId::fromPeerPortChannelIntfId(id("Port-Channel7")); },
       "assert isPeerPortChannelIntfId( intfId )"},
      {"parent of a CPU id", [] { SubIntfId::parentIntfId(id("Cpu")); }, "assert 0"},
      {"parent of a peer id", [] { SubIntfId::parentIntfId(id("PeerEthernet1")); }, "assert 0"},
      {"parent of a pseudowire",
       [] { SubIntfId::parentIntfId(PseudowireIntfId::portIntfIdFromIntfId(id("Ethernet1"))); }, "assert 0"},
      {"parent of a port-channel that is no sub-interface", [] { SubIntfId::parentIntfId(id("Port-Channel7")); },
       "assert subIntf( subIntfId )"},
      {"VLAN of an Ethernet id", [] { PseudowireIntfId::vlanId(id("Ethernet1")); },
       "assert isPseudowireIntfId( intfId )"},
      {"parent of an Ethernet id", [] { PseudowireIntfId::parentIntfId(id("Ethernet1")); },
       "assert isPseudowireIntfId( intfId )"},
      {"number of an Ethernet id", [] { PseudowireIntfId::pseudowireIntfId(id("Ethernet1")); },
       "assert isPseudowireIntfId( intfId )"},
      {"connector of an Ethernet id", [] { PseudowireIntfId::connectorId(id("Ethernet1")); },
       "assert isPseudowireIntfId( intfId )"},
      {"connector type of an Ethernet id", [] { PseudowireIntfId::connectorType(id("Ethernet1")); },
       "assert isPseudowireIntfId( intfId )"},
      {"port test of an Ethernet id", [] { PseudowireIntfId::isPortPseudowireIntfId(id("Ethernet1")); },
       "assert isPseudowireIntfId( intfId )"},
      {"text of an Ethernet id", [] { valueToStrep(PseudowireIntfId(id("Ethernet1"))); },
       "assert isPseudowireIntfId( intfId )"},
      {"a pseudowire with VLAN field 0", [] { PseudowireIntfId::vlanId(raw(59, 3, 0)); },
       "range VlanIdOrAny::value < 1 or > 4095 not allowed"},
      {"its port test", [] { PseudowireIntfId::isPortPseudowireIntfId(raw(59, 3, 0)); },
       "range VlanIdOrAny::value < 1 or > 4095 not allowed"},
      {"its parent", [] { PseudowireIntfId::parentIntfId(raw(59, 3, 4096 << 8)); },
       "range VlanIdOrAny::value < 1 or > 4095 not allowed"},
      // 65537 would be VLAN 1 if the field were cut to 16 bits.
      {"a VLAN field beyond 16 bits", [] { PseudowireIntfId::vlanId(raw(59, 3, 0x10001u << 8)); },
       "range VlanIdOrAny::value < 1 or > 4095 not allowed"},
      {"its text", [] { valueToStrep(PseudowireIntfId(raw(59, 3, 0))); },
       "range VlanIdOrAny::value < 1 or > 4095 not allowed"},
  };
  // A case that raises nothing yields "none" and so fails its comparison.
  for (auto const& c : cases) EXPECT_EQ(failure(c.call), c.expected) << c.what;
}

TEST(ValuesIntfIdKindsTest, PeerConversionsChangeOnlyTheTypeId) {
  // The last name has the largest 32-bit number as its sub-interface, so a conversion that cut
  // that number short would be noticed.
  for (char const* name : {"Ethernet3", "Ethernet3/1.100", "Ethernet31/8191/63.4294967295"}) {
    IntfId eth = id(name);
    IntfId peer = PeerEthIntfId::toPeerEthIntfId(eth);
    EXPECT_TRUE(PeerEthIntfId::isPeerEthIntfId(peer)) << name;
    // An id is its type id, its body and its second word. With the last two equal, only the type
    // id can differ, which also makes the way back exact.
    EXPECT_EQ(GenericIntfId::body(peer), GenericIntfId::body(eth));
    EXPECT_EQ(peer.secondWord(), eth.secondWord());
    EXPECT_EQ(PeerEthIntfId::fromPeerEthIntfId(peer), eth) << name;
    // The name shows the change as a prefix: "Ethernet3" becomes "PeerEthernet3".
    EXPECT_EQ(peer.name(), Zel::String8("Peer") + eth.name());
  }
  // One name for each named sub-type, with the largest 16-bit channel number among them.
  for (char const* name : {"Port-Channel7", "Recirc-Channel9.2", "Ecmp-Channel65535"}) {
    IntfId po = id(name);
    IntfId peer = PeerPortChannelIntfId::toPeerPortChannelIntfId(po);
    EXPECT_TRUE(PeerPortChannelIntfId::isPeerPortChannelIntfId(peer)) << name;
    // If the sub-type were lost, Recirc-Channel9.2 would come back as a different kind of channel.
    EXPECT_EQ(GenericIntfId::subType(peer), GenericIntfId::subType(po)) << name;
    EXPECT_EQ(PeerPortChannelIntfId::fromPeerPortChannelIntfId(peer), po) << name;
  }
}

TEST(ValuesIntfIdKindsTest, SubInterfacesAndTheirParents) {
  // Only the part behind the dot is dropped; the "/1" belongs to the parent.
  EXPECT_EQ(SubIntfId::parentIntfId(id("Ethernet3/1.100")), id("Ethernet3/1"));
  EXPECT_EQ(SubIntfId::parentIntfId(id("Port-Channel7.10")), id("Port-Channel7"));
  // The network library gives an Ethernet interface that is no sub-interface itself as parent.
  EXPECT_EQ(SubIntfId::parentIntfId(id("Ethernet3")), id("Ethernet3"));
  // Since parentIntfId accepts a plain Ethernet id, its success does not prove that an id is a
  // sub-interface; isSubIntfId has to be asked. For a plain port-channel the same call asserts
  // instead.
  EXPECT_FALSE(SubIntfId::isSubIntfId(id("Ethernet3")));
  EXPECT_FALSE(SubIntfId::isSubIntfId(id("Port-Channel7")));
}

// ---- text ----

template <class K>
std::string reread(std::string const& text) {
  // Reads the text and writes the value again, so the result is in the written form whatever the
  // input was: a record with intfId 7 comes back as "7". Reader errors come back as text with the
  // prefix "error".
  try {
    return valueToStrep(Zel::strepToValue<K>(Zel::String8(text))).string();
  } catch (Zel::RangeException const& e) {
    return std::string("error ") + e.what();
  }
}

TEST(ValuesIntfIdKindsTest, TextIsTheIdAsOneNumber) {
  // The first word is the low half of the number and the second word the high half: (5, 1) is
  // 4294967296 + 5 = 4294967301.
  IntfId five(5, 1);
  // The 1 is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  EXPECT_EQ(valueToStrep(CpuIntfId(five)).string(), std::to_string((std::uint64_t(1) << 32) + 5));
  std::ostringstream os;
  // The stream form is the number as well, not the name "Port-Channel7".
  os << PortChannelIntfId(id("Port-Channel7"));
  EXPECT_EQ(os.str(), std::to_string(id("Port-Channel7").value()));
  // A default-constructed kind wraps the id zero, the same value that an empty record gives in the
  // next test.
  EXPECT_EQ(valueToStrep(SubIntfId()).string(), "0");
}

// Columns in the junk messages count from 0, so the x in "12x" is at column 2. Where a case cuts
// the result to five characters it demands an error but leaves its wording open. The largest
// number is 2^64 - 1, with both words full.
TEST(ValuesIntfIdKindsTest, ReaderTakesTheNumberAndTheRecordForm) {
  std::string const n = std::to_string((std::uint64_t(1) << 32) + 5);
  struct Case {
    char const* what;
    // Already computed while the table is built, as reread() turns range errors into text and does
    // not let them escape.
    std::string got;
    std::string expected;
  } const cases[] = {
      {"what the kind writes reads back", reread<CpuIntfId>(n), n},
      {"the largest number", reread<SubIntfId>("18446744073709551615"), "18446744073709551615"},
      {"the record form; stringValue plays no part",
       reread<CpuIntfId>("Value('Corvid::CpuIntfId', ** {'intfId': " + n + ", 'stringValue': 'Ethernet9'})"), n},
      {"attributes in any order",
       reread<PeerEthIntfId>("Value('Corvid::PeerEthIntfId', ** {'stringValue': 'x', 'intfId': 7})"), "7"},
      {"an empty record is no interface", reread<PortChannelIntfId>("Value('Corvid::PortChannelIntfId', ** {})"), "0"},
      {"an unknown attribute", reread<PortChannelIntfId>("Value('Corvid::PortChannelIntfId', ** {'name': 'Po1'})"),
       "error PortChannelIntfId has no such attribute: name"},
      {"cut off", reread<CpuIntfId>("Value('Corvid::CpuIntfId', ** {'intfId': 5"),
       "error premature end of value type CpuIntfId"},
      {"another kind's record", reread<CpuIntfId>("Value('Corvid::SubIntfId', ** {})").substr(0, 5), "error"},
      {"junk after the number", reread<PeerPortChannelIntfId>("12x"), "error junk at column 2 deserializing 12x"},
      {"a negative number", reread<CpuIntfId>("-1").substr(0, 5), "error"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(ValuesIntfIdKindsTest, KindsCompareByTheWrappedId) {
  // Both ids have the same type and differ in the channel number, so the order comes from the
  // wrapped id's own value.
  PortChannelIntfId a(id("Port-Channel1")), b(id("Port-Channel2"));
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(b >= a);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a == PortChannelIntfId(id("Port-Channel1")));
  // The order must be strict, as ordered containers require: no value is less than itself.
  EXPECT_FALSE(a < a);
}

// ---- pseudowires ----

TEST(ValuesPseudowireTest, BuildAndTakeApart) {
  // A sub-interface is used on purpose, to show below which part of the parent is not kept.
  IntfId eth = id("Ethernet3/1.100");
  IntfId pw = PseudowireIntfId::intfIdFromIntfIdVlan(eth, Bridging::VlanIdOrAny(100));
  EXPECT_EQ(GenericIntfId::typeId(pw), 59);
  EXPECT_EQ(PseudowireIntfId::vlanId(pw), Bridging::VlanIdOrAny(100));
  // The connector type is the parent's type id, 0 for Ethernet, and the connector id is the
  // parent's body. Together they are what the parent can be rebuilt from.
  EXPECT_EQ(PseudowireIntfId::connectorType(pw), 0);
  EXPECT_EQ(PseudowireIntfId::connectorId(pw), GenericIntfId::body(eth));
  // Only VLAN 4095 marks a pseudowire for the whole port; 100 is an ordinary VLAN.
  EXPECT_FALSE(PseudowireIntfId::isPortPseudowireIntfId(pw));
  // The parent's second word is not stored in the pseudowire, so the result is Ethernet3/1 without
  // its .100.
  EXPECT_EQ(PseudowireIntfId::parentIntfId(pw), IntfId(eth.firstWord(), 0));

  // The port form takes no VLAN from the caller and stores 4095, the "any" value, which
  // isPortPseudowireIntfId then recognises.
  IntfId port = PseudowireIntfId::portIntfIdFromIntfId(id("Port-Channel7.10"));
  EXPECT_TRUE(PseudowireIntfId::isPortPseudowireIntfId(port));
  EXPECT_EQ(PseudowireIntfId::vlanId(port).value(), 4095);
  EXPECT_EQ(PseudowireIntfId::connectorType(port), 7);
  // A port-channel sub-interface as parent loses its sub-interface number.
  EXPECT_EQ(PseudowireIntfId::parentIntfId(port), id("Port-Channel7"));
}

TEST(ValuesPseudowireTest, ParentRoundTripsForEveryParentKind) {
  // None of these names has a sub-interface number. With one, the comparison with the original id
  // would fail, because that number is lost.
  for (char const* name : {"Ethernet1", "Ethernet31/8191/63", "Port-Channel65535", "Recirc-Channel3", "Cpu", "Vlan4094",
                           "PeerEthernet2/1", "PeerPort-Channel4"}) {
    // 255 and 256 lie on both sides of the 8-bit boundary, and 4094 and 4095 separate the last
    // ordinary VLAN from "any".
    for (std::uint16_t vlan : {1, 2, 255, 256, 4094, 4095}) {
      IntfId pw = PseudowireIntfId::intfIdFromIntfIdVlan(id(name), Bridging::VlanIdOrAny(vlan));
      EXPECT_EQ(PseudowireIntfId::parentIntfId(pw), id(name)) << name << " " << vlan;
      EXPECT_EQ(PseudowireIntfId::vlanId(pw).value(), vlan);
    }
  }
}

TEST(ValuesPseudowireTest, TextAndItsReader) {
  IntfId pw = PseudowireIntfId::intfIdFromIntfIdVlan(id("Ethernet5"), Bridging::VlanIdOrAny(7));
  // The text is the parent's name, a colon and the VLAN, unlike the other kinds, which print a
  // number.
  EXPECT_EQ(valueToStrep(PseudowireIntfId(pw)).string(), "Ethernet5:7");
  EXPECT_EQ(PseudowireIntfId::localIntfIdFromString("Ethernet5:7"), pw);
  // VLAN 4095 is written as a plain number, with no special word for a port pseudowire.
  for (char const* name : {"Ethernet3/1:4095", "Port-Channel7:1", "Cpu:100", "PeerEthernet9:12"}) {
    IntfId back = PseudowireIntfId::localIntfIdFromString(name);
    EXPECT_EQ(valueToStrep(PseudowireIntfId(back)).string(), name);
  }
  // The network library names a pseudowire the same way.
  EXPECT_EQ(pw.name(), "Ethernet5:7");

  // "Ethernet5:7" is 11 characters long, so whatever follows it is reported at column 11; a blank
  // or a second colon counts as junk too. A VLAN out of range gives the error of VlanIdOrAny, not
  // a message of its own.
  struct Case {
    char const* name;
    char const* expected;
  } const bad[] = {
      {"Ethernet5:0", "range VlanIdOrAny::value < 1 or > 4095 not allowed"},
      {"Ethernet5:4096", "range VlanIdOrAny::value < 1 or > 4095 not allowed"},
      {"Ethernet5:7x", "range junk at column 11 deserializing Ethernet5:7x"},
      {"Ethernet5:7:8", "range junk at column 11 deserializing Ethernet5:7:8"},
      {"Ethernet5:7 ", "range junk at column 11 deserializing Ethernet5:7 "},
      {"Ethernet5", "range pseudowire name 'Ethernet5' has no ':' before its VLAN"},
  };
  for (auto const& c : bad)
    EXPECT_EQ(failure([&] { PseudowireIntfId::localIntfIdFromString(c.name); }), c.expected) << c.name;
  // For a missing number, and for an unknown parent name in the next check, just the class of the
  // exception is fixed.
  EXPECT_EQ(failure([] { PseudowireIntfId::localIntfIdFromString("Ethernet5:"); }).substr(0, 5), "range");
  EXPECT_EQ(failure([] { PseudowireIntfId::localIntfIdFromString("NoSuchThing1:5"); }).substr(0, 5), "range");
  // The name form is read by localIntfIdFromString alone; the general reader refuses it, although
  // valueToStrep writes it.
  EXPECT_EQ(failure([] { Zel::strepToValue<PseudowireIntfId>(Zel::String8("Ethernet5:7")); }).substr(0, 5), "range");
}

TEST(ValuesPseudowireTest, NumbersNeverCollide) {
  // VLANs of 256 and more and connector ids whose low bits differ: the fields must not overlap.
  std::set<std::uint64_t> seen;
  // Counts the ids built, 7 parents times 7 VLANs = 49, so that the set's size can be compared
  // without a fixed number.
  unsigned made = 0;
  for (char const* parent :
       {"Ethernet1", "Ethernet17", "Ethernet2/1", "Port-Channel1", "Port-Channel2", "Port-Channel17", "Cpu"}) {
    for (std::uint16_t vlan : {1, 16, 17, 256, 257, 4094, 4095}) {
      IntfId pw = PseudowireIntfId::intfIdFromIntfIdVlan(id(parent), Bridging::VlanIdOrAny(vlan));
      // A set drops duplicates, so two parent and VLAN pairs with the same number would leave it
      // smaller than the count.
      seen.insert(PseudowireIntfId::pseudowireIntfId(pw));
      ++made;
    }
  }
  EXPECT_EQ(seen.size(), made);
  IntfId pw = PseudowireIntfId::intfIdFromIntfIdVlan(id("Port-Channel7"), Bridging::VlanIdOrAny(100));
  // The connector type starts at bit 0, the VLAN at bit 8 and the connector id at bit 32. For
  // Port-Channel7 and VLAN 100 the low half is 7 + 25600 = 25607. A 12-bit VLAN ends at bit 19,
  // well below the connector id.
  EXPECT_EQ(PseudowireIntfId::pseudowireIntfId(pw),
            7u | std::uint64_t(100) << 8 | std::uint64_t(PseudowireIntfId::connectorId(pw)) << 32);
}

TEST(ValuesIntfIdKindsTest, RegisteredWithTheTypeRegistry) {
  auto& registry = Zel::TypeRegistry::instance();
  // The registry is asked with the namespace included in the name, the same spelling as in the
  // record form.
  for (char const* name : {"Corvid::CpuIntfId", "Corvid::PortChannelIntfId", "Corvid::PeerEthIntfId",
                           "Corvid::PeerPortChannelIntfId", "Corvid::SubIntfId", "Corvid::PseudowireIntfId"})
    EXPECT_NE(registry.type(Zel::String8(name)), nullptr) << name;
  auto const* po = registry.type(Zel::String8("Corvid::PortChannelIntfId"));
  // This has to be ASSERT and not EXPECT: it leaves the test on null, before the loop uses the
  // pointer.
  ASSERT_NE(po, nullptr);
  // Static constants and static functions are both looked up as attributes of the type.
  for (char const* attr : {"poIntfIdType", "recircSubType", "ecmpSubType", "isPortChannelIntfId", "portChannel",
                           "subIntf", "parentIntfIdFromSubIntf"})
    EXPECT_NE(po->attribute(Zel::String8(attr)), nullptr) << attr;
}

}  // namespace
