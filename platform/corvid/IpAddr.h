// IPv4 addresses.
//
// The address is held as the 32-bit number whose most significant byte is the first octet
// (10.0.0.1 is 0x0a000001). Text form (valueToStrep, operator<<): dotted decimal "10.0.0.1", no
// quotes; the reader takes four decimal octets 0 to 255 without leading zeros. Attribute log: the
// number as an unsigned 32-bit field, which the log writes most significant byte first, so the
// bytes on the wire are the address in network byte order.
#pragma once

#include <corvid/Export.h>

#include <zel/AttrLog.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <cstdint>
#include <iosfwd>

namespace Corvid {

class CORVID_EXPORT IpAddr {
 public:
  // 0.0.0.0
  constexpr IpAddr() noexcept = default;
  constexpr explicit IpAddr(std::uint32_t value) noexcept : value_(value) {}
  constexpr IpAddr(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) noexcept
      : value_(std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | d) {}
  // Reads the attribute-log form.
  IpAddr(Zel::NboAttrLog::In* in, Zel::StreamBogon) : value_(in->nextU32()) {}

  constexpr std::uint32_t value() const noexcept { return value_; }

  friend constexpr bool operator==(IpAddr const&, IpAddr const&) noexcept = default;

 private:
  std::uint32_t value_ = 0;
};

CORVID_EXPORT Zel::String8 valueToStrep(IpAddr const& addr);
// Skips leading white space and reads "a.b.c.d". On a failure the cursor stays at the start of the
// address.
CORVID_EXPORT void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, IpAddr& addr);
CORVID_EXPORT std::ostream& operator<<(std::ostream& os, IpAddr const& addr);
CORVID_EXPORT Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log,
                                                               IpAddr const& addr);

}  // namespace Corvid
