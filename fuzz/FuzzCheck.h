// What every reader's fuzz target checks, once a reader has accepted its input: the value's text
// reads back to a value that prints the same text, and its attribute-log form reads back to a value
// with the same text.
#pragma once

#include <zel/AttrLog.h>
#include <zel/Exception.h>
#include <zel/Text.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace FuzzCheck {

[[noreturn]] inline void fail(char const* what, std::string const& a, std::string const& b) {
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// The text printed for v must read back, and print the same again.
template <class T>
void textReadsBack(T const& v) {
  Zel::String8 const first = valueToStrep(v);
  T back;
  try {
    back = Zel::strepToValue<T>(first);
  } catch (Zel::Exception const& e) {
    fail("printed text does not read back", first.string(), e.what());
  }
  Zel::String8 const second = valueToStrep(back);
  if (second != first) fail("text changed on reading back", first.string(), second.string());
}

// The attribute-log form of v must read back to a value with the same text.
template <class T>
void logReadsBack(T const& v) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << v;
  Zel::NboAttrLog::In in(*out);
  std::string const first = valueToStrep(v).string();
  try {
    T back(&in, Zel::StreamBogon());
    std::string const second = valueToStrep(back).string();
    if (second != first) fail("log form changed the value", first, second);
    if (!in.atEnd()) fail("log reader left bytes unread", first, std::to_string(in.remaining()));
  } catch (Zel::Exception const& e) {
    fail("log form does not read back", first, e.what());
  }
}

// Both forms of v read back.
template <class T>
void readsBack(T const& v) {
  textReadsBack(v);
  logReadsBack(v);
}

// An input whose first byte picks the reader: its top bit the attribute-log reader rather than the
// text reader, the other seven bits the type. The reader gets the bytes after it.
struct SelectedInput {
  unsigned type;
  bool fromLog;
  std::uint8_t const* data;
  std::size_t size;
  std::string text() const { return std::string(reinterpret_cast<char const*>(data), size); }
};

// Nothing for an empty input: there is no selector to read.
inline std::optional<SelectedInput> selectReader(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return std::nullopt;
  return SelectedInput{unsigned(data[0] & 0x7f), (data[0] & 0x80) != 0, data + 1, size - 1};
}

// Reads a T from the whole text; true when the reader accepted it. Only the framework's own errors
// count as a refusal: anything else escapes and is reported as a crash.
template <class T>
bool readText(std::string const& text, T& v) {
  try {
    v = Zel::strepToValue<T>(Zel::String8(text));
    return true;
  } catch (Zel::RangeException const&) {
    return false;
  }
}

// Reads a T from log bytes; true when the reader accepted them.
template <class T>
bool readLog(std::uint8_t const* data, std::size_t size, T& v) {
  Zel::NboAttrLog::In in(data, size);
  try {
    v = T(&in, Zel::StreamBogon());
    return true;
  } catch (Zel::RangeException const&) {
    return false;
  }
}

}  // namespace FuzzCheck
