#include <zel/Trace.h>

#include <gtest/gtest.h>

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
    Zel::traceSinkIs(nullptr);
    Zel::traceAllDisabledIs();
    Zel::traceCoverageActiveIs(false);
  }
  int built = 0;
  int touch() { return ++built; }
  void tracePoint(unsigned level) { ZEL_TRACE(th(), level, "ZelTestUnit", "tracePoint", "n " << touch() << " ok " << true); }
  std::vector<Zel::TraceLine> lines;
};

TEST_F(TraceTest, TextIsBuiltOnlyForEnabledLevels) {
  tracePoint(5);
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(lines.empty());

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
  Zel::traceLevelEnabledIs("ZelTestLater", 8, true);
  Zel::TraceHandle later("ZelTestLater");
  EXPECT_TRUE(later.enabled(8));
  EXPECT_FALSE(later.enabled(99));
  Zel::TraceHandle all("ZelTestAll", true);
  EXPECT_TRUE(Zel::traceLevelEnabled("ZelTestAll", 0));
}

TEST_F(TraceTest, CoverageStreamBuildsEveryLine) {
  Zel::traceCoverageActiveIs(true);
  tracePoint(6);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
