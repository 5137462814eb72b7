/*
 * Manages the counted buffers behind long texts and builds new texts by search, slicing, joining
 * and formatting. A long text's buffer starts with one count; copies add to it, drops subtract,
 * and the last drop frees it. Slices, joins and formatted results go back through the
 * constructors, which pick inline or shared storage by length.
 */
#include <zel/Hash.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

namespace Zel {

namespace {

// The shared buffer of a long text: its count, then the bytes and a NUL. A String8 points at the
// bytes.
struct SharedText {
  std::atomic<std::uint32_t> refs;
  char data[1];

  // Steps back from the bytes to the header before them, so the pointer must be one that
  // makeShared stored; an inline text has no header.
  static SharedText* of(char const* data) noexcept {
    return reinterpret_cast<SharedText*>(const_cast<char*>(data) - offsetof(SharedText, data));
  }
};

}  // namespace

void String8::makeShared(char const* data, std::size_t size) {
  void* mem = ::operator new(offsetof(SharedText, data) + size + 1);
  auto* r = static_cast<SharedText*>(mem);
  new (&r->refs) std::atomic<std::uint32_t>(1);
  std::memcpy(r->data, data, size);
  r->data[size] = '\0';
  char* bytes = r->data;
  // The size must stay below 2^56 to leave the top byte to the tag: 20 bytes give
  // 0xff00000000000014, whose last byte in memory is 0xff.
  std::uint64_t const sizeAndTag = (std::uint64_t(sharedTag) << 56) | std::uint64_t(size);
  std::memcpy(buf_, &bytes, sizeof bytes);
  std::memcpy(buf_ + 8, &sizeAndTag, sizeof sizeAndTag);
}

void String8::ref() const noexcept {
  auto& refs = SharedText::of(c_str())->refs;
  // Relaxed order is enough, since the caller's own count already keeps the buffer alive.
  if (threadSafePtr())
    refs.fetch_add(1, std::memory_order_relaxed);
  else
    refs.store(refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Leaves buf_ dangling, so callers must discard or overwrite it at once, as the destructor and
// move assignment do.
void String8::unref() noexcept {
  SharedText* r = SharedText::of(c_str());
  std::uint32_t left;
  if (threadSafePtr()) {
    // Release publishes this owner's last use and acquire lets the final owner see them all before
    // it frees the buffer.
    left = r->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  } else {
    left = r->refs.load(std::memory_order_relaxed) - 1;
    r->refs.store(left, std::memory_order_relaxed);
  }
  if (left == 0) {
    r->refs.~atomic();
    ::operator delete(r);
  }
}

String8::String8(char const* text) : String8(cView(text)) {}

std::int64_t String8::posOf(std::string_view needle, std::size_t from) const noexcept {
  auto p = view().find(needle, from);
  return p == std::string_view::npos ? -1 : static_cast<std::int64_t>(p);
}

std::int64_t String8::posOf(char c, std::size_t from) const noexcept {
  auto p = view().find(c, from);
  return p == std::string_view::npos ? -1 : static_cast<std::int64_t>(p);
}

String8 String8::substr(std::size_t pos, std::size_t count) const {
  std::string_view v = view();
  if (pos >= v.size()) return String8();
  // The whole text shares its buffer instead of being copied.
  if (pos == 0 && count >= v.size()) return *this;
  return String8(v.substr(pos, count));
}

std::uint32_t String8::hash() const noexcept { return Hash::murmur3(c_str(), size()); }

static String8 concat(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return String8(s);
}

String8 operator+(String8 const& a, String8 const& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return concat(a.view(), b.view());
}
String8 operator+(String8 const& a, char const* b) { return concat(a.view(), b ? b : ""); }
String8 operator+(char const* a, String8 const& b) { return concat(a ? a : "", b.view()); }

std::ostream& operator<<(std::ostream& os, String8 const& s) {
  return os.write(s.c_str(), static_cast<std::streamsize>(s.size()));
}

String8 format(char const* fmt, ...) {
  char small[256];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n < 0) return String8();
  // n excludes the NUL, so 255 bytes still fit and 256 take the second pass.
  if (static_cast<std::size_t>(n) < sizeof small) return String8(small, static_cast<std::size_t>(n));
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  // The first pass consumed args, so it must be restarted.
  va_start(args, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, args);
  va_end(args);
  return String8(big.data(), static_cast<std::size_t>(n));
}

}  // namespace Zel
