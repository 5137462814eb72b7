/*
 * Converts values to their text form and parses them back from a cursor that moves through the
 * input. A reader skips leading space, parses at the cursor, and on success stores the value and
 * leaves the cursor just past what it used, so readers can be chained with needString matching the
 * punctuation between them. Failures leave as range exceptions with an excerpt of the input, and
 * the target value is assigned only once its parse has succeeded.
 */
#include <zel/Text.h>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace Zel {

namespace {

// What stands at the cursor, for error texts: a short excerpt, or "the end of the text".
std::string found(TextCursor cursor, TextCursor const& end) {
  // The cursor is a copy, so building an error text never moves the caller's position.
  if (cursor == end) return "the end of the text";
  std::size_t n = static_cast<std::size_t>(end - cursor);
  std::string s = "\"";
  s.append(cursor, n < 16 ? n : 16);
  if (n > 16) s += "...";
  s += "\"";
  return s;
}

[[noreturn]] void expected(char const* what, TextCursor cursor, TextCursor const& end) {
  throwRangeException(format("expected %s but found %s", what, found(cursor, end).c_str()));
}

template <class T>
void readInteger(TextCursor& cursor, TextCursor const& end, T& value, char const* what) {
  // from_chars skips no blanks itself.
  skipSpace(cursor, end);
  T v{};
  auto [ptr, ec] = std::from_chars(cursor, end, v, 10);
  // On overflow ptr is already past all the digits, so the message can show the whole number; the
  // value and the cursor stay as they were.
  if (ec == std::errc::result_out_of_range) {
    TextCursor stop = ptr;
    throwRangeException(format("%s out of range: %.*s", what, static_cast<int>(stop - cursor), cursor));
  }
  if (ec != std::errc()) expected(what, cursor, end);
  value = v;
  // Parsing stops at the first character that cannot belong to the number: "12,5" gives 12 and
  // leaves the cursor on the comma for the caller.
  cursor = ptr;
}

template <class T>
void readFloat(TextCursor& cursor, TextCursor const& end, T& value) {
  skipSpace(cursor, end);
  T v{};
  auto [ptr, ec] = std::from_chars(cursor, end, v);
  if (ec == std::errc::result_out_of_range) {
    throwRangeException(format("number out of range: %.*s", static_cast<int>(ptr - cursor), cursor));
  }
  if (ec != std::errc()) expected("a number", cursor, end);
  value = v;
  cursor = ptr;
}

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes only escapes that the string reader below accepts, so quoted text reads back to the same
// bytes.
String8 quoted(std::string_view v) {
  static char const hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(v.size() + 2);
  s += '\'';
  for (char c : v) {
    // Unsigned, so that bytes from 0x80 up count as large values, not negative ones, and pass
    // through unescaped; UTF-8 text stays readable.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        s += "\\\\";
        break;
      case '\'':
        s += "\\'";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\t':
        s += "\\t";
        break;
      case '\r':
        s += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          s += "\\x";
          // High digit first: byte 0x1b gives index 1, then 11, written as \x1b.
          s += hex[u >> 4];
          s += hex[u & 15];
        } else {
          s += c;
        }
    }
  }
  s += '\'';
  return String8(s);
}

}  // namespace

// ---- writers ----

void Detail::throwJunk(std::int64_t column, String8 const& text) {
  // The cast makes the argument match %lld on platforms where the 64-bit type is plain long.
  throwRangeException(format("junk at column %lld deserializing %s", static_cast<long long>(column), text.c_str()));
}

String8 valueToStrep(bool v) { return v ? String8("True") : String8("False"); }

String8 valueToStrep(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  return String8(buf, static_cast<std::size_t>(r.ptr - buf));
}

String8 valueToStrep(String8 const& v) { return quoted(v.view()); }

String8 valueToStrep(Name const& v) { return quoted(v.view()); }

// ---- readers ----

void needString(TextCursor& cursor, TextCursor const& end, char const* piece) {
  for (char const* p = piece; *p; ++p) {
    // A blank in the piece allows space in the input but does not require it, so "a = b" also
    // matches "a=b".
    if (*p == ' ') {
      skipSpace(cursor, end);
      continue;
    }
    if (cursor == end || *cursor != *p) {
      // Name the rest of the piece, without its blanks, in the error.
      std::string want;
      for (char const* q = p; *q; ++q)
        if (*q != ' ') want += *q;
      throwRangeException(format("expected \"%s\" but found %s", want.c_str(), found(cursor, end).c_str()));
    }
    // Matched characters stay consumed, so after a mismatch the cursor stands at the offending
    // character, not at the start of the piece.
    ++cursor;
  }
}

void sequenceToValue(TextCursor& cursor, TextCursor const& end, String8& value) {
  skipSpace(cursor, end);
  if (cursor == end || *cursor != '\'') expected("a quoted string", cursor, end);
  // Works on a local position, so an unterminated string is reported from its opening quote.
  TextCursor p = cursor + 1;
  std::string s;
  for (;;) {
    if (p == end) throwRangeException(format("unterminated quoted string %s", found(cursor, end).c_str()));
    char c = *p++;
    if (c == '\'') break;
    if (c != '\\') {
      s += c;
      continue;
    }
    if (p == end) throwRangeException(format("unterminated quoted string %s", found(cursor, end).c_str()));
    char e = *p++;
    switch (e) {
      case '\\':
        s += '\\';
        break;
      case '\'':
        s += '\'';
        break;
      case '"':
        s += '"';
        break;
      case 'n':
        s += '\n';
        break;
      case 't':
        s += '\t';
        break;
      case 'r':
        s += '\r';
        break;
      case 'x': {
        int hi = p != end ? hexDigit(p[0]) : -1;
        // The second digit is looked at only when the first is valid and two bytes remain, so a
        // text cut off after \x or \x4 is never read past its end; either case leaves lo at -1.
        int lo = hi >= 0 && end - p >= 2 ? hexDigit(p[1]) : -1;
        if (lo < 0) {
          // Steps back over the backslash and the letter, so the excerpt starts at the bad escape.
          // This moves the caller's cursor too.
          cursor = p - 2;
          throwRangeException(format("bad escape in quoted string at %s", found(cursor, end).c_str()));
        }
        // For \x4a, hi is 4 and lo is 10, giving 0x4a.
        s += static_cast<char>(hi << 4 | lo);
        p += 2;
        break;
      }
      default:
        cursor = p - 2;
        throwRangeException(format("bad escape in quoted string at %s", found(cursor, end).c_str()));
    }
  }
  value = String8(s);
  cursor = p;
}

void sequenceToValue(TextCursor& cursor, TextCursor const& end, Name& value) {
  String8 s;
  sequenceToValue(cursor, end, s);
  value = Name(std::move(s));
}

void sequenceToValue(TextCursor& cursor, TextCursor const& end, std::int64_t& value) {
  readInteger(cursor, end, value, "an integer");
}

// The limit comes from the target type: 4294967296 is out of range here but reads into the 64-bit
// overload. A minus sign is rejected for unsigned types.
void sequenceToValue(TextCursor& cursor, TextCursor const& end, std::uint32_t& value) {
  readInteger(cursor, end, value, "an unsigned integer");
}

void sequenceToValue(TextCursor& cursor, TextCursor const& end, std::uint64_t& value) {
  readInteger(cursor, end, value, "an unsigned integer");
}

void sequenceToValue(TextCursor& cursor, TextCursor const& end, long double& value) { readFloat(cursor, end, value); }

void sequenceToValue(TextCursor& cursor, TextCursor const& end, double& value) { readFloat(cursor, end, value); }

void sequenceToValue(TextCursor& cursor, TextCursor const& end, bool& value) {
  skipSpace(cursor, end);
  auto rest = std::string_view(cursor, static_cast<std::size_t>(end - cursor));
  for (auto [word, v] : {std::pair{"True", true}, {"False", false}, {"true", true}, {"false", false}}) {
    std::string_view w(word);
    // substr clips at the end of the input, so a short rest compares unequal instead of
    // overrunning. Only the prefix is tested; what follows the word is left at the cursor.
    if (rest.substr(0, w.size()) == w) {
      value = v;
      cursor += w.size();
      return;
    }
  }
  expected("True or False", cursor, end);
}

// Builds the attribute path from the inside out as the error passes each level: an error at "b"
// rethrown for "a" carries "a.b", and for "top" then "top.a.b". The message text itself stays
// unchanged.
void rethrowFromDeserializeAttr(RangeException const& e, String8 const& attrName) {
  String8 path = e.attributePath().empty() ? attrName : attrName + "." + e.attributePath();
  throw RangeException(e.text(), path);
}

}  // namespace Zel
