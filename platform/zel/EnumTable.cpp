/*
 * Scans an enumeration's name table in both directions: numbers and names outside it throw, while
 * turning a value into text always yields something.
 */
#include <zel/EnumTable.h>

#include <zel/Exception.h>

namespace Zel::Detail {

std::uint32_t enumFromNumber(char const* type, EnumName const* names, std::size_t size, unsigned int number) {
  for (std::size_t i = 0; i < size; ++i)
    if (names[i].value == number) return names[i].value;
  throwRangeException(type);
}

std::uint32_t enumFromName(char const* type, EnumName const* names, std::size_t size, String8 const& name) {
  for (std::size_t i = 0; i < size; ++i)
    if (name == names[i].name) return names[i].value;
  throwRangeException(type);
}

String8 enumName(char const* type, EnumName const* names, std::size_t size, std::uint32_t value) {
  for (std::size_t i = 0; i < size; ++i)
    if (names[i].value == value) return names[i].name;
  // The signed cast prints values with the top bit set as negatives: 0xFFFFFFFF in Mode gives
  // "Mode(-1)".
  return format("%s(%d)", type, int(std::int32_t(value)));
}

String8 enumStrep(char const* type, EnumName const* names, std::size_t size, std::uint32_t value) {
  // An unnamed value becomes text such as 'Mode(7)', which enumRead rejects with a range error
  // unless the table holds that very name.
  return "'" + enumName(type, names, size, value) + "'";
}

std::uint32_t enumRead(char const* type, EnumName const* names, std::size_t size, TextCursor& cursor,
                       TextCursor const& end) {
  String8 name;
  sequenceToValue(cursor, end, name);
  return enumFromName(type, names, size, name);
}

}  // namespace Zel::Detail
