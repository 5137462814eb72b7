// The seven 16-bit values: ranges and their texts on every path, defaults, hashes, text and log forms.
#include <tolva/values/Values.h>

#include "MurmurReference.h"

#include <zel/AttrLog.h>
#include <zel/Text.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Bridging;

namespace {

// "ok <printed value>" or "error <text>", so one table covers every outcome.
template <class F>
std::string outcome(F&& f) {
  // The call runs inside the try block, so an exception from constructing, reading or printing the
  // value becomes the "error" text.
  try {
    return "ok " + std::string(f());
  } catch (Zel::RangeException const& e) {
    return "error " + std::string(e.what());
  }
}

struct Kind {
  char const* name;
  // These functions hide the value type behind plain text and numbers, so that test tables can
  // name a kind with a string.
  std::function<std::string(std::string const&)> fromText;
  std::function<std::string(std::uint16_t)> fromNumber;
  std::function<std::string(std::uint16_t)> fromOwnLog;
  std::function<std::string()> defaultText;
};

template <class T>
Kind kind(char const* name) {
  return Kind{
      name,
      [](std::string const& text) {
        // The value is read and then printed again, so the result shows what was stored and not
        // what was typed: "  17" gives "ok 17".
        return outcome([&] { return valueToStrep(Zel::strepToValue<T>(Zel::String8(text))).string(); });
      },
      [](std::uint16_t n) { return outcome([&] { return valueToStrep(T(n)).string(); }); },
      [](std::uint16_t n) {
        // Writes the bare 16 bits and not a T, because a checked constructor would refuse a number
        // such as VlanId 0 before it reached the log. The StreamBogon argument selects the
        // constructor that reads from a log.
        return outcome([&] {
          Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
          out->putU16(n);
          Zel::NboAttrLog::In in(*out);
          return valueToStrep(T(&in, Zel::StreamBogon())).string();
        });
      },
      [] { return valueToStrep(T()).string(); },
  };
}

// The table is built on first use and searched by name.
Kind const& kindNamed(std::string const& name) {
  static std::vector<Kind> const kinds = {
      kind<VlanId>("VlanId"),
      kind<VlanIdOrNone>("VlanIdOrNone"),
      kind<VlanIdOrAny>("VlanIdOrAny"),
      kind<VlanIdOrAnyOrNone>("VlanIdOrAnyOrNone"),
      kind<VlanTpid>("VlanTpid"),
      kind<VlanTpidOrNone>("VlanTpidOrNone"),
      kind<Fid>("Fid"),
  };
  for (auto const& k : kinds)
    if (name == k.name) return k;
  // A misspelt kind in a test table ends the test with this exception. It is thrown outside
  // outcome(), so it cannot be taken for an expected error.
  throw std::logic_error("no kind " + name);
}

// The expected texts include the "error " prefix that outcome() adds. The limits differ in whether
// 0 ("none") and 4095 ("any") are allowed.
char const* const vlanIdErr = "error VlanId::value < 1 or > 4094 not allowed";
char const* const noneErr = "error VlanIdOrNone::value > 4094 not allowed";
char const* const anyErr = "error VlanIdOrAny::value < 1 or > 4095 not allowed";
char const* const anyNoneErr = "error VlanIdOrAnyOrNone::value > 4095 not allowed";
// The same text is expected for 65536, a number that is too large, although it speaks only of the
// lower limit.
char const* const tpidErr = "error VlanTpid::value <= 0 not allowed";

struct TextCase {
  char const* kind;
  char const* text;
  char const* expected;
};

// The check must come before the number is cut to 16 bits. Otherwise "65537" would become 1 and
// pass as a valid VlanId, and "-1" would become 65535 and pass as a VlanTpid.
TEST(ValuesNumbersTest, TextReaderChecksTheRangeOfTheNumberAsRead) {
  TextCase const cases[] = {
      {"VlanId", "0", vlanIdErr},
      {"VlanId", "1", "ok 1"},
      {"VlanId", "4094", "ok 4094"},
      {"VlanId", "4095", vlanIdErr},
      // Out of 16 bits is out of range, not wrapped into it.
      {"VlanId", "65537", vlanIdErr},
      {"VlanId", "-1", vlanIdErr},
      {"VlanIdOrNone", "0", "ok 0"},
      {"VlanIdOrNone", "4094", "ok 4094"},
      {"VlanIdOrNone", "4095", noneErr},
      {"VlanIdOrNone", "-1", noneErr},
      {"VlanIdOrNone", "65536", noneErr},
      {"VlanIdOrAny", "0", anyErr},
      {"VlanIdOrAny", "4095", "ok 4095"},
      {"VlanIdOrAny", "4096", anyErr},
      {"VlanIdOrAnyOrNone", "0", "ok 0"},
      {"VlanIdOrAnyOrNone", "4095", "ok 4095"},
      {"VlanIdOrAnyOrNone", "4096", anyNoneErr},
      {"VlanIdOrAnyOrNone", "-5", anyNoneErr},
      {"VlanTpid", "0", tpidErr},
      {"VlanTpid", "1", "ok 1"},
      {"VlanTpid", "65535", "ok 65535"},
      {"VlanTpid", "65536", tpidErr},
      {"VlanTpid", "-1", tpidErr},
      // The two unchecked kinds keep the low 16 bits of whatever number was read.
      {"VlanTpidOrNone", "0", "ok 0"},
      {"VlanTpidOrNone", "65536", "ok 0"},
      {"VlanTpidOrNone", "65537", "ok 1"},
      {"VlanTpidOrNone", "-1", "ok 65535"},
      {"Fid", "65535", "ok 65535"},
      {"Fid", "65536", "ok 0"},
      {"Fid", "0", "ok 0"},
      // Leading white space is the integer reader's to skip.
      {"VlanId", "  17", "ok 17"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(kindNamed(c.kind).fromText(c.text), c.expected) << c.kind << " from \"" << c.text << '"';
}

TEST(ValuesNumbersTest, ConstructorFromNumberChecksTheSameRanges) {
  struct Case {
    char const* kind;
    // Already 16 bits wide, so the wrapped and negative numbers of the text table cannot occur
    // here; what is left are the edges of each range.
    std::uint16_t n;
    char const* expected;
  } const cases[] = {
      {"VlanId", 0, vlanIdErr},
      {"VlanId", 1, "ok 1"},
      {"VlanId", 4094, "ok 4094"},
      {"VlanId", 4095, vlanIdErr},
      {"VlanIdOrNone", 0, "ok 0"},
      {"VlanIdOrNone", 4095, noneErr},
      {"VlanIdOrAny", 0, anyErr},
      {"VlanIdOrAny", 4095, "ok 4095"},
      {"VlanIdOrAny", 4096, anyErr},
      {"VlanIdOrAnyOrNone", 4095, "ok 4095"},
      {"VlanIdOrAnyOrNone", 4096, anyNoneErr},
      {"VlanTpid", 0, tpidErr},
      {"VlanTpid", 65535, "ok 65535"},
      {"VlanTpidOrNone", 0, "ok 0"},
      {"VlanTpidOrNone", 65535, "ok 65535"},
      {"Fid", 65535, "ok 65535"},
  };
  for (auto const& c : cases) EXPECT_EQ(kindNamed(c.kind).fromNumber(c.n), c.expected) << c.kind << "(" << c.n << ")";
}

// A value read from its own log may therefore lie outside the range its constructor enforces:
// VlanId gives "ok 0" and "ok 65535" here. Code that takes values from a log cannot rely on the
// limits.
TEST(ValuesNumbersTest, OwnLogReaderStoresTheSixteenBitsUnchecked) {
  for (char const* k :
       {"VlanId", "VlanIdOrNone", "VlanIdOrAny", "VlanIdOrAnyOrNone", "VlanTpid", "VlanTpidOrNone", "Fid"}) {
    for (std::uint16_t n : {0, 4095, 65535})
      EXPECT_EQ(kindNamed(k).fromOwnLog(n), "ok " + std::to_string(n)) << k << " " << n;
  }
}

TEST(ValuesNumbersTest, LogWriterWritesOneSixteenBitField) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  // The high byte comes first, and the values follow each other without tags or padding, so two
  // values make exactly four bytes.
  out << VlanId(0x0102) << Fid(0xa0b0);
  EXPECT_EQ(out->bytes(), (std::vector<std::uint8_t>{0x01, 0x02, 0xa0, 0xb0}));
}

TEST(ValuesNumbersTest, MalformedTextFailsInTheIntegerReaderUnderTheNameValue) {
  // No text, a letter and a quoted number: the quotes that enumeration names need are wrong around
  // a number.
  for (char const* text : {"", "x", "'7'"}) {
    try {
      Zel::strepToValue<VlanId>(Zel::String8(text));
      // Reached only if the reader accepted the text, which would otherwise go unnoticed.
      ADD_FAILURE() << "read \"" << text << '"';
    } catch (Zel::RangeException const& e) {
      // The path names the attribute being read, which tells a malformed number from a range error
      // raised by the value type.
      EXPECT_EQ(e.attributePath(), "value") << text;
    }
  }
}

TEST(ValuesNumbersTest, WholeTextReaderRefusesWhatFollowsTheNumber) {
  // Blanks are skipped before the number but not after it. Columns count from 0, so the blank
  // behind "12" is at column 2.
  EXPECT_EQ(kindNamed("VlanId").fromText("12 "), "error junk at column 2 deserializing 12 ");
  EXPECT_EQ(kindNamed("Fid").fromText("3x"), "error junk at column 1 deserializing 3x");
}

// The default of a kind that excludes 0 has to be something else: 1 for VlanId and VlanIdOrAny.
// Both TPID kinds start at 33024, which is 0x8100.
TEST(ValuesNumbersTest, DefaultsAndTheirTexts) {
  struct Case {
    char const* kind;
    char const* text;
  } const cases[] = {
      {"VlanId", "1"},       {"VlanIdOrNone", "0"},       {"VlanIdOrAny", "1"}, {"VlanIdOrAnyOrNone", "0"},
      {"VlanTpid", "33024"}, {"VlanTpidOrNone", "33024"}, {"Fid", "0"},
  };
  for (auto const& c : cases) EXPECT_EQ(kindNamed(c.kind).defaultText(), c.text) << c.kind;
}

TEST(ValuesNumbersTest, StreamOutputIsTheCanonicalText) {
  std::ostringstream os;
  // TPIDs print in decimal like the others, so the default shows as 33024 and not in hexadecimal.
  os << VlanId(42) << ' ' << VlanTpid() << ' ' << Fid(7);
  EXPECT_EQ(os.str(), "42 33024 7");
}

TEST(ValuesNumbersTest, VlanIdConstants) {
  EXPECT_EQ(VlanId::min, 1);
  EXPECT_EQ(VlanId::max, 4094);
  // One past max, so the constructor from a number refuses this constant.
  EXPECT_EQ(VlanId::invalid, 4095);
}

TEST(ValuesNumbersTest, OrderIsNumeric) {
  EXPECT_LT(VlanId(5), VlanId(4094));
  // As text "10" would sort before "9", so this pair shows that numbers are compared.
  EXPECT_LT(VlanId(9), VlanId(10));
  EXPECT_GT(VlanId(10), VlanId(9));
  EXPECT_LE(VlanId(9), VlanId(9));
  EXPECT_GE(Fid(65535), Fid(0));
  EXPECT_NE(VlanTpid(1), VlanTpid(2));
  EXPECT_EQ(VlanIdOrAny(4095), VlanIdOrAny(4095));
}

// The hash tests below lean on the reference function, so it is checked first. The lengths 0 to 4
// reach the block loop and every tail case. One zero byte with seed 0 gives the same hash as no
// bytes with seed 1: the byte mixes to zero, and the length 1 then sets the state to 1.
TEST(ValuesNumbersTest, ReferenceMurmurMatchesPublishedVectors) {
  using ValuesTest::murmur3x86_32;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t seed;
    std::uint32_t hash;
  } const cases[] = {
      {{}, 0, 0},
      {{}, 1, 0x514e28b7},
      {{}, 0xffffffff, 0x81f16f39},
      {{0, 0, 0, 0}, 0, 0x2362f9de},
      {{0xff, 0xff, 0xff, 0xff}, 0, 0x76293b50},
      {{0x21, 0x43, 0x65, 0x87}, 0, 0xf55b516b},
      {{0x21, 0x43, 0x65, 0x87}, 0x5082edee, 0x2362f9de},
      {{0x21, 0x43, 0x65}, 0, 0x7e4a8634},
      {{0x21, 0x43}, 0, 0xa0f7b07a},
      {{0x21}, 0, 0x72661cf4},
      {{0, 0, 0}, 0, 0x85f0b427},
      {{0, 0}, 0, 0x30f4c306},
      {{0}, 0, 0x514e28b7},
  };
  for (auto const& c : cases) EXPECT_EQ(murmur3x86_32(c.bytes, c.seed), c.hash) << c.bytes.size();
}

TEST(ValuesNumbersTest, VlanIdKindsHashTheTwoBytesWithMurmur) {
  // The published vector of the bytes 00 00, then the reference over a spread of numbers.
  EXPECT_EQ(VlanIdOrNone(0).hash(), 0x30f4c306u);
  // 255 and 256 differ in which byte is filled, so hashing the bytes in the wrong order would
  // show. The numbers stay within 1 to 4094, which all four kinds accept.
  for (std::uint16_t n : {1, 2, 100, 255, 256, 1006, 4094}) {
    std::uint32_t expected = ValuesTest::murmurOf16(n);
    EXPECT_EQ(VlanId(n).hash(), expected) << n;
    EXPECT_EQ(VlanIdOrNone(n).hash(), expected) << n;
    EXPECT_EQ(VlanIdOrAny(n).hash(), expected) << n;
    EXPECT_EQ(VlanIdOrAnyOrNone(n).hash(), expected) << n;
  }
  // 4095 and 0 are checked apart from the loop, since only some of the kinds can hold them.
  EXPECT_EQ(VlanIdOrAny(4095).hash(), ValuesTest::murmurOf16(4095));
  EXPECT_EQ(VlanIdOrAnyOrNone(0).hash(), 0x30f4c306u);
}

TEST(ValuesNumbersTest, TpidAndFidHashToTheirOwnValue) {
  // 0 is in the list, so VlanTpid is left out of the loop: its constructor would throw. It gets a
  // check of its own below.
  for (std::uint16_t n : {0, 1, 2, 0x8100, 65535}) {
    EXPECT_EQ(VlanTpidOrNone(n).hash(), n);
    EXPECT_EQ(Fid(n).hash(), n);
  }
  EXPECT_EQ(VlanTpid(0x88a8).hash(), 0x88a8u);
}

}  // namespace
