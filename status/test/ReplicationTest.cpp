// Replicating status: the reserved-address queue rebuilt with the sender's indexes, owned
// singletons, and the status types' attributes and functions reached by name.
#include "Support.h"

#include <tolva/config/Config.h>
#include <tolva/status/HwCapabilities.h>
#include <tolva/status/Status.h>
#include <tolva/status/VlanXlateStatus.h>

#include <zel/Replication.h>
#include <zel/TypeRegistry.h>

#include <functional>

using namespace StatusTest;
using Group = Bridging::IeeeReservedMacForwardGroup;

namespace {

// What a replica's group hears from the replication: which of the three operations it runs.
class ReplicaWatcher : public Group::NotifieeConst {
 public:
  // The counters are public because the test sets them back to zero before each step and reads
  // them after it.
  void onGroupAddrMetadata() override { ++metadata; }
  void onGroupAddr(std::uint8_t) override { ++entries; }
  int metadata = 0;
  int entries = 0;
};

// Keeps index and address together, so two queues with the same addresses at different indexes
// compare as different.
std::vector<std::pair<unsigned, Corvid::EthAddr>> entriesOf(Group const& g) {
  return collect(g.groupAddrIteratorConst(),
                 [](auto const& e) { return std::pair<unsigned, Corvid::EthAddr>(e.index(), e.value()); });
}

TEST(StatusReplicationTest, AReplicaOfTheQueueRebuildsTheSendersIndexes) {
  Zel::Ptr<Bridging::HwCapabilities> hw = Bridging::hwCapabilitiesFactory("hw");
  Zel::Ptr<Group> g = hw->ieeeReservedMacForwardGroupIs("lldp");
  // Created when the group already exists, so its log starts with the present state, and the first
  // apply() gives the replica its "lldp" group.
  Zel::AttrLogWriter writer(hw);
  Zel::Ptr<Bridging::HwCapabilities> r = Bridging::hwCapabilitiesFactory("hw");
  Zel::AttrLogReplica replica(r);
  replica.apply(writer.log()->bytes());
  Zel::Ptr<ReplicaWatcher> heard = new ReplicaWatcher;
  // Needs the apply() above: before it the replica has no such group to watch.
  heard->notifierIs(r->ieeeReservedMacForwardGroup("lldp"));

  // Source of fresh addresses: ++n gives a new one, while plain n repeats the last, as in the
  // second write to index 9. The first steps fill indexes 0, 1 and 2, dequeue 0 and delete the
  // tail 2, so the next append takes 2 again.
  std::uint8_t n = 0;
  // Both ends of the queue, an inner gap, a removed tail whose index comes back, explicit indexes,
  // the index space filled and wrapped, and indexes set apart from the entries.
  std::vector<std::function<void()>> steps = {
      [&] { g->groupAddrEnq(mac(++n)); },
      [&] { g->groupAddrEnq(mac(++n)); },
      [&] { g->groupAddrEnq(mac(++n)); },
      [&] { g->groupAddrDeq(); },
      [&] { g->groupAddrDel(2); },
      [&] { g->groupAddrEnq(mac(++n)); },
      [&] { g->groupAddrEnq(mac(++n)); },
      [&] { g->groupAddrDel(2); },
      [&] { g->groupAddrIs(9, mac(++n)); },
      [&] { g->groupAddrIs(9, mac(n)); },
      [&] { g->groupAddrIs(0, mac(++n)); },
      [&] {
        // 300 rounds are more than the 255 entries that fit, so the queue fills and the indexes
        // wrap.
        for (int i = 0; i < 300; ++i) {
          try {
            g->groupAddrEnq(mac(std::uint8_t(i)));
          } catch (Zel::RangeException const&) {
            // Makes room for the next round. The address of the refused round is dropped, not
            // tried again.
            g->groupAddrDeq();
          }
        }
      },
      [&] { g->groupAddrDelAll(); },
      [&] { g->groupAddrMetadataIs(Group::GroupAddrMetadata(300, 7)); },
      [&] { g->groupAddrEnq(mac(++n)); },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Cleared before the step, so the bytes applied below hold that step's changes and nothing
    // earlier.
    writer.log()->clear();
    heard->metadata = heard->entries = 0;
    steps[i]();
    replica.apply(writer.log()->bytes());
    // Looked up again in each round, so the comparison uses the group the replica holds at that
    // moment.
    Zel::Ptr<Group> rg = r->ieeeReservedMacForwardGroup("lldp");
    EXPECT_EQ(rg->groupAddrMetadata(), g->groupAddrMetadata()) << "step " << i;
    EXPECT_EQ(entriesOf(*rg), entriesOf(*g)) << "step " << i;
    // Whatever changed, the replica was given the sender's indexes.
    if (!writer.log()->bytes().empty()) {
      // Comparing entries alone would miss a replica that reached the right indexes by chance of
      // its own numbering. A step that logged nothing is exempt, since there was nothing to pass
      // on.
      EXPECT_GT(heard->metadata, 0) << "step " << i;
    }
  }
  // Compares the whole entity, not just the queue, once all steps are through.
  EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*hw));
}

TEST(StatusReplicationTest, OwnedSingletonsAreMadeReplacedAndDeletedOnTheReplica) {
  Zel::Ptr<Bridging::VlanXlateStatusDir> dir = Bridging::vlanXlateStatusDirFactory("x");
  Zel::AttrLogWriter writer(dir);
  Zel::Ptr<Bridging::VlanXlateStatusDir> r = Bridging::vlanXlateStatusDirFactory("x");
  Zel::AttrLogReplica replica(r);
  Corvid::IntfId const eth = intf("Ethernet5");
  // The steps build on one another: each later one reaches the singleton made by an earlier one.
  // "a" is created and filled, "b" takes its place, is changed in turn, and is then deleted.
  std::vector<std::function<void()>> steps = {
      [&] { dir->vlanXlateStatusIs(eth); },
      [&] { dir->vlanXlateStatus(eth)->hwIngressNativeVlanXlateIs("a")->mappedVlanIdIs(7); },
      [&] { dir->vlanXlateStatus(eth)->hwIngressNativeVlanXlate()->nativeVlanIdIs(8); },
      [&] { dir->vlanXlateStatus(eth)->hwIngressNativeVlanXlateIs("b"); },
      [&] { dir->vlanXlateStatus(eth)->hwIngressNativeVlanXlate()->mappedVlanIdIs(9); },
      [&] { dir->vlanXlateStatus(eth)->hwIngressNativeVlanXlateDel(); },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i]();
    // The log is cleared only after being applied, so the first round also carries the state the
    // writer recorded when it was created.
    replica.apply(writer.log()->bytes());
    writer.log()->clear();
    EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*dir)) << "step " << i;
  }
  // After the last step the replica still has the status for the interface, but its singleton is
  // null.
  EXPECT_FALSE(r->vlanXlateStatus(eth)->hwIngressNativeVlanXlate());
}

TEST(StatusReplicationTest, AWritersFreshStartBringsQueuesAndSingletonsToItsState) {
  Zel::Ptr<Bridging::HwCapabilities> hw = Bridging::hwCapabilitiesFactory("hw");
  Zel::Ptr<Group> g = hw->ieeeReservedMacForwardGroupIs("lldp");
  for (std::uint8_t i = 1; i <= 4; ++i) g->groupAddrEnq(mac(i));
  Zel::Ptr<Bridging::VlanXlateStatusDir> dir = Bridging::vlanXlateStatusDirFactory("x");
  Corvid::IntfId const eth5 = intf("Ethernet5"), eth6 = intf("Ethernet6");
  // Interface 5 will have its singleton replaced and interface 6 will lose it, so both kinds of
  // change are set up here.
  dir->vlanXlateStatusIs(eth5)->hwIngressNativeVlanXlateIs("a")->mappedVlanIdIs(7);
  dir->vlanXlateStatusIs(eth6)->hwIngressNativeVlanXlateIs("c");
  Zel::Ptr<Bridging::HwCapabilities> rHw = Bridging::hwCapabilitiesFactory("hw");
  Zel::Ptr<Bridging::VlanXlateStatusDir> rDir = Bridging::vlanXlateStatusDirFactory("x");
  Zel::AttrLogReplica hwReplica(rHw), dirReplica(rDir);
  // The writer is a temporary that lives until the end of this statement: long enough for apply()
  // to read its bytes, and gone before the changes below.
  hwReplica.apply(Zel::AttrLogWriter(hw).log()->bytes());
  dirReplica.apply(Zel::AttrLogWriter(dir).log()->bytes());

  // Changed while no writer runs: only the next writer's state tells the replicas.
  g->groupAddrDeq();
  g->groupAddrDel(2);
  // The sender's queue started with indexes 0 to 3. Now 0 and 2 are gone and the new address takes
  // 4, which leaves 1, 3 and 4. The replica still holds 0 and 2 and must drop them.
  g->groupAddrEnq(mac(9));
  dir->vlanXlateStatus(eth5)->hwIngressNativeVlanXlateIs("b");
  // No deletion is recorded for this anywhere. The replica has to conclude it from the singleton
  // being absent in the new writer's state.
  dir->vlanXlateStatus(eth6)->hwIngressNativeVlanXlateDel();
  hwReplica.apply(Zel::AttrLogWriter(hw).log()->bytes());
  dirReplica.apply(Zel::AttrLogWriter(dir).log()->bytes());
  Zel::Ptr<Group> rg = rHw->ieeeReservedMacForwardGroup("lldp");
  EXPECT_EQ(entriesOf(*rg), entriesOf(*g));
  EXPECT_EQ(rg->groupAddrMetadata(), g->groupAddrMetadata());
  EXPECT_EQ(Zel::attrLogState(*rHw), Zel::attrLogState(*hw));
  // The name tells the replacement from the old singleton "a", which the replica held until now.
  EXPECT_EQ(rDir->vlanXlateStatus(eth5)->hwIngressNativeVlanXlate()->name(), "b");
  EXPECT_FALSE(rDir->vlanXlateStatus(eth6)->hwIngressNativeVlanXlate());
  EXPECT_EQ(Zel::attrLogState(*rDir), Zel::attrLogState(*dir));
}

TEST(StatusReplicationTest, FunctionsAndAttributesByNameCheckTheEntityTheyAreGiven) {
  auto& reg = Zel::TypeRegistry::instance();
  Zel::Ptr<Bridging::HwCapabilities> hw = Bridging::hwCapabilitiesFactory("hw");
  hw->maxFrameSizeIs(1522);
  // Results by name come back as text: 1522 - 22 = 1500.
  EXPECT_EQ(reg.call(*hw, "maxFrameSizeWithoutL2Encapsulation", {}), "1500");
  // VlanId is a value type, so there is no entity to pass and the pointer is null. The argument is
  // given as text, and the result must match the direct call once that is turned into text.
  EXPECT_EQ(reg.call("Bridging::VlanId", "hash", nullptr, {"5"}), Zel::valueToStrep(Bridging::VlanId(5).hash()));

  // An attribute of the configuration set or read by name on a status: refused, nothing cast.
  Zel::Ptr<Bridging::Status> status = Bridging::statusFactory("s");
  // The attribute is found through the Config type and then used on a Status, which is the
  // mismatch under test.
  auto const* aging = reg.type("Bridging::Config")->attribute("hostAgingTime");
  ASSERT_NE(aging, nullptr);
  try {
    aging->setText(*status, "10.0");
    // Reached only if setText() accepted the wrong entity; FAIL() then ends the test.
    FAIL();
  } catch (Zel::Exception const& e) {
    // The message names the type given first and the type needed second, so the exact text is part
    // of what is checked.
    EXPECT_STREQ(e.what(), "Bridging::Status given where a Bridging::Config is needed");
  }
  EXPECT_THROW(aging->getText(*status), Zel::Exception);
  try {
    // Here the type is named in the call and the entity is passed as a pointer, so the call must
    // compare the two itself before running the function.
    reg.call("Bridging::HwCapabilities", "maxFrameSizeWithoutL2Encapsulation", status.ptr(), {});
    FAIL();
  } catch (Zel::Exception const& e) {
    EXPECT_STREQ(e.what(), "Bridging::Status given where a Bridging::HwCapabilities is needed");
  }
}

}  // namespace
