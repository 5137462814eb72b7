/*
 * Follows a trace line from the level settings to the sink that receives it. The fixture's sink
 * stores what arrives in lines, while a counter inside the traced expression shows whether the
 * text was built at all. Levels are set by facility name and outlive a single test, so the fixture
 * resets them after each one.
 */
#include <zel/Trace.h>

#include "Widget.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

Zel::TraceHandle& th() {
  static Zel::TraceHandle h("ZelTestFacility", false);
  return h;
}

struct TraceTest : ::testing::Test {
  void SetUp() override {
    Zel::traceSinkIs([this](Zel::TraceLine const& l) { lines.push_back(l); });
  }
  void TearDown() override {
    // The sink captured this fixture, so it has to go before the fixture does; a later line would
    // otherwise be pushed into a destroyed vector.
    Zel::traceSinkIs(nullptr);
    Zel::traceAllDisabledIs();
    Zel::traceCoverageActiveIs(false);
  }
  int built = 0;
  int touch() { return ++built; }
  void tracePoint(unsigned level) {
    // touch() sits inside the traced text, so built goes up only when that text is really
    // evaluated.
    ZEL_TRACE(th(), level, "ZelTestUnit", "tracePoint", "n " << touch() << " ok " << true);
  }
  std::vector<Zel::TraceLine> lines;
};

TEST_F(TraceTest, TextIsBuiltOnlyForEnabledLevels) {
  tracePoint(5);
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(lines.empty());

  // Levels are switched one by one and are no threshold: with 5 on, 6 stays off.
  Zel::traceLevelEnabledIs("ZelTestFacility", 5, true);
  EXPECT_TRUE(th().enabled(5));
  EXPECT_FALSE(th().enabled(6));
  tracePoint(6);
  tracePoint(5);
  EXPECT_EQ(built, 1);
  ASSERT_EQ(lines.size(), 1u);
  auto const& l = lines[0];
  EXPECT_EQ(l.facility, "ZelTestFacility");
  EXPECT_EQ(l.context, "<unknown>");
  EXPECT_EQ(l.level, 5u);
  EXPECT_EQ(l.sourceTag, "ZelTestUnit");
  EXPECT_EQ(l.function, "tracePoint");
  EXPECT_EQ(l.text, "n 1 ok 1");
  EXPECT_GT(l.line, 0);

  Zel::traceLevelEnabledIs("ZelTestFacility", 5, false);
  tracePoint(5);
  EXPECT_EQ(built, 1);
}

TEST_F(TraceTest, SettingsByNameApplyToHandlesMadeLater) {
  // The setting is made before any handle of that name exists and must be picked up by the one
  // created next.
  Zel::traceLevelEnabledIs("ZelTestLater", 8, true);
  Zel::TraceHandle later("ZelTestLater");
  EXPECT_TRUE(later.enabled(8));
  EXPECT_FALSE(later.enabled(99));
  Zel::TraceHandle all("ZelTestAll", true);
  EXPECT_TRUE(Zel::traceLevelEnabled("ZelTestAll", 0));
}

TEST_F(TraceTest, CoverageStreamBuildsEveryLine) {
  // Level 6 is not enabled here, yet the line is both built and delivered.
  Zel::traceCoverageActiveIs(true);
  tracePoint(6);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(lines.size(), 1u);
}

ZEL_TRACE_FACILITY(unitTrace, "ZelTestUnitFacility")

enum class Shade { light, dark };
std::ostream& operator<<(std::ostream& os, Shade s) { return os << (s == Shade::light ? "light" : "dark"); }

TEST_F(TraceTest, FixedLinesLambdasAndTheFrameworkTexts) {
  Zel::traceLevelEnabledIs("ZelTestUnitFacility", 8, true);
  EXPECT_EQ(&unitTrace(), &unitTrace());
  EXPECT_EQ(unitTrace().name(), "ZelTestUnitFacility");

  Zel::Ptr<ZelTest::Widget> w = new ZelTest::Widget("alpha");
  Zel::Ptr<ZelTest::Widget> none;
  ZEL_TRACE_AT(unitTrace(), 8, "ZelTestUnit", 21, "handleInitialized",
               "flag " << false << " name " << Zel::Name("alpha") << " shade " << Shade::dark << " none " << none);
  ZEL_TRACE_AT(unitTrace(), 8, "ZelTestUnit", 22, "handleInitialized", w);
  Zel::traceIf(unitTrace(), 8, "ZelTestUnit", 23, "built", [](std::ostream& os) { os << "from a lambda " << 7; });
  bool ran = false;
  Zel::traceIf(unitTrace(), 9, "ZelTestUnit", 24, "off", [&](std::ostream&) { ran = true; });
  EXPECT_FALSE(ran);

  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, 21);
  EXPECT_EQ(lines[0].facility, "ZelTestUnitFacility");
  EXPECT_EQ(lines[0].text, "flag 0 name alpha shade dark none null");
  EXPECT_EQ(lines[1].line, 22);
  // The first 24 characters are type and name; the rest differs between objects, as two widgets
  // named alpha show below.
  EXPECT_EQ(lines[1].text.view().substr(0, 24), "ZelTest::Widget('alpha')");
  EXPECT_EQ(lines[1].text, Zel::entityText(w.ptr()));
  EXPECT_NE(Zel::entityText(w.ptr()), Zel::entityText(Zel::Ptr<ZelTest::Widget>(new ZelTest::Widget("alpha")).ptr()));
  EXPECT_EQ(lines[2].text, "from a lambda 7");
  EXPECT_EQ(lines[2].context, "<unknown>");
}

}  // namespace
