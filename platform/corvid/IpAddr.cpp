#include <corvid/IpAddr.h>

#include <corvid/TextExcerpt.h>
#include <zel/Exception.h>

#include <charconv>
#include <ostream>
#include <string>

namespace Corvid {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads "a.b.c.d" at p; false when the text there is no address.
bool readDotted(Zel::TextCursor& p, Zel::TextCursor const& end, std::uint32_t& value) {
  value = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet && (p == end || *p++ != '.')) return false;
    Zel::TextCursor start = p;
    unsigned v = 0;
    while (p != end && isDigit(*p) && p - start < 4) v = v * 10 + unsigned(*p++ - '0');
    std::ptrdiff_t n = p - start;
    // A leading zero reads as octal elsewhere; more than three digits is no octet.
    if (n == 0 || n > 3 || (n > 1 && *start == '0') || v > 255) return false;
    value = value << 8 | v;
  }
  // A fifth group or a fourth digit would otherwise be left behind unnoticed.
  return p == end || (*p != '.' && !isDigit(*p));
}

}  // namespace

Zel::String8 valueToStrep(IpAddr const& addr) {
  std::uint32_t const v = addr.value();
  return Zel::format("%u.%u.%u.%u", v >> 24, (v >> 16) & 0xffu, (v >> 8) & 0xffu, v & 0xffu);
}

void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, IpAddr& addr) {
  Zel::skipSpace(cursor, end);
  Zel::TextCursor p = cursor;
  std::uint32_t value;
  if (!readDotted(p, end, value))
    Zel::throwRangeException(Zel::format("expected an IPv4 address (a.b.c.d, each 0 to 255) but found %s",
                                         Detail::excerpt(cursor, end, 15).c_str()));
  addr = IpAddr(value);
  cursor = p;
}

std::ostream& operator<<(std::ostream& os, IpAddr const& addr) { return os << valueToStrep(addr); }

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, IpAddr const& addr) {
  log->putU32(addr.value());
  return log;
}

}  // namespace Corvid
