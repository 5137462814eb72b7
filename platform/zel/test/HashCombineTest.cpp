// The combiners must give exactly what MurmurHash3 gives over the members' bytes laid end to end,
// whatever mix of one-byte bools and four-byte hashes breaks the block alignment.
#include <zel/HashCombine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Hashed {
  std::uint32_t h;
  std::uint32_t hash() const noexcept { return h; }
};

void put(std::vector<std::uint8_t>& bytes, bool b) { bytes.push_back(b ? 1 : 0); }
void put(std::vector<std::uint8_t>& bytes, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(w >> (8 * i)));
}

template <class... T>
std::uint32_t reference(T... parts) {
  std::vector<std::uint8_t> bytes;
  (put(bytes, parts), ...);
  return Zel::Hash::murmur3(bytes.data(), bytes.size());
}

TEST(HashCombine, MixEqualsMurmurOverTheAssembledBytes) {
  std::uint32_t const a = 0x12345678u, b = 0xdeadbeefu;
  EXPECT_EQ(Zel::Hash::mixOf(Hashed{a}), reference(a));
  EXPECT_EQ(Zel::Hash::mixOf(Hashed{a}, Hashed{b}), reference(a, b));
  EXPECT_EQ(Zel::Hash::mixOf(true), reference(true));
  EXPECT_EQ(Zel::Hash::mixOf(Hashed{a}, true, false), reference(a, true, false));
  // A bool first leaves every later word unaligned.
  EXPECT_EQ(Zel::Hash::mixOf(true, Hashed{a}, false, Hashed{b}), reference(true, a, false, b));
  EXPECT_EQ(Zel::Hash::mixOf(true, false, true, true, Hashed{b}), reference(true, false, true, true, b));
  EXPECT_EQ(Zel::Hash::mixOf(false, false, false, Hashed{a}, true), reference(false, false, false, a, true));
}

TEST(HashCombine, MembersHashAsTheirValuesFolded) {
  enum E : std::uint32_t { e7 = 7 };
  EXPECT_EQ(Zel::Hash::of(std::uint16_t(513)), 513u);
  EXPECT_EQ(Zel::Hash::of(e7), 7u);
  EXPECT_EQ(Zel::Hash::of(std::uint64_t(0x1111111122222222ull)), 0x33333333u);
  EXPECT_EQ(Zel::Hash::of(std::int64_t(-1)), 0u);  // the high half folded in: all ones xor all ones
  EXPECT_EQ(Zel::Hash::xorOf(Hashed{0xf0u}, std::uint32_t(0x0fu)), 0xffu);
  std::uint8_t two[] = {0x34, 0x12};
  EXPECT_EQ(Zel::Hash::murmur16(0x1234), Zel::Hash::murmur3(two, 2));
}

}  // namespace
