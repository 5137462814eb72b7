/*
 * Encodes numbers and texts into a growing byte vector, most significant byte first, and decodes
 * them from a read position that moves forward. The fixed-width reads share one bounds-checked
 * step, and a text is a 32-bit length followed by its bytes.
 */
#include <zel/AttrLog.h>
#include <zel/Exception.h>

#include <bit>

namespace Zel {

namespace NboAttrLog {

void Out::putU16(std::uint16_t v) {
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(v));
}

void Out::putU32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Out::putU64(std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Out::putU32At(std::size_t at, std::uint32_t v) noexcept {
  // Overwrites in place without growing the vector, so at + 4 must not exceed size().
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The bit pattern is sent, not a converted number: 1.0 becomes 3f f0 and six zero bytes.
void Out::putDouble(double v) { putU64(std::bit_cast<std::uint64_t>(v)); }

void Out::putString8(String8 const& v) {
  putU32(static_cast<std::uint32_t>(v.size()));
  putBytes(reinterpret_cast<std::uint8_t const*>(v.data()), v.size());
}

}  // namespace NboAttrLog

namespace ByteConnection {

In::~In() = default;

std::uint64_t In::take(std::size_t width) {
  if (remaining() < width)
    throwRangeException(format("premature end of attribute log: %zu bytes needed, %zu left", width, remaining()));
  std::uint64_t v = 0;
  // Bytes 01 02 give 1, then 1 << 8 | 2 = 258.
  for (std::size_t i = 0; i < width; ++i) v = v << 8 | bytes_[pos_ + i];
  pos_ += width;
  return v;
}

std::uint8_t In::nextU8() { return static_cast<std::uint8_t>(take(1)); }
std::uint16_t In::nextU16() { return static_cast<std::uint16_t>(take(2)); }
std::uint32_t In::nextU32() { return static_cast<std::uint32_t>(take(4)); }
std::uint64_t In::nextU64() { return take(8); }
double In::nextDouble() { return std::bit_cast<double>(take(8)); }

String8 In::nextString8() {
  std::size_t const start = pos_;
  std::uint32_t const size = nextU32();
  if (remaining() < size) {
    // Rewinding un-reads the length too, so remaining() counts its four bytes again: length 10
    // with 3 bytes behind it reports 7 - 4 = 3 left.
    pos_ = start;
    throwRangeException(format("premature end of attribute log: text of %u bytes, %zu left", size, remaining() - 4));
  }
  String8 text(reinterpret_cast<char const*>(bytes_.data() + pos_), size);
  pos_ += size;
  return text;
}

void In::expectEnd(char const* what) const {
  if (!atEnd()) throwRangeException(format("attribute log: %zu bytes left over after %s", remaining(), what));
}

}  // namespace ByteConnection

}  // namespace Zel
