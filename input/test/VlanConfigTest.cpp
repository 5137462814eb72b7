// A source's VLAN input: the name computed from the VLAN number and the configured name that
// falls back on it.
#include <tolva/input/Input.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

// Only these three callbacks are logged; a change to another attribute, such as the admin state,
// would go unseen here.
struct VlanObserver : VlanConfig::Notifiee {
  std::vector<std::string> log;
  void onConfiguredName() override { log.push_back("configuredName"); }
  void onTrunkGroup(Zel::String8 name) override { log.push_back("trunkGroup " + name.string()); }
  void onVlanTypeAndPrimaryVlan() override { log.push_back("vlanTypeAndPrimaryVlan"); }
};

Zel::Ptr<VlanObserver> observe(Zel::Ptr<VlanConfig> const& vlan) {
  Zel::Ptr<VlanObserver> o = new VlanObserver;
  o->notifierIs(vlan);
  return o;
}

TEST(InputVlanDefaultName, FromTheVlanIdOfTheOwner) {
  Zel::Ptr<Config> config = configFactory("src");
  // The first element spells out std::pair so that the list's type can be deduced; the others are
  // converted to it.
  for (auto [id, expected] :
       {std::pair{1, "default"}, {2, "VLAN0002"}, {10, "VLAN0010"}, {100, "VLAN0100"}, {4094, "VLAN4094"}}) {
    auto vlan = config->vlanConfigIs(VlanId(std::uint16_t(id)));
    // The owner names each VLAN by its number in plain decimal, and the default name pads that
    // number to four digits: "10" gives "VLAN0010". VLAN 1 alone reads "default".
    EXPECT_EQ(vlan->name(), std::to_string(id));
    EXPECT_EQ(vlan->defaultName(), expected);
    EXPECT_EQ(vlan->configuredName(), expected);
  }
}

// Leading blanks and a sign are accepted, reading stops at the first other character, and a name
// without a number counts as 0. So "+1" is 1 and reads "default". Four is a minimum width that
// includes the sign: -5 becomes "-005", and 12345 is not cut.
TEST(InputVlanDefaultName, ReadsTheNumberAtTheStartOfTheName) {
  for (auto [name, expected] : {std::pair{"abc", "VLAN0000"},
                                {"", "VLAN0000"},
                                {" 7x", "VLAN0007"},
                                {"+1", "default"},
                                {"-5", "VLAN-005"},
                                {"12345", "VLAN12345"}}) {
    // The VLAN id is 3 in every case and none of the expected names shows it, which proves that
    // the default comes from the entity's name and not from its id.
    Zel::Ptr<VlanConfig> vlan = new VlanConfig(name, VlanId(3));
    EXPECT_EQ(vlan->defaultName(), expected) << '"' << name << '"';
  }
}

TEST(InputVlanConfiguredName, StoredTextWinsOverTheDefault) {
  Zel::Ptr<Config> config = configFactory("src");
  auto vlan = config->vlanConfigIs(VlanId(10));
  auto observer = observe(vlan);

  vlan->configuredNameIs(Zel::String8(""));  // equal to the stored empty text
  EXPECT_EQ(vlan->version(), 0u);

  vlan->configuredNameIs(Zel::String8("core"));
  EXPECT_EQ(vlan->configuredName(), "core");
  vlan->configuredNameIs(Zel::String8(""));
  EXPECT_EQ(vlan->configuredName(), "VLAN0010");
  // Compared with the stored text, not with what the accessor reads.
  vlan->configuredNameIs(Zel::String8("VLAN0010"));
  EXPECT_EQ(vlan->configuredName(), "VLAN0010");
  // The three changes are "core", the empty text and "VLAN0010". The last one counts although the
  // accessor read the same before and after it.
  EXPECT_EQ(vlan->version(), 3u);
  EXPECT_EQ(observer->log, (std::vector<std::string>{"configuredName", "configuredName", "configuredName"}));
}

TEST(InputVlanConfiguredName, ReadingChangesNoCounter) {
  Zel::Ptr<VlanConfig> vlan = new VlanConfig("1", VlanId(1));
  // Taken before the reads, because reading an attribute can raise this count, as a lookup in the
  // AllowedVlans table does.
  auto const accesses = vlan->accessCount();
  EXPECT_EQ(vlan->configuredName(), "default");
  EXPECT_EQ(vlan->defaultName(), "default");
  EXPECT_EQ(vlan->accessCount(), accesses);
  EXPECT_EQ(vlan->version(), 0u);
}

TEST(InputVlanConfig, DefaultsAndIds) {
  Zel::Ptr<VlanConfig> vlan = new VlanConfig("20", VlanId(20));
  EXPECT_EQ(vlan->vlanId(), VlanId(20));
  EXPECT_EQ(vlan->adminState(), VlanAdminState::active);
  EXPECT_TRUE(vlan->macLearning());
  EXPECT_EQ(vlan->vlanTypeAndPrimaryVlan(), VlanTypeAndPrimaryVlan());
  EXPECT_EQ(vlan->attributeString(259), "configuredName");
  EXPECT_EQ(vlan->attributeString(260), "defaultName");
  EXPECT_EQ(vlan->attributeString(264), "vlanTypeAndPrimaryVlan");
}

TEST(InputVlanConfig, TrunkGroupsKeepFalseAndTeardownIsSilent) {
  Zel::Ptr<VlanConfig> vlan = new VlanConfig("20", VlanId(20));
  auto observer = observe(vlan);
  vlan->trunkGroupIs("tg1", false);
  EXPECT_EQ(vlan->trunkGroupCount(), 1u);
  EXPECT_FALSE(vlan->trunkGroup("tg1"));
  EXPECT_FALSE(vlan->trunkGroupDel("tg1"));
  // Equal to the value the VLAN starts with, so it adds no line to the log checked below.
  vlan->vlanTypeAndPrimaryVlanIs(VlanTypeAndPrimaryVlan());
  EXPECT_EQ(observer->log, (std::vector<std::string>{"trunkGroup tg1", "trunkGroup tg1"}));

  for (auto name : {"a", "b", "c"}) vlan->trunkGroupIs(name, true);
  observer->log.clear();
  // Drops the test's pointer with three groups still in place. Unlike an AllowedVlans table, which
  // reports its trunk groups when it goes, a VLAN goes without a callback.
  vlan = nullptr;
  EXPECT_TRUE(observer->log.empty());
}

}  // namespace
}  // namespace Bridging::Input
