/*
 * Folds a byte buffer into a 32-bit hash, whole blocks first, then leftover bytes, then the
 * length.
 */
#include <zel/Hash.h>

namespace Zel::Hash {

std::uint32_t murmur3(void const* data, std::size_t length, std::uint32_t seed) noexcept {
  auto const* bytes = static_cast<unsigned char const*>(data);
  std::size_t const blocks = length / 4;
  std::uint32_t h = seed;
  for (std::size_t i = 0; i < blocks; ++i) {
    unsigned char const* b = bytes + i * 4;
    // Building the word by shifts gives the same hash on either byte order and needs no alignment
    // of data.
    std::uint32_t k = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                      std::uint32_t(b[3]) << 24;
    h = mix(h, k);
  }
  unsigned char const* tail = bytes + blocks * 4;
  std::uint32_t k = 0;
  // Length 7 leaves three bytes, entering at case 3; a multiple of 4 skips mixTail.
  switch (length & 3) {
    case 3: k ^= std::uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= std::uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1: k ^= tail[0]; h = mixTail(h, k);
  }
  return finish(h, static_cast<std::uint32_t>(length));
}

}  // namespace Zel::Hash
