// The records: canonical text and its reader, attribute-log form and its re-checks, order and hash.
#include <tolva/values/Values.h>

#include "MurmurReference.h"
#include "TestValues.h"

#include <zel/AttrLog.h>
#include <zel/Text.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>

using namespace Bridging;
using ValuesTest::intf;
using ValuesTest::mac;

namespace {

// Reads a whole text as T and prints it again, or gives "error <text> @<attribute path>".
template <class T>
std::string reread(std::string const& text) {
  // Only RangeException is turned into text. An exception of another type leaves this function and
  // fails the test that called it, so a case can't mistake it for an expected refusal.
  try {
    return valueToStrep(Zel::strepToValue<T>(Zel::String8(text))).string();
  } catch (Zel::RangeException const& e) {
    // The attribute path is added only when the exception carries one. A bad value gives "error
    // VlanType @vlanType", while an unknown attribute name or a text that ends early gives the
    // message alone.
    std::string out = "error " + std::string(e.what());
    if (!e.attributePath().empty()) out += " @" + e.attributePath().string();
    return out;
  }
}

template <class T>
std::string text(T const& v) {
  // The same helper prints the actual value and the nested parts of expected texts, such as a MAC
  // address or an interface. Those tests therefore pin the record's own layout and not the
  // spelling of the types inside it.
  return valueToStrep(v).string();
}

// Pins the attribute order, the quoting and the default values of freshly built records. Changing
// a default in a record breaks the matching string here, even if its reader and writer still agree
// with each other.
TEST(ValuesRecordsTest, CanonicalTexts) {
  EXPECT_EQ(text(InternalVlanRange()), "Value('Bridging::InternalVlanRange', ** {'vlanBegin': 1006, 'vlanEnd': 4094})");
  EXPECT_EQ(text(VlanPortStatus()),
            "Value('Bridging::VlanPortStatus', ** {'tagOnEgress': 'tagOnEgressInvalid', "
            "'allowedTrafficDirection': 'ingressAndEgress'})");
  EXPECT_EQ(text(SwitchportModeAndNativeVlan()),
            "Value('Bridging::SwitchportModeAndNativeVlan', ** {'switchportMode': 'access', 'nativeVlan': 0})");
  // The two members have different defaults because their ranges differ: the outer one is a
  // VlanId, which starts at 1, while the inner one is a VlanIdOrNone, where 0 is allowed.
  EXPECT_EQ(text(VlanXlateKey()), "Value('Bridging::VlanXlateKey', ** {'outerVid': 1, 'innerVid': 0})");
  EXPECT_EQ(text(VlanXlateMapping()), "Value('Bridging::VlanXlateMapping', ** {'vlanId': 0, 'innerVid': 0, 'tunnel': " +
                                          Zel::valueToStrep(false).string() + "})");
  HostKey key;
  key.fidIs(Fid(5));
  key.addrIs(mac("00:11:22:33:44:55"));
  EXPECT_EQ(text(key), "Value('Bridging::HostKey', ** {'fid': 5, 'addr': " + text(key.addr()) + "})");
  // tagOnEgress is a boolean in this record but an enumeration in VlanPortStatus, so the two print
  // differently although the attribute name is the same.
  VlanPortConfig vpc;
  vpc.promotedPortIs(true);
  EXPECT_EQ(text(vpc), "Value('Bridging::VlanPortConfig', ** {'tagOnEgress': " + Zel::valueToStrep(false).string() +
                           ", 'promotedPort': " + Zel::valueToStrep(true).string() +
                           ", 'allowedTrafficDirection': 'ingressAndEgress'})");
  // The default tpid prints in decimal: 33024 is 0x8100, the 802.1Q tag protocol identifier.
  IntfTpidStatusEntry tpid;
  EXPECT_EQ(text(tpid), "Value('Bridging::IntfTpidStatusEntry', ** {'intf': " + text(Corvid::IntfId()) +
                            ", 'tpid': 33024, 'active': " + Zel::valueToStrep(false).string() + "})");
}

// The stream operator must give the same characters as valueToStrep. Both members are moved off
// their defaults, so an operator that printed a default record would be noticed.
TEST(ValuesRecordsTest, StreamOutputOfARecordIsItsCanonicalText) {
  VlanTypeAndPrimaryVlan v;
  v.vlanTypeIs(community);
  v.primaryVlanIs(VlanIdOrNone(20));
  std::ostringstream os;
  os << v;
  EXPECT_EQ(os.str(), text(v));
}

// One row of the reader table. The reader is held as a std::function so that rows for different
// record types fit in one array. An expected text of just "error" asks for a refusal without
// fixing its message.
struct ReadCase {
  char const* what;
  std::function<std::string(std::string const&)> read;
  std::string input;
  std::string expected;
};

TEST(ValuesRecordsTest, TextReader) {
  // Naming an instantiation of reread yields a plain function pointer, which converts to the
  // std::function member of each row that uses it.
  auto const range = reread<InternalVlanRange>;
  auto const typeAndPrimary = reread<VlanTypeAndPrimaryVlan>;
  auto const modeAndNative = reread<SwitchportModeAndNativeVlan>;
  auto const hostKey = reread<HostKey>;
  std::string const addr = text(mac("00:11:22:33:44:55"));
  // Successful rows expect the canonical text and not an echo of the input, so they also show
  // which members were filled in. An omitted range begin becomes 1 here, not the 1006 of a
  // default-built range. In the junk row the value takes columns 0 to 42 and the blank column 43,
  // so the stray x is at column 44, counted from 0. In the flush row 70000 - 65536 leaves 4464.
  ReadCase const cases[] = {
      {"attributes in any order", range, "Value('Bridging::InternalVlanRange', ** {'vlanEnd': 10, 'vlanBegin': 5})",
       "Value('Bridging::InternalVlanRange', ** {'vlanBegin': 5, 'vlanEnd': 10})"},
      {"the range reader starts from 1, 1", range, "Value('Bridging::InternalVlanRange', ** {'vlanEnd': 100})",
       "Value('Bridging::InternalVlanRange', ** {'vlanBegin': 1, 'vlanEnd': 100})"},
      {"empty braces give the defaults", typeAndPrimary, "Value('Bridging::VlanTypeAndPrimaryVlan', ** {})",
       text(VlanTypeAndPrimaryVlan())},
      {"white space wherever the pieces allow it", typeAndPrimary,
       "Value ( 'Bridging::VlanTypeAndPrimaryVlan' , ** {  } )  ", text(VlanTypeAndPrimaryVlan())},
      {"newlines and tabs count as white space", typeAndPrimary,
       "Value(\n'Bridging::VlanTypeAndPrimaryVlan',\t** {'primaryVlan'\t:\n3})\n",
       "Value('Bridging::VlanTypeAndPrimaryVlan', ** {'vlanType': 'normal', 'primaryVlan': 3})"},
      {"a repeated attribute keeps its last value", typeAndPrimary,
       "Value('Bridging::VlanTypeAndPrimaryVlan', ** {'primaryVlan': 5, 'primaryVlan': 7})",
       "Value('Bridging::VlanTypeAndPrimaryVlan', ** {'vlanType': 'normal', 'primaryVlan': 7})"},
      {"two values", typeAndPrimary,
       "Value('Bridging::VlanTypeAndPrimaryVlan', ** {'vlanType': 'community', 'primaryVlan': 20})",
       "Value('Bridging::VlanTypeAndPrimaryVlan', ** {'vlanType': 'community', 'primaryVlan': 20})"},
      {"an unknown enumeration name", typeAndPrimary,
       "Value('Bridging::VlanTypeAndPrimaryVlan', ** {'vlanType': 'private'})", "error VlanType @vlanType"},
      {"a member out of its range", modeAndNative,
       "Value('Bridging::SwitchportModeAndNativeVlan', ** {'nativeVlan': 4095})",
       "error VlanIdOrNone::value > 4094 not allowed @nativeVlan"},
      {"an attribute the record lacks", hostKey, "Value('Bridging::HostKey', ** {'fid': 1, 'vlan': 2})",
       "error HostKey has no such attribute: vlan"},
      {"the other records' MAC attribute name", hostKey, "Value('Bridging::HostKey', ** {'address': " + addr + "})",
       "error HostKey has no such attribute: address"},
      {"cut off after an attribute", hostKey, "Value('Bridging::HostKey', ** {'fid': 1",
       "error premature end of value type HostKey"},
      // After a comma the name is due, so the string reader is the one that runs out.
      {"cut off after the comma", hostKey, "Value('Bridging::HostKey', ** {'fid': 1, ", "error"},
      {"cut off after the brace", hostKey, "Value('Bridging::HostKey', ** {",
       "error premature end of value type HostKey"},
      {"junk after a whole value", range, "Value('Bridging::InternalVlanRange', ** {}) x",
       "error junk at column 44 deserializing Value('Bridging::InternalVlanRange', ** {}) x"},
      {"a key member out of its range", reread<VlanXlateKey>, "Value('Bridging::VlanXlateKey', ** {'outerVid': 0})",
       "error VlanId::value < 1 or > 4094 not allowed @outerVid"},
      {"a missing mapping member keeps its default", reread<VlanXlateMapping>,
       "Value('Bridging::VlanXlateMapping', ** {'vlanId': 7})",
       "Value('Bridging::VlanXlateMapping', ** {'vlanId': 7, 'innerVid': 0, 'tunnel': " +
           Zel::valueToStrep(false).string() + "})"},
      {"a flush request takes any 16-bit VLAN number", reread<HostTableFlushRequest>,
       "Value('Bridging::HostTableFlushRequest', ** {'vlanId': 5000})",
       "Value('Bridging::HostTableFlushRequest', ** {'vlanId': 5000, 'intf': " + text(Corvid::IntfId()) + "})"},
      {"and keeps the low 16 bits of a larger one", reread<HostTableFlushRequest>,
       "Value('Bridging::HostTableFlushRequest', ** {'vlanId': 70000})",
       "Value('Bridging::HostTableFlushRequest', ** {'vlanId': 4464, 'intf': " + text(Corvid::IntfId()) + "})"},
      {"the tpid member is unchecked", reread<IntfTpidStatusEntry>,
       "Value('Bridging::IntfTpidStatusEntry', ** {'tpid': 0})",
       "Value('Bridging::IntfTpidStatusEntry', ** {'intf': " + text(Corvid::IntfId()) +
           ", 'tpid': 0, 'active': " + Zel::valueToStrep(false).string() + "})"},
      {"the wrong type name", range, "Value('Bridging::VlanXlateKey', ** {})", "error"},
      {"no closing parenthesis", range, "Value('Bridging::InternalVlanRange', ** {}", "error"},
      {"no comma between attributes", range, "Value('Bridging::InternalVlanRange', ** {'vlanBegin': 5 'vlanEnd': 6})",
       "error"},
  };
  for (auto const& c : cases) {
    // The reader runs here, row by row, so a failure is reported with the description of its own
    // row and the later rows still run.
    std::string got = c.read(c.input);
    // rfind with start position 0 can only match at the front, which makes it a "starts with"
    // test. Rows with a longer expected text are compared whole, including the attribute path.
    if (c.expected == "error")
      EXPECT_EQ(got.rfind("error", 0), 0u) << c.what << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Uses the cursor constructor directly. Unlike strepToValue, which rejects trailing junk, it may
// stop before the end of the text, and that is what lets one value be read from inside a larger
// one.
TEST(ValuesRecordsTest, ReaderLeavesTheCursorAfterTheTrailingWhiteSpace) {
  Zel::String8 s("Value('Bridging::VlanXlateKey', ** {'outerVid': 3})   rest");
  Zel::TextCursor cursor = s.begin();
  // The constructor moves the caller's cursor forward. It must pass the closing parenthesis and
  // the three blanks, or the remainder compared below would begin with a space.
  VlanXlateKey key(cursor, s.end());
  EXPECT_EQ(key.outerVid(), VlanId(3));
  EXPECT_EQ(std::string(cursor, s.end()), "rest");
}

// Members are mostly set away from their defaults before the trip, since a reader that dropped a
// member holding its default would still give an equal record.
TEST(ValuesRecordsTest, TextRoundTrips) {
  LearnedHost host;
  host.addressIs(mac("02:00:00:00:00:09"));
  host.intfIs(intf("Ethernet3"));
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so a writer or reader that
  // treated the count as signed would not return it.
  host.movesIs(4000000000u);
  host.lastMoveTimeIs(1234.5);
  host.entryTypeIs(peerStaticMac);
  EXPECT_EQ(Zel::strepToValue<LearnedHost>(valueToStrep(host)), host);

  ConfiguredHost configured;
  configured.addressIs(mac("02:00:00:00:00:0a"));
  configured.entryTypeIs(configuredStaticMac);
  EXPECT_EQ(Zel::strepToValue<ConfiguredHost>(valueToStrep(configured)), configured);

  VlanXlateMapping mapping;
  mapping.vlanIdIs(VlanIdOrNone(10));
  mapping.innerVidIs(VlanIdOrNone(20));
  mapping.tunnelIs(true);
  EXPECT_EQ(Zel::strepToValue<VlanXlateMapping>(valueToStrep(mapping)), mapping);

  IntfTpidStatusEntry tpid;
  tpid.intfIs(intf("Ethernet1"));
  // 0 differs from the default 33024, so the test also shows that the reader stores an explicit
  // zero and does not fall back to the default.
  tpid.tpidIs(VlanTpidOrNone(0));
  tpid.activeIs(true);
  EXPECT_EQ(Zel::strepToValue<IntfTpidStatusEntry>(valueToStrep(tpid)), tpid);

  // A range whose begin, 4000, lies above its end, 2, is still a legal value. Each bound is
  // checked against the VlanId range by itself and nothing compares the two, so code that uses a
  // range can't assume begin <= end.
  InternalVlanRange backwards;
  backwards.vlanBeginIs(VlanId(4000));
  backwards.vlanEndIs(VlanId(2));
  EXPECT_EQ(Zel::strepToValue<InternalVlanRange>(valueToStrep(backwards)), backwards);
}

// A time member is written as the shortest text that reads back to it and must come back bit for bit,
// whatever the double: random bit patterns cover every exponent, and the near-halfway cases that a
// reader rounding twice gets wrong turn up about once in ten thousand.
TEST(ValuesRecordsTest, EveryTimeSurvivesItsTextRoundTrip) {
  // The seed is fixed and the output of mt19937_64 is laid down by the C++ standard, so a failing
  // pattern comes up again on the next run.
  std::mt19937_64 rng(20261229);
  LearnedHost host;
  int mismatches = 0;
  // Stops after five mismatches, because a broken reader could otherwise print many thousands of
  // failures.
  for (int i = 0; i < 200000 && mismatches < 5; ++i) {
    std::uint64_t bits = rng();
    double t;
    // Copies the bit pattern into the double without converting the number, which a cast would do.
    std::memcpy(&t, &bits, sizeof t);
    // Patterns with all exponent bits set and a nonzero fraction are NaNs, about one in 2048. They
    // are left out because the check below compares bits, which would demand that a NaN's payload
    // survive as well.
    if (std::isnan(t)) continue;
    // Odd rounds replace the raw pattern. The top 53 bits fit a double exactly and are scaled by
    // 2^0 down to 2^-63, so the results lie from 0 up to just below 2^53. The shift comes from the
    // low 6 bits, which are among the 11 dropped from the fraction, so scale and digits don't
    // depend on each other.
    if (i & 1) t = std::ldexp(double(bits >> 11), -int(bits % 64));  // ordinary magnitudes too
    host.lastMoveTimeIs(t);
    // This local string hides the text() helper for the rest of the loop body.
    Zel::String8 const text = valueToStrep(host);
    double const back = Zel::strepToValue<LearnedHost>(text).lastMoveTime();
    // Compares bits and not values, because == would accept 0.0 in place of -0.0.
    if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(t)) {
      ++mismatches;
      // The hexadecimal form shows both doubles exactly. Rounded decimal output could print the
      // same digits for two neighbouring values.
      ADD_FAILURE() << text << " read back as " << std::hexfloat << back << " instead of " << t;
    }
  }
}

TEST(ValuesRecordsTest, EqualityComparesEveryMember) {
  LearnedHost a, b;
  EXPECT_EQ(a, b);
  b.movesIs(1);
  EXPECT_NE(a, b);
  // Makes the two hosts equal again, so that the next comparison depends on the time alone and not
  // on the move count changed above.
  b = a;
  b.lastMoveTimeIs(0.5);
  EXPECT_NE(a, b);
  // Two NaN times are not equal, so neither are the hosts.
  a.lastMoveTimeIs(std::nan(""));
  b.lastMoveTimeIs(std::nan(""));
  EXPECT_NE(a, b);

  IntfTpidStatusEntry x, y;
  // The flag is false by default, so the two entries now differ in this member and nothing else.
  y.activeIs(true);
  EXPECT_NE(x, y);
  VlanXlateMapping m, n;
  n.tunnelIs(true);
  EXPECT_NE(m, n);
  // The hash must take in the tunnel flag too. Were it left out, mappings that differ only there
  // would still compare unequal but would always collide.
  EXPECT_NE(m.hash(), n.hash());
}

TEST(ValuesRecordsTest, HostKeyOrdersByFidThenAddress) {
  // Builds keys from plain numbers and address texts. The fid is narrowed to 16 bits on the way
  // in.
  auto key = [](unsigned fid, char const* addr) {
    HostKey k;
    k.fidIs(Fid(std::uint16_t(fid)));
    k.addrIs(mac(addr));
    return k;
  };
  // The highest address under fid 1 still sorts before the lowest under fid 2. An order that
  // looked at the address first would fail this line.
  EXPECT_LT(key(1, "ff:ff:ff:ff:ff:ff"), key(2, "00:00:00:00:00:00"));
  EXPECT_LT(key(3, "00:00:00:00:00:01"), key(3, "00:00:00:00:00:02"));
  EXPECT_GT(key(2, "00:00:00:00:00:00"), key(1, "ff:ff:ff:ff:ff:ff"));
  EXPECT_LE(key(3, "00:00:00:00:00:01"), key(3, "00:00:00:00:00:01"));
  EXPECT_GE(key(3, "00:00:00:00:00:01"), key(3, "00:00:00:00:00:01"));
  // An equal key must not be less than itself. Sorted containers rely on this to recognise a
  // duplicate key.
  EXPECT_FALSE(key(3, "00:00:00:00:00:01") < key(3, "00:00:00:00:00:01"));
}

TEST(ValuesRecordsTest, HostKeyHashIsTheAddressHashXorTheFid) {
  // A default address serves as the baseline: a default key hashes to exactly this value, so its
  // fid adds nothing to the xor.
  Corvid::EthAddr zero;
  HostKey k;
  EXPECT_EQ(k.hash(), zero.hash());
  k.fidIs(Fid(5));
  EXPECT_EQ(k.hash(), zero.hash() ^ 5u);
  k.addrIs(mac("00:11:22:33:44:55"));
  // With fid 0xffff the xor flips the low 16 bits of the address hash and leaves the upper 16
  // alone, so two keys with the same address can differ only in the low half of their hash.
  k.fidIs(Fid(0xffff));
  EXPECT_EQ(k.hash(), mac("00:11:22:33:44:55").hash() ^ 0xffffu);
}

// The outer VLAN decides first and the inner one only breaks ties. Thus 4/4094 sorts before 5/0,
// and 5/9 before 5/10, which also shows that the comparison is numeric, as text "10" would come
// before "9".
TEST(ValuesRecordsTest, XlateKeyOrder) {
  auto key = [](std::uint16_t outer, std::uint16_t inner) {
    VlanXlateKey k;
    k.outerVidIs(VlanId(outer));
    k.innerVidIs(VlanIdOrNone(inner));
    return k;
  };
  EXPECT_LT(key(5, 9), key(5, 10));
  EXPECT_LT(key(4, 4094), key(5, 0));
  EXPECT_GT(key(5, 0), key(4, 4094));
  EXPECT_LE(key(5, 9), key(5, 9));
  EXPECT_GE(key(5, 10), key(5, 9));
}

TEST(ValuesRecordsTest, XlateHashesAreMurmurOverTheMembersHashes) {
  using ValuesTest::appendLe32;
  // The pairs cover the lower and upper ends of the ranges and, with 4094/4094, two equal members,
  // whose hashes would cancel out if they were merely xored together.
  for (auto [outer, inner] : {std::pair<std::uint16_t, std::uint16_t>{1, 0}, {100, 200}, {4094, 4094}}) {
    VlanXlateKey k;
    k.outerVidIs(VlanId(outer));
    k.innerVidIs(VlanIdOrNone(inner));
    // The expected hash is built in two stages: each 16-bit member is hashed by itself, then the
    // two 32-bit results are laid out low byte first, outer before inner, and those 8 bytes are
    // hashed again. Swapping the two appends would change the result for unequal members.
    std::vector<std::uint8_t> bytes;
    appendLe32(bytes, ValuesTest::murmurOf16(outer));
    appendLe32(bytes, ValuesTest::murmurOf16(inner));
    EXPECT_EQ(k.hash(), ValuesTest::murmur3x86_32(bytes)) << outer << "/" << inner;
  }
  for (bool tunnel : {false, true}) {
    VlanXlateMapping m;
    m.vlanIdIs(VlanIdOrNone(7));
    m.innerVidIs(VlanIdOrNone(0));
    m.tunnelIs(tunnel);
    std::vector<std::uint8_t> bytes;
    appendLe32(bytes, ValuesTest::murmurOf16(7));
    appendLe32(bytes, ValuesTest::murmurOf16(0));
    // The flag enters as one raw byte, not as a hash of its own. The input is then 4 + 4 + 1 = 9
    // bytes, two full Murmur blocks and a one-byte tail, so this case also goes through the tail
    // handling.
    bytes.push_back(tunnel ? 1 : 0);
    EXPECT_EQ(m.hash(), ValuesTest::murmur3x86_32(bytes)) << tunnel;
  }
}

// ---- attribute log ----

template <class T>
T logRoundTrip(T const& v) {
  // The writer is held for the whole function because the reader below is built on it.
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << v;
  Zel::NboAttrLog::In in(*out);
  // This constructor takes its members straight from the log, in the order the writer put them
  // there, since the log bytes carry no attribute names.
  T back(&in, Zel::StreamBogon());
  // A reader that took fewer bytes than were written could still produce an equal record. Inside a
  // longer log, though, whatever follows would then be read from the wrong position.
  EXPECT_TRUE(in.atEnd());
  return back;
}

TEST(ValuesRecordsTest, LogRoundTrips) {
  LearnedHost host;
  host.addressIs(mac("02:00:00:00:00:09"));
  host.intfIs(intf("Ethernet3"));
  host.movesIs(77);
  host.lastMoveTimeIs(-2.25);
  host.entryTypeIs(peerRouterMac);
  EXPECT_EQ(logRoundTrip(host), host);

  HostKey key;
  // 65535 is the largest 16-bit value. Unlike a VLAN number, a fid has no narrower range to be
  // checked against.
  key.fidIs(Fid(65535));
  key.addrIs(mac("00:11:22:33:44:55"));
  EXPECT_EQ(logRoundTrip(key), key);

  HostTableFlushRequest flush;
  // 5000 lies above the VLAN limit of 4094 and must still come back, as this member is a plain
  // 16-bit number here.
  flush.vlanIdIs(5000);
  flush.intfIs(intf("Ethernet1"));
  EXPECT_EQ(logRoundTrip(flush), flush);

  VlanPortConfig vpc;
  vpc.tagOnEgressIs(true);
  vpc.allowedTrafficDirectionIs(egress);
  EXPECT_EQ(logRoundTrip(vpc), vpc);

  VlanPortStatus vps;
  vps.tagOnEgressIs(tagOnEgressEnabled);
  EXPECT_EQ(logRoundTrip(vps), vps);

  SwitchportModeAndNativeVlan smn;
  smn.switchportModeIs(routed);
  smn.nativeVlanIs(VlanIdOrNone(4094));
  EXPECT_EQ(logRoundTrip(smn), smn);

  IntfTpidStatusEntry tpid;
  // Zero has to pass through the log unchanged too. The interface stays at its default, so the log
  // form of a default IntfId is covered as well.
  tpid.tpidIs(VlanTpidOrNone(0));
  tpid.activeIs(true);
  EXPECT_EQ(logRoundTrip(tpid), tpid);

  VlanXlateMapping mapping;
  mapping.tunnelIs(true);
  EXPECT_EQ(logRoundTrip(mapping), mapping);
  // A default range is the one case here with no member set, and it must return as 1006 to 4094
  // and not as the 1, 1 from which the text reader starts.
  EXPECT_EQ(logRoundTrip(InternalVlanRange()), InternalVlanRange());
}

// Reads a T from hand-made log bytes: "ok <text> rest <n>" or "error <text> rest <n>", where n is
// the number of bytes left unread.
template <class T>
std::string fromLog(std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> fill) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  // The caller writes the raw members, which makes it possible to log values that the records' own
  // setters take only through checked types.
  fill(out);
  // Declared outside the try block so that the number of unread bytes is still available after the
  // constructor has thrown.
  Zel::NboAttrLog::In in(*out);
  std::string result;
  try {
    // If the constructor throws, this assignment never happens and the handler sets the result
    // instead, so "ok" can't show up for a refused record.
    result = "ok " + text(T(&in, Zel::StreamBogon()));
  } catch (Zel::RangeException const& e) {
    result = "error " + std::string(e.what());
  }
  // The unread count tells how far the reader got before it stopped, which is what shows the order
  // in which members are checked.
  return result + " rest " + std::to_string(in.remaining());
}

TEST(ValuesRecordsTest, LogReaderReChecksMembersInOrder) {
  using Out = Zel::Ptr<Zel::NboAttrLog::Out> const;
  // The results are computed while the array is being built, so the readers have already run
  // before the loop compares anything. The callbacks must write members in the record's own order
  // and widths, or the case would test something other than its description says.
  struct Case {
    char const* what;
    std::string got;
    std::string expected;
  } const cases[] = {
      {"range begin 0 fails before the end is read", fromLog<InternalVlanRange>([](Out& o) {
         // Of 4 bytes the first 2 are read and refused, which leaves 2. A reader that fetched both
         // members before checking them would leave 0.
         o->putU16(0);
         o->putU16(5);
       }),
       "error VlanId::value < 1 or > 4094 not allowed rest 2"},
      {"range end out of range", fromLog<InternalVlanRange>([](Out& o) {
         o->putU16(5);
         o->putU16(4095);
       }),
       "error VlanId::value < 1 or > 4094 not allowed rest 0"},
      {"xlate key outer 4095 fails before the inner is read", fromLog<VlanXlateKey>([](Out& o) {
         o->putU16(4095);
         o->putU16(1);
       }),
       "error VlanId::value < 1 or > 4094 not allowed rest 2"},
      {"xlate key inner 4095", fromLog<VlanXlateKey>([](Out& o) {
         o->putU16(1);
         o->putU16(4095);
       }),
       "error VlanIdOrNone::value > 4094 not allowed rest 0"},
      {"xlate mapping vlan 0 is none", fromLog<VlanXlateMapping>([](Out& o) {
         // VLAN 0 is accepted here because the mapping's VLAN is a VlanIdOrNone, whereas the same
         // number as the begin of a range is refused.
         o->putU16(0);
         o->putU16(0);
         o->putbool(false);
       }),
       "ok " + text(VlanXlateMapping()) + " rest 0"},
      {"xlate mapping vlan 4095 fails first", fromLog<VlanXlateMapping>([](Out& o) {
         // The record is 2 + 2 + 1 = 5 bytes long. The check fails after the first 2, so the inner
         // VLAN and the flag, 3 bytes, stay unread.
         o->putU16(4095);
         o->putU16(0);
         o->putbool(true);
       }),
       "error VlanIdOrNone::value > 4094 not allowed rest 3"},
      {"switchport mode outside its list fails before the VLAN is read",
       fromLog<SwitchportModeAndNativeVlan>([](Out& o) {
         // Both members are bad, and the error must name the mode, which comes first. Enumerations
         // take 4 bytes in the log, so only the 2 bytes of the VLAN remain.
         o->putS32(6);
         o->putU16(4095);
       }),
       "error SwitchportMode rest 2"},
      {"native VLAN above 4094", fromLog<SwitchportModeAndNativeVlan>([](Out& o) {
         o->putS32(1);
         o->putU16(4095);
       }),
       "error VlanIdOrNone::value > 4094 not allowed rest 0"},
      {"vlan type outside its list", fromLog<VlanTypeAndPrimaryVlan>([](Out& o) {
         o->putS32(3);
         o->putU16(0);
       }),
       "error VlanType rest 2"},
      {"tag on egress outside its list", fromLog<VlanPortStatus>([](Out& o) {
         // Enumerations are logged as signed numbers, so values below the list must be refused as
         // well as those above it. The second enumeration stays unread, hence 4 bytes left.
         o->putS32(-1);
         o->putS32(0);
       }),
       "error TagOnEgress rest 4"},
      {"direction outside its list", fromLog<VlanPortStatus>([](Out& o) {
         o->putS32(0);
         o->putS32(3);
       }),
       "error AllowedTrafficDirection rest 0"},
      {"port config direction", fromLog<VlanPortConfig>([](Out& o) {
         // Two one-byte flags come before the direction in this record, unlike the status record
         // with its two enumerations, so the bad value is the last thing read and nothing is left
         // over.
         o->putbool(true);
         o->putbool(false);
         o->putS32(9);
       }),
       "error AllowedTrafficDirection rest 0"},
      {"tpid entry takes any tpid", fromLog<IntfTpidStatusEntry>([](Out& o) {
         o << Corvid::IntfId();
         o->putU16(0);
         o->putbool(false);
       }),
       "ok Value('Bridging::IntfTpidStatusEntry', ** {'intf': " + text(Corvid::IntfId()) +
           ", 'tpid': 0, 'active': " + Zel::valueToStrep(false).string() + "}) rest 0"},
      {"host key takes any fid", fromLog<HostKey>([](Out& o) {
         o->putU16(65535);
         o << Corvid::EthAddr();
       }),
       "ok Value('Bridging::HostKey', ** {'fid': 65535, 'addr': " + text(Corvid::EthAddr()) + "}) rest 0"},
      {"configured host entry type 19", fromLog<ConfiguredHost>([](Out& o) {
         o << Corvid::EthAddr() << Corvid::IntfId();
         o->putS32(19);
       }),
       "error EntryType rest 0"},
      {"learned host entry type 19", fromLog<LearnedHost>([](Out& o) {
         // The same bad entry type as in the configured host, but behind a longer layout: a
         // learned host also logs a 32-bit move count and a double time before the type.
         o << Corvid::EthAddr() << Corvid::IntfId();
         o->putU32(1);
         o->putDouble(0);
         o->putS32(19);
       }),
       "error EntryType rest 0"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
