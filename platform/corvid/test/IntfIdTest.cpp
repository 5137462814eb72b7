/*
 * Checks the interface id codec from both sides: tables of names with the exact words they must
 * give, tables of bad names with the exact error text, and a sweep over word pairs that prints and
 * reads back. The remaining tests cover order, hash, quoted text, attribute log and short names,
 * then the field readers for generic, Ethernet and VLAN ids. A row added to a table becomes a test
 * of its own through the INSTANTIATE lists. Tests share no state, and expected words are literals,
 * so a change of bit layout fails here even when names still read back.
 */
#include <corvid/EthIntfId.h>
#include <corvid/GenericIntfId.h>
#include <corvid/IntfId.h>
#include <corvid/VlanIntfId.h>

#include <zel/AttrLog.h>
#include <zel/Exception.h>
#include <zel/Hash.h>
#include <zel/Text.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Corvid::EthIntfId;
using Corvid::GenericIntfId;
using Corvid::IntfId;
using Corvid::VlanIntfId;
using ::testing::HasSubstr;

// One name of every kind, with the words the codec gives it and the fields read back from them.
struct Encoded {
  char const* name;
  std::uint32_t first;
  std::uint32_t second;
  unsigned typeId;
  // 0 for a pseudowire even when its parent has a sub-type: "Recirc-Channel7:1" keeps that 1
  // inside the body, which part 1 returns whole as 0x10007.
  unsigned subType;
  std::uint32_t part1;
};
// Without it gtest prints the raw bytes, padding included, which valgrind reports as uninitialised.
void PrintTo(Encoded const& e, std::ostream* os) { *os << '"' << e.name << '"'; }

// Holds no state; it ties the parameter type to the TEST_P below.
class Codec : public ::testing::TestWithParam<Encoded> {};

TEST_P(Codec, NameGivesTheWordsAndReadsBack) {
  Encoded const& e = GetParam();
  IntfId id{Zel::String8(e.name)};
  EXPECT_EQ(id.firstWord(), e.first);
  EXPECT_EQ(id.secondWord(), e.second);
  EXPECT_EQ(id.name(), e.name);
  // Starts from the table's words instead of the parsed id, so the printer is checked without
  // relying on the parser.
  EXPECT_EQ(IntfId(e.first, e.second).name(), e.name);
  EXPECT_EQ(GenericIntfId::typeId(id), e.typeId);
  EXPECT_EQ(GenericIntfId::subType(id), e.subType);
  EXPECT_EQ(GenericIntfId::part(id, 0), e.second);
  EXPECT_EQ(GenericIntfId::part(id, 1), e.part1);
  EXPECT_EQ(GenericIntfId(Zel::String8(e.name)).intfId(), id);
}

// Two rows traced: "Ethernet3/1.100" is module 3 << 19 = 0x180000 plus port 1 << 6 = 0x40, with
// 100 in the second word. "Ethernet3:100" is type 59 << 25 = 0x76000000 plus the parent's body
// 0xc0, and its second word is 100 << 8 | 0 = 0x6400. In the last group, 5 is lane 5 with port 0,
// type 32 has no kind, and 0x0e030007 has sub-type 3, so they fall back to the hex form; the final
// row is a pseudowire whose parent has such a name.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, Codec,
    ::testing::Values(
        Encoded{"", 0, 0, 0, 0, 0},
        // Ethernet: lane bits 0-5, port bits 6-18, module bits 19-23.
        Encoded{"Ethernet3", 0x000000c0, 0, 0, 0, 3}, Encoded{"Ethernet3/1", 0x00180040, 0, 0, 0, 1},
        Encoded{"Ethernet3/1/2", 0x00180042, 0, 0, 0, 1}, Encoded{"Ethernet0/3/2", 0x000000c2, 0, 0, 0, 3},
        Encoded{"Ethernet3/1.100", 0x00180040, 100, 0, 0, 1},
        Encoded{"Ethernet31/8191/63.4294967295", 0x00ffffff, 0xffffffff, 0, 0, 8191},
        Encoded{"Vlan100", 0x02000064, 0, 1, 0, 100}, Encoded{"Vlan4094", 0x02000ffe, 0, 1, 0, 4094},
        Encoded{"Cpu", 0x0c000000, 0, 6, 0, 0},
        // Port-channels: number bits 0-15, sub-type bits 16-23.
        Encoded{"Port-Channel7", 0x0e000007, 0, 7, 0, 7}, Encoded{"Port-Channel7.10", 0x0e000007, 10, 7, 0, 7},
        Encoded{"Port-Channel65535", 0x0e00ffff, 0, 7, 0, 65535}, Encoded{"Recirc-Channel7", 0x0e010007, 0, 7, 1, 7},
        Encoded{"Ecmp-Channel7.5", 0x0e020007, 5, 7, 2, 7}, Encoded{"PeerEthernet3/1.100", 0x10180040, 100, 8, 0, 1},
        Encoded{"PeerPort-Channel7", 0x12000007, 0, 9, 0, 7}, Encoded{"PeerRecirc-Channel8.3", 0x12010008, 3, 9, 1, 8},
        // Pseudowires: the parent's body, then VLAN << 8 | the parent's type id.
        Encoded{"Ethernet3:100", 0x760000c0, 0x6400, 59, 0, 0xc0},
        Encoded{"Port-Channel7:4095", 0x76000007, 0xfff07, 59, 0, 7},
        Encoded{"Recirc-Channel7:1", 0x76010007, 0x107, 59, 0, 0x10007},
        Encoded{"PeerEthernet1/2:7", 0x76080080, 0x708, 59, 0, 0x80080}, Encoded{"Cpu:5", 0x76000000, 0x506, 59, 0, 0},
        // Ids the codec has no other name for.
        Encoded{"IntfId0x0000000000000005", 5, 0, 0, 0, 0},
        Encoded{"IntfId0x0000000140000000", 0x40000000, 1, 32, 0, 0},
        Encoded{"IntfId0x000000000e030007", 0x0e030007, 0, 7, 3, 7},
        Encoded{"IntfId0x000000000a000000:5", 0x76000000, 0x505, 59, 0, 0}),
    [](auto const& info) {
      // The suffix must be non-empty and unique within the suite, and gtest takes letters, digits
      // and underscores. "Ethernet3/1.100" becomes "Ethernet3_1_100"; two names that differ just
      // in punctuation would collide.
      std::string s = info.param.name;
      // The cast matters because isalnum is undefined for a negative char.
      std::replace_if(
          s.begin(), s.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return s.empty() ? std::string("empty") : s;
    });

// Every pair of words has exactly one name: printing and reading back gives the same id.
TEST(IntfIdCodec, EveryIdReadsBackFromItsName) {
  std::vector<IntfId> ids;
  // A fixed seed gives the same ids on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // 128 values fill the seven bits of the type id, including types without a kind of their own.
  for (std::uint32_t type = 0; type < 128; ++type) {
    // Bodies on both sides of the limits: 0x40 is port 1, 0x10007 sub-type 1 with number 7,
    // 0x30001 a sub-type that has no name, 0xfff a VLAN id one too high, and 0x1000000 sets bit 24
    // alone.
    for (std::uint32_t body :
         {0u, 1u, 2u, 0x40u, 0xc0u, 0x10007u, 0x20001u, 0x30001u, 0xfffu, 0x1000000u, 0x1ffffffu}) {
      // Chosen with pseudowires in mind: 0x106 is VLAN 1 on the CPU, 0xfff07 VLAN 4095 on a
      // port-channel. 0x1000007 would be VLAN 65536, and 0x180 names parent type 128, which seven
      // bits cannot hold, so both need the hex form under type 59.
      for (std::uint32_t second : {0u, 1u, 0x106u, 0x6400u, 0xfff07u, 0x1000007u, 0x180u, 0xffffffffu})
        ids.emplace_back(type << 25 | body, second);
    }
  }
  // Random pairs add combinations that the lists above leave out.
  for (int i = 0; i < 20000; ++i)
    ids.emplace_back(static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()));
  for (IntfId id : ids) {
    Zel::String8 name = id.name();
    // Declared outside the macro, which runs its statement in a block of its own.
    IntfId back;
    ASSERT_NO_THROW(back = IntfId(name)) << name;
    // ASSERT stops at the first bad id; with over 30000 ids, EXPECT could flood the log.
    ASSERT_EQ(back, id) << name;
  }
}

struct BadName {
  char const* name;
  // The part of the message after the quoted name and ": ".
  char const* why;
};

class InvalidName : public ::testing::TestWithParam<BadName> {};

TEST_P(InvalidName, RaisesRangeErrorNamingIt) {
  BadName const& b = GetParam();
  try {
    IntfId id{Zel::String8(b.name)};
    // Reached when the bad name was accepted; the words show what it was taken for.
    FAIL() << b.name << " gave " << id.firstWord() << "," << id.secondWord();
  } catch (Zel::RangeException const& e) {
    // The whole message is compared, not a part of it. The name is quoted by Zel::valueToStrep, so
    // the expected text follows the framework's own quoting for names such as "Ethernet3\n".
    EXPECT_EQ(std::string(e.what()),
              "invalid interface name " + Zel::valueToStrep(Zel::String8(b.name)).string() + ": " + b.why);
  }
}

// Many rows guard the rule of one name per id. "Ethernet0/3" is refused because that id is
// "Ethernet3", and the hex form of 0xc0 because port 3 << 6 is "Ethernet3" too. The 23-digit port
// must be reported as out of range, not wrap to a small number. "IntfId0x0000000076000000" is a
// valid name, as VLAN 0 leaves that id no pseudowire name, but its type is 59, so it cannot be a
// parent.
INSTANTIATE_TEST_SUITE_P(
    Names, InvalidName,
    ::testing::Values(
        BadName{"ethernet3", "unknown kind of interface"}, BadName{"Loopback0", "unknown kind of interface"},
        BadName{"PeerVlan3", "unknown kind of interface"}, BadName{"PeerPeerEthernet1", "unknown kind of interface"},
        BadName{"Ethernet", "missing Ethernet number"}, BadName{"Ethernet0", "port < 1 or > 8191 not allowed"},
        BadName{"Ethernet03", "leading zero in Ethernet number"}, BadName{"Ethernet-3", "missing Ethernet number"},
        BadName{"Ethernet0/3", "module 0 is written without its number"},
        BadName{"Ethernet32/1", "module > 31 not allowed"}, BadName{"Ethernet1/8192", "port < 1 or > 8191 not allowed"},
        BadName{"Ethernet99999999999999999999999", "port < 1 or > 8191 not allowed"},
        BadName{"Ethernet1/1/0", "lane < 1 or > 63 not allowed"},
        BadName{"Ethernet1/1/64", "lane < 1 or > 63 not allowed"}, BadName{"Ethernet1/2/3/4", "unexpected '/4'"},
        BadName{"Ethernet3/", "missing Ethernet number"},
        BadName{"Ethernet3.0", "sub-interface number < 1 or > 4294967295 not allowed"},
        BadName{"Ethernet3.4294967296", "sub-interface number < 1 or > 4294967295 not allowed"},
        BadName{"Ethernet3.", "missing sub-interface number"}, BadName{"Ethernet3 ", "unexpected ' '"},
        BadName{"Ethernet3\n", "unexpected '\\n'"}, BadName{"Port-Channel", "missing port-channel number"},
        BadName{"Port-Channel0", "port-channel number < 1 or > 65535 not allowed"},
        BadName{"Port-Channel65536", "port-channel number < 1 or > 65535 not allowed"},
        BadName{"Vlan0", "VLAN id < 1 or > 4094 not allowed"}, BadName{"Vlan4095", "VLAN id < 1 or > 4094 not allowed"},
        BadName{"Vlan1.5", "unexpected '.5'"}, BadName{"Cpu1", "unexpected '1'"},
        BadName{":5", "a pseudowire needs a parent interface"},
        BadName{"Ethernet3:0", "pseudowire VLAN < 1 or > 4095 not allowed"},
        BadName{"Ethernet3:4096", "pseudowire VLAN < 1 or > 4095 not allowed"},
        BadName{"Ethernet3:", "missing pseudowire VLAN"}, BadName{"Ethernet3:5:6", "unexpected ':6'"},
        BadName{"Ethernet3.1:5", "a sub-interface cannot be the parent of a pseudowire"},
        BadName{"IntfId0x0000000076000000:5", "a pseudowire cannot be the parent of a pseudowire"},
        BadName{"IntfId0x", "expected 16 hex digits after \"IntfId0x\""},
        BadName{"IntfId0x00000000000000C5", "expected 16 lower-case hex digits after \"IntfId0x\""},
        BadName{"IntfId0x00000000000000c0", "the id is named 'Ethernet3'"},
        BadName{"IntfId0x0000000000000000", "the id is named ''"},
        BadName{"IntfId0x00006400760000c0", "the id is named 'Ethernet3:100'"}));

TEST(IntfId, NoInterfaceIsTheDefaultAndTheEmptyName) {
  EXPECT_EQ(IntfId(), IntfId(Zel::String8()));
  EXPECT_EQ(IntfId(), IntfId(0u, 0u));
  EXPECT_EQ(IntfId().name(), "");
  EXPECT_EQ(Corvid::valueToStrep(IntfId()), "''");
}

TEST(IntfId, SixtyFourBitNumberIsSecondWordTimesTwoToThe32PlusFirst) {
  // The 1 is widened before the shift, since shifting a 32-bit int by 32 is undefined.
  IntfId id((std::uint64_t(1) << 32) + 5);
  EXPECT_EQ(id.firstWord(), 5u);
  EXPECT_EQ(id.secondWord(), 1u);
  EXPECT_EQ(id.value(), (std::uint64_t(1) << 32) + 5);
}

// The first word decides before the second: Ethernet3 and its sub-interfaces share 0xc0, so they
// all come before Ethernet0/3/1 at 0xc1, and Ethernet4 follows at 0x100. Module bits lie above
// port bits, which puts Ethernet1/1 at 0x80040 after Ethernet4.
TEST(IntfId, EqualIdsHashEquallyAndOrderIsByFirstThenSecondWord) {
  // In the expected order; every name spelled twice to check equal ids from different sources.
  std::vector<char const*> names = {"",
                                    "Ethernet3",
                                    "Ethernet3.1",
                                    "Ethernet3.2",
                                    "Ethernet0/3/1",
                                    "Ethernet4",
                                    "Ethernet1/1",
                                    "Ethernet1/1/1",
                                    "Ethernet1/2",
                                    "Ethernet2/1",
                                    "Vlan1",
                                    "Vlan10",
                                    "Cpu",
                                    "Port-Channel1",
                                    "Port-Channel2",
                                    "Recirc-Channel1",
                                    "PeerEthernet1"};
  std::vector<IntfId> ids;
  for (char const* n : names) ids.emplace_back(Zel::String8(n));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    IntfId same(ids[i].firstWord(), ids[i].secondWord());
    EXPECT_EQ(same, ids[i]);
    EXPECT_EQ(same.hash(), ids[i].hash());
    EXPECT_EQ(std::hash<IntfId>()(same), ids[i].hash());
    // Runs over all ordered pairs, so both directions and an id against itself are covered.
    for (std::size_t j = 0; j < ids.size(); ++j) {
      EXPECT_EQ(ids[i] < ids[j], i < j) << names[i] << " vs " << names[j];
      EXPECT_EQ(ids[i] == ids[j], i == j) << names[i] << " vs " << names[j];
    }
  }
  // A sub-interface and its parent differ only in the second word; the hash still tells them apart.
  EXPECT_NE(IntfId(Zel::String8("Ethernet3")).hash(), IntfId(Zel::String8("Ethernet3.1")).hash());
}

TEST(IntfId, HashIsMurmur3OfBothWordsLeastSignificantByteFirst) {
  // Least significant byte first, these words give the bytes 1 to 8, so swapped bytes or swapped
  // words would change the hash input.
  IntfId id(0x04030201u, 0x08070605u);
  std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(id.hash(), Zel::Hash::murmur3(bytes, sizeof bytes, 0));
}

TEST(IntfId, TextFormIsTheQuotedNameAndReadsBack) {
  // Covers the empty name, a sub-interface, a sub-type, a pseudowire and the hex form.
  for (char const* n : {"", "Ethernet3/1.100", "Recirc-Channel7", "Ethernet3:4095", "IntfId0x0000000140000000"}) {
    IntfId id{Zel::String8(n)};
    Zel::String8 text = Corvid::valueToStrep(id);
    EXPECT_EQ(text, Zel::valueToStrep(Zel::String8(n)));
    EXPECT_EQ(Zel::strepToValue<IntfId>(text), id) << text;
    std::ostringstream os;
    os << id;
    EXPECT_EQ(os.str(), n);
  }
  // White space before the opening quote is skipped.
  EXPECT_EQ(Zel::strepToValue<IntfId>("  'Vlan7'"), IntfId(Zel::String8("Vlan7")));
}

TEST(IntfId, TextReaderErrors) {
  EXPECT_THROW(Zel::strepToValue<IntfId>("Ethernet3"), Zel::RangeException);  // not quoted
  EXPECT_THROW(Zel::strepToValue<IntfId>("'Ethernet3"), Zel::RangeException);
  // The quoted name takes columns 0 to 10, so what follows starts at column 11.
  EXPECT_THAT([] { Zel::strepToValue<IntfId>("'Ethernet3' x"); },
              ::testing::ThrowsMessage<Zel::RangeException>(HasSubstr("junk at column 11")));

  // A bad name leaves the cursor at its opening quote, as every reader leaves it where it failed.
  Zel::String8 text(" 'Ethernet0', 'Vlan1'");
  Zel::TextCursor cursor = text.begin();
  // Starts as an id that the text does not contain, so a write to it before the failure would
  // show.
  IntfId id(Zel::String8("Cpu"));
  EXPECT_THAT([&] { Corvid::sequenceToValue(cursor, text.end(), id); },
              ::testing::ThrowsMessage<Zel::RangeException>(
                  "invalid interface name 'Ethernet0': port < 1 or > 8191 not allowed"));
  // The leading space stays consumed; the cursor rests on the quote, one past the start.
  EXPECT_EQ(cursor, text.begin() + 1);
  EXPECT_EQ(id, IntfId(Zel::String8("Cpu")));
}

TEST(IntfId, ReadsAsAnAttributeOfARecord) {
  Zel::String8 text("'Port-Channel7.10' ,");
  Zel::TextCursor cursor = text.begin();
  IntfId id;
  Zel::deserializeAttr(cursor, text.end(), id, "intf");
  EXPECT_EQ(id, IntfId(Zel::String8("Port-Channel7.10")));
  // Reading stops right after the closing quote and leaves the space and comma to the caller.
  EXPECT_EQ(*cursor, ' ');
  try {
    Zel::String8 bad("'Vlan0'");
    Zel::TextCursor c = bad.begin();
    Zel::deserializeAttr(c, bad.end(), id, "intf");
    FAIL();
  } catch (Zel::RangeException const& e) {
    // The attribute name passed to deserializeAttr comes back in the exception, so the error tells
    // which field was bad.
    EXPECT_EQ(e.attributePath(), "intf");
  }
}

TEST(IntfId, AttributeLogIsFirstWordThenSecondAndTakesAnyWords) {
  // The last pair has type id 111, which is no kind in the codec; the log carries plain words and
  // does not go through names.
  for (IntfId id : {IntfId(), IntfId(Zel::String8("Ethernet3/1.100")), IntfId(0xdeadbeefu, 0x01020304u)}) {
    Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
    // The marker byte after the id shows whether the reader takes exactly eight bytes.
    out << id << std::uint8_t(0x5a);
    ASSERT_EQ(out->size(), 9u);
    // The log writes the most significant byte of a word first, so the top bytes land at offsets 0
    // and 4.
    EXPECT_EQ(out->bytes()[0], id.firstWord() >> 24);
    EXPECT_EQ(out->bytes()[4], id.secondWord() >> 24);
    Zel::NboAttrLog::In in(*out);
    EXPECT_EQ(Zel::attrLogRead<IntfId>(&in), id);
    EXPECT_EQ(in.nextU8(), 0x5a);
  }
  // Five bytes hold the first word and a quarter of the second, so the read must raise instead of
  // filling in the rest.
  Zel::NboAttrLog::In shortLog(std::vector<std::uint8_t>{0, 0, 0, 1, 0});
  EXPECT_THROW(IntfId(&shortLog, Zel::StreamBogon()), Zel::RangeException);
}

// Only the kind's word is shortened; "Peer", numbers and suffixes stay, and "Cpu" and the hex form
// are left whole.
TEST(IntfId, ShortName) {
  for (auto [name, shortName] :
       std::vector<std::pair<char const*, char const*>>{{"", ""},
                                                        {"Ethernet3/1/2.100", "Et3/1/2.100"},
                                                        {"Port-Channel7.5", "Po7.5"},
                                                        {"Recirc-Channel7", "Rc7"},
                                                        {"Ecmp-Channel7", "Ec7"},
                                                        {"PeerEthernet3", "PeerEt3"},
                                                        {"Vlan100", "Vl100"},
                                                        {"Cpu", "Cpu"},
                                                        {"Port-Channel7:100", "Po7:100"},
                                                        {"IntfId0x0000000140000000", "IntfId0x0000000140000000"}})
    EXPECT_EQ(IntfId(Zel::String8(name)).shortName(), shortName) << name;
}

TEST(GenericIntfId, TypeIdIsReplacesTheTypeIdAlone) {
  IntfId sub(Zel::String8("Recirc-Channel7.5"));
  // Only the top seven bits change: 0x0e010007 becomes 0x12010007, so sub-type 1, number 7 and
  // sub-interface 5 carry over.
  IntfId peer = GenericIntfId::typeIdIs(sub, GenericIntfId::peerPortChannelTypeId);
  EXPECT_EQ(peer, IntfId(Zel::String8("PeerRecirc-Channel7.5")));
  EXPECT_EQ(GenericIntfId::typeIdIs(peer, GenericIntfId::portChannelTypeId), sub);
  // With all bits set, type 0 clears the top seven and must leave the 25 body bits as they were.
  EXPECT_EQ(GenericIntfId::typeIdIs(IntfId(0xffffffffu, 9u), 0), IntfId(0x01ffffffu, 9u));
  // 128 is the first value that does not fit in seven bits; let through, it would lose its top bit
  // in the shift.
  EXPECT_THAT([&] { GenericIntfId::typeIdIs(sub, 128); },
              ::testing::ThrowsMessage<Zel::AssertionException>("typeId <= typeIdMax"));
}

TEST(GenericIntfId, PartsOfEachKind) {
  IntfId eth(Zel::String8("Ethernet5/17/3.9"));
  EXPECT_EQ(GenericIntfId::part(eth, 1), 17u);
  EXPECT_EQ(GenericIntfId::part(eth, 2), 3u);
  EXPECT_EQ(GenericIntfId::part(eth, 3), 5u);
  // 8193 is 0x2001 and needs 14 bits. Cut to the 13 bits of an Ethernet port it would read as 1,
  // so this shows that the number has its own width.
  IntfId po(Zel::String8("Ecmp-Channel8193"));
  EXPECT_EQ(GenericIntfId::part(po, 1), 8193u);
  EXPECT_EQ(GenericIntfId::part(po, 2), 2u);
  // What counts as a valid part depends on the kind: 3 is the module of an Ethernet id, but a
  // port-channel stops at 2 and the CPU at 1.
  EXPECT_THAT([&] { GenericIntfId::part(po, 3); },
              ::testing::ThrowsMessage<Zel::RangeException>("an interface id of type 7 has no part 3"));
  EXPECT_THROW(GenericIntfId::part(eth, 4), Zel::RangeException);
  EXPECT_THROW(GenericIntfId::part(IntfId(Zel::String8("Cpu")), 2), Zel::RangeException);
}

struct EthFields {
  char const* name;
  unsigned module, port, lane;
  // 0 when the name has no sub-interface.
  std::uint32_t subIntf;
};

class EthIntfIdFields : public ::testing::TestWithParam<EthFields> {};

TEST_P(EthIntfIdFields, ReadBack) {
  EthFields const& f = GetParam();
  IntfId id{Zel::String8(f.name)};
  // The field readers raise an assertion for another kind of id, so the test stops here if the
  // kind is wrong.
  ASSERT_TRUE(EthIntfId::isEthIntfId(id));
  EXPECT_EQ(EthIntfId::module(id), f.module);
  EXPECT_EQ(EthIntfId::port(id), f.port);
  EXPECT_EQ(EthIntfId::lane(id), f.lane);
  EXPECT_EQ(EthIntfId::subIntf(id), f.subIntf);
  // Clearing the second word is all it takes to get the parent; lane, port and module stay. For a
  // row without a sub-interface the parent is the id itself.
  IntfId parent = EthIntfId::parentIntfIdFromSubIntf(id);
  EXPECT_EQ(parent, IntfId(id.firstWord(), 0));
  EXPECT_EQ(EthIntfId::subIntf(parent), 0u);
}

// The last row fills the module and lane fields: 31 << 19 | 204 << 6 | 63 is 0xf8333f, so a shift
// or mask that is off by one bit spills into a neighbouring field.
INSTANTIATE_TEST_SUITE_P(Names, EthIntfIdFields,
                         ::testing::Values(EthFields{"Ethernet3", 0, 3, 0, 0}, EthFields{"Ethernet1/2.5", 1, 2, 0, 5},
                                           EthFields{"Ethernet0/3/2.7", 0, 3, 2, 7},
                                           EthFields{"Ethernet30/8191.4094", 30, 8191, 0, 4094},
                                           EthFields{"Ethernet31/204/63", 31, 204, 63, 0}));

TEST(EthIntfId, OnlyEthernetIds) {
  // "PeerEthernet3" and "Ethernet3:5" have the same body as "Ethernet3", so the type id alone
  // tells them apart. Without the check, the pseudowire's second word, 5 << 8 = 1280, would pass
  // for a sub-interface number.
  for (char const* n : {"PeerEthernet3", "Port-Channel3", "Vlan3", "Cpu", "Ethernet3:5"}) {
    IntfId id{Zel::String8(n)};
    EXPECT_FALSE(EthIntfId::isEthIntfId(id)) << n;
    // The message is the text of the asserted condition, spaces included, so rewording the
    // condition breaks this test.
    EXPECT_THAT([&] { EthIntfId::subIntf(id); },
                ::testing::ThrowsMessage<Zel::AssertionException>("isEthIntfId( intfId )"));
    EXPECT_THROW(EthIntfId::parentIntfIdFromSubIntf(id), Zel::AssertionException);
    EXPECT_THROW(EthIntfId::port(id), Zel::AssertionException);
  }
  EXPECT_TRUE(EthIntfId::isEthIntfId(IntfId(Zel::String8("Ethernet3"))));
}

TEST(VlanIntfId, VlanIdOfVlanInterfacesOnly) {
  EXPECT_TRUE(VlanIntfId::isVlanIntfId(IntfId(Zel::String8("Vlan4094"))));
  EXPECT_EQ(VlanIntfId::vlanId(IntfId(Zel::String8("Vlan4094"))), 4094);
  EXPECT_EQ(VlanIntfId::vlanId(IntfId(Zel::String8("Vlan1"))), 1);
  // Part 1 of Ethernet1 is port 1, which would look like a valid VLAN id if the kind were not
  // checked first.
  IntfId eth(Zel::String8("Ethernet1"));
  EXPECT_FALSE(VlanIntfId::isVlanIntfId(eth));
  EXPECT_THAT([&] { VlanIntfId::vlanId(eth); },
              ::testing::ThrowsMessage<Zel::AssertionException>("isVlanIntfId( intfId )"));
}

}  // namespace
