// Replicating the VLAN interface and sub-interface model: the attributes the interface library's
// bases declare travel through the bases' own adapters, beside the unit's.
#include "Support.h"

#include <tolva/intf/SubIntf.h>
#include <tolva/intf/VlanIntf.h>

#include <zel/Replication.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using IntfTest::intf;

// make runs twice in a pass, once for the original and once for the copy, so it must build the
// same type under the same name each time. change touches the original alone; read runs on both,
// and the two strings are compared.
struct Case {
  std::string what;
  std::function<Zel::Ptr<Zel::Entity>()> make;
  std::function<void(Zel::Entity&)> change;
  std::function<std::string(Zel::Entity const&)> read;  // what the change set, read back
};

// The cast is unchecked: the type that a case names in change and read must be the one its make
// builds.
template <class T>
T& as(Zel::Entity& e) {
  return static_cast<T&>(e);
}
template <class T>
T const& as(Zel::Entity const& e) {
  return static_cast<T const&>(e);
}

// Each case runs twice, and a pass compares both the case's own reading and the whole logged
// state.
TEST(IntfReplicationTest, BaseAttributesReachTheReplica) {
  // Folds the attributes into one string so that a single comparison covers them; the VLAN case
  // reads uplink/down/9000/ followed by the address.
  auto eth = [](Zel::Ptr<Interface::EthIntfConfig> const& c) {
    return std::string(c->description().c_str()) + "/" + (c->enabled() ? "up" : "down") + "/" +
           std::to_string(c->mtu()) + "/" + c->addr().displayString().c_str();
  };
  std::vector<Case> const cases = {
      {"VlanIntfConfig", [] { return Zel::Ptr<Zel::Entity>(Interface::vlanIntfConfigDirFactory("c")); },
       [](Zel::Entity& e) {
         // The id must be the one that read looks up, because the copy gets this entry through the
         // log alone.
         auto c = as<Interface::VlanIntfConfigDir>(e).intfConfigIs(intf("Vlan5"));
         c->descriptionIs("uplink");
         c->enabledIs(false);
         c->mtuIs(9000);
         c->addrIs(Corvid::EthAddr(2, 0, 0, 0, 0, 5));
         c->autoStateIs(false);
       },
       [&](Zel::Entity const& e) -> std::string {
         return eth(as<Interface::VlanIntfConfigDir>(e).intfConfig(intf("Vlan5")));
       }},
      {"SubIntfConfig", [] { return Zel::Ptr<Zel::Entity>(Interface::subIntfConfigDirFactory("c")); },
       [](Zel::Entity& e) { as<Interface::SubIntfConfigDir>(e).intfConfigIs(intf("Ethernet1.5"))->mtuIs(1400); },
       [](Zel::Entity const& e) -> std::string {
         return std::to_string(as<Interface::SubIntfConfigDir>(e).intfConfig(intf("Ethernet1.5"))->mtu());
       }},
      {"VlanIntfCounter", [] { return Zel::Ptr<Zel::Entity>(Interface::allVlanIntfCounterDirFactory("all")); },
       [](Zel::Entity& e) {
         auto& all = as<Interface::AllVlanIntfCounterDir>(e);
         all.statsUpdateIntervalIs(2.5);
         auto c = all.intfCounterDirIs(intf("Vlan5"))->intfCounterIs("current");
         c->statsUpdateTimeIs(7.0);
         // The counters get different numbers, so two of them swapped on the way would alter the
         // string.
         c->inOctetsIs(1);
         c->inPktsIs(2);
         c->outOctetsIs(3);
         c->outPktsIs(4);
         c->linkStatusChangesIs(5);
       },
       [](Zel::Entity const& e) -> std::string {
         auto& all = as<Interface::AllVlanIntfCounterDir>(e);
         auto c = all.intfCounterDir(intf("Vlan5"))->intfCounter("current");
         // With the values set above this gives 2.5 7 1 2 3 4 5. The casts give the counters the
         // argument type that %llu expects.
         return Zel::format("%g %g %llu %llu %llu %llu %llu", all.statsUpdateInterval(), c->statsUpdateTime(),
                            (unsigned long long)c->inOctets(), (unsigned long long)c->inPkts(),
                            (unsigned long long)c->outOctets(), (unsigned long long)c->outPkts(),
                            (unsigned long long)c->linkStatusChanges())
             .c_str();
       }},
      {"VlanIntfStatusDir", [] { return Zel::Ptr<Zel::Entity>(Interface::vlanIntfStatusDirFactory("s")); },
       [](Zel::Entity& e) {
         auto& d = as<Interface::VlanIntfStatusDir>(e);
         d.genIdMarkerIs(4);
         d.counterDirPathIs("counters");
         d.dropCounterDirPathIs(true);
       },
       [](Zel::Entity const& e) -> std::string {
         auto& d = as<Interface::VlanIntfStatusDir>(e);
         // Gives 4counters! after the change; with the flag unset the final mark is left off.
         return std::to_string(d.genIdMarker()) + d.counterDirPath().c_str() + (d.dropCounterDirPath() ? "!" : "");
       }},
      {"SubIntfStatusLocal", [] { return Zel::Ptr<Zel::Entity>(Interface::subIntfStatusLocalDirFactory("l")); },
       [](Zel::Entity& e) {
         as<Interface::SubIntfStatusLocalDir>(e).intfStatusLocalIs(intf("Ethernet2.7"))->activeIs(true);
       },
       [](Zel::Entity const& e) -> std::string {
         return std::string(as<Interface::SubIntfStatusLocalDir>(e).intfStatusLocal(intf("Ethernet2.7"))->active()
                                ? "active"
                                : "idle");
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Once through the starting state, once through the changes as they happen.
    for (bool live : {false, true}) {
      // Both ends are made anew for each pass, so nothing left by the earlier pass can make the
      // comparison hold.
      Zel::Ptr<Zel::Entity> original = c.make();
      if (!live) c.change(*original);
      // The writer's place between the two conditional changes is what separates the passes. With
      // live false it is created on an entity that has already changed; with live true it is
      // attached first and has to log each change.
      Zel::AttrLogWriter writer(original);
      if (live) c.change(*original);
      Zel::Ptr<Zel::Entity> copy = c.make();
      // The replica is a temporary that ends with this statement. The copy is held by its own
      // pointer and is read afterwards.
      Zel::AttrLogReplica(copy).apply(writer.log()->bytes());
      EXPECT_EQ(c.read(*copy), c.read(*original));
      // Catches differences in the logged state that the case's own string does not show.
      EXPECT_EQ(Zel::attrLogState(*copy), Zel::attrLogState(*original));
    }
  }
}

// The adapter count follows the entities: one for the directory, three more while the
// configuration exists, and back to one when it is deleted.
TEST(IntfReplicationTest, EachLevelOfATypeHasItsOwnAdapter) {
  auto dir = Interface::vlanIntfConfigDirFactory("c");
  Zel::AttrLogWriter writer(dir);
  EXPECT_EQ(writer.adapterCount(), 1u);
  dir->intfConfigIs(intf("Vlan5"));
  // The configuration's three levels: IntfConfig, EthIntfConfig and VlanIntfConfig.
  EXPECT_EQ(writer.adapterCount(), 4u);
  dir->intfConfigDel(intf("Vlan5"));
  EXPECT_EQ(writer.adapterCount(), 1u);
}

}  // namespace

namespace {

TEST(IntfReplicationTest, StatusesFindTheirConfigurationsAmongTheReplicaRoots) {
  auto configs = Interface::vlanIntfConfigDirFactory("configs");
  auto statuses = Interface::vlanIntfStatusDirFactory("statuses");
  // Vlan5 refers to a configuration in another directory and Vlan6 to none, so one log exercises
  // both a reference that must be resolved and a null one.
  statuses->intfStatusIs(intf("Vlan5"), configs->intfConfigIs(intf("Vlan5")), 3, "agent")->operUpIs(true);
  statuses->intfStatusIs(intf("Vlan6"), nullptr, 0, "");
  Zel::AttrLogWriter configWriter(configs), statusWriter(statuses);

  // Two replicas that share their roots: the statuses' configurations are the replica's own.
  Zel::Ptr<Zel::AttrLogRoots> roots = new Zel::AttrLogRoots;
  // The copies take the originals' names, since a root is found in the set by its type and name.
  auto configCopy = Interface::vlanIntfConfigDirFactory("configs");
  auto statusCopy = Interface::vlanIntfStatusDirFactory("statuses");
  Zel::AttrLogReplica configReplica(configCopy, roots), statusReplica(statusCopy, roots);
  // The configurations go first. The status of Vlan5 can be made only if its configuration is
  // already there to be found, as the lone replica below shows.
  configReplica.apply(configWriter.log()->bytes());
  statusReplica.apply(statusWriter.log()->bytes());
  auto s = statusCopy->intfStatus(intf("Vlan5"));
  ASSERT_NE(s, nullptr);
  // This compares pointers: the status must refer to the object in configCopy, not to the original
  // or to an equal configuration elsewhere.
  EXPECT_EQ(s->defaultConfig(), configCopy->intfConfig(intf("Vlan5")));
  EXPECT_TRUE(s->operUp());
  EXPECT_EQ(s->genId(), 3u);
  EXPECT_EQ(statusCopy->intfStatus(intf("Vlan6"))->defaultConfig(), nullptr);
  EXPECT_EQ(Zel::attrLogState(*statusCopy), Zel::attrLogState(*statuses));
  EXPECT_EQ(statusReplica.refusals(), 0u);

  // Alone, a replica cannot make the status whose configuration it does not hold: its creation and
  // every record into it are refused and counted; the other status is made.
  auto lone = Interface::vlanIntfStatusDirFactory("statuses");
  // No shared set of roots is passed, so the configuration of Vlan5 cannot be found from here.
  Zel::AttrLogReplica loneReplica(lone);
  loneReplica.apply(statusWriter.log()->bytes());
  EXPECT_EQ(lone->intfStatus(intf("Vlan5")), nullptr);
  EXPECT_NE(lone->intfStatus(intf("Vlan6")), nullptr);
  // The count is kept because the later check is relative to it; only a lower bound is tested
  // here, for the creation and at least one record into the status.
  std::uint64_t const refused = loneReplica.refusals();
  EXPECT_GE(refused, 2u);
  // Without the clear, the next apply would replay the earlier records and their refusals would
  // blur the count.
  statusWriter.log()->clear();
  // The original still has Vlan5, so this logs one record for a status the replica never made,
  // which adds exactly one refusal.
  statuses->intfStatus(intf("Vlan5"))->burnedInAddrIs(Corvid::EthAddr(2, 0, 0, 0, 0, 9));
  loneReplica.apply(statusWriter.log()->bytes());
  EXPECT_EQ(loneReplica.refusals(), refused + 1);
  // Once the status is made without a configuration, it is the replica's again.
  statusWriter.log()->clear();
  // Deleting first makes the next call create a new status with a null configuration instead of
  // finding the existing one.
  statuses->intfStatusDel(intf("Vlan5"));
  statuses->intfStatusIs(intf("Vlan5"), nullptr, 4, "agent");
  loneReplica.apply(statusWriter.log()->bytes());
  ASSERT_NE(lone->intfStatus(intf("Vlan5")), nullptr);
  EXPECT_EQ(lone->intfStatus(intf("Vlan5"))->genId(), 4u);
  // With Vlan5 made again and Vlan6 there from the start, the lone replica has caught up
  // completely despite the earlier refusals.
  EXPECT_EQ(Zel::attrLogState(*lone), Zel::attrLogState(*statuses));
}

// A set identifies a root by type and name together: the same pair is refused with an exception,
// while the same name under another type is accepted and can be looked up.
TEST(IntfReplicationTest, RootsOfOneTypeAndNameCannotShareASet) {
  Zel::Ptr<Zel::AttrLogRoots> roots = new Zel::AttrLogRoots;
  Zel::AttrLogReplica first(Interface::vlanIntfStatusDirFactory("s"), roots);
  EXPECT_THROW(Zel::AttrLogReplica(Interface::vlanIntfStatusDirFactory("s"), roots), Zel::RangeException);
  Zel::AttrLogReplica other(Interface::subIntfStatusDirFactory("s"), roots);
  EXPECT_EQ(roots->root("Interface::SubIntfStatusDir", "s"), other.root().ptr());
}

}  // namespace
