// The names of a generated enumeration, and the lookups every enumeration shares.
//
// Generated code holds only the table:
//   constexpr Zel::EnumName kModeNames[] = {{access, "access"}, {trunk, "trunk"}};
//   constexpr Zel::EnumTable<Mode> kMode("Mode", kModeNames);
//   Mode ModeInstance(unsigned int n) { return kMode.instance(n); }
// The searches are linear: enumerations are short, and the first entry of a value wins.
#pragma once

#include <zel/Export.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <cstddef>
#include <cstdint>

namespace Zel {

struct EnumName {
  std::uint32_t value;
  char const* name;
};

namespace Detail {
// `type` is the enumeration's short name: the text of the range error, and of an unnamed value
// ("Mode(7)").
ZEL_EXPORT std::uint32_t enumFromNumber(char const* type, EnumName const* names, std::size_t size, unsigned int number);
ZEL_EXPORT std::uint32_t enumFromName(char const* type, EnumName const* names, std::size_t size, String8 const& name);
ZEL_EXPORT String8 enumName(char const* type, EnumName const* names, std::size_t size, std::uint32_t value);
ZEL_EXPORT String8 enumStrep(char const* type, EnumName const* names, std::size_t size, std::uint32_t value);
ZEL_EXPORT std::uint32_t enumRead(char const* type, EnumName const* names, std::size_t size, TextCursor& cursor,
                                  TextCursor const& end);
}  // namespace Detail

template <class E>
class EnumTable {
 public:
  template <std::size_t N>
  constexpr EnumTable(char const* type, EnumName const (&names)[N]) noexcept : type_(type), names_(names), size_(N) {}

  // The value of a number or of an exact name; anything else raises RangeException with the type name.
  E instance(unsigned int number) const { return E(Detail::enumFromNumber(type_, names_, size_, number)); }
  E instance(String8 const& name) const { return E(Detail::enumFromName(type_, names_, size_, name)); }
  // The name, or "Type(n)" for a value outside the table.
  String8 stringValue(E v) const { return Detail::enumName(type_, names_, size_, std::uint32_t(v)); }
  // The name in single quotes: the text form.
  String8 strep(E v) const { return Detail::enumStrep(type_, names_, size_, std::uint32_t(v)); }
  // Reads a quoted name.
  E read(TextCursor& cursor, TextCursor const& end) const {
    return E(Detail::enumRead(type_, names_, size_, cursor, end));
  }

 private:
  char const* type_;
  EnumName const* names_;
  std::size_t size_;
};

}  // namespace Zel
