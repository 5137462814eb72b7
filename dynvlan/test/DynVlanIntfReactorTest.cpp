// The reactor and its machines: the arbitration's cases as a table, then start-up, standby,
// cleanup, teardown, the notification switch, the pre-list and the registry.
#include "DynVlanSupport.h"

#include <zel/Exception.h>
#include <zel/Trace.h>
#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace DynVlanTest;

// One row of the table. The run function builds and drives a World, and may hold its own checks on
// intermediate states; the three fields after it describe the end state that EndsInTheRuleState
// compares.
struct Case {
  char const* name;
  std::function<void(World&)> run;
  // VLANs left out of this map or the next are not checked at all, so a row has to name an
  // interface with "" to claim that it has no owner or no listing.
  std::map<int, std::string> owner;   // by VLAN: the owning source, "" for none
  std::map<int, std::string> listed;  // by VLAN: the source whose configuration is listed, "" for none
  // Compared as a whole, unlike the two maps: an empty value claims that no source has any report.
  Reports reports;
};

// Unless a case says otherwise the reactor is active (an error directory, not in standby).
std::vector<Case> const cases = {
    {"equal priorities: alpha before beta, both there at start",
     [](World& w) {
       // Added against name order, so an arbitration that went by order of creation would pick
       // beta and fail.
       w.source("beta", hi, {1});
       w.source("alpha", hi, {1});
       w.start();
     },
     {{1, "alpha"}},
     {{1, "alpha"}},
     {{"beta", "Vlan1"}}},
    {"equal priorities: alpha before beta, beta first",
     [](World& w) {
       // With the reactor already running, beta is the sole candidate when it arrives. Alpha then
       // has to displace a sitting owner of the same priority, which shows that the name breaks
       // the tie and not who came first.
       w.start();
       w.source("beta", hi, {1});
       w.source("alpha", hi, {1});
     },
     {{1, "alpha"}},
     {{1, "alpha"}},
     {{"beta", "Vlan1"}}},
    {"a higher source takes over: the old owner is rejected, the new one's report follows the flag",
     [](World& w) {
       w.start();
       w.source("beta", med, {1});
       // Raised while beta owns Vlan1. After alpha's arrival both sources have a report for
       // different reasons: alpha because the flag stays with the interface it now owns, beta
       // because med loses to hi.
       w.list->intfConfigErrorIs(vlan(1), true);
       w.source("alpha", hi, {1});
     },
     {{1, "alpha"}},
     {{1, "alpha"}},
     {{"alpha", "Vlan1"}, {"beta", "Vlan1"}}},
    {"a withdrawn owner hands over to the best remaining source, with the flag",
     [](World& w) {
       // Three candidates, two of them tied at med. When alpha withdraws, beta beats gamma by
       // name, inherits the flag's report, and gamma keeps one for losing.
       w.source("alpha", hi, {1});
       w.source("gamma", med, {1});
       w.source("beta", med, {1});
       w.list->intfConfigErrorIs(vlan(1), true);
       w.start();
       w.dir("alpha")->intfConfigDel(vlan(1));
     },
     {{1, "beta"}},
     {{1, "beta"}},
     {{"beta", "Vlan1"}, {"gamma", "Vlan1"}}},
    {"a withdrawn owner that nobody else backs leaves the interface unowned",
     [](World& w) {
       w.source("alpha", hi, {1});
       w.start();
       w.dir("alpha")->intfConfigDel(vlan(1));
       // The interface must also leave the pre-list; an entry left behind would keep a machine for
       // a configuration that is gone.
       EXPECT_EQ(w.reactor->preIntfListCount(), 0u);
     },
     {{1, ""}},
     {{1, ""}},
     {}},
    {"a source that leaves hands its interfaces over and takes its reports along",
     [](World& w) {
       w.source("alpha", hi, {1, 2});
       w.source("beta", lo, {1, 2});
       w.start();
       // Before this beta had reports for Vlan1 and Vlan2 as the loser. Winning both clears them,
       // hence the empty expectation.
       w.withdrawSource("alpha");
     },
     {{1, "beta"}, {2, "beta"}},
     {{1, "beta"}, {2, "beta"}},
     {}},
    {"raising a priority re-keys the source and takes the interface",
     [](World& w) {
       w.source("alpha", lo, {1});
       w.source("beta", med, {1});
       w.start();
       // Machines are keyed by source and priority together, so a new priority means a new key. A
       // count of 2 afterwards shows that the machine under (alpha, lo) went away instead of
       // staying beside the new one.
       w.dir("alpha")->configPriorityIs(hi);
       EXPECT_EQ(w.reactor->dynVlanIntfConfigSmCount(), 2u);
       EXPECT_NE(w.reactor->dynVlanIntfConfigSm(pair("alpha", hi)), nullptr);
     },
     {{1, "alpha"}},
     {{1, "alpha"}},
     {{"beta", "Vlan1"}}},
    {"lowering a priority hands over what a higher source backs; the re-key keeps the rejection",
     [](World& w) {
       w.source("alpha", hi, {1, 2});
       w.source("beta", med, {1});
       w.start();
       // Dropping from hi to lo puts alpha below beta's med on Vlan1, while Vlan2 has no other
       // candidate and stays with alpha. The lookup that follows proves the old key is gone.
       w.dir("alpha")->configPriorityIs(lo);
       EXPECT_EQ(w.reactor->dynVlanIntfConfigSm(pair("alpha", hi)), nullptr);
     },
     {{1, "beta"}, {2, "alpha"}},
     {{1, "beta"}, {2, "alpha"}},
     {{"alpha", "Vlan1"}}},
    {"in standby a lower source still does not take an interface from a higher live owner",
     [](World& w) {
       // The argument starts the reactor in standby. Ownership is still written to the list there,
       // but the losing source gets no report and no configuration is listed.
       w.start(true);
       w.source("alpha", hi, {1});
       w.source("beta", lo, {1});
       EXPECT_FALSE(w.config("beta", 1)->dynamic());  // nothing marked, so nothing listed
     },
     {{1, "alpha"}},
     {{1, ""}},
     {}},
    {"without an error directory the machines arbitrate but mark and report nothing",
     [](World& w) {
       // The second argument leaves out the error directory. The tie at lo is still settled by
       // name, so alpha owns Vlan1, yet the listing stays empty.
       w.start(false, false);
       w.source("beta", lo, {1});
       w.source("alpha", lo, {1});
       EXPECT_FALSE(w.reactor->launchedByTolva());
     },
     {{1, "alpha"}},
     {{1, ""}},
     {}},
    {"a consumer's flag gives the owner the report; clearing it takes the report out",
     [](World& w) {
       w.source("alpha", hi, {1, 2});
       w.start();
       // Alpha is unopposed on both interfaces, so its reports can come from nothing but the
       // flags. Deleting the one on Vlan2 leaves Vlan1's as the single report.
       w.list->intfConfigErrorIs(vlan(1), true);
       w.list->intfConfigErrorIs(vlan(2), true);
       w.list->intfConfigErrorDel(vlan(2));
     },
     {{1, "alpha"}, {2, "alpha"}},
     {{1, "alpha"}, {2, "alpha"}},
     {{"alpha", "Vlan1"}}},
    {"a flag on an unowned interface changes nothing until a first owner takes it",
     [](World& w) {
       w.start();
       // No source exists yet, so there is nobody to report against. The flag stays in the list
       // and takes effect once alpha owns Vlan7, even at lo and without a rival.
       w.list->intfConfigErrorIs(vlan(7), true);
       EXPECT_TRUE(w.reports().empty());
       w.source("alpha", lo, {7});
     },
     {{7, "alpha"}},
     {{7, "alpha"}},
     {{"alpha", "Vlan7"}}},
    {"a low source that appeared unheard does not take an interface in the catch-up pass",
     [](World& w) {
       w.source("alpha", hi, {1});
       w.start();
       // While notifications are off beta's arrival goes unheard; switching them on again makes
       // the reactor catch up. That pass must arbitrate as usual: beta loses to hi and gets its
       // report, instead of winning as the newest source seen.
       w.reactor->hasNotificationActiveIs(false);
       w.source("beta", lo, {1});
       w.reactor->hasNotificationActiveIs(true);
     },
     {{1, "alpha"}},
     {{1, "alpha"}},
     {{"beta", "Vlan1"}}},
    {"a new directory object under a source's name moves its machines and hands over what it dropped",
     [](World& w) {
       w.source("alpha", hi, {1, 2});
       w.source("beta", lo, {2});
       w.start();
       auto old = w.config("alpha", 1);
       // Same name and priority, but a different directory object that has no Vlan2. The listing
       // must now point to the new object's configuration, the machine must hold the new
       // directory, and Vlan2 falls to beta.
       w.source("alpha", hi, {1});
       EXPECT_NE(w.list->intfConfig(vlan(1)), old);
       EXPECT_EQ(w.reactor->dynVlanIntfConfigSm(pair("alpha", hi))->dynVlanConfig(), w.dir("alpha"));
     },
     {{1, "alpha"}, {2, "beta"}},
     {{1, "alpha"}, {2, "beta"}},
     {}},
    {"a new directory object at another priority re-keys the source",
     [](World& w) {
       w.source("alpha", hi, {1});
       w.source("beta", med, {1});
       w.start();
       // Replaces the directory and the priority in one step. The count of 2 shows that alpha's
       // machine under hi did not survive next to the one under lo.
       w.source("alpha", lo, {1});
       EXPECT_EQ(w.reactor->dynVlanIntfConfigSmCount(), 2u);
     },
     {{1, "beta"}},
     {{1, "beta"}},
     {{"alpha", "Vlan1"}}},
    {"a stale owner left in the list blocks nobody",
     [](World& w) {
       // Zeta is written as owner of both interfaces but is no source. Start-up must let alpha at
       // lo take Vlan1 in spite of zeta's hi, and must clear Vlan2, which nobody backs.
       w.list->sourcePriorityIs(vlan(1), pair("zeta", hi));
       w.list->sourcePriorityIs(vlan(2), pair("zeta", hi));
       w.source("alpha", lo, {1});
       w.start();
     },
     {{1, "alpha"}, {2, ""}},
     {{1, "alpha"}},
     {}},
    {"listing follows the configuration back and forth",
     [](World& w) {
       w.source("alpha", lo, {1, 2});
       w.start();
       // Ownership and listing are separate: alpha keeps both interfaces throughout. Vlan1 drops
       // out of the listing when its configuration stops being dynamic; Vlan2 drops out while its
       // source is cli and returns when it becomes another value.
       w.config("alpha", 1)->dynamicIs(false);
       w.config("alpha", 2)->sourceIs("cli");
       w.config("alpha", 2)->sourceIs("other");
     },
     {{1, "alpha"}, {2, "alpha"}},
     {{1, ""}, {2, "alpha"}},
     {}},
    {"a source named cli owns by priority but is never listed",
     [](World& w) {
       // The name does not weaken the claim: cli wins Vlan1 and alpha is rejected as by any higher
       // source. The exception concerns the listing alone, which stays empty and does not fall
       // back to alpha.
       w.source("cli", hi, {1});
       w.source("alpha", lo, {1});
       w.start();
     },
     {{1, "cli"}},
     {{1, ""}},
     {{"alpha", "Vlan1"}}},
};

class Arbitration : public ::testing::TestWithParam<Case> {};

// Each row gets a World of its own, so rows cannot affect one another. The trace also labels
// failures of the checks made inside run, which would otherwise not say which row they came from.
TEST_P(Arbitration, EndsInTheRuleState) {
  Case const& c = GetParam();
  SCOPED_TRACE(c.name);
  World w;
  c.run(w);
  for (auto const& [v, owner] : c.owner) EXPECT_EQ(w.owner(v), owner) << "owner of Vlan" << v;
  for (auto const& [v, source] : c.listed) EXPECT_EQ(w.listed(v), source) << "listing of Vlan" << v;
  EXPECT_EQ(w.reports(), c.reports);
}

// Test names end in the row's position, so inserting a row renumbers those after it; the row's
// name in the failure output is the stable way to find it.
INSTANTIATE_TEST_SUITE_P(Cases, Arbitration, ::testing::ValuesIn(cases));

// A list observer that re-enters from inside the callback caused by a new source's first listing:
// whatever it does there, the reactor ends where a reactor started afresh over the same sources
// would.
struct Reentry {
  char const* name;
  // True puts gamma in place before the reactor starts, so the callback fires in the middle of the
  // start-up pass; false lets gamma arrive at a running reactor.
  bool atStartUp;
  std::function<void(World&)> fromInside;  // run once, at gamma's first listing
};

// In each row alpha starts at lo with Vlan10 and Vlan20, and gamma at hi with Vlan10 and Vlan40,
// so gamma's first listing comes while it holds or is taking interfaces that the row then changes.
std::vector<Reentry> const reentries = {
    {"gamma withdrawn", false, [](World& w) { w.withdrawSource("gamma"); }},
    {"gamma withdrawn during start-up", true, [](World& w) { w.withdrawSource("gamma"); }},
    {"gamma lowered", false, [](World& w) { w.dir("gamma")->configPriorityIs(lo); }},
    {"gamma lowered during start-up", true, [](World& w) { w.dir("gamma")->configPriorityIs(lo); }},
    {"gamma lowered and raised again", false,
     [](World& w) {
       // Two re-keys inside one callback, ending at the priority that gamma started with. The
       // outer call resumes with a key that looks unchanged although its machine may have been
       // replaced meanwhile.
       w.dir("gamma")->configPriorityIs(lo);
       w.dir("gamma")->configPriorityIs(hi);
     }},
    {"gamma replaced by another directory", false,
     [](World& w) {
       // Gives up Vlan10, which must fall back to alpha, keeps Vlan40 through a new configuration
       // object, and brings in Vlan50.
       w.source("gamma", hi, {40, 50});
     }},
    {"gamma withdrawn and added again", true,
     [](World& w) {
       // Gamma returns at med with Vlan10 alone. It still beats alpha's lo there, while Vlan40
       // ends without any source behind it.
       w.withdrawSource("gamma");
       w.source("gamma", med, {10});
     }},
    {"gamma withdraws Vlan10", false, [](World& w) { w.dir("gamma")->intfConfigDel(vlan(10)); }},
    {"alpha takes Vlan40 too", false, [](World& w) { w.dir("alpha")->intfConfigIs(vlan(40)); }},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Reentry;
// without it a failing parameter would be printed as raw bytes.
void PrintTo(Reentry const& r, std::ostream* os) { *os << r.name; }

class Reentrant : public ::testing::TestWithParam<Reentry> {};

// The expected state is computed, not written down: freshOutcome supplies what a new reactor makes
// of the sources as they stand at the end. New rows therefore need no expectations of their own.
TEST_P(Reentrant, EndsWhereAFreshReactorWould) {
  Reentry const& c = GetParam();
  World w;
  w.source("alpha", lo, {10, 20});
  bool done = false;
  // Attached before the reactor starts, otherwise the listings made during start-up would pass
  // unseen.
  Zel::Ptr<Reenter> observer = Reenter::on(w.list);
  observer->onListed = [&](Corvid::IntfId intf) {
    auto gamma = w.dir("gamma");
    auto listed = w.list->intfConfig(intf);
    // Passes over callbacks that are not gamma's: those before gamma exists, removals, where
    // nothing is listed any more, and listings of alpha's configurations, which are different
    // objects even for the same VLAN.
    if (done || !gamma || !listed || gamma->intfConfig(intf) != listed) return;
    // Set before the call, because the action itself can change the list and bring control back
    // into this lambda; setting it afterwards could run the action again from within itself.
    done = true;
    c.fromInside(w);
  };
  if (c.atStartUp) {
    w.source("gamma", hi, {10, 40});
    w.start();
  } else {
    w.start();
    w.source("gamma", hi, {10, 40});
  }
  // If the callback did not fire, the comparison below would pass without having tested any
  // re-entry, so the test stops here.
  ASSERT_TRUE(done);
  // Covers each VLAN used by any row; a row that brings in another must add it here, or its
  // outcome goes unchecked.
  auto const vlans = {10, 20, 40, 50};
  EXPECT_EQ(outcomeOf(w, vlans), freshOutcome(w, vlans));
  // One machine and one watcher per source, under its directory's priority.
  std::size_t sources = 0;
  for (auto it = w.sources->entryIteratorConst(); it != w.sources->entryIteratorConstEnd(); ++it, ++sources) {
    auto d = w.dir(it->name().c_str());
    // The key is built from the directory's present priority, so a machine still filed under an
    // old one is not found. Comparing directories also catches a machine left on a replaced
    // object.
    auto m = w.reactor->dynVlanIntfConfigSm(Tolva::SourcePriorityPair(it->name(), d->configPriority()));
    EXPECT_TRUE(m && m->dynVlanConfig() == d) << it->name();
    EXPECT_NE(w.reactor->dynVlanIntfConfigPrioritySm(it->name()), nullptr) << it->name();
  }
  // The loop proves that each source has its machine and watcher, not that there are no others.
  // Equal totals rule out leftovers, for instance from a gamma that was withdrawn.
  EXPECT_EQ(w.reactor->dynVlanIntfConfigSmCount(), sources);
  EXPECT_EQ(w.reactor->dynVlanIntfConfigPrioritySmCount(), sources);
  // Configurations and machines of the pre-list are counted apart, so a re-entry that removed one
  // without the other would show here.
  EXPECT_EQ(w.reactor->preIntfListCount(), w.reactor->preIntfListSmCount());
}

INSTANTIATE_TEST_SUITE_P(Cases, Reentrant, ::testing::ValuesIn(reentries));

// Another agent writes an owner that is no source's: it counts for nothing, and whatever brings the
// reactor back to the interface repairs it.
TEST(DynVlanIntfReactor, AForeignOwnerIsRepairedByTheNextEventOfItsInterface) {
  struct Case {
    char const* name;
    std::function<void(World&)> then;
    // A full pair, so an owner with the right name but an outdated priority fails too.
    Tolva::SourcePriorityPair owner;
  };
  // The events differ in whom they touch: the rightful owner leaving or withdrawing, the loser
  // withdrawing, a pass over all sources, and a change of the flag with no source changing at all.
  Case const cases[] = {
      {"alpha leaves", [](World& w) { w.withdrawSource("alpha"); }, pair("beta", lo)},
      {"alpha withdraws Vlan10", [](World& w) { w.dir("alpha")->intfConfigDel(vlan(10)); }, pair("beta", lo)},
      {"beta withdraws Vlan10", [](World& w) { w.dir("beta")->intfConfigDel(vlan(10)); }, pair("alpha", hi)},
      {"a whole-directory pass", [](World& w) { w.reactor->handleDynVlanIntfDir(); }, pair("alpha", hi)},
      {"the owner's flag raised", [](World& w) { w.list->intfConfigErrorIs(vlan(10), true); }, pair("alpha", hi)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.source("alpha", hi, {10});
    w.source("beta", lo, {10});
    w.start();
    // Overwrites alpha's entry in the list directly. The listing still shows alpha afterwards, so
    // for a while owner and listing disagree until the row's event settles it.
    w.list->sourcePriorityIs(vlan(10), pair("zeta", hi));
    EXPECT_EQ(w.listed(10), "alpha");  // nothing is handed to a source that does not exist
    c.then(w);
    EXPECT_EQ(w.list->sourcePriority(vlan(10)), c.owner);
    EXPECT_EQ(outcomeOf(w, {10}), freshOutcome(w, {10}));
  }
}

// Trace lines of the reactor's facility.
struct Traced : ::testing::Test {
  std::vector<Zel::TraceLine> lines;
  // The sink and the levels are global to the process, so whatever is set here has to be undone in
  // TearDown.
  void SetUp() override {
    Zel::traceSinkIs([this](Zel::TraceLine const& l) { lines.push_back(l); });
    Zel::traceLevelEnabledIs("TolvaDynVlanIntf", 6, true);
  }
  // The sink's lambda holds this fixture's address. Left in place, the next trace line would be
  // written into a vector that no longer exists.
  void TearDown() override {
    Zel::traceAllDisabledIs();
    Zel::traceSinkIs(nullptr);
  }
  // Matches the level exactly, not as an upper limit, so a test that also enables level 8 can look
  // at those lines apart from the level 6 ones.
  std::vector<std::string> texts(unsigned level) const {
    std::vector<std::string> out;
    for (auto const& l : lines)
      if (l.level == level && l.facility == "TolvaDynVlanIntf") out.push_back(l.text.c_str());
    return out;
  }
};

TEST_F(Traced, StartUpGivesEverySourceItsMachinesInKeyOrder) {
  World w;
  w.source("alpha", lo, {1});
  w.source("beta", hi, {1});
  w.start();
  std::vector<std::string> keys;
  for (auto it = w.reactor->dynVlanIntfConfigSmIterator(); it != w.reactor->dynVlanIntfConfigSmIteratorEnd(); ++it)
    keys.push_back(it->key().source().c_str());
  // The priority comes first in the key: beta at hi precedes alpha at lo although its name sorts
  // later. The trace below runs the other way, alpha first, because sources are added in name
  // order.
  EXPECT_EQ(keys, (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_EQ(w.reactor->dynVlanIntfConfigPrioritySmCount(), 2u);
  EXPECT_EQ(texts(6), (std::vector<std::string>{" add source alpha priority vlanIntfConfigPriorityLo",
                                                " add source beta priority vlanIntfConfigPriorityHi"}));
  EXPECT_EQ(lines.front().sourceTag, "VlanDynIntfSm");
  EXPECT_EQ(lines.front().function, "handleDynVlanIntfDir");
  EXPECT_EQ(lines.front().context, "<unknown>");
  // Drops the start-up lines, so the next comparison sees just what the foreign entry causes.
  lines.clear();

  // An entry that is no configuration directory counts as a removed source.
  w.sources->entityPtrIs("gamma", Zel::dirFactory("gamma"));
  EXPECT_EQ(texts(6), (std::vector<std::string>{"remove source gamma"}));
  EXPECT_EQ(w.reactor->dynVlanIntfConfigSmCount(), 2u);
}

TEST_F(Traced, StandbyWithoutAnErrorDirectoryOnlyTraces) {
  Zel::traceLevelEnabledIs("TolvaDynVlanIntf", 8, true);
  World w;
  w.start(false, false);
  lines.clear();
  w.reactor->standbyModeIs(false);  // unchanged: nothing at all
  EXPECT_TRUE(lines.empty());
  w.reactor->standbyModeIs(true);
  w.reactor->standbyModeIs(false);
  // Comparing the whole vector shows that each real change traces once and that nothing else
  // appears at this level.
  EXPECT_EQ(texts(8), (std::vector<std::string>{"void Tolva::DynVlanIntfReactor::handleStandbyMode() standbyMode 1",
                                                "void Tolva::DynVlanIntfReactor::handleStandbyMode() standbyMode 0"}));
}

TEST(DynVlanIntfReactor, RefusesToRunWithoutAListAndLeavesNothingBehind) {
  World w;
  w.source("alpha", hi, {1});
  try {
    Tolva::dynVlanIntfReactorFactory(w.sources, w.errors, nullptr, false);
    ADD_FAILURE() << "built without a list";
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(
        e.what(),
        "null _dynVlanIntfList parameter to mutator for Tolva::DynVlanIntfReactor::dynVlanIntfList not allowed");
  }
  // Alpha was already in the source directory, so a half-built reactor could have attached itself
  // to any of these three. Zero on each means that the failed construction took its registrations
  // back.
  EXPECT_EQ(w.sources->notifieeCount(), 0u);
  EXPECT_EQ(w.errors->notifieeCount(), 0u);
  EXPECT_EQ(w.dir("alpha")->notifieeCount(), 0u);
}

// What a reader holding the reactor as const walks: the machines in key order, the watchers, the
// pre-list.
TEST(DynVlanIntfReactor, ItsCollectionsCanBeWalkedThroughAConstReactor) {
  World w;
  w.source("alpha", lo, {1, 2});
  w.source("beta", hi, {2, 3});
  w.start();
  Tolva::DynVlanIntfReactor const& r = *w.reactor;
  std::vector<Tolva::SourcePriorityPair> keys;
  for (auto it = r.dynVlanIntfConfigSmIteratorConst(); it != r.dynVlanIntfConfigSmIteratorConstEnd(); ++it) {
    // A machine carries its own copy of the key; the two must agree, or a lookup by the machine's
    // value would miss it.
    EXPECT_EQ(it->member()->sourcePriority(), it->key());
    keys.push_back(it->key());
  }
  EXPECT_EQ(keys, (std::vector<Tolva::SourcePriorityPair>{pair("beta", hi), pair("alpha", lo)}));
  // A set, because the order in which the watchers are walked is not part of what is tested.
  std::set<std::string> watched;
  for (auto it = r.dynVlanIntfConfigPrioritySmIteratorConst(); it != r.dynVlanIntfConfigPrioritySmIteratorConstEnd();
       ++it)
    watched.insert(it->member()->source().c_str());
  EXPECT_EQ(watched, (std::set<std::string>{"alpha", "beta"}));
  std::map<std::string, std::string> preListed;
  for (auto it = r.preIntfListIteratorConst(); it != r.preIntfListIteratorConstEnd(); ++it)
    preListed[it->key().name().c_str()] = it->member()->source().c_str();
  // Vlan2 is the contested one: beta's hi beats alpha's lo, so it appears once, under beta. The
  // other two have a single candidate each.
  EXPECT_EQ(preListed, (std::map<std::string, std::string>{{"Vlan1", "alpha"}, {"Vlan2", "beta"}, {"Vlan3", "beta"}}));
}

TEST(DynVlanIntfReactor, StartUpAndStandbySweepTheStaleReportEntries) {
  for (bool standby : {false, true}) {
    World w;
    // Entries for two names that are no sources, each with a report inside, as if left over from
    // an earlier run.
    for (char const* n : {"gamma", "delta"}) {
      w.errors->entityPtrIs(n, Interface::vlanIntfConfigErrorDirFactory(n));
      Zel::dynamicPtrCast<Interface::VlanIntfConfigErrorDir>(w.errors->entityPtr(n))
          ->vlanIntfConfigErrorIs(vlan(3), rejected);
    }
    w.reactor = Tolva::DynVlanIntfReactor::DynVlanIntfReactorIs(nullptr, w.errors, w.list, standby);
    // An active reactor sweeps both entries on starting; one in standby must leave them alone, so
    // both are still there.
    EXPECT_EQ(w.errors->entryCount(), standby ? 2u : 0u) << "standby " << standby;
    if (!standby) continue;
    // Leaving standby re-runs the machines and sweeps: a source's own entry is left to its machine.
    w.reactor->dynVlanIntfDirIs(w.sources);
    w.source("alpha", hi, {3});
    // Plants a rejection against alpha although it is the sole source for Vlan3. Once standby
    // ends, alpha's machine has to clear it and mark the configuration dynamic, while gamma and
    // delta go with the sweep.
    w.errors->entityPtrIs("alpha", Interface::vlanIntfConfigErrorDirFactory("alpha"));
    Zel::dynamicPtrCast<Interface::VlanIntfConfigErrorDir>(w.errors->entityPtr("alpha"))
        ->vlanIntfConfigErrorIs(vlan(3), rejected);
    w.reactor->standbyModeIs(false);
    EXPECT_EQ(w.reports(), Reports{});
    EXPECT_TRUE(w.config("alpha", 3)->dynamic());
  }
}

TEST(DynVlanIntfReactor, ReportEntriesComeAndGoWithTheirReports) {
  World w;
  w.source("alpha", hi, {1, 2});
  w.source("beta", lo, {1, 2});
  w.start();
  EXPECT_EQ(w.reports(), (Reports{{"beta", "Vlan1"}, {"beta", "Vlan2"}}));
  EXPECT_NE(w.errors->subdir("beta"), nullptr);
  // Beta's reports exist because it lost both interfaces. Withdrawing them one by one must remove
  // the reports, and with the last one beta's entry in the error directory as well.
  w.dir("beta")->intfConfigDel(vlan(1));
  w.dir("beta")->intfConfigDel(vlan(2));
  EXPECT_EQ(w.errors->entryCount(), 0u);
  EXPECT_EQ(w.errors->subdir("beta"), nullptr);
}

TEST(DynVlanIntfReactor, CleanupHandsEverythingOverOnceAndStopsTheHandlers) {
  World w;
  w.source("alpha", hi, {1, 2});
  w.source("beta", lo, {1});
  w.start();
  w.reactor->cleanup();
  EXPECT_FALSE(w.reactor->initialized());
  EXPECT_EQ(w.list->intfConfigCount(), 0u);
  EXPECT_EQ(w.list->sourcePriorityCount(), 0u);
  EXPECT_EQ(w.reactor->dynVlanIntfConfigSmCount(), 0u);
  EXPECT_EQ(w.reactor->dynVlanIntfConfigPrioritySmCount(), 0u);
  EXPECT_EQ(w.errors->entryCount(), 0u);
  w.reactor->cleanup();  // a second time: nothing
  // After cleanup neither a new source nor a raised flag may bring a machine or a report into
  // being, though both remain stored in the World for the restart below.
  w.source("gamma", hi, {3});
  w.list->intfConfigErrorIs(vlan(1), true);
  EXPECT_EQ(w.reactor->dynVlanIntfConfigSmCount(), 0u);
  EXPECT_TRUE(w.reports().empty());

  // Restarting works from what is there now, including what changed while stopped: gamma gets
  // Vlan3, alpha gets a report from the flag on Vlan1, and beta one for losing it.
  w.reactor->handleInitialized();
  EXPECT_EQ(w.owner(1), "alpha");
  EXPECT_EQ(w.owner(3), "gamma");
  EXPECT_EQ(w.reports(), (Reports{{"alpha", "Vlan1"}, {"beta", "Vlan1"}}));
}

TEST(DynVlanIntfReactor, TeardownWithdrawsItsListingsAndSilencesItsMachines) {
  World w;
  w.source("alpha", hi, {1, 2});
  w.source("beta", lo, {1});
  w.start();
  // These references keep the two machines alive past their reactor, so that their state after
  // teardown can be examined.
  Zel::Ptr<Tolva::DynVlanIntfConfigSm> m = w.reactor->dynVlanIntfConfigSm(pair("alpha", hi));
  Zel::Ptr<Tolva::DynVlanIntfConfigPrioritySm> p = w.reactor->dynVlanIntfConfigPrioritySm("alpha");
  Reports const before = w.reports();
  // Teardown differs from cleanup: the listings are withdrawn, but owners and reports stay as they
  // were, so beta does not become owner of Vlan1.
  w.reactor = nullptr;
  EXPECT_EQ(w.list->intfConfigCount(), 0u);
  EXPECT_EQ(w.owner(1), "alpha");  // hands nothing over
  EXPECT_EQ(w.reports(), before);
  EXPECT_EQ(m->parent(), nullptr);
  EXPECT_TRUE(m->zelZombieReactors());
  EXPECT_EQ(p->parent(), nullptr);
  EXPECT_EQ(w.dir("alpha")->notifieeCount(), 0u);
  // Nothing reaches the reactor that went: the machines neither hear nor act.
  w.dir("alpha")->intfConfigDel(vlan(2));
  // Both the notifications and the direct calls must do nothing once the parent is gone. Vlan2
  // still shows alpha as owner even though alpha has just withdrawn it.
  w.dir("alpha")->configPriorityIs(lo);
  m->handleDynVlanConfig(vlan(1));
  m->cleanup();
  EXPECT_EQ(w.owner(2), "alpha");
}

TEST(DynVlanIntfReactor, TheSwitchRestoresEveryRegistration) {
  World w;
  w.source("alpha", hi, {1});
  w.start();
  // The order matters for reading the numbers: sources, error directory, list, alpha's directory,
  // alpha's Vlan1 configuration.
  auto counts = [&] {
    return std::vector<std::size_t>{w.sources->notifieeCount(), w.errors->notifieeCount(), w.list->notifieeCount(),
                                    w.dir("alpha")->notifieeCount(), w.config("alpha", 1)->notifieeCount()};
  };
  auto const on = counts();
  EXPECT_EQ(on, (std::vector<std::size_t>{1, 1, 1, 2, 1}));
  w.reactor->hasNotificationActiveIs(false);
  EXPECT_EQ(counts(), (std::vector<std::size_t>{0, 0, 0, 0, 0}));
  w.reactor->hasNotificationActiveIs(true);
  EXPECT_EQ(counts(), on);
  // Goes further than the notification switch: the pre-listed machines also withdraw their
  // configurations from the list, and have to put them back when the state is lifted.
  w.reactor->zelDoZombieReactors(true);
  EXPECT_EQ(w.list->intfConfigCount(), 0u);  // the pre-listed machines withdrew
  w.reactor->zelDoZombieReactors(false);
  EXPECT_EQ(w.listed(1), "alpha");  // caught up
}

TEST(DynVlanIntfReactor, CollectionOperationsGuardTheirArguments) {
  World w;
  w.source("alpha", hi, {1});
  w.start();
  // Turns an exception into its text, and no exception into an empty string, so a call that is
  // wrongly accepted fails the comparison too.
  auto errorOf = [](std::function<void()> const& f) -> std::string {
    try {
      f();
    } catch (Zel::Exception const& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(errorOf([&] { w.reactor->preIntfListIs(nullptr); }),
            "null _preIntfList parameter to mutator for Tolva::DynVlanIntfReactor::preIntfList not allowed");
  EXPECT_EQ(errorOf([&] { w.reactor->preIntfListSmIs(nullptr); }),
            "null _preIntfListSm parameter to mutator for Tolva::DynVlanIntfReactor::preIntfListSm not allowed");
  // Same name and priority as the existing source but another object. Asking for the existing key
  // with it must be refused, not quietly answered with the machine that holds the first directory.
  auto other = World::makeDir("alpha", hi);
  std::string const inUse = errorOf([&] { w.reactor->dynVlanIntfConfigSmIs(pair("alpha", hi), other); });
  // A find from position 0 that returns 0 is a test for the beginning of the text; what follows
  // the @ is left out of the comparison.
  EXPECT_EQ(inUse.rfind("Reinstantiating the pointer interface where constructor parameter attribute _dynVlanConfig "
                        "has a different value of Interface::VlanIntfConfigDir('alpha')@",
                        0),
            0u)
      << inUse;
  // The same configuration again changes nothing; a machine-less pre-list entry is refused.
  auto machine = w.reactor->preIntfListSm(vlan(1));
  w.reactor->preIntfListIs(w.config("alpha", 1));
  EXPECT_EQ(w.reactor->preIntfListSm(vlan(1)), machine);
  EXPECT_EQ(w.reactor->preIntfListDel(vlan(9)), nullptr);
  // Removal hands back the configuration that was held, or null for a key that is absent, as with
  // Vlan9 above. Taking the entry out also withdraws it from the list.
  EXPECT_EQ(w.reactor->preIntfListDel(vlan(1)), w.config("alpha", 1));
  EXPECT_EQ(w.list->intfConfigCount(), 0u);
  // The factory needs a reactor.
  EXPECT_EQ(errorOf([&] { Tolva::dynVlanIntfConfigSmFactory(pair("x", lo), other, nullptr); }), "parent()");
}

TEST(DynVlanIntfReactor, MachinesAreRegisteredWithTheirHandlers) {
  auto const& registry = Zel::TypeRegistry::instance();
  World w;
  w.source("alpha", hi, {1});
  w.start();
  ASSERT_NE(Zel::machineType(*w.reactor), nullptr);
  auto const* reactor = registry.type("Tolva::DynVlanIntfReactor");
  EXPECT_EQ(reactor->attribute("cleanup")->id, 145u);
  EXPECT_EQ(reactor->attribute("handleInitialized")->id, 147u);
  // Looks up by number instead of by name; a number without an attribute gives null, not an error.
  EXPECT_EQ(reactor->attribute(Zel::AttributeId(139)), nullptr);
  EXPECT_EQ(reactor->attribute("handleInitialized")->flags, Zel::AttributeInfo::function);
  auto sm = w.reactor->dynVlanIntfConfigSm(pair("alpha", hi));
  ASSERT_NE(Zel::machineType(*sm), nullptr);
  for (char const* h :
       {"handleDynVlanConfig", "setAlternateInput", "addOrDeleteIntfConfigError", "cleanup", "handleInitialized"})
    EXPECT_EQ(Zel::machineType(*sm)->attribute(h)->flags, Zel::AttributeInfo::function) << h;
  ASSERT_NE(Zel::machineType(*w.reactor->dynVlanIntfConfigPrioritySm("alpha")), nullptr);
  EXPECT_NE(registry.type("Tolva::DynVlanIntfReactor::ZelPreIntfListSm"), nullptr);

  // Handlers by name: cleanup and handleInitialized stop and restart the reactor.
  registry.call(*w.reactor, "cleanup", {});
  EXPECT_FALSE(w.reactor->initialized());
  EXPECT_EQ(w.owner(1), "");
  registry.call(*w.reactor, "handleInitialized", {});
  EXPECT_EQ(w.owner(1), "alpha");
  // A source that appeared unheard is handled when its handler is called by name.
  w.reactor->hasNotificationActiveIs(false);
  w.source("beta", lo, {2});
  // Arguments are passed as text, with strings in inner quotes. Notifications are off at this
  // point, so beta's ownership of Vlan2 can come from this call alone.
  registry.call(*w.reactor, "handleDynVlanIntfDir", {"'beta'"});
  EXPECT_EQ(w.owner(2), "beta");
  w.reactor->hasNotificationActiveIs(true);
  // Fetched again because cleanup dropped the earlier machines and the restart built new ones; the
  // old pointer must not be used here.
  sm = w.reactor->dynVlanIntfConfigSm(pair("alpha", hi));
  registry.call(*sm, "addOrDeleteIntfConfigError", {"'alpha'", "'Vlan1'", "true"});
  EXPECT_EQ(w.reports(), (Reports{{"alpha", "Vlan1"}}));
  // Stops this one machine through its own handler, in contrast to the reactor's cleanup called
  // above.
  registry.call(*sm, "cleanup", {});
  EXPECT_FALSE(sm->initialized());
  EXPECT_THROW(registry.call(*w.reactor, "handleIntfConfigError", {}), Zel::Exception);  // one argument
}

}  // namespace
