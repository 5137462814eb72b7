// The topology values: port-state conversions and texts, and the change record's text, equality and
// attribute-log form.
#include "Support.h"

#include <tolva/topology/PortState.h>

#include <zel/AttrLog.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Bridging::Topology;
using TopologyTesting::errorOf;

namespace {

TEST(PortState, ConversionsFromNumbersAndNamesRefuseAnythingElse) {
  struct Case {
    std::function<PortState()> convert;
    PortState expected;
    std::string error;
  } const cases[] = {
      {[] { return PortStateInstance(0u); }, portStateUnknown, ""},
      {[] { return PortStateInstance(3u); }, forwarding, ""},
      {[] { return PortStateInstance(4u); }, {}, "PortState"},
      {[] { return PortStateInstance(Zel::String8("learning")); }, learning, ""},
      {[] { return PortStateInstance(Zel::String8("discarding")); }, discarding, ""},
      {[] { return PortStateInstance(Zel::String8("Learning")); }, {}, "PortState"},
      {[] { return PortStateInstance(Zel::String8("learning ")); }, {}, "PortState"},
      {[] { return PortStateInstance(Zel::String8("")); }, {}, "PortState"},
      {[] { return Zel::strepToValue<PortState>("'forwarding'"); }, forwarding, ""},
      {[] { return Zel::strepToValue<PortState>("'blocking'"); }, {}, "PortState"},
  };
  for (auto const& c : cases) {
    PortState got{};
    EXPECT_EQ(errorOf([&] { got = c.convert(); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(PortState, TextsNameTheStateAndANumberOutsideTheList) {
  auto const seven = static_cast<PortState>(7);
  EXPECT_EQ(stringValue(learning), Zel::String8("learning"));
  EXPECT_EQ(stringValue(seven), Zel::String8("PortState(7)"));
  EXPECT_EQ(valueToStrep(forwarding), Zel::String8("'forwarding'"));
  EXPECT_EQ(valueToStrep(seven), Zel::String8("'PortState(7)'"));
  std::ostringstream os;
  os << seven << ' ' << discarding;
  EXPECT_EQ(os.str(), "PortState(7) discarding");
}

constexpr char kHead[] = "Value('Bridging::Topology::TopoPortChangeInfo', ** {";

TEST(TopoPortChangeInfo, TextNamesBothAttributesInOrder) {
  EXPECT_EQ(valueToStrep(TopoPortChangeInfo()).string(),
            std::string(kHead) + "'lastChangeTime': 0, 'changeCount': 0})");
  TopoPortChangeInfo const info(12.5, 5);
  EXPECT_EQ(valueToStrep(info).string(), std::string(kHead) + "'lastChangeTime': 12.5, 'changeCount': 5})");
  std::ostringstream os;
  os << info;
  EXPECT_EQ(os.str(), valueToStrep(info).string());
}

TEST(TopoPortChangeInfo, ReaderTakesAnyOrderKeepsLow32BitsAndReportsItsErrors) {
  struct Case {
    std::string body;
    double time;
    std::uint32_t count;
    std::string error;
  } const cases[] = {
      {"'changeCount': 3})", 0.0, 3, ""},
      {"'changeCount': 2, 'lastChangeTime': 1.5})", 1.5, 2, ""},
      {"'lastChangeTime': 1.5, 'changeCount': 2})", 1.5, 2, ""},
      {"'changeCount': 4294967297})", 0.0, 1, ""},  // no range check: the low 32 bits
      {"'changeCount': -1})", 0.0, 4294967295u, ""},
      {"'changeCount': 1, 'changeCount': 9})", 0.0, 9, ""},  // the last one wins
      {"})", 0.0, 0, ""},
      {"'state': 1})", 0, 0, "TopoPortChangeInfo has no such attribute: state"},
      {"", 0, 0, "premature end of value type TopoPortChangeInfo"},
  };
  for (auto const& c : cases) {
    TopoPortChangeInfo got;
    std::string const text = kHead + c.body;
    EXPECT_EQ(errorOf([&] { got = Zel::strepToValue<TopoPortChangeInfo>(text); }), c.error) << text;
    if (!c.error.empty()) continue;
    EXPECT_EQ(got.lastChangeTime(), c.time) << text;
    EXPECT_EQ(got.changeCount(), c.count) << text;
  }
  // A value that cannot be read is reported by the framework, and characters after the value are junk.
  EXPECT_NE(errorOf([] { Zel::strepToValue<TopoPortChangeInfo>(std::string(kHead) + "'changeCount': x})"); }), "");
  EXPECT_NE(errorOf([] { Zel::strepToValue<TopoPortChangeInfo>(std::string(kHead) + "}) x"); }), "");
}

TEST(TopoPortChangeInfo, EqualityComparesTimesAsDoubles) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  TopoPortChangeInfo const withNan(nan, 1);
  EXPECT_FALSE(withNan == withNan);
  EXPECT_TRUE(withNan != TopoPortChangeInfo(withNan));
  EXPECT_EQ(TopoPortChangeInfo(0.0, 1), TopoPortChangeInfo(-0.0, 1));
  EXPECT_NE(TopoPortChangeInfo(1.0, 1), TopoPortChangeInfo(1.0, 2));
  EXPECT_NE(TopoPortChangeInfo(1.0, 1), TopoPortChangeInfo(2.0, 1));
}

TEST(TopoPortChangeInfo, AttributeLogIsTheDoubleThenTheCount) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << TopoPortChangeInfo(2.0, 0x01020304) << TopoPortChangeInfo(std::numeric_limits<double>::quiet_NaN(), 7);
  ASSERT_EQ(out->size(), 24u);
  EXPECT_EQ(out->bytes()[0], 0x40);  // 2.0 = 0x4000000000000000
  EXPECT_EQ(out->bytes()[8], 0x01);
  EXPECT_EQ(out->bytes()[11], 0x04);
  Zel::NboAttrLog::In in(*out);
  EXPECT_EQ(TopoPortChangeInfo(&in, Zel::StreamBogon()), TopoPortChangeInfo(2.0, 0x01020304));
  TopoPortChangeInfo const back(&in, Zel::StreamBogon());
  EXPECT_TRUE(std::isnan(back.lastChangeTime()));
  EXPECT_EQ(back.changeCount(), 7u);
  EXPECT_TRUE(in.atEnd());
}

}  // namespace
