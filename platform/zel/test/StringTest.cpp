/*
 * Checks the text type String8 and the murmur3 hash beneath it. The string tests cover storage and
 * value semantics, null C strings, searching, hashing, conversion to and from Zel::Name, and
 * formatting. Several compare String8::hash() with Zel::Hash::murmur3 over the same bytes, which
 * proves only that the two agree; the hash tests at the end tie murmur3 itself to fixed vectors
 * and then its step-by-step form to the buffer form. No state is shared between the tests, so
 * their order does not matter.
 */
#include <zel/Hash.h>
#include <zel/String8.h>

#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

namespace {

using Zel::String8;

TEST(StringTest, ValueSemanticsOverASharedBuffer) {
  String8 a("bridge");
  String8 b = a;
  EXPECT_NE(a.c_str(), b.c_str());  // short: inside each object
  EXPECT_EQ(a, b);
  String8 longText("a text longer than the inline capacity");
  String8 longCopy = longText;
  EXPECT_EQ(longText.c_str(), longCopy.c_str());  // long: shared, not copied
  String8 moved = std::move(longCopy);
  EXPECT_TRUE(longCopy.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the test
  EXPECT_EQ(moved, longText);
  EXPECT_EQ(a, "bridge");
  EXPECT_EQ(a.size(), 6u);
  String8 empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(String8(""), empty);
  // The explicit length 3 is what keeps the "\0b" part: a string_view built from the bare literal
  // would stop at the first NUL and equal "a".
  String8 withNul(std::string_view("a\0b", 3));
  EXPECT_EQ(withNul.size(), 3u);
  EXPECT_NE(withNul, String8("a"));

  EXPECT_LT(String8("abc"), String8("abd"));
  EXPECT_LT(String8("ab"), String8("abc"));
  EXPECT_LT(String8(""), String8("a"));
  EXPECT_EQ(a + "-" + String8("x"), "bridge-x");
  EXPECT_EQ("<" + a, "<bridge");

  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "bridge");
  std::string joined;
  for (char c : a) joined += c;
  EXPECT_EQ(joined, "bridge");
}

// Texts on both sides of the inline capacity behave alike: size, bytes, terminating NUL, equality
// and order against each other and across copies, moves and assignments.
TEST(StringTest, ShortAndLongTextsAlike) {
  // These 20 characters must outnumber inlineCapacity: substr cuts at the end of base, so too
  // short a base would give a text shorter than n and break the size check.
  std::string const base = "0123456789abcdefghij";
  for (std::size_t n : {std::size_t(0), std::size_t(1), String8::inlineCapacity - 1, String8::inlineCapacity,
                        String8::inlineCapacity + 1, base.size()}) {
    SCOPED_TRACE(n);
    std::string const text = base.substr(0, n);
    String8 s(text);
    EXPECT_EQ(s.size(), n);
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.c_str()[n], '\0');
    EXPECT_EQ(s.empty(), n == 0);
    String8 copy = s;
    // Starts with other content, so the assignment has to replace a value, for long texts one of a
    // different length class.
    String8 assigned("x");
    assigned = copy;
    String8 moved = std::move(copy);
    EXPECT_EQ(moved, s);
    EXPECT_EQ(assigned, s);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the test
    assigned = std::move(moved);
    EXPECT_EQ(assigned, s);
    // s is a proper prefix of longer and must sort first, also at n = inlineCapacity, where the
    // one added character crosses the limit.
    String8 longer(text + "!");
    EXPECT_NE(s, longer);
    EXPECT_LT(s, longer);
    EXPECT_EQ(s.hash(), Zel::Hash::murmur3(text.data(), text.size()));
  }
}

// Every entry point that takes a C string reads a null one as the empty text; a comparison with
// one used to run strlen on null.
TEST(StringTest, NullCStringIsTheEmptyText) {
  // A typed variable, so that overload resolution sees a char const* and not the type of nullptr.
  char const* none = nullptr;
  String8 fromNull(none);
  EXPECT_TRUE(fromNull.empty());
  EXPECT_TRUE(String8() == none);
  EXPECT_FALSE(String8("a") == none);
  EXPECT_TRUE((String8() <=> none) == 0);
  EXPECT_TRUE((String8("a") <=> none) > 0);
  EXPECT_EQ(String8("a") + none, "a");
  EXPECT_EQ(none + String8("a"), "a");
}

TEST(StringTest, PosOfAndSubstr) {
  String8 s("Ethernet1:100");
  // "Ethernet1" fills positions 0 to 8, so the colon is at 9; a search from 10 starts behind it
  // and gives -1.
  EXPECT_EQ(s.posOf(":"), 9);
  EXPECT_EQ(s.posOf(':'), 9);
  EXPECT_EQ(s.posOf(":", 10), -1);
  EXPECT_EQ(s.posOf("x"), -1);
  EXPECT_EQ(s.substr(0, 9), "Ethernet1");
  EXPECT_EQ(s.substr(10), "100");
  // A start beyond the end gives the empty text, where std::string::substr would throw.
  EXPECT_EQ(s.substr(99), "");
}

TEST(StringTest, HashIsMurmur3OfTheBytes) {
  EXPECT_EQ(String8("").hash(), 0u);
  EXPECT_EQ(String8("abc").hash(), Zel::Hash::murmur3("abc", 3));
  // Name and String8 must hash equal text to the same value.
  EXPECT_EQ(Zel::Name("abc").hash(), String8("abc").hash());
  std::unordered_set<String8> set{"a", "b", "a"};
  EXPECT_EQ(set.size(), 2u);
}

TEST(StringTest, NameConvertsBothWays) {
  Zel::Name n("vlan10");
  // Copy-initialization both ways compiles only while the two conversions stay implicit.
  String8 s = n;
  Zel::Name back = s;
  EXPECT_EQ(back, n);
  EXPECT_EQ(n, "vlan10");
  EXPECT_LT(Zel::Name("a"), Zel::Name("b"));
}

TEST(StringTest, Format) {
  EXPECT_EQ(Zel::format("SwitchportMode(%d)", 7), "SwitchportMode(7)");
  std::string big(1000, 'x');
  EXPECT_EQ(Zel::format("%s!", big.c_str()).size(), 1001u);
}

// Published MurmurHash3_x86_32 vectors.
TEST(HashTest, Murmur3KnownVectors) {
  // bytes is a std::string because some vectors hold NULs; those are built with an explicit
  // length, and size() passes it on to murmur3.
  struct Case {
    std::string bytes;
    std::uint32_t seed;
    std::uint32_t want;
  };
  Case const cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7u},
      {"", 0xffffffffu, 0x81F16F39u},
      {std::string("\xff\xff\xff\xff", 4), 0, 0x76293B50u},
      {std::string("\x21\x43\x65\x87", 4), 0, 0xF55B516Bu},
      {std::string("\x21\x43\x65\x87", 4), 0x5082EDEEu, 0x2362F9DEu},
      {std::string("\x21\x43\x65", 3), 0, 0x7E4A8634u},
      {std::string("\x21\x43", 2), 0, 0xA0F7B07Au},
      {std::string("\x21", 1), 0, 0x72661CF4u},
      {std::string("\0\0\0\0", 4), 0, 0x2362F9DEu},
      {std::string("\0\0\0", 3), 0, 0x85F0B427u},
      {std::string("\0\0", 2), 0, 0x30F4C306u},
      {std::string("\0", 1), 0, 0x514E28B7u},
      {"aaaa", 0x9747b28cu, 0x5A97808Au},
      {"aaa", 0x9747b28cu, 0x283E0130u},
      {"aa", 0x9747b28cu, 0x5D211726u},
      {"a", 0x9747b28cu, 0x7FA09EA6u},
      {"abcd", 0x9747b28cu, 0xF0478627u},
      {"abc", 0x9747b28cu, 0xC84A62DDu},
      {"ab", 0x9747b28cu, 0x74875592u},
      {"Hello, world!", 0x9747b28cu, 0x24884CBAu},
      {"The quick brown fox jumps over the lazy dog", 0x9747b28cu, 0x2FA826CDu},
  };
  for (auto const& c : cases)
    EXPECT_EQ(Zel::Hash::murmur3(c.bytes.data(), c.bytes.size(), c.seed), c.want) << '"' << c.bytes << '"';
}

TEST(HashTest, IncrementalMixMatchesTheBufferForm) {
  // Two 32-bit words and a one-byte tail, as a 9-byte record hash feeds them.
  std::uint32_t w1 = 0x12345678u, w2 = 0x9abcdef0u;
  unsigned char bytes[9] = {0x78, 0x56, 0x34, 0x12, 0xf0, 0xde, 0xbc, 0x9a, 0x01};
  using namespace Zel::Hash;
  // mix takes each whole 32-bit word, mixTail the leftover bytes as one number, and finish the
  // total length in bytes: 4 + 4 + 1 = 9. The array spells w1 least significant byte first,
  // 0x12345678 as 78 56 34 12.
  EXPECT_EQ(finish(mixTail(mix(mix(0, w1), w2), 1), 9), murmur3(bytes, 9));
  EXPECT_EQ(finish(mix(mix(0, w1), w2), 8), murmur3(bytes, 8));
  // The 16-bit VLAN id form: two bytes, least significant first, no whole block.
  unsigned char vid1[2] = {0x01, 0x00};
  // The length given to finish must be 2 although the tail value is 1; it is what tells the bytes
  // 01 00 from a lone 01.
  EXPECT_EQ(finish(mixTail(0, 1), 2), murmur3(vid1, 2));
}

}  // namespace
