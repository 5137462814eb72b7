// Trunk groups, allowed-VLAN tables keyed by the first word of an interface id, and VLAN id sets.
#include <tolva/input/TrunkGroup.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

// A line gives the key but not whether the entry was set or removed, so setting and then deleting
// one key logs the same line twice.
struct AllowedVlansObserver : AllowedVlans::Notifiee {
  std::vector<std::string> log;
  void onVlans(std::uint32_t key) override { log.push_back("vlans " + std::to_string(key)); }
  void onTrunkGroup(Zel::String8 name) override { log.push_back("trunkGroup " + name.string()); }
};

Corvid::IntfId intfId(std::uint32_t first, std::uint32_t second) { return Corvid::IntfId(first, second); }

class InputAllowedVlans : public ::testing::Test {
 protected:
  // Must stay declared before the observer: members are initialized in declaration order, and the
  // observer's initializer attaches to this table.
  Zel::Ptr<AllowedVlans> table = allowedVlansFactory("allowed");
  Zel::Ptr<AllowedVlansObserver> observer = [this] {
    Zel::Ptr<AllowedVlansObserver> o = new AllowedVlansObserver;
    o->notifierIs(table);
    return o;
  }();
};

TEST_F(InputAllowedVlans, InterfacesSharingTheFirstWordShareOneEntry) {
  // A port-channel and one of its sub-interfaces differ only in the second word.
  Corvid::IntfId const parent(Zel::String8("Port-Channel10"));
  Corvid::IntfId const sub(Zel::String8("Port-Channel10.5"));
  ASSERT_NE(parent, sub);
  std::uint32_t const word = parent.firstWord();
  table->vlansByIntfIdIs(parent, "10-20");
  EXPECT_EQ(table->vlansByIntfId(sub), "10-20");
  EXPECT_EQ(table->vlans(word), "10-20");
  EXPECT_EQ(table->vlansCount(), 1u);

  table->vlansByIntfIdIs(sub, "10-20");  // the same text: no change
  EXPECT_EQ(table->version(), 1u);
  table->vlansByIntfIdDel(sub);
  EXPECT_EQ(table->vlansCount(), 0u);
  std::string const note = "vlans " + std::to_string(word);
  // Two lines for three calls: the first set and the delete. Setting the same text through the
  // sub-interface notified nobody.
  EXPECT_EQ(observer->log, (std::vector<std::string>{note, note}));
}

TEST_F(InputAllowedVlans, AnAbsentFirstWordReadsEmptyAndDeletesNothing) {
  table->vlansIs(7, "1");
  auto const accesses = table->accessCount();
  // The id has 8 as its first word and 7 as its second, so a lookup by the wrong word would find
  // the entry stored under 7 and return "1". The read counts as one access even though it finds
  // nothing.
  EXPECT_EQ(table->vlansByIntfId(intfId(8, 7)), "");
  EXPECT_EQ(table->accessCount(), accesses + 1);
  table->vlansByIntfIdDel(intfId(8, 7));
  EXPECT_EQ(table->vlans(7), "1");
  EXPECT_EQ(table->version(), 1u);
  EXPECT_EQ(observer->log.size(), 1u);
}

// Both deletes return an empty text, so only the version tells them apart: storing makes it 1, the
// repeated store adds nothing, the first delete makes it 2 and the second adds nothing.
TEST_F(InputAllowedVlans, AnEmptyTextIsStoredLikeAnyOther) {
  table->vlansIs(3, "");
  EXPECT_EQ(table->vlansCount(), 1u);
  table->vlansIs(3, "");
  EXPECT_EQ(table->version(), 1u);
  EXPECT_EQ(table->vlansDel(3), "");
  EXPECT_EQ(table->vlansDel(3), "");
  EXPECT_EQ(table->version(), 2u);
}

TEST_F(InputAllowedVlans, TrunkGroupMembers) {
  auto tg = table->trunkGroupIs("mlag");
  EXPECT_EQ(tg->trunkGroupName(), "mlag");
  EXPECT_EQ(tg->name(), "");
  EXPECT_EQ(tg->parent(), table.ptr());
  EXPECT_EQ(tg->parentAttrId(), 262u);
  // Asking for a group that exists returns the same entity, and the log below shows a single
  // notification for both calls.
  EXPECT_EQ(table->trunkGroupIs("mlag"), tg);
  EXPECT_EQ(table->version(), 2u);
  EXPECT_EQ(observer->log, (std::vector<std::string>{"trunkGroup mlag"}));

  EXPECT_EQ(table->trunkGroupDel("other"), nullptr);
  EXPECT_EQ(table->trunkGroupDel("mlag"), tg);
  // The local pointer keeps the group alive after its removal, now without a parent.
  EXPECT_EQ(tg->parent(), nullptr);
}

TEST_F(InputAllowedVlans, TeardownNotifiesTrunkGroupsOnly) {
  table->trunkGroupIs("a");
  table->trunkGroupIs("b");
  table->vlansIs(1, "1-10");
  observer->log.clear();
  // Drops the fixture's pointer to end the table while the observer is still held, so the log can
  // be read afterwards.
  table = nullptr;
  ASSERT_EQ(observer->log.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a prefix test. It leaves the
  // order of the two groups open and fails on a line for the VLAN entry.
  for (auto const& line : observer->log) EXPECT_EQ(line.rfind("trunkGroup ", 0), 0u) << line;
}

TEST(InputTrunkGroup, StandsAloneFromItsFactory) {
  Zel::Ptr<TrunkGroup> tg = trunkGroupFactory("peer");
  EXPECT_EQ(tg->trunkGroupName(), "peer");
  EXPECT_EQ(tg->name(), "");
  EXPECT_EQ(tg->intfListCount(), 0u);
  // As in the other trunk group collections, false is a stored value: the count rises to 1
  // although the entry reads false.
  tg->intfListIs(intfId(1, 0), false);
  EXPECT_EQ(tg->intfListCount(), 1u);
  EXPECT_FALSE(tg->intfList(intfId(1, 0)));
}

TEST(InputVlanIdSet, DefaultsAndLevels) {
  Zel::Ptr<VlanIdSet> set = vlanIdSetFactory("set");
  EXPECT_EQ(set->name(), "set");
  EXPECT_EQ(set->vlans(), "");
  EXPECT_EQ(set->configPriority(), 100u);
  EXPECT_EQ(set->configPriority(), set->configPriorityMedium());
  EXPECT_EQ(set->configPriorityLow(), 1u);
  EXPECT_EQ(set->configPriorityHigh(), 1000u);
  EXPECT_TRUE(set->mlagSync());
  EXPECT_EQ(set->attributeString(263), "configPriority");

  // 7 is none of the three named levels, 1, 100 and 1000, and is accepted all the same. This
  // change and the new trunk group make the version 2.
  set->configPriorityIs(7);
  EXPECT_EQ(set->configPriority(), 7u);
  set->trunkGroupIs("tg", false);
  EXPECT_EQ(set->trunkGroupCount(), 1u);
  EXPECT_EQ(set->version(), 2u);
}

}  // namespace
}  // namespace Bridging::Input
