/*
 * Checks that a failed ZEL_ASSERT throws an exception carrying the expression as its text, and
 * that the throw functions keep their message and raise distinct types under Zel::Exception.
 */
#include <zel/Exception.h>

#include <gtest/gtest.h>

namespace {

int checked(int intfId) {
  ZEL_ASSERT( intfId > 0 && intfId < 10 );
  return intfId;
}

TEST(ExceptionTest, AssertionCarriesTheExpressionAndNeverAborts) {
  EXPECT_EQ(checked(3), 3);
  try {
    // Zero fails the first half of the condition, so checked throws before its return.
    checked(0);
    FAIL();
  } catch (Zel::AssertionException const& e) {
    EXPECT_STREQ(e.what(), "intfId > 0 && intfId < 10");
    EXPECT_GT(e.line(), 0);
  }
}

TEST(ExceptionTest, FrameworkErrorsShareOneBase) {
  struct Case {
    void (*raise)(Zel::String8 const&);
    char const* text;
  };
  for (Case c : {Case{Zel::throwRangeException, "VlanId::value < 1 or > 4094 not allowed"},
                 Case{Zel::throwNameInUseException, "Reinstantiating the entity with name x"}}) {
    try {
      c.raise(c.text);
      FAIL();
    } catch (std::exception const& e) {
      // Caught as std::exception; the cast below then proves the framework base.
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_NE(dynamic_cast<Zel::Exception const*>(&e), nullptr);
    }
  }
  EXPECT_THROW(Zel::throwRangeException("r"), Zel::RangeException);
  EXPECT_THROW(Zel::throwNameInUseException("n"), Zel::NameInUseException);
}

}  // namespace
