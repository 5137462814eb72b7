/*
 * Checks the conversion between values and their text form in both directions. Readers move a
 * TextCursor forward through a String8 and throw RangeException on text they cannot accept;
 * valueToStrep writes text that strepToValue reads back, and strepToValue also insists that
 * nothing is left over. The tests build up from literal pieces and integers through doubles, bools
 * and quoted strings to a record and an enum that plug into the same readers. Errors are mostly
 * compared by their exact message, so rewording one in the library breaks tests here.
 */
#include <zel/Text.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Zel::String8;
using Zel::TextCursor;

// Reads one T from the text; returns the value and how many characters were consumed.
template <class T>
std::pair<T, long> readAll(char const* text) {
  // The text is held in a named local because the cursor, the end and the final subtraction all
  // have to refer to the same text.
  String8 s(text);
  TextCursor c = s.begin();
  T v = Zel::readValue<T>(c, s.end());
  return {v, c - s.begin()};
}

template <class T>
std::string readError(char const* text) {
  // Gives the message of the RangeException, copied into a std::string before the exception goes
  // away. A read that succeeds gives "no error", so a missing throw shows up as a wrong message;
  // an exception of another type is not caught here.
  String8 s(text);
  TextCursor c = s.begin();
  try {
    Zel::readValue<T>(c, s.end());
  } catch (Zel::RangeException const& e) {
    return e.what();
  }
  return "no error";
}

TEST(TextTest, NeedStringBlankMatchesAnyRunOfWhiteSpace) {
  struct Case {
    char const* text;
    char const* piece;
    long consumed;  // -1: mismatch
  };
  // A blank in the piece matches any run of white space, even none: "  \t\nValue" consumes 4 + 5 =
  // 9 characters, and "})" satisfies "} ) " with 2. Other characters must match exactly, including
  // case.
  Case const cases[] = {
      {"Value", " Value", 5}, {"  \t\nValue", " Value", 9},
      {"Valu", " Value", -1}, {"value", " Value", -1},
      {"} )", "} ) ", 3},     {"})", "} ) ", 2},
      {": 5", " : ", 2},      {":5", " : ", 1},
      {"", " ", 0},           {" ,x", " ,", 2},
      {"", ",", -1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' / '" + c.piece + "'");
    String8 s(c.text);
    TextCursor cur = s.begin();
    if (c.consumed < 0) {
      EXPECT_THROW(Zel::needString(cur, s.end(), c.piece), Zel::RangeException);
    } else {
      Zel::needString(cur, s.end(), c.piece);
      EXPECT_EQ(cur - s.begin(), c.consumed);
    }
  }
  // The message names the first character that differs, not the whole piece: "Valu" matches, then
  // "e" meets "x".
  String8 s("Valux");
  TextCursor cur = s.begin();
  try {
    Zel::needString(cur, s.end(), " Value");
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "expected \"e\" but found \"x\"");
  }
}

TEST(TextTest, IntegerReadersAtTheirLimits) {
  // The minimum has no positive counterpart in 64 bits, so a reader that collected the digits as a
  // signed number and negated it afterwards would overflow here.
  EXPECT_EQ(readAll<std::int64_t>("  -9223372036854775808").first, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(readAll<std::int64_t>("9223372036854775807").first, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(readAll<std::uint64_t>("18446744073709551615").first, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(readAll<std::uint32_t>("4294967295").first, 4294967295u);
  EXPECT_EQ(readAll<std::int64_t>(" 42,").second, 3);  // stops before the comma

  struct Case {
    std::string error;
    char const* want;
  };
  // An unsigned reader refuses "-1" as not being a number of its kind; it does not wrap it to
  // 4294967295. Blank text is reported as the end of the text, since leading white space is
  // skipped first.
  Case const cases[] = {
      {readError<std::int64_t>("9223372036854775808"), "an integer out of range: 9223372036854775808"},
      {readError<std::uint32_t>("4294967296"), "an unsigned integer out of range: 4294967296"},
      {readError<std::uint64_t>("18446744073709551616"), "an unsigned integer out of range: 18446744073709551616"},
      {readError<std::uint32_t>("-1"), "expected an unsigned integer but found \"-1\""},
      {readError<std::int64_t>("x1"), "expected an integer but found \"x1\""},
      {readError<std::int64_t>("   "), "expected an integer but found the end of the text"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.error, c.want);
}

TEST(TextTest, FrameworkTextsReadBack) {
  for (double d : {0.0, -0.0, 0.1, 1.0 / 3, 1e300, -2.5e-310, 300.0, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::max()}) {
    String8 t = Zel::valueToStrep(d);
    double back = Zel::strepToValue<double>(t);
    // The sign is compared separately because -0.0 == 0.0 holds, so the next check alone would
    // accept a lost minus sign.
    EXPECT_EQ(std::signbit(back), std::signbit(d)) << t;
    EXPECT_EQ(back, d) << t;
  }
  // NaN is unequal even to itself and so cannot go through the loop above.
  EXPECT_TRUE(std::isnan(Zel::strepToValue<double>(Zel::valueToStrep(std::nan("")))));
  EXPECT_EQ(Zel::valueToStrep(0.1), "0.1");
  EXPECT_EQ(Zel::valueToStrep(300.0), "300");
  EXPECT_EQ(Zel::strepToValue<long double>("1.5"), 1.5L);

  EXPECT_EQ(Zel::valueToStrep(true), "True");
  EXPECT_EQ(Zel::valueToStrep(false), "False");
  // The expected value comes from the first character; " False" starts with a blank and so expects
  // false, while still testing that the blank is skipped.
  for (char const* t : {"True", "true", " False", "false"})
    EXPECT_EQ(Zel::strepToValue<bool>(t), t[0] == 'T' || t[0] == 't') << t;
  EXPECT_EQ(readError<bool>("yes"), "expected True or False but found \"yes\"");

  EXPECT_EQ(Zel::valueToStrep(std::uint64_t(18446744073709551615u)), "18446744073709551615");
  EXPECT_EQ(Zel::valueToStrep(std::uint16_t(4094)), "4094");
  EXPECT_EQ(Zel::valueToStrep(-5), "-5");
}

TEST(TextTest, QuotedStringsEscapeAndReadBack) {
  struct Case {
    std::string value;
    char const* text;
  };
  // The quote and the backslash get a backslash, newline and tab their letter escapes, and other
  // control bytes \x with two hex digits. Bytes above 0x7f, such as the UTF-8 pair c3 a9, pass
  // unchanged.
  Case const cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"it's", "'it\\'s'"},
      {"a\\b", "'a\\\\b'"},
      {"l1\nl2\t", "'l1\\nl2\\t'"},
      {std::string("\x01\x7f", 2), "'\\x01\\x7f'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(Zel::valueToStrep(String8(c.value)), c.text);
    EXPECT_EQ(Zel::valueToStrep(Zel::Name(c.value)), c.text);
    EXPECT_EQ(Zel::strepToValue<String8>(c.text), String8(c.value)) << c.text;
    EXPECT_EQ(Zel::strepToValue<Zel::Name>(c.text), Zel::Name(c.value)) << c.text;
  }
  // Two blanks and the five characters of 'a b' make 7; reading stops right after the closing
  // quote.
  EXPECT_EQ(readAll<String8>("  'a b' rest").second, 7);
  EXPECT_EQ(readError<String8>("abc"), "expected a quoted string but found \"abc\"");
  EXPECT_EQ(readError<String8>("'abc"), "unterminated quoted string \"'abc\"");
  EXPECT_EQ(readError<String8>("'a\\q'"), "bad escape in quoted string at \"\\q'\"");
  // \x needs two hex digits, and here the closing quote stands in place of the second.
  EXPECT_EQ(readError<String8>("'\\x4'"), "bad escape in quoted string at \"\\x4'\"");
}

TEST(TextTest, StrepToValueRefusesJunkWithItsColumn) {
  EXPECT_EQ(Zel::strepToValue<std::int64_t>("  12"), 12);
  struct Case {
    char const* text;
    char const* want;
  };
  // Columns count from 0 and name the first character left unread: 'a' fills columns 0 to 2, so
  // the second quoted string is junk at 3.
  Case const cases[] = {
      {"12x", "junk at column 2 deserializing 12x"},
      {"12 ", "junk at column 2 deserializing 12 "},  // trailing white space is junk too
      {"'a''b'", "junk at column 3 deserializing 'a''b'"},
  };
  for (auto const& c : cases) {
    try {
      if (c.text[0] == '\'')
        Zel::strepToValue<String8>(c.text);
      else
        Zel::strepToValue<std::int64_t>(c.text);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (Zel::RangeException const& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
}

// A record shaped like the generated ones, reading through the framework's pieces.
namespace Shapes {
// The constructor taking a cursor and an end is what lets the readers build a Point; it leaves the
// cursor behind the record. Attributes may come in any order, and one that is absent keeps its
// default, so {} gives x = 0.
struct Point {
  std::int64_t x = 0;
  Zel::Name label;
  Point() = default;
  Point(TextCursor& cursor, TextCursor const& end) {
    Zel::needString(cursor, end, " Value ( 'Shapes::Point' , ** {");
    bool first = true;
    for (;;) {
      // Skips blanks first, so that the tests below look at a real character; the end must be
      // ruled out before the cursor is dereferenced.
      Zel::needString(cursor, end, " ");
      if (cursor == end) Zel::throwRangeException("premature end of value type Point");
      if (*cursor == '}') {
        Zel::needString(cursor, end, "} ) ");
        return;
      }
      // The comma is required before every attribute but the first, so a closing brace right after
      // a comma fails when the name is read.
      if (!first) Zel::needString(cursor, end, ", ");
      String8 name;
      Zel::sequenceToValue(cursor, end, name);
      Zel::needString(cursor, end, " : ");
      if (name == "x")
        Zel::deserializeAttr(cursor, end, x, "x");
      else if (name == "label")
        Zel::deserializeAttr(cursor, end, label, "label");
      else
        Zel::throwRangeException("Point has no such attribute: " + name);
      first = false;
    }
  }
};
// Must write what the constructor above reads. The test's unqualified call finds it through the
// namespace of Point.
String8 valueToStrep(Point const& p) {
  return "Value('Shapes::Point', ** {'x': " + Zel::valueToStrep(p.x) + ", 'label': " + Zel::valueToStrep(p.label) +
         "})";
}
enum class Hue { red, green };
// An enum has no constructor to plug in, so a function does the reading; the unnamed Hue* carries
// no data and only ties the overload to this type.
Hue sequenceToValue(TextCursor& cursor, TextCursor const& end, Hue*) {
  String8 s;
  Zel::sequenceToValue(cursor, end, s);
  if (s == "red") return Hue::red;
  if (s == "green") return Hue::green;
  Zel::throwRangeException("Hue");
}
// Its one member is read without a name in the text, yet deserializeAttr is still told "from",
// which becomes the outer part of the attribute path.
struct Line {
  Point from;
  Line(TextCursor& cursor, TextCursor const& end) {
    Zel::needString(cursor, end, " {");
    Zel::deserializeAttr(cursor, end, from, "from");
    Zel::needString(cursor, end, " }");
  }
};
}  // namespace Shapes

TEST(TextTest, GeneratedTypesPlugIntoTheReaders) {
  Shapes::Point p;
  p.x = -3;
  p.label = "o'k";
  String8 text = valueToStrep(p);
  EXPECT_EQ(text, "Value('Shapes::Point', ** {'x': -3, 'label': 'o\\'k'})");
  auto back = Zel::strepToValue<Shapes::Point>(text + "  ");  // the record eats its trailing blanks
  EXPECT_EQ(back.x, -3);
  EXPECT_EQ(back.label, "o'k");
  EXPECT_EQ(Zel::strepToValue<Shapes::Hue>("'green'"), Shapes::Hue::green);

  try {
    // The text stops after a complete attribute, so the loop comes round, finds the cursor at the
    // end and reports it before looking for a brace.
    Zel::strepToValue<Shapes::Point>("Value('Shapes::Point', ** {'x': 5");
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "premature end of value type Point");
  }
  // A range error inside a member is raised again with the attribute names, text unchanged.
  try {
    Zel::strepToValue<Shapes::Line>("{ Value('Shapes::Point', ** {'x': 99999999999999999999}) }");
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "an integer out of range: 99999999999999999999");
    // The path grows from the inside out as the error passes through the two deserializeAttr
    // calls: first x in Point, then from in Line.
    EXPECT_EQ(e.attributePath(), "from.x");
  }
}

}  // namespace
