// MurmurHash3, 32-bit x86 form, in pieces.
//
// Value types hash a short byte string made of their members' own hashes. Rather than assemble the
// bytes, they feed the 32-bit blocks straight in:
//   h = Hash::mix(seed, block) for each whole 4-byte block (little-endian word), in order;
//   h = Hash::mixTail(h, tail) once, when 1 to 3 bytes remain (packed little-endian into a word);
//   result = Hash::finish(h, totalLengthInBytes).
// murmur3(data, len, seed) does all of it over a byte buffer; both give identical results.
#pragma once

#include <zel/Export.h>

#include <cstddef>
#include <cstdint>

namespace Zel::Hash {

constexpr std::uint32_t rotl32(std::uint32_t x, int r) noexcept { return (x << r) | (x >> (32 - r)); }

constexpr std::uint32_t scramble(std::uint32_t k) noexcept {
  k *= 0xcc9e2d51u;
  k = rotl32(k, 15);
  k *= 0x1b873593u;
  return k;
}

// One whole 4-byte block into the running state.
constexpr std::uint32_t mix(std::uint32_t h, std::uint32_t block) noexcept {
  h ^= scramble(block);
  h = rotl32(h, 13);
  return h * 5u + 0xe6546b64u;
}

// The 1 to 3 trailing bytes, least significant first, into the running state.
constexpr std::uint32_t mixTail(std::uint32_t h, std::uint32_t tail) noexcept { return h ^ scramble(tail); }

// Length and final avalanche.
constexpr std::uint32_t finish(std::uint32_t h, std::uint32_t length) noexcept {
  h ^= length;
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// Inline: the keys hashed over a few bytes (addresses) fold it into their own hash().
inline std::uint32_t murmur3(void const* data, std::size_t length, std::uint32_t seed = 0) noexcept {
  auto const* bytes = static_cast<unsigned char const*>(data);
  std::size_t const blocks = length / 4;
  std::uint32_t h = seed;
  for (std::size_t i = 0; i < blocks; ++i) {
    unsigned char const* b = bytes + i * 4;
    h = mix(h, std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
  }
  unsigned char const* tail = bytes + blocks * 4;
  std::uint32_t k = 0;
  switch (length & 3) {
    case 3:
      k ^= std::uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= std::uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      h = mixTail(h, k);
  }
  return finish(h, static_cast<std::uint32_t>(length));
}

}  // namespace Zel::Hash
