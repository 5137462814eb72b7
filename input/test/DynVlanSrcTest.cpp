// The dynamic VLAN source table: unobserved, and a source setter that counts every call.
#include <tolva/input/DynVlanSrc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

// Satisfied by a type that has a nested Notifiee, the type observers derive from in the other
// inputs.
template <class T>
concept Observable = requires {
  typename T::Notifiee;
};
// Checked while compiling, so giving either type a Notifiee stops the build here instead of
// failing a test.
static_assert(!Observable<DynVlanSrcTable> && !Observable<DynVlanSrc>,
              "the dynamic VLAN source table has no observers");

std::vector<std::string> names(DynVlanSrc const& src) {
  std::vector<std::string> out;
  // Keeps the order of iteration and does not sort, since the order is what one test compares.
  for (auto it = src.vlanSourceIteratorConst(); it != src.vlanSourceIteratorConstEnd(); ++it)
    out.push_back(it->key().string());
  return out;
}

TEST(InputDynVlanSrcTable, FindOrCreateCountsEveryCall) {
  Zel::Ptr<DynVlanSrcTable> table = dynVlanSrcTableFactory();
  EXPECT_EQ(table->name(), "");
  auto src = table->dynVlanSrcIs(VlanId(10));
  EXPECT_EQ(table->dynVlanSrcIs(VlanId(10)), src);
  // The creation counts one and the hit counts another, although the second call returns the same
  // member.
  EXPECT_EQ(table->version(), 2u);
  EXPECT_EQ(src->vlanId(), VlanId(10));
  EXPECT_EQ(src->parent(), table.ptr());
  EXPECT_EQ(src->parentAttrId(), 258u);
}

TEST(InputDynVlanSrc, SettingASourceCountsAVersionEvenForAnEqualFlag) {
  Zel::Ptr<DynVlanSrcTable> table = dynVlanSrcTableFactory();
  auto src = table->dynVlanSrcIs(VlanId(10));
  src->vlanSourceIs("bgp", true);
  src->vlanSourceIs("bgp", true);
  EXPECT_EQ(src->version(), 2u);
  EXPECT_EQ(src->vlanSourceCount(), 1u);
  // A false flag is stored as an entry of its own. Reading it gives false just as an absent source
  // does, so the count of 2 is what tells the two apart.
  src->vlanSourceIs("mlag", false);
  EXPECT_EQ(src->version(), 3u);
  EXPECT_EQ(src->vlanSourceCount(), 2u);
  EXPECT_FALSE(src->vlanSource("mlag"));
  EXPECT_FALSE(src->vlanSource("absent"));
  EXPECT_FALSE(src->vlanSourceDel("absent"));
  // Neither the reads nor the deletion of an absent source move the version.
  EXPECT_EQ(src->version(), 3u);
  EXPECT_TRUE(src->vlanSourceDel("bgp"));
  EXPECT_EQ(src->version(), 4u);
}

TEST(InputDynVlanSrc, SourcesIterateInAscendingOrder) {
  Zel::Ptr<DynVlanSrcTable> table = dynVlanSrcTableFactory();
  auto src = table->dynVlanSrcIs(VlanId(20));
  for (auto name : {"vxlan", "bgp", "mlag", "Z", "cli"}) src->vlanSourceIs(name, true);
  // The comparison goes by character code, not alphabetically without regard to case: "Z" (0x5a)
  // comes before "bgp", which starts with 0x62.
  EXPECT_EQ(names(*src), (std::vector<std::string>{"Z", "bgp", "cli", "mlag", "vxlan"}));
  src->vlanSourceDelAll();
  EXPECT_EQ(src->vlanSourceCount(), 0u);
  // Five for the settings and five for vlanSourceDelAll, which counts each removed source rather
  // than the call as a whole.
  EXPECT_EQ(src->version(), 10u);
}

TEST(InputDynVlanSrcTable, DeletionKeepsTheMembersSources) {
  Zel::Ptr<DynVlanSrcTable> table = dynVlanSrcTableFactory();
  EXPECT_EQ(table->dynVlanSrcDel(VlanId(5)), nullptr);
  EXPECT_EQ(table->version(), 0u);
  auto src = table->dynVlanSrcIs(VlanId(5));
  src->vlanSourceIs("cli", true);
  EXPECT_EQ(table->dynVlanSrcDel(VlanId(5)), src);
  EXPECT_EQ(src->parent(), nullptr);
  EXPECT_TRUE(src->vlanSource("cli"));
  // One for the creation and one for the deletion. Setting the "cli" source counted on the member,
  // not on the table.
  EXPECT_EQ(table->version(), 2u);

  auto kept = table->dynVlanSrcIs(VlanId(6));
  table = nullptr;
  // Destroying the table clears the parent of a member that is still held, so the member is not
  // left pointing at a destroyed owner.
  EXPECT_EQ(kept->parent(), nullptr);
}

}  // namespace
}  // namespace Bridging::Input
