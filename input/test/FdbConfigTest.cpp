// A source's FDB input of one VLAN: configured hosts set from their parts, and Ethernet groups.
#include <tolva/input/Input.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

// Entries leave out the address, so the log tells which collection changed and how often, but not
// which member.
struct FdbObserver : FdbConfig::Notifiee {
  std::vector<std::string> log;
  void onConfiguredHost(Corvid::EthAddr const&) override { log.push_back("configuredHost"); }
  void onEthGroup(Corvid::EthAddr const&) override { log.push_back("ethGroup"); }
};

Corvid::EthAddr const hostAddr(0x00, 0x1c, 0x73, 0x00, 0x00, 0x01);
// The lowest bit of the first octet is set, which marks a multicast address; in hostAddr it is
// clear.
Corvid::EthAddr const groupAddr(0x01, 0x00, 0x5e, 0x00, 0x00, 0x01);

class InputFdbConfig : public ::testing::Test {
 protected:
  // The order of these members matters: each initialiser uses the one before it, and the observer
  // can be attached only once fdb exists.
  Zel::Ptr<Config> config = configFactory("src");
  Zel::Ptr<FdbConfig> fdb = config->fdbConfigIs(VlanId(30));
  Zel::Ptr<FdbObserver> observer = [this] {
    Zel::Ptr<FdbObserver> o = new FdbObserver;
    o->notifierIs(fdb);
    return o;
  }();
};

TEST_F(InputFdbConfig, DoCreateConfiguredHostSetsTheHostFromItsParts) {
  Corvid::IntfId const eth1(Zel::String8("Ethernet1"));
  Corvid::IntfId const eth2(Zel::String8("Ethernet2"));
  auto const accesses = fdb->accessCount();
  fdb->doCreateConfiguredHost(hostAddr, eth1, EntryType::configuredStaticMac);
  // Creating a host through its parts leaves the access count where it was, so the internal lookup
  // does not show up as a read by a caller.
  EXPECT_EQ(fdb->accessCount(), accesses);
  // The same address, interface and type make an equal value, so the version stays at 1 and nobody
  // is notified.
  fdb->doCreateConfiguredHost(hostAddr, eth1, EntryType::configuredStaticMac);
  EXPECT_EQ(fdb->version(), 1u);
  // Hosts are keyed by address alone. Another interface replaces the stored value, so the version
  // goes to 2 while the count below stays 1.
  fdb->doCreateConfiguredHost(hostAddr, eth2, EntryType::configuredStaticMac);
  EXPECT_EQ(fdb->version(), 2u);

  ConfiguredHost const host = fdb->configuredHost(hostAddr);
  EXPECT_EQ(host.address(), hostAddr);
  EXPECT_EQ(host.intf(), eth2);
  EXPECT_EQ(host.entryType(), EntryType::configuredStaticMac);
  EXPECT_EQ(fdb->configuredHostCount(), 1u);
  EXPECT_EQ(observer->log, (std::vector<std::string>{"configuredHost", "configuredHost"}));
}

TEST_F(InputFdbConfig, AbsentHostReadsAndDeletesAsTheDefault) {
  // Hosts are held by value, so there is no null to signal absence. A caller has to compare with a
  // default ConfiguredHost or look at the count.
  EXPECT_EQ(fdb->configuredHost(hostAddr), ConfiguredHost());
  EXPECT_EQ(fdb->configuredHostDel(hostAddr), ConfiguredHost());
  EXPECT_EQ(fdb->version(), 0u);
  EXPECT_TRUE(observer->log.empty());
}

TEST_F(InputFdbConfig, EthGroupFindOrCreate) {
  auto group = fdb->ethGroupIs(groupAddr);
  EXPECT_EQ(group->parent(), fdb.ptr());
  EXPECT_EQ(group->parentAttrId(), 261u);
  EXPECT_EQ(group->addr(), groupAddr);
  EXPECT_EQ(fdb->ethGroupIs(groupAddr), group);
  // A group hit counts a version without notifying, whereas setting an equal host counts nothing.
  // The two collections of one input follow different rules here.
  EXPECT_EQ(fdb->version(), 2u);
  EXPECT_EQ(observer->log, (std::vector<std::string>{"ethGroup"}));
  EXPECT_EQ(fdb->vlanId(), VlanId(30));
  EXPECT_EQ(fdb->name(), "");
}

TEST_F(InputFdbConfig, TeardownNotifiesGroupsButNotHosts) {
  Corvid::IntfId const eth1(Zel::String8("Ethernet1"));
  fdb->ethGroupIs(groupAddr);
  fdb->ethGroupIs(Corvid::EthAddr(0x01, 0x00, 0x5e, 0x00, 0x00, 0x02));
  for (std::uint8_t i = 1; i <= 3; ++i)
    fdb->doCreateConfiguredHost(Corvid::EthAddr(0, 0, 0, 0, 0, i), eth1, EntryType::configuredDynamicMac);
  // The owner must let go first. While config holds the input, clearing the fixture's pointer
  // below would not destroy it and no teardown would run.
  EXPECT_EQ(config->fdbConfigDel(VlanId(30)), fdb);
  // Drops the five entries from creating two groups and three hosts.
  observer->log.clear();
  fdb = nullptr;
  // Code that mirrors hosts from callbacks gets no removal for them when the input goes away; it
  // has to notice the end of the input itself.
  EXPECT_EQ(observer->log, (std::vector<std::string>{"ethGroup", "ethGroup"}));
}

}  // namespace
}  // namespace Bridging::Input
