// The topology configuration tree: find-or-create with immutable parameters, the VLAN-to-topology
// references, double setters and the order of destruction.
#include "Support.h"

#include <tolva/topology/TopoConfig.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace Bridging::Topology;
using namespace TopologyTesting;
using Bridging::VlanId;

namespace {

class ConfigRecorder : public Recorder<Config::Notifiee> {
 public:
  using Recorder::Recorder;
  void onAgingTime() override { record("onAgingTime()"); }
  void onVidToTopoMap(VlanId v) override { record("onVidToTopoMap", v); }
  void onTopoConfig(Zel::Name n) override { record("onTopoConfig", n); }
  void onTrapStpBpdus() override { record("onTrapStpBpdus()"); }
};

class TopoRecorder : public Recorder<TopoConfig::Notifiee> {
 public:
  using Recorder::Recorder;
  void onTopoPortConfig(Corvid::IntfId i) override { record("onTopoPortConfig", i); }
};

class PortRecorder : public Recorder<TopoPortConfig::Notifiee> {
 public:
  using Recorder::Recorder;
  void onState() override { record("onState()"); }
  void onLowerAgingTime() override { record("onLowerAgingTime()"); }
};

struct ConfigFixture : ::testing::Test {
  Log log;
  Zel::Ptr<Config> root = configFactory("topoConfig");
  Zel::Ptr<ConfigRecorder> rootRec = new ConfigRecorder(log);
  void SetUp() override { rootRec->notifierIs(root); }
};

TEST_F(ConfigFixture, NewEntitiesHaveTheirDefaultsAndAttributeIds) {
  EXPECT_EQ(root->name(), Zel::Name("topoConfig"));
  EXPECT_EQ(root->agingTime(), 0.0);
  EXPECT_FALSE(root->trapStpBpdus());
  EXPECT_FALSE(root->trapPvstBpdus());
  EXPECT_EQ(root->topoConfigCount() + root->vidToTopoMapCount(), 0u);
  auto port = topoPortConfigFactory(intf("Ethernet1"), 4, discarding);
  EXPECT_TRUE(port->name().empty());
  EXPECT_EQ(port->parent(), nullptr);
  EXPECT_EQ(port->fdbFlush(), 0u);
  EXPECT_EQ(port->lowerAgingTime(), 0.0);
  EXPECT_EQ(port->state(), discarding);

  auto topo = topoConfigFactory("t", 1, learning, true);
  struct Case {
    Zel::Entity const* entity;
    Zel::AttributeId id;
    char const* name;
  } const cases[] = {
      {root.ptr(), 258, "agingTime"},     {root.ptr(), 259, "vidToTopoMap"},  {root.ptr(), 260, "topoConfig"},
      {root.ptr(), 262, "trapPvstBpdus"}, {topo.ptr(), 258, "creationNonce"}, {topo.ptr(), 261, "topoPortConfig"},
      {port.ptr(), 258, "intfId"},        {port.ptr(), 260, "state"},         {port.ptr(), 262, "lowerAgingTime"},
      {port.ptr(), 2, "parent"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.entity->attributeString(c.id), Zel::String8(c.name)) << c.id;
}

TEST_F(ConfigFixture, TopoConfigIsFindsOrCreatesAndAHitNotifiesNobody) {
  auto t1 = root->topoConfigIs("t1", 7, discarding, false);
  EXPECT_EQ(t1->name(), Zel::Name("t1"));
  EXPECT_EQ(t1->parent(), root.ptr());
  EXPECT_EQ(t1->parentAttrId(), 260u);
  EXPECT_EQ(root->version(), 1u);
  EXPECT_EQ(log.take(), (Lines{"onTopoConfig('t1')"}));

  EXPECT_EQ(root->topoConfigIs("t1", 7, discarding, false), t1);
  EXPECT_EQ(root->version(), 2u);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(ConfigFixture, ADifferingImmutableParameterRaisesTheFirstDifferenceAndChangesNothing) {
  auto t1 = root->topoConfigIs("t1", 7, discarding, false);
  log.take();
  std::string const head = "Reinstantiating the entity with name 't1' where constructor parameter attribute _";
  struct Case {
    std::uint32_t nonce;
    PortState state;
    bool standalone;
    std::string error;
  } const cases[] = {
      {8, discarding, false, head + "creationNonce has a different value of 8 than the current value of 7 not allowed"},
      {7, learning, false,
       head +
           "defaultPortState has a different value of 'learning' than the current value of 'discarding' not allowed"},
      {7, discarding, true,
       head + "standalone has a different value of True than the current value of False not allowed"},
      {8, discarding, true, head + "creationNonce has a different value of 8 than the current value of 7 not allowed"},
  };
  for (auto const& c : cases) {
    try {
      root->topoConfigIs("t1", c.nonce, c.state, c.standalone);
      ADD_FAILURE() << c.error;
    } catch (Zel::NameInUseException const& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(root->version(), 1u);
  EXPECT_EQ(root->topoConfig("t1"), t1);
  EXPECT_EQ(t1->creationNonce(), 7u);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(ConfigFixture, TopoPortConfigIsAppliesTheStateAndNamesAnEmptyNameOnAConflict) {
  auto topo = root->topoConfigIs("t1", 7, discarding, false);
  log.take();
  Zel::Ptr<TopoRecorder> topoRec = new TopoRecorder(log);
  topoRec->notifierIs(topo);
  auto port = topo->topoPortConfigIs(intf("Ethernet1"), 3, learning);
  EXPECT_EQ(port->parentAttrId(), 261u);
  EXPECT_EQ(port->state(), learning);  // the topology's default plays no part
  EXPECT_EQ(log.take(), (Lines{"onTopoPortConfig('Ethernet1')"}));
  Zel::Ptr<PortRecorder> portRec = new PortRecorder(log);
  portRec->notifierIs(port);

  auto const v0 = topo->version();
  EXPECT_EQ(topo->topoPortConfigIs(intf("Ethernet1"), 3, forwarding), port);
  EXPECT_EQ(port->state(), forwarding);
  EXPECT_EQ(topo->topoPortConfigIs(intf("Ethernet1"), 3, forwarding), port);
  EXPECT_EQ(log.take(), (Lines{"onState()"}));
  EXPECT_EQ(topo->version(), v0 + 2);

  EXPECT_EQ(errorOf([&] { topo->topoPortConfigIs(intf("Ethernet1"), 4, discarding); }),
            "Reinstantiating the entity with name '' where constructor parameter attribute _creationNonce has a "
            "different value of 4 than the current value of 3 not allowed");
  EXPECT_EQ(port->state(), forwarding);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(ConfigFixture, VidToTopoMapChangesOnlyWhenTheReferenceChangesAndNullRemoves) {
  auto a = root->topoConfigIs("a", 1, discarding, false);
  auto b = root->topoConfigIs("b", 2, discarding, false);
  log.take();
  struct Case {
    Zel::Ptr<TopoConfig> topo;
    bool changes;
    Zel::Ptr<TopoConfig> after;
  } const cases[] = {
      {nullptr, false, nullptr},  // absent, null: nothing
      {a, true, a},               // inserted
      {a, false, a},              // the reference already held
      {b, true, b},               // replaced
      {nullptr, true, nullptr},   // removed
  };
  for (auto const& c : cases) {
    auto const v0 = root->version();
    root->vidToTopoMapIs(VlanId(10), c.topo);
    EXPECT_EQ(root->version(), v0 + (c.changes ? 1 : 0));
    EXPECT_EQ(log.take(), c.changes ? Lines{"onVidToTopoMap(10)"} : Lines{});
    EXPECT_EQ(root->vidToTopoMap(VlanId(10)), c.after);
  }
  // newVidToTopoMap inserts without counting or telling anyone; the map never touches a parent.
  root->newVidToTopoMap(VlanId(11), a);
  EXPECT_EQ(root->vidToTopoMap(VlanId(11)), a);
  EXPECT_EQ(a->parent(), root.ptr());
  EXPECT_EQ(root->vidToTopoMapDel(VlanId(11)), a);
  EXPECT_EQ(a->parent(), root.ptr());
  EXPECT_EQ(root->vidToTopoMapDel(VlanId(11)), nullptr);
  EXPECT_EQ(log.take(), (Lines{"onVidToTopoMap(11)"}));
}

TEST_F(ConfigFixture, ARemovedTopologyLivesOnParentlessWhileAVlanMapsToIt) {
  Zel::Ptr<TopoConfig> topo = root->topoConfigIs("t", 1, discarding, false);
  root->vidToTopoMapIs(VlanId(10), topo);
  root->vidToTopoMapIs(VlanId(20), topo);
  EXPECT_EQ(root->topoConfigDel("t"), topo);
  EXPECT_EQ(topo->parent(), nullptr);
  EXPECT_EQ(root->vidToTopoMap(VlanId(10)), topo);
  EXPECT_EQ(root->vidToTopoMap(VlanId(20)), topo);

  // A topology made later under the same name is another entity.
  auto again = root->topoConfigIs("t", 1, discarding, false);
  EXPECT_NE(again, topo);
  EXPECT_EQ(root->vidToTopoMap(VlanId(10)), topo);

  Log gone;
  Zel::Ptr<TopoRecorder> watcher = new TopoRecorder(gone);
  watcher->notifierIs(topo);
  topo = nullptr;
  root->vidToTopoMapIs(VlanId(10), nullptr);
  EXPECT_TRUE(gone.take().empty());
  root->vidToTopoMapIs(VlanId(20), nullptr);  // the last reference
  EXPECT_EQ(gone.take(), (Lines{"onZeroReferences()"}));
}

TEST_F(ConfigFixture, DoubleSettersCompareAsDoubles) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  root->agingTimeIs(-0.0);
  EXPECT_TRUE(log.take().empty());
  root->agingTimeIs(nan);
  root->agingTimeIs(nan);
  EXPECT_EQ(log.take(), (Lines{"onAgingTime()", "onAgingTime()"}));
  EXPECT_EQ(root->version(), 2u);

  auto port = topoPortConfigFactory(intf("Ethernet2"), 1, discarding);
  Zel::Ptr<PortRecorder> portRec = new PortRecorder(log);
  portRec->notifierIs(port);
  port->lowerAgingTimeIs(nan);
  port->lowerAgingTimeIs(nan);
  port->fdbFlushIs(3);
  EXPECT_EQ(port->fdbFlush(), 3u);
  EXPECT_EQ(log.take(), (Lines{"onLowerAgingTime()", "onLowerAgingTime()"}));
}

TEST_F(ConfigFixture, AnObserversExceptionIsReportedWithTheAttributeId) {
  rootRec->throwing = true;
  root->trapStpBpdusIs(true);
  root->topoConfigIs("t", 1, discarding, false);
  EXPECT_EQ(log.take(), (Lines{"onTrapStpBpdus()", "exception(261)", "onTopoConfig('t')", "exception(260)"}));
  EXPECT_TRUE(root->trapStpBpdus());
}

TEST(ConfigTeardown, TopologiesGoWithTheirNotificationsTheMapSilently) {
  Log log;
  Zel::Ptr<ConfigRecorder> rec = new ConfigRecorder(log);
  Zel::Ptr<TopoConfig> kept;
  {
    Zel::Ptr<Config> root = configFactory("c");
    auto a = root->topoConfigIs("a", 1, discarding, false);
    auto b = root->topoConfigIs("b", 2, forwarding, true);
    a->topoPortConfigIs(intf("Ethernet1"), 1, learning);
    root->vidToTopoMapIs(VlanId(1), a);
    root->vidToTopoMapIs(VlanId(2), b);
    kept = b;
    rec->notifierIs(root);
  }
  auto lines = log.take();
  std::sort(lines.begin() + 1, lines.end());  // hash order
  EXPECT_EQ(lines, (Lines{"onZeroReferences()", "onTopoConfig('a')", "onTopoConfig('b')"}));
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_EQ(rec->notifier(), nullptr);
}

}  // namespace
