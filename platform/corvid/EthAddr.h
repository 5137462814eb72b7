// 48-bit Ethernet (MAC) addresses.
//
// Text form (valueToStrep, operator<<): six two-digit lower-case hex bytes joined by ":"
// ("00:1c:73:0a:0b:0c"), no quotes. The reader takes that form with hex digits of either case.
// displayString(): the compact display form of three four-digit groups ("001c.730a.0b0c").
// Attribute log: the six bytes in order, one unsigned 8-bit field each.
#pragma once

#include <corvid/Export.h>

#include <zel/AttrLog.h>
#include <zel/Hash.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <type_traits>

namespace Corvid {

class CORVID_EXPORT EthAddr {
 public:
  using Bytes = std::array<std::uint8_t, 6>;

  // All zero.
  constexpr EthAddr() noexcept = default;
  constexpr explicit EthAddr(Bytes const& bytes) noexcept : bytes_(bytes) {}
  constexpr EthAddr(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                    std::uint8_t b5) noexcept
      : bytes_{b0, b1, b2, b3, b4, b5} {}
  // Reads the whole text "xx:xx:xx:xx:xx:xx" (hex digits of either case); anything else, or
  // anything left after the address, raises Zel::RangeException.
  explicit EthAddr(Zel::String8 const& text);
  // Reads the attribute-log form.
  EthAddr(Zel::NboAttrLog::In* in, Zel::StreamBogon);

  constexpr Bytes const& bytes() const noexcept { return bytes_; }
  constexpr std::uint8_t byte(std::size_t i) const noexcept { return bytes_[i]; }

  Zel::String8 displayString() const;

  // MurmurHash3_x86_32, seed 0, of the six bytes in order; inline, so that the keys built on it
  // hash without a call.
  std::uint32_t hash() const noexcept { return Zel::Hash::murmur3(bytes_.data(), bytes_.size()); }

  // Ordered byte by byte from the first, so as the 48-bit numbers.
  friend constexpr bool operator==(EthAddr const& a, EthAddr const& b) noexcept {
    if (std::is_constant_evaluated()) return a.bytes_ == b.bytes_;
    // Two loads a side: compiled out of line, the comparison of the arrays calls memcmp.
    std::uint32_t a4, b4;
    std::uint16_t a2, b2;
    std::memcpy(&a4, a.bytes_.data(), 4);
    std::memcpy(&b4, b.bytes_.data(), 4);
    std::memcpy(&a2, a.bytes_.data() + 4, 2);
    std::memcpy(&b2, b.bytes_.data() + 4, 2);
    return ((a4 ^ b4) | std::uint32_t(a2 ^ b2)) == 0;
  }
  friend constexpr std::strong_ordering operator<=>(EthAddr const&, EthAddr const&) noexcept = default;

 private:
  Bytes bytes_{};
};

CORVID_EXPORT Zel::String8 valueToStrep(EthAddr const& addr);
// Skips leading white space and reads "xx:xx:xx:xx:xx:xx". On a failure the cursor stays at the
// start of the address.
CORVID_EXPORT void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, EthAddr& addr);
CORVID_EXPORT std::ostream& operator<<(std::ostream& os, EthAddr const& addr);
CORVID_EXPORT Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log,
                                                               EthAddr const& addr);

}  // namespace Corvid

template <>
struct std::hash<Corvid::EthAddr> {
  std::size_t operator()(Corvid::EthAddr const& addr) const noexcept { return addr.hash(); }
};
