// What the generated value types do: ranges, hashes, enumeration conversions, the canonical text and
// its reader, and the attribute-log form.
#include <platform/zelc/test/Model.h>
#include <platform/zelc/test/Values.h>

#include <zel/AttrLog.h>
#include <zel/Hash.h>
#include <zel/Replication.h>
#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace ZelcTest {
namespace {

// Returns the message of the RangeException, or "no error" if the text is accepted. An exception
// of another type passes through and fails the test. The plain signature lets the instances serve
// as function pointers in the ReaderErrors table.
template <class T>
std::string rangeError(char const* text) {
  try {
    Zel::strepToValue<T>(text);
  } catch (Zel::RangeException const& e) {
    return e.what();
  }
  return "no error";
}

template <class T>
std::string str(T const& v) {
  return valueToStrep(v).string();
}

TEST(SingleValue, RangeIsCheckedByTheNumberAndTextConstructors) {
  // The default is 1 because 0 lies outside the range.
  EXPECT_EQ(VlanId().value(), 1);
  EXPECT_EQ(VlanId(4094).value(), 4094);
  EXPECT_THROW(VlanId(0), Zel::RangeException);
  EXPECT_EQ(Tpid().value(), 0x8100);
  EXPECT_EQ(Fid(65535).value(), 65535);

  struct Case {
    char const* text;
    std::string error;
  } const cases[] = {
      {"0", "VlanId::value < 1 or > 4094 not allowed"},
      {"4095", "VlanId::value < 1 or > 4094 not allowed"},
      {"65537", "VlanId::value < 1 or > 4094 not allowed"},
      {"4094", "no error"},
  };
  // 65537 cut to 16 bits would be 1, a valid VLAN. Its refusal shows that the range is checked on
  // the full number, before any narrowing.
  for (auto const& c : cases) EXPECT_EQ(rangeError<VlanId>(c.text), c.error) << c.text;
  // This range has an upper bound alone, and the text -1 is refused by that bound.
  EXPECT_EQ(rangeError<VlanIdOrNone>("-1"), "VlanIdOrNone::value > 4094 not allowed");
  EXPECT_EQ(rangeError<Tpid>("0"), "Tpid::value <= 0 not allowed");
  // Without a range the low 16 bits are kept.
  EXPECT_EQ(Zel::strepToValue<Fid>("65536").value(), 0);
}

TEST(SingleValue, HashesAndText) {
  // The value is hashed as two bytes, low byte first, so 1 becomes {1, 0} whatever the byte order
  // of the host.
  std::uint8_t const one[] = {1, 0};
  EXPECT_EQ(VlanId(1).hash(), Zel::Hash::murmur3(one, 2));
  EXPECT_EQ(VlanIdOrNone(1).hash(), VlanId(1).hash());
  // A Fid hashes to its own number, without mixing. The xor expected for Key in
  // EqualityOrderingAndHashes builds on this.
  EXPECT_EQ(Fid(7).hash(), 7u);
  EXPECT_EQ(str(Tpid()), "33024");
  std::ostringstream os;
  os << VlanId(100);
  EXPECT_EQ(os.str(), "100");
  // Order follows the number. As text, "10" would come before "9".
  EXPECT_LT(VlanId(9), VlanId(10));
  EXPECT_EQ(VlanId::max, 4094);
}

TEST(SingleValue, OwnLogReaderTakesTheRawBitsButARecordRechecksItsMembers) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  // The first zero is for the lone VlanId, the other two numbers for the first and last of the
  // Range.
  out << std::uint16_t(0) << std::uint16_t(0) << std::uint16_t(5);
  Zel::NboAttrLog::In in(*out);
  // The value's own log constructor accepts 0, which VlanId(0) refuses. Code that reads a bare
  // value from a log must not assume that it is in range.
  EXPECT_EQ(VlanId(&in, Zel::StreamBogon()).value(), 0);
  try {
    // The Range reads 0 and 5. Since 5 is valid, the error can come from the 0 alone.
    Range r(&in, Zel::StreamBogon());
    FAIL() << "read " << r;
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "VlanId::value < 1 or > 4094 not allowed");
  }
}

TEST(Enumeration, Conversions) {
  EXPECT_EQ(ModeInstance(5u), routed);
  EXPECT_EQ(ModeInstance(Zel::String8("tunnel")), tunnel);
  // 3 and 6 are not values of Mode, so the checked conversion throws instead of yielding an
  // unnamed enumerator.
  for (auto bad : {3u, 6u}) EXPECT_THROW(ModeInstance(bad), Zel::RangeException);
  try {
    // Names match by exact case: "trunk" exists, "Trunk" does not. The message is just the name of
    // the enumeration.
    ModeInstance(Zel::String8("Trunk"));
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "Mode");
  }
  // A plain cast bypasses the check in ModeInstance, so printing must cope with unknown values.
  // The number is shown as signed, which turns 4294967295 into -1.
  EXPECT_EQ(stringValue(Mode(7)).string(), "Mode(7)");
  EXPECT_EQ(stringValue(Mode(4294967295u)).string(), "Mode(-1)");
  // Canonical text puts the name in quotes and the reader expects them, whereas the stream
  // operator writes the bare name.
  EXPECT_EQ(str(trunk), "'trunk'");
  std::ostringstream os;
  os << trunk;
  EXPECT_EQ(os.str(), "trunk");
  EXPECT_EQ(Zel::strepToValue<Mode>("'routed'"), routed);
  // A single trailing blank is refused here, although the record reader accepts blanks after its
  // closing bracket.
  EXPECT_THROW(Zel::strepToValue<Mode>("'routed' "), Zel::RangeException);
}

TEST(Record, CanonicalText) {
  // A default Range is 1006 to 4094. The record reader starts from other values, as the next test
  // shows.
  EXPECT_EQ(str(Range()), "Value('ZelcTest::Range', ** {'first': 1006, 'last': 4094})");
  Host h;
  h.movesIs(3);
  // The texts of the double and the bool come from the library, so this test fixes the layout of
  // the record and not their format.
  EXPECT_EQ(str(h), "Value('ZelcTest::Host', ** {'vid': 1, 'moves': 3, 'time': " + Zel::valueToStrep(0.0).string() +
                        ", 'mode': 'trunk', 'flag': " + Zel::valueToStrep(false).string() + "})");
  std::ostringstream os;
  os << Range();
  EXPECT_EQ(os.str(), str(Range()));
}

TEST(Record, ReaderTakesAttributesInAnyOrderAndStartsFromItsStartingValues) {
  struct Case {
    char const* text;
    int first, last;
  } const cases[] = {
      {"Value('ZelcTest::Range', ** {'last': 10, 'first': 5})", 5, 10},
      {"Value('ZelcTest::Range', ** {'last': 100})", 1, 100},
      {"Value('ZelcTest::Range', ** {'first': 5, 'first': 7})", 7, 1},
      {"  Value ( 'ZelcTest::Range' , ** {  }  )  ", 1, 1},
  };
  for (auto const& c : cases) {
    // Attributes that the text leaves out stay at 1, not at the 1006 and 4094 of Range(). So
    // {'last': 100} gives 1 to 100. A repeated attribute takes its last value, and the pair 7 and
    // 1 shows that first may exceed last.
    Range r = Zel::strepToValue<Range>(c.text);
    EXPECT_EQ(r.first().value(), c.first) << c.text;
    EXPECT_EQ(r.last().value(), c.last) << c.text;
  }
  // Without a starting value of its own, a record starts from its defaults.
  Host h = Zel::strepToValue<Host>("Value('ZelcTest::Host', ** {'moves': 4294967297})");
  EXPECT_EQ(h.mode(), trunk);
  // 4294967297 is 2^32 + 1, and the low 32 bits that are kept make 1.
  EXPECT_EQ(h.moves(), 1u);
  EXPECT_EQ(h, Zel::strepToValue<Host>(valueToStrep(h)));
}

TEST(Record, ReaderErrors) {
  struct Case {
    // A function pointer per case lets one table cover several record types.
    std::string (*read)(char const*);
    char const* text;
    std::string error;
  } const cases[] = {
      {rangeError<Range>, "Value('ZelcTest::Range', ** {'first': 5", "premature end of value type Range"},
      {rangeError<Range>, "Value('ZelcTest::Range', ** {'vlan': 5})", "Range has no such attribute: vlan"},
      {rangeError<Range>, "Value('ZelcTest::Range', ** {'first': 0})", "VlanId::value < 1 or > 4094 not allowed"},
      {rangeError<Host>, "Value('ZelcTest::Host', ** {'mode': 'private'})", "Mode"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;
  try {
    Zel::strepToValue<Range>("Value('ZelcTest::Range', ** {'first': 0})");
  } catch (Zel::RangeException const& e) {
    // The message names the type that refused the value, VlanId. The path is what tells which
    // attribute of the record it was.
    EXPECT_EQ(e.attributePath().string(), "first");
  }
  // The valid record is followed by a blank and an x. The blank is skipped and the x is reported,
  // at its index counted from zero, which is the length less one.
  std::string text = str(Range()) + " x";
  EXPECT_EQ(rangeError<Range>(text.c_str()),
            Zel::format("junk at column %lld deserializing %s", (long long)(text.size() - 1), text.c_str()).string());
}

TEST(Record, EqualityOrderingAndHashes) {
  Host a, b;
  // 0.0 / 0.0 is NaN, so a record that holds it is unequal even to itself. Negative zero equals
  // zero, although the bits differ.
  b.timeIs(0.0 / 0.0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, b);
  b.timeIs(-0.0);
  EXPECT_EQ(a, b);

  Key k1(Fid(1), "zz"), k2(Fid(2), "aa"), k3(Fid(2), "bb");
  // The Fid decides first: 1 with "zz" sorts before 2 with "aa". The text counts when the Fids are
  // equal, as for k2 and k3.
  EXPECT_LT(k1, k2);
  EXPECT_LT(k2, k3);
  EXPECT_GE(k3, k2);
  EXPECT_EQ(Key(Fid(5), "x").hash(), Zel::String8("x").hash() ^ 5u);

  Host h(VlanId(2), 7, 0.0, access, true);
  // The expected input is nine bytes: four of the VLAN's hash, four of the moves and one for the
  // flag, each number low byte first. The time and the mode are left out, so hosts that differ in
  // those alone share a hash.
  std::uint8_t bytes[9];
  std::uint32_t hv = VlanId(2).hash();
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(hv >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[4 + i] = std::uint8_t(7u >> (8 * i));
  bytes[8] = 1;
  EXPECT_EQ(h.hash(), Zel::Hash::murmur3(bytes, 9));

  // Bools are one byte each, wherever they stand (the generated code feeds whole blocks when it can).
  auto murmur = [](std::vector<std::uint32_t> const& pieces, std::vector<int> const& widths) {
    // Lays the pieces out low byte first, each in its own width: {1, v9} with widths {1, 4} gives
    // five bytes. This is the reference that the generated hashes must match.
    std::vector<std::uint8_t> b;
    for (size_t i = 0; i < pieces.size(); ++i)
      for (int k = 0; k < widths[i]; ++k) b.push_back(std::uint8_t(pieces[i] >> (8 * k)));
    return Zel::Hash::murmur3(b.data(), b.size());
  };
  std::uint32_t v9 = VlanId(9).hash();
  EXPECT_EQ(Flags(true, false, true, true, true, VlanId(9)).hash(),
            murmur({1, 0, 1, 1, v9, 1}, {1, 1, 1, 1, 4, 1}));  // a block of bools, a piece, a tail
  EXPECT_EQ(Flags().hash(), murmur({0, 0, 0, 0, VlanId().hash(), 0}, {1, 1, 1, 1, 4, 1}));
  // The leading bool puts the four bytes of the VLAN's hash at offset 1, across a block boundary.
  EXPECT_EQ(Odd(true, VlanId(9)).hash(), murmur({1, v9}, {1, 4}));               // off the blocks
  EXPECT_EQ(Bits(VlanId(9), true, true).hash(), murmur({v9, 1, 1}, {4, 1, 1}));  // a two-byte tail
  // Clearing the first bool alone shows that each byte of the tail keeps its own place.
  EXPECT_EQ(Bits(VlanId(9), false, true).hash(), murmur({v9, 0, 1}, {4, 1, 1}));

  // A hand-written order: higher priority first, then the smaller source.
  Pair hiB("beta", 2), hiA("alpha", 2), lo("alpha", 1);
  // Both have priority 2, so the source decides and "alpha" comes first. Next, hiB precedes lo
  // because 2 is the higher priority, although "beta" sorts after "alpha".
  EXPECT_TRUE(hiA < hiB);
  EXPECT_TRUE(hiB < lo);
  // a.isLower(b) asks whether b sorts before a, so it is false for a pair compared with itself.
  EXPECT_TRUE(hiB.isLower(hiA));
  EXPECT_FALSE(hiA.isLower(hiA));
}

TEST(Record, AttributeLogRoundTripAndEnumerationCheck) {
  Host h(VlanId(9), 3, 1.5, tunnel, true);
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << h;
  Zel::NboAttrLog::In in(*out);
  EXPECT_EQ(Host(&in, Zel::StreamBogon()), h);

  Zel::Ptr<Zel::NboAttrLog::Out> bad = new Zel::NboAttrLog::Out;
  // The log holds a mode as 32 bits. 9 is no Mode and 0 is a valid VlanIdOrNone, so the mode must
  // be what is refused.
  bad << std::uint32_t(9) << VlanIdOrNone(0);
  Zel::NboAttrLog::In badIn(*bad);
  EXPECT_THROW(ModeAndVlan(&badIn, Zel::StreamBogon()), Zel::RangeException);
}

TEST(Record, TextMembersRoundTripThroughTheLog) {
  // 70000 characters are more than a 16-bit length could express.
  std::string const big(70000, 'x');
  // The explicit length of 5 is needed, as the string would otherwise end at the NUL.
  std::string const bytes("a\0b\xc3\xa9", 5);  // a NUL and a two-byte character
  for (std::string const& text : {std::string(), std::string("alpha"), bytes, big}) {
    Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
    Key const key(Fid(7), Zel::String8(text));
    Pair const pair(Zel::Name(text), 9);
    // The two records are written back to back. The Pair can be read correctly only if reading the
    // Key stopped exactly at its end.
    out << key << pair;
    Zel::NboAttrLog::In in(*out);
    EXPECT_EQ(Key(&in, Zel::StreamBogon()), key);
    EXPECT_EQ(Pair(&in, Zel::StreamBogon()), pair);
    EXPECT_TRUE(in.atEnd());

    // Cut inside the text: refused, and nothing is read.
    if (text.empty()) continue;
    std::vector<std::uint8_t> cut(out->bytes().begin(), out->bytes().end() - 5);  // the priority and a byte
    Zel::NboAttrLog::In short_(cut);
    // The Key lies wholly before the cut and still reads back.
    EXPECT_EQ(Key(&short_, Zel::StreamBogon()), key);
    EXPECT_THROW(Pair(&short_, Zel::StreamBogon()), Zel::RangeException);
  }
}

TEST(Record, TextMembersReachAReplica) {
  auto texts = textsFactory("t");
  texts->pairIs(Pair("alpha", 1));
  texts->byKeyIs(Key(Fid(1), "one"), Pair("", 2));
  // The writer is created after the first two changes, so the first apply has to carry the
  // existing state over.
  Zel::AttrLogWriter writer(texts);
  auto replica = textsFactory("t");
  Zel::AttrLogReplica apply(replica);
  apply.apply(writer.log()->bytes());
  // Without clearing, the second apply would be given the first batch again.
  writer.log()->clear();
  texts->byKeyIs(Key(Fid(2), "two"), Pair("beta", 3));
  texts->byKeyIs(Key(Fid(1), "one"), Pair("gamma", 4));
  // This key is created and deleted within one batch. What remains is (1, "one"), overwritten with
  // "gamma", and (1, ""), which makes two entries.
  texts->byKeyDel(Key(Fid(2), "two"));
  texts->byKeyIs(Key(Fid(1), ""), Pair("delta", 5));
  texts->pairIs(Pair("", 0));
  apply.apply(writer.log()->bytes());

  EXPECT_EQ(replica->pair(), texts->pair());
  std::vector<std::string> want, got;
  // Both lists are filled in iteration order, so the comparison covers the order as well as the
  // contents.
  for (auto it = texts->byKeyIteratorConst(); it != texts->byKeyIteratorConstEnd(); ++it)
    want.push_back(str(it->key()) + " " + str(it->value()));
  for (auto it = replica->byKeyIteratorConst(); it != replica->byKeyIteratorConstEnd(); ++it)
    got.push_back(str(it->key()) + " " + str(it->value()));
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), 2u);
}

TEST(Record, NetworkTypeMembers) {
  Port p;
  EXPECT_EQ(p.intf(), Corvid::IntfId(Zel::String8("Ethernet1")));
  p.addrIs(Corvid::EthAddr(0, 1, 2, 3, 4, 5));
  // The two member hashes are combined by xor, without further mixing.
  EXPECT_EQ(p.hash(), p.addr().hash() ^ p.intf().hash());
  EXPECT_EQ(Zel::strepToValue<Port>(valueToStrep(p)), p);
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << p;
  Zel::NboAttrLog::In in(*out);
  EXPECT_EQ(Port(&in, Zel::StreamBogon()), p);
}

TEST(Registration, ValueTypesRegisterMembersConstantsAndHash) {
  // decltype gives the declared type of the member, so these fail to compile if a constant changes
  // its width or sign. The value checks below would miss that.
  static_assert(std::is_same_v<decltype(Tpid::level), std::uint8_t const>);
  static_assert(std::is_same_v<decltype(Tpid::offset), std::int32_t const>);
  static_assert(std::is_same_v<decltype(Tpid::top), std::uint16_t const>);
  EXPECT_EQ(Tpid::level, 200);
  EXPECT_EQ(Tpid::offset, -3);

  struct Expected {
    char const* type;
    char const* attr;
    Zel::AttributeId id;
    char const* typeName;
    std::uint32_t flags;
  };
  using A = Zel::AttributeInfo;
  Expected const cases[] = {
      {"ZelcTest::Tpid", "value", 2, "U16", A::stored},      {"ZelcTest::Tpid", "level", 3, "U8", A::constant},
      {"ZelcTest::Tpid", "offset", 4, "I32", A::constant},   {"ZelcTest::Tpid", "top", 5, "U16", A::constant},
      {"ZelcTest::Tpid", "hash", 6, "U32", A::function},     {"ZelcTest::Host", "flag", 6, "bool", A::stored},
      {"ZelcTest::Host", "hash", 7, "U32", A::function},  // hash mix
      {"ZelcTest::Key", "hash", 4, "U32", A::function},   // hash xor
      {"ZelcTest::Pair", "isLower", 4, "bool", A::function},
  };
  for (auto const& c : cases) {
    auto const* type = Zel::TypeRegistry::instance().type(c.type);
    // ASSERT rather than EXPECT, because the pointer is dereferenced next.
    ASSERT_NE(type, nullptr) << c.type;
    auto const* attr = type->attribute(Zel::String8(c.attr));
    ASSERT_NE(attr, nullptr) << c.type << "::" << c.attr;
    // Ids run from 2 through the stored attributes, then the constants, then the functions. In
    // Host, flag is 6 and hash is 7.
    EXPECT_EQ(attr->id, c.id) << c.attr;
    EXPECT_EQ(attr->typeName.string(), c.typeName) << c.attr;
    EXPECT_EQ(attr->flags, c.flags) << c.attr;
  }
  // Without a hash line a record offers no hash.
  EXPECT_EQ(Zel::TypeRegistry::instance().type("ZelcTest::Range")->attribute(Zel::String8("hash")), nullptr);
  EXPECT_EQ(Zel::TypeRegistry::instance().type("ZelcTest::Pair")->attribute(Zel::String8("hash")), nullptr);
}

}  // namespace
}  // namespace ZelcTest
