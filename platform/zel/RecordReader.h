// Text readers of generated value types: a record's reader driven by a table of its fields, and a
// single value's number with its range check.
//
// A record's reader is its table and one call:
//   HostKey::HostKey(Zel::TextCursor& cursor, Zel::TextCursor const& end) {
//     static constexpr Zel::RecordField fields[] = {Zel::recordField<&HostKey::fid_>("fid"),
//                                                   Zel::recordField<&HostKey::addr_>("addr")};
//     Zel::readRecord(cursor, end, this, "Bridging::HostKey", "HostKey", fields);
//   }
// readRecord reads "Value('Bridging::HostKey', ** {'fid': 5, 'addr': ...})": the attributes in any
// order, those missing keep the values the record held before (its defaults, or its reader's
// starting values). Running out of text raises "premature end of value type HostKey", an unknown
// attribute "HostKey has no such attribute: <name>"; a range error while reading an attribute is
// raised again naming the attribute (see deserializeAttr).
#pragma once

#include <zel/Exception.h>
#include <zel/Export.h>
#include <zel/Text.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace Zel {

struct RecordField {
  char const* name;
  void (*read)(void* record, TextCursor& cursor, TextCursor const& end);
};

// Reads one member in its text form. Integers other than 64-bit unsigned ones are read as signed
// 64-bit numbers and keep their low bits; doubles are read as doubles, so that the shortest text
// written reads back to the same bits (through a long double it would be rounded twice).
template <class T>
void readMemberText(TextCursor& cursor, TextCursor const& end, T& member) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, std::uint64_t>)
    member = T(readValue<std::int64_t>(cursor, end));
  else
    member = readValue<T>(cursor, end);
}

namespace Detail {
template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};

template <auto member>
void readRecordMember(void* record, TextCursor& cursor, TextCursor const& end) {
  using R = typename MemberOf<decltype(member)>::Record;
  using T = std::remove_cvref_t<decltype(static_cast<R*>(record)->*member)>;
  if constexpr (std::is_trivially_copyable_v<T>) {
    // Through a copy: a member of a packed record (a table row) may sit below its type's alignment.
    void* at = &(static_cast<R*>(record)->*member);
    T value;
    std::memcpy(static_cast<void*>(&value), at, sizeof(T));
    readMemberText(cursor, end, value);
    std::memcpy(at, static_cast<void const*>(&value), sizeof(T));
  } else {
    readMemberText(cursor, end, static_cast<R*>(record)->*member);
  }
}

ZEL_EXPORT void readRecord(TextCursor& cursor, TextCursor const& end, void* record, char const* qualifiedName,
                           char const* shortName, RecordField const* fields, std::size_t size);
[[noreturn, gnu::cold]] ZEL_EXPORT void throwSingleValueRange(char const* text);
}  // namespace Detail

// The table entry of a member (taken where the member is accessible: in the record's own reader).
template <auto member>
constexpr RecordField recordField(char const* name) noexcept {
  return {name, &Detail::readRecordMember<member>};
}

template <class R, std::size_t N>
void readRecord(TextCursor& cursor, TextCursor const& end, R* record, char const* qualifiedName, char const* shortName,
                RecordField const (&fields)[N]) {
  Detail::readRecord(cursor, end, record, qualifiedName, shortName, fields, N);
}
// A record without stored members.
template <class R>
void readRecord(TextCursor& cursor, TextCursor const& end, R* record, char const* qualifiedName,
                char const* shortName) {
  Detail::readRecord(cursor, end, record, qualifiedName, shortName, nullptr, 0);
}

namespace Detail {
// The slow path of a single value's reader: reads the number again the careful way, raising what
// the framework's integer reader raises, named after the attribute "value".
[[gnu::cold]] ZEL_EXPORT std::int64_t readSingleValueNumber(TextCursor& cursor, TextCursor const& end);
}  // namespace Detail

// A single value's number (its attribute "value"), kept to its low bits as T. The common case, a
// plain decimal number after optional blanks, is read here inline; anything else takes the cold
// path, which raises the reader's error.
template <class T>
inline T readSingleValue(TextCursor& cursor, TextCursor const& end) {
  TextCursor p = cursor;
  skipSpace(p, end);
  std::int64_t v = 0;
  auto const [stop, ec] = std::from_chars(p, end, v, 10);
  if (ec != std::errc()) [[unlikely]]
    return T(Detail::readSingleValueNumber(cursor, end));
  cursor = stop;
  return T(v);
}
// The same, outside lo .. hi raising RangeException with `rangeText`.
template <class T>
inline T readSingleValue(TextCursor& cursor, TextCursor const& end, std::int64_t lo, std::int64_t hi,
                         char const* rangeText) {
  std::int64_t const v = readSingleValue<std::int64_t>(cursor, end);
  if (v < lo || v > hi) [[unlikely]]
    Detail::throwSingleValueRange(rangeText);
  return T(v);
}

}  // namespace Zel
