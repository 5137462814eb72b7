// The source priority pair (its order is the arbitration rule) and the merged list's collections.
#include "DynVlanSupport.h"

#include <zel/AttrLog.h>
#include <zel/Exception.h>
#include <zel/Text.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace DynVlanTest;
using Tolva::SourcePriorityPair;

// A pair that sorts smaller is the stronger owner, so an ordered map keyed by pairs walks the
// strongest first. {alpha, hi} sorts before {beta, hi} because equal priorities fall to the
// smaller name, while {beta, hi} sorts before {alpha, med} because the name is looked at only on a
// tie.
TEST(SourcePriorityPair, OrdersByPriorityThenName) {
  struct Case {
    SourcePriorityPair a, b;
    // Both are false only in the row that compares a pair with itself; in the others exactly one
    // is true.
    bool less, lower;  // a < b, a.isLowerPriority(b)
  };
  Case const cases[] = {
      {pair("beta", hi), pair("alpha", hi), false, true},   {pair("alpha", hi), pair("beta", hi), true, false},
      {pair("beta", hi), pair("alpha", med), true, false},  // priority before name
      {pair("zeta", hi), pair("alpha", lo), true, false},   {pair("alpha", lo), pair("alpha", med), false, true},
      {pair("alpha", lo), pair("alpha", lo), false, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(Tolva::valueToStrep(c.a) + " vs " + Tolva::valueToStrep(c.b));
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.a.isLowerPriority(c.b), c.lower);
    // isLowerPriority must stay the mirror of operator<, so that the two can't disagree on who
    // wins.
    EXPECT_EQ(c.a.isLowerPriority(c.b), c.b < c.a);
    // Equality comes from operator== and not from the table, which ties it to the ordering: in the
    // last row <= and >= hold only if == says true.
    bool const equal = c.a == c.b;
    EXPECT_EQ(c.a <= c.b, c.less || equal);
    EXPECT_EQ(c.a > c.b, !(c.less || equal));
    EXPECT_EQ(c.a >= c.b, c.b < c.a || equal);
  }
}

TEST(SourcePriorityPair, TheDefaultPairIsNoOwner) {
  EXPECT_TRUE(!SourcePriorityPair());
  // The lowest priority with a name is still an owner.
  EXPECT_FALSE(!pair("alpha", lo));
  EXPECT_FALSE(!pair("", med));
  auto list = Tolva::dynVlanIntfListFactory("l");
  // An interface without an entry reads as the default pair, so callers can test the result with !
  // and need no separate lookup.
  EXPECT_TRUE(!list->sourcePriority(vlan(5)));
}

// The probe has to be a template: there an ill-formed << makes the requires expression false,
// while outside one it would stop the build.
template <class T>
constexpr bool hasLogWriter = requires(Zel::Ptr<Zel::NboAttrLog::Out> const& out, T const& v) {
  out << v;
};
template <class T>
constexpr bool hasStreamWriter = requires(std::ostream& os, T const& v) {
  os << v;
};

// The pair stays in its process: it has a text form but no attribute-log reader or writer.
TEST(SourcePriorityPair, HasNoAttributeLogForm) {
  // These checks run at compile time, so a regression shows up as a failed build and not as a
  // failed test.
  static_assert(!std::is_constructible_v<SourcePriorityPair, Zel::NboAttrLog::In*, Zel::StreamBogon>);
  static_assert(!hasLogWriter<SourcePriorityPair>);
  static_assert(hasStreamWriter<SourcePriorityPair>);
  // This also proves that the probe can yield true, so the false result for the pair means
  // something.
  static_assert(hasLogWriter<Interface::VlanIntfConfigPriority>);  // its members keep theirs
}

TEST(SourcePriorityPair, TextFormReadsBackInAnyOrder) {
  std::string const text =
      "Value('Tolva::SourcePriorityPair', ** {'source': 'alpha', 'priority': 'vlanIntfConfigPriorityHi'})";
  EXPECT_EQ(Tolva::valueToStrep(pair("alpha", hi)), text);
  EXPECT_EQ(Zel::strepToValue<SourcePriorityPair>(text), pair("alpha", hi));
  // Attributes are matched by name, not by position.
  EXPECT_EQ(Zel::strepToValue<SourcePriorityPair>(
                "Value('Tolva::SourcePriorityPair', ** {'priority': 'vlanIntfConfigPriorityHi', 'source': 'alpha'})"),
            pair("alpha", hi));
  // An attribute left out keeps its default, here the priority lo.
  EXPECT_EQ(Zel::strepToValue<SourcePriorityPair>("Value('Tolva::SourcePriorityPair', ** {'source': 'beta'})"),
            pair("beta", lo));
  EXPECT_EQ(Zel::strepToValue<SourcePriorityPair>("Value('Tolva::SourcePriorityPair', ** {})"), SourcePriorityPair());

  // Returns the message of the parse error, or an empty string when the text is accepted, so a
  // wrongly accepted text fails the comparison below.
  auto errorOf = [](std::string const& t) -> std::string {
    try {
      Zel::strepToValue<SourcePriorityPair>(t);
    } catch (Zel::Exception const& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(errorOf("Value('Tolva::SourcePriorityPair', ** {'source': 'beta'"),
            "premature end of value type SourcePriorityPair");
  EXPECT_EQ(errorOf("Value('Tolva::SourcePriorityPair', ** {'owner': 'beta'})"),
            "SourcePriorityPair has no such attribute: owner");
  EXPECT_EQ(errorOf("Value('Tolva::SourcePriorityPair', ** {'priority': 'vlanIntfConfigPriorityTop'})"),
            "VlanIntfConfigPriority");
}

// What the list's observers hear, in order.
struct Heard : Tolva::DynVlanIntfList::Notifiee {
  // All three callbacks append to one vector, which keeps the order across the collections as well
  // as within each.
  std::vector<std::string> events;
  void onIntfConfig(Corvid::IntfId i) override { events.push_back("intfConfig " + std::string(i.name().c_str())); }
  void onSourcePriority(Corvid::IntfId i) override {
    events.push_back("sourcePriority " + std::string(i.name().c_str()));
  }
  void onIntfConfigError(Corvid::IntfId i) override {
    events.push_back("intfConfigError " + std::string(i.name().c_str()));
  }
};

TEST(DynVlanIntfList, CollectionsChangeAndNotifyOnlyOnChange) {
  auto list = Tolva::dynVlanIntfListFactory("list");
  Zel::Ptr<Heard> heard = new Heard;
  heard->notifierIs(list);
  heard->isRegisteredNotifieeIs(true);
  EXPECT_EQ(heard->name(), "list");
  // Both directories configure Vlan1, which gives two distinct objects under one id for the
  // replacement below.
  auto a = World::makeDir("a", lo, {1, 2, 3});
  auto b = World::makeDir("b", lo, {1});

  list->intfConfigIs(a->intfConfig(vlan(1)));
  auto const version = list->version();
  list->intfConfigIs(a->intfConfig(vlan(1)));  // the same object: nothing
  EXPECT_EQ(list->version(), version);
  list->intfConfigIs(b->intfConfig(vlan(1)));  // another object under the id replaces it
  EXPECT_EQ(list->intfConfig(vlan(1)), b->intfConfig(vlan(1)));
  EXPECT_EQ(b->intfConfig(vlan(1))->parent(), b.ptr());  // a reference never takes the parent
  list->intfConfigIs(a->intfConfig(vlan(2)));
  list->intfConfigIs(a->intfConfig(vlan(3)));

  list->sourcePriorityIs(vlan(1), pair("a", hi));
  list->sourcePriorityIs(vlan(1), pair("a", hi));
  list->intfConfigErrorIs(vlan(2), false);  // false is stored, and heard
  list->intfConfigErrorIs(vlan(2), false);
  // Nine writes give six events: the three repeats are silent, and Vlan1 is heard twice because
  // its second object replaced the first.
  EXPECT_EQ(heard->events,
            (std::vector<std::string>{"intfConfig Vlan1", "intfConfig Vlan1", "intfConfig Vlan2", "intfConfig Vlan3",
                                      "sourcePriority Vlan1", "intfConfigError Vlan2"}));
  heard->events.clear();

  auto const before = list->version();
  // Deleting an absent entry hands back null, the default pair or false, and neither the version
  // nor the observer may notice.
  EXPECT_EQ(list->intfConfigDel(vlan(9)), nullptr);
  EXPECT_EQ(list->sourcePriorityDel(vlan(9)), SourcePriorityPair());
  EXPECT_FALSE(list->intfConfigErrorDel(vlan(9)));
  EXPECT_EQ(list->version(), before);
  EXPECT_TRUE(heard->events.empty());

  // One event for each of the listings Vlan1, Vlan2 and Vlan3; the owners and error flags are
  // separate collections and stay.
  list->intfConfigDelAll();
  EXPECT_EQ(heard->events.size(), 3u);
  EXPECT_EQ(list->sourcePriority(vlan(1)), pair("a", hi));
  EXPECT_EQ(list->intfConfigErrorCount(), 1u);

  // The exception is caught by hand so that its text can be compared; without a throw, ADD_FAILURE
  // reports it.
  try {
    list->intfConfigIs(nullptr);
    ADD_FAILURE() << "no error";
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "null _intfConfig parameter to mutator for Tolva::DynVlanIntfList::intfConfig not allowed");
  }
}

}  // namespace
