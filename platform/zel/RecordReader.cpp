#include <zel/RecordReader.h>

#include <string>

namespace Zel::Detail {

void readRecord(TextCursor& cursor, TextCursor const& end, void* record, char const* qualifiedName,
                char const* shortName, RecordField const* fields, std::size_t size) {
  std::string const quoted = std::string(" '") + qualifiedName + "'";
  for (char const* piece : {" Value", " (", quoted.c_str(), " ,", " **", " {"}) needString(cursor, end, piece);
  for (bool first = true;; first = false) {
    needString(cursor, end, " ");
    if (cursor == end) throwRangeException(format("premature end of value type %s", shortName));
    if (*cursor == '}') {
      needString(cursor, end, "} ");
      needString(cursor, end, ") ");
      return;
    }
    if (!first) needString(cursor, end, ", ");
    String8 name;
    sequenceToValue(cursor, end, name);
    needString(cursor, end, " : ");
    RecordField const* field = nullptr;
    for (std::size_t i = 0; i < size && !field; ++i)
      if (name == fields[i].name) field = &fields[i];
    if (!field) throwRangeException(String8(shortName) + " has no such attribute: " + name);
    try {
      field->read(record, cursor, end);
    } catch (RangeException const& e) {
      rethrowFromDeserializeAttr(e, String8(field->name));
    }
  }
}

void throwSingleValueRange(char const* text) { throwRangeException(text); }

std::int64_t readSingleValueNumber(TextCursor& cursor, TextCursor const& end) {
  try {
    return readValue<std::int64_t>(cursor, end);
  } catch (RangeException const& e) {
    rethrowFromDeserializeAttr(e, String8("value"));
  }
}

}  // namespace Zel::Detail
