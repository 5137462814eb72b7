// A plain, byte-at-a-time MurmurHash3_x86_32, written apart from the library so that the tests
// compare the library's hashes with an independent computation. Checked against published vectors
// in the tests before it is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ValuesTest {

inline std::uint32_t rotl32(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline std::uint32_t murmur3x86_32(const std::uint8_t* data, std::size_t len, std::uint32_t seed) {
  const std::uint32_t c1 = 0xcc9e2d51u, c2 = 0x1b873593u;
  std::uint32_t h = seed;
  std::size_t blocks = len / 4;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint32_t k = std::uint32_t(data[4 * i]) | std::uint32_t(data[4 * i + 1]) << 8 |
                      std::uint32_t(data[4 * i + 2]) << 16 | std::uint32_t(data[4 * i + 3]) << 24;
    k *= c1;
    k = rotl32(k, 15);
    k *= c2;
    h ^= k;
    h = rotl32(h, 13);
    h = h * 5 + 0xe6546b64u;
  }
  const std::uint8_t* tail = data + blocks * 4;
  std::uint32_t k = 0;
  switch (len & 3) {
    case 3:
      k ^= std::uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= std::uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = rotl32(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= std::uint32_t(len);
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

inline std::uint32_t murmur3x86_32(const std::vector<std::uint8_t>& bytes, std::uint32_t seed = 0) {
  return murmur3x86_32(bytes.data(), bytes.size(), seed);
}

// The two bytes of a 16-bit number, least significant first.
inline std::uint32_t murmurOf16(std::uint16_t v) {
  return murmur3x86_32({std::uint8_t(v & 0xff), std::uint8_t(v >> 8)});
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(w >> (8 * i)));
}

}  // namespace ValuesTest
