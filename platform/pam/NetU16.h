// A 16-bit field of a packet header, kept in network byte order.
//
// It is two bytes with no alignment of their own, so a header made of such fields can be laid over
// a packet at any offset. value() and valueIs() convert to and from the host's order.
#pragma once

#include <cstdint>

namespace Corvid {

class NetU16 {
 public:
  constexpr NetU16() noexcept = default;
  constexpr explicit NetU16(std::uint16_t value) noexcept : bytes_{std::uint8_t(value >> 8), std::uint8_t(value)} {}

  constexpr std::uint16_t value() const noexcept { return std::uint16_t(bytes_[0] << 8 | bytes_[1]); }
  constexpr void valueIs(std::uint16_t value) noexcept {
    bytes_[0] = std::uint8_t(value >> 8);
    bytes_[1] = std::uint8_t(value);
  }

  friend constexpr bool operator==(NetU16 const& a, NetU16 const& b) noexcept {
    return a.bytes_[0] == b.bytes_[0] && a.bytes_[1] == b.bytes_[1];
  }

 private:
  std::uint8_t bytes_[2] = {0, 0};
};

static_assert(sizeof(NetU16) == 2 && alignof(NetU16) == 1);

}  // namespace Corvid
