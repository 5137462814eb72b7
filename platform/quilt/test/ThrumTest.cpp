/*
 * Checks that a counter keeps one cell and its running value however often its name is asked for,
 * and which names a counter key accepts or refuses with which message.
 */
#include <quilt/Pavo.h>
#include <quilt/Thrum.h>

#include <gtest/gtest.h>

namespace {

TEST(ThrumTest, ANameGivesOneCellThatIsNeverReset) {
  Thrum::Counters& w = Thrum::writer();
  EXPECT_EQ(&w, &Thrum::writer());
  std::uint64_t* cell = w.write("quiltFdbStatusIs", 0);
  ++*cell;
  ++*cell;
  EXPECT_EQ(w.write("quiltFdbStatusIs", 0), cell);
  // The count is made through the raw pointer, and asking again with initial value 0 has not
  // cleared it. Expecting 2 relies on nothing else in this process having counted under this name.
  EXPECT_EQ(w.read("quiltFdbStatusIs"), 2u);
  EXPECT_EQ(*w.write("startsAt5", 5), 5u);
  EXPECT_EQ(w.read("never"), std::nullopt);
  // A name no counter can have is no counter either, not an error.
  for (std::string const& bad : {std::string("a b"), std::string(40, 'x'), std::string()})
    EXPECT_EQ(w.read(Zel::String8(bad)), std::nullopt) << bad;
}

TEST(ThrumTest, CounterKeysKeepToTheirLimits) {
  struct Case {
    std::string name;
    char const* error;  // nullptr: accepted
  };
  // Length is tested at its edge: 39 characters pass, 40 do not.
  for (Case const& c : {Case{"a-b:c_d[e]{f}09", nullptr}, Case{std::string(39, 'x'), nullptr},
                        Case{std::string(40, 'x'), "Thrum::CounterKey name exceeds character limit"},
                        Case{"a b", "a b is not a valid counter name"}, Case{"a/b", "a/b is not a valid counter name"},
                        Case{"a.b", "a.b is not a valid counter name"}}) {
    try {
      Thrum::CounterKey key{Zel::String8(c.name)};
      EXPECT_EQ(c.error, nullptr) << c.name;
      EXPECT_EQ(key.name(), c.name);
    } catch (Pavo::AssertException const& e) {
      ASSERT_NE(c.error, nullptr) << c.name;
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
