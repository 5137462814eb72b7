// Text of the framework.
//
// String8 is shared, reference-counted, immutable 8-bit text: copies share one buffer, so passing
// names around costs a count update. The empty text holds no buffer at all. The bytes are always
// followed by a NUL, so c_str() needs no copy. Name is the framework's name type: a String8 with a
// type of its own so that overloads (text form, reflection) can tell names from other text; the two
// convert freely into each other.
#pragma once

#include <zel/Export.h>

#include <compare>
#include <cstddef>
#include <cstdint>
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

  String8() noexcept = default;
  String8(char const* text);
  String8(char const* data, std::size_t size);
  String8(std::string_view text);
  String8(std::string const& text) : String8(std::string_view(text)) {}
  String8(String8 const& o) noexcept;
  String8(String8&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  ~String8();
  String8& operator=(String8 const& o) noexcept;
  String8& operator=(String8&& o) noexcept;

  std::size_t size() const noexcept;
  bool empty() const noexcept { return rep_ == nullptr; }
  char const* c_str() const noexcept;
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
    return a.rep_ == b.rep_ || a.view() == b.view();
  }
  // A null C string is the empty text here too, as in the constructor.
  friend bool operator==(String8 const& a, char const* b) noexcept { return a.view() == cView(b); }
  friend std::strong_ordering operator<=>(String8 const& a, String8 const& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(String8 const& a, char const* b) noexcept {
    return a.view() <=> cView(b);
  }

  friend ZEL_EXPORT String8 operator+(String8 const& a, String8 const& b);
  friend ZEL_EXPORT String8 operator+(String8 const& a, char const* b);
  friend ZEL_EXPORT String8 operator+(char const* a, String8 const& b);

 private:
  static std::string_view cView(char const* s) noexcept { return s ? std::string_view(s) : std::string_view(); }
  struct Rep;
  Rep* rep_ = nullptr;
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
