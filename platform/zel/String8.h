// Text of the framework.
//
// String8 is immutable 8-bit text with value semantics. A text of up to 14 bytes lives inside the
// object (names, numbers and interface ids mostly do), so making, copying and dropping one touches
// no heap; a longer one lives in a shared, reference-counted buffer, so copies cost a count update.
// The bytes are always followed by a NUL, so c_str() needs no copy. Pointers and views into a short
// text belong to that String8 object: they go with it, not with the last copy. Name is the
// framework's name type: a String8 with a type of its own so that overloads (text form, reflection)
// can tell names from other text; the two convert freely into each other.
#pragma once

#include <zel/Export.h>

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Zel {

// Seconds since an epoch the model does not fix; a plain double.
using Seconds = double;

class ZEL_EXPORT String8 {
 public:
  // A cursor over the bytes: the text readers advance it.
  using IteratorConst = char const*;
  // The longest text kept inside the object.
  static constexpr std::size_t inlineCapacity = 14;

  String8() noexcept = default;
  String8(char const* text);
  String8(char const* data, std::size_t size) {
    if (size <= inlineCapacity) {
      if (size) std::memcpy(buf_, data, size);
      buf_[tagAt] = static_cast<char>(size);
    } else {
      makeShared(data, size);
    }
  }
  String8(std::string_view text) : String8(text.data(), text.size()) {}
  String8(std::string const& text) : String8(std::string_view(text)) {}
  String8(String8 const& o) noexcept {
    std::memcpy(buf_, o.buf_, sizeof buf_);
    if (shared()) ref();
  }
  String8(String8&& o) noexcept {
    std::memcpy(buf_, o.buf_, sizeof buf_);
    o.clear();
  }
  ~String8() {
    if (shared()) unref();
  }
  String8& operator=(String8 const& o) noexcept {
    if (this != &o) {
      String8 copy(o);
      swap(copy);
    }
    return *this;
  }
  String8& operator=(String8&& o) noexcept {
    if (this != &o) {
      if (shared()) unref();
      std::memcpy(buf_, o.buf_, sizeof buf_);
      o.clear();
    }
    return *this;
  }
  void swap(String8& o) noexcept {
    char t[sizeof buf_];
    std::memcpy(t, buf_, sizeof buf_);
    std::memcpy(buf_, o.buf_, sizeof buf_);
    std::memcpy(o.buf_, t, sizeof buf_);
  }

  std::size_t size() const noexcept { return shared() ? word(1) & sizeMask : tag(); }
  bool empty() const noexcept { return tag() == 0; }
  // A shared text keeps its pointer in the first word of the object.
  char const* c_str() const noexcept {
    return shared() ? reinterpret_cast<char const*>(word(0)) : buf_;  // NOLINT(performance-no-int-to-ptr)
  }
  char const* data() const noexcept { return c_str(); }
  std::string_view view() const noexcept { return {c_str(), size()}; }
  std::string string() const { return std::string(view()); }
  char operator[](std::size_t i) const noexcept { return c_str()[i]; }

  IteratorConst begin() const noexcept { return c_str(); }
  IteratorConst end() const noexcept { return c_str() + size(); }

  // Position of the first occurrence of the needle at or after `from`, or -1 when there is none.
  std::int64_t posOf(std::string_view needle, std::size_t from = 0) const noexcept;
  std::int64_t posOf(char c, std::size_t from = 0) const noexcept;
  // Up to `count` bytes from `pos`; a position past the end gives the empty text.
  String8 substr(std::size_t pos, std::size_t count = std::string_view::npos) const;

  // MurmurHash3_x86_32 of the bytes, seed 0.
  std::uint32_t hash() const noexcept;

  friend bool operator==(String8 const& a, String8 const& b) noexcept {
    // Short texts are zero-padded, so equal ones are equal bytes; a short and a long one never are.
    if (!a.shared() || !b.shared()) return a.word(0) == b.word(0) && a.word(1) == b.word(1);
    return a.word(0) == b.word(0) || a.view() == b.view();
  }
  // A null C string is the empty text here too, as in the constructor.
  friend bool operator==(String8 const& a, char const* b) noexcept { return a.view() == cView(b); }
  friend std::strong_ordering operator<=>(String8 const& a, String8 const& b) noexcept { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(String8 const& a, char const* b) noexcept { return a.view() <=> cView(b); }

  friend ZEL_EXPORT String8 operator+(String8 const& a, String8 const& b);
  friend ZEL_EXPORT String8 operator+(String8 const& a, char const* b);
  friend ZEL_EXPORT String8 operator+(char const* a, String8 const& b);

 private:
  static_assert(std::endian::native == std::endian::little, "the tag is the top byte of the second word");
  // Layout: a short text is its bytes, zero padding and, in the last byte, its size. A long one is a
  // pointer to the bytes of its shared buffer, then its size in the low 56 bits of the second word,
  // whose top (last) byte is sharedTag.
  static constexpr std::size_t tagAt = 15;
  static constexpr unsigned char sharedTag = 0xff;
  static constexpr std::uint64_t sizeMask = (std::uint64_t(1) << 56) - 1;

  static std::string_view cView(char const* s) noexcept { return s ? std::string_view(s) : std::string_view(); }
  unsigned tag() const noexcept { return static_cast<unsigned char>(buf_[tagAt]); }
  bool shared() const noexcept { return tag() == sharedTag; }
  std::uint64_t word(std::size_t i) const noexcept {
    std::uint64_t w;
    std::memcpy(&w, buf_ + 8 * i, sizeof w);
    return w;
  }
  void clear() noexcept { std::memset(buf_, 0, sizeof buf_); }
  void makeShared(char const* data, std::size_t size);
  void ref() const noexcept;
  void unref() noexcept;

  alignas(8) char buf_[16] = {};
};

ZEL_EXPORT std::ostream& operator<<(std::ostream& os, String8 const& s);

class Name : public String8 {
 public:
  using String8::String8;
  Name() noexcept = default;
  Name(String8 const& s) noexcept : String8(s) {}
  Name(String8&& s) noexcept : String8(std::move(s)) {}
};

// printf-style formatting into a String8.
ZEL_EXPORT String8 format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Zel

template <>
struct std::hash<Zel::String8> {
  std::size_t operator()(Zel::String8 const& s) const noexcept { return s.hash(); }
};
template <>
struct std::hash<Zel::Name> {
  std::size_t operator()(Zel::Name const& s) const noexcept { return s.hash(); }
};
