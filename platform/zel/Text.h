// Text forms of values: writers and cursor-based readers.
//
// The framework's own texts, chosen so that every one reads back with the readers below:
//   unsigned and signed integers   decimal, "-" for negatives, no leading zeros
//   bool                           True / False  (the reader also takes true / false)
//   double                         shortest text that reads back to the same bits ("0.1", "1e+300",
//                                  "inf", "-inf", "nan")
//   String8 and Name               in single quotes; \ ' and control bytes escaped (\\ \' \n \t \r
//                                  \xHH); other bytes as they are
//
// Readers take a cursor and the end of the text, skip leading white space, read one value and
// leave the cursor just after it. Every failure, running out of text included, raises
// RangeException and leaves the cursor where the failure occurred.
//
// Customisation point for generated value types, found by argument-dependent lookup:
//   String8 valueToStrep(T const&)                                    the canonical text
//   T(String8::IteratorConst& cursor, String8::IteratorConst const& end)  reader, as a constructor
//   T sequenceToValue(cursor, end, T*)                                reader, by pointer tag
// readValue<T>, deserializeAttr and strepToValue<T> use whichever the type has.
#pragma once

#include <zel/Exception.h>
#include <zel/Export.h>
#include <zel/String8.h>

#include <charconv>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace Zel {

using TextCursor = String8::IteratorConst;

namespace Detail {
[[noreturn]] ZEL_EXPORT void throwJunk(std::int64_t column, String8 const& text);
}  // namespace Detail

// ---- writers ----

// Inline: a number's text fits inside a String8, so writing one is to_chars and a copy.
template <std::integral T>
requires(!std::same_as<T, bool>) inline String8 valueToStrep(T v) {
  char buf[24];
  auto const r = std::to_chars(buf, buf + sizeof buf, v);
  return String8(buf, static_cast<std::size_t>(r.ptr - buf));
}
ZEL_EXPORT String8 valueToStrep(bool v);
ZEL_EXPORT String8 valueToStrep(double v);
ZEL_EXPORT String8 valueToStrep(String8 const& v);
ZEL_EXPORT String8 valueToStrep(Name const& v);
// A string literal would otherwise pick the bool overload.
String8 valueToStrep(char const*) = delete;

// ---- readers ----

inline bool isTextSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline void skipSpace(TextCursor& cursor, TextCursor const& end) noexcept {
  while (cursor != end && isTextSpace(*cursor)) ++cursor;
}

// Consumes `piece`: each blank in it matches any run of white space, none included; every other
// character must match exactly.
ZEL_EXPORT void needString(TextCursor& cursor, TextCursor const& end, char const* piece);

ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, String8& value);
ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, Name& value);
ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, std::int64_t& value);
ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, std::uint32_t& value);
ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, std::uint64_t& value);
ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, long double& value);
ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, double& value);
ZEL_EXPORT void sequenceToValue(TextCursor& cursor, TextCursor const& end, bool& value);

// Reads one T at the cursor through the type's reader (see the customisation point above).
template <class T>
T readValue(TextCursor& cursor, TextCursor const& end) {
  if constexpr (requires {
                  { sequenceToValue(cursor, end, static_cast<T*>(nullptr)) } -> std::convertible_to<T>;
                }) {
    return sequenceToValue(cursor, end, static_cast<T*>(nullptr));
  } else if constexpr (requires(T & v) { sequenceToValue(cursor, end, v); }) {
    T v{};
    sequenceToValue(cursor, end, v);
    return v;
  } else {
    static_assert(std::is_constructible_v<T, TextCursor&, TextCursor const&>, "type has no text reader");
    return T(cursor, end);
  }
}

// Raises the range error again, recording that it happened inside attribute `attrName`.
[[noreturn]] ZEL_EXPORT void rethrowFromDeserializeAttr(RangeException const& e, String8 const& attrName);

// Reads an attribute's value; a range error is raised again with the attribute's name.
template <class T>
void deserializeAttr(TextCursor& cursor, TextCursor const& end, T& value, String8 const& attrName) {
  try {
    value = readValue<T>(cursor, end);
  } catch (RangeException const& e) {
    rethrowFromDeserializeAttr(e, attrName);
  }
}

// Reads a value from a whole text. Characters left after the value raise "junk at column %lld
// deserializing %s" with the 0-based position of the first unread character and the whole text.
// Nothing is skipped after the value: trailing white space is junk unless the type's own reader
// consumes it (records do, after their closing parenthesis).
template <class T>
T strepToValue(String8 const& text, T* = nullptr) {
  TextCursor cursor = text.begin();
  TextCursor const end = text.end();
  T v = readValue<T>(cursor, end);
  if (cursor != end) Detail::throwJunk(cursor - text.begin(), text);
  return v;
}

}  // namespace Zel
