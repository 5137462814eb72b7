// Test frames: fixed addresses, then the 16-bit words given (tag protocol identifiers, tag
// controls, the EtherType), then a payload counting up, to a total length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace PamFrames {

using Bytes = std::vector<std::uint8_t>;

// Locally administered unicast addresses; receivers tell the tests' frames by their source.
inline constexpr std::uint8_t dstMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr std::uint8_t srcMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

inline Bytes frame(std::initializer_list<std::uint16_t> words, std::size_t total, std::uint8_t seed = 0) {
  Bytes b;
  b.reserve(total > 12 ? total : 12);
  for (std::uint8_t const* mac : {dstMac, srcMac})
    for (int i = 0; i < 6; ++i) b.push_back(mac[i]);
  for (std::uint16_t w : words) {
    b.push_back(std::uint8_t(w >> 8));
    b.push_back(std::uint8_t(w));
  }
  for (std::size_t i = 0; b.size() < total; ++i) b.push_back(std::uint8_t(seed + i));
  b.resize(total);
  return b;
}

inline bool fromTests(Bytes const& f) { return f.size() >= 12 && std::equal(srcMac, srcMac + 6, f.begin() + 6); }

}  // namespace PamFrames
