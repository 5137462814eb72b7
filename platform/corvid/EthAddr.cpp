#include <corvid/EthAddr.h>

#include <corvid/TextExcerpt.h>
#include <zel/Exception.h>
#include <zel/Hash.h>

#include <ostream>
#include <string>

namespace Corvid {

namespace {

char const hexDigits[] = "0123456789abcdef";

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What stands at the cursor, for error texts.
}  // namespace

EthAddr::EthAddr(Zel::NboAttrLog::In* in, Zel::StreamBogon) {
  for (auto& b : bytes_) b = in->nextU8();
}

Zel::String8 EthAddr::displayString() const {
  char buf[14];
  char* p = buf;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i && i % 2 == 0) *p++ = '.';
    *p++ = hexDigits[bytes_[i] >> 4];
    *p++ = hexDigits[bytes_[i] & 15];
  }
  return Zel::String8(buf, static_cast<std::size_t>(p - buf));
}

Zel::String8 valueToStrep(EthAddr const& addr) {
  char buf[17];
  char* p = buf;
  for (std::size_t i = 0; i < 6; ++i) {
    if (i) *p++ = ':';
    *p++ = hexDigits[addr.byte(i) >> 4];
    *p++ = hexDigits[addr.byte(i) & 15];
  }
  return Zel::String8(buf, sizeof buf);
}

void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, EthAddr& addr) {
  Zel::skipSpace(cursor, end);
  EthAddr::Bytes bytes{};
  Zel::TextCursor p = cursor;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i && (p == end || *p++ != ':')) break;
    int hi = p != end ? hexValue(*p) : -1;
    int lo = hi >= 0 && end - p >= 2 ? hexValue(p[1]) : -1;
    if (lo < 0) break;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    p += 2;
    if (i + 1 == bytes.size()) {
      // A seventh group or a third digit would be silently cut off.
      if (p != end && (*p == ':' || hexValue(*p) >= 0)) break;
      addr = EthAddr(bytes);
      cursor = p;
      return;
    }
  }
  Zel::throwRangeException(Zel::format("expected an Ethernet address (xx:xx:xx:xx:xx:xx) but found %s",
                                       Detail::excerpt(cursor, end, 17).c_str()));
}

EthAddr::EthAddr(Zel::String8 const& text) : EthAddr(Zel::strepToValue<EthAddr>(text)) {}

std::ostream& operator<<(std::ostream& os, EthAddr const& addr) { return os << valueToStrep(addr); }

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, EthAddr const& addr) {
  for (auto b : addr.bytes()) log->putU8(b);
  return log;
}

}  // namespace Corvid
