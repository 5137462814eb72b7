// The input directories: the switch interface directory refers to inputs owned elsewhere, the FDB
// directory owns its inputs.
#include <tolva/input/InputDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

struct DirObserver : SwitchIntfConfigDir::Notifiee {
  int calls = 0;
  void onSwitchIntfConfig(Corvid::IntfId) override { ++calls; }
};

// Collects the ids in callback order, so a test can check both which VLAN was announced and how
// many times.
struct FdbDirObserver : FdbConfigDir::Notifiee {
  std::vector<int> vlans;
  void onFdbConfig(VlanId v) override { vlans.push_back(v.value()); }
};

Corvid::IntfId const eth1{Zel::String8("Ethernet1")};
Corvid::IntfId const eth2{Zel::String8("Ethernet2")};

class InputSwitchIntfConfigDir : public ::testing::Test {
 protected:
  // Two sources each own an input for the same interface. That gives the directory, which has one
  // place per interface, something to replace.
  Zel::Ptr<Config> cli = configFactory("cli");
  Zel::Ptr<Config> lldp = configFactory("lldp");
  Zel::Ptr<SwitchIntfConfig> cliEth1 = cli->switchIntfConfigIs(eth1, SwitchportMode::access);
  Zel::Ptr<SwitchIntfConfig> lldpEth1 = lldp->switchIntfConfigIs(eth1, SwitchportMode::trunk);
  Zel::Ptr<SwitchIntfConfigDir> dir = switchIntfConfigDirFactory("all");
  // Initialised last because the lambda attaches to dir, which must already exist.
  Zel::Ptr<DirObserver> observer = [this] {
    Zel::Ptr<DirObserver> o = new DirObserver;
    o->notifierIs(dir);
    return o;
  }();
};

TEST_F(InputSwitchIntfConfigDir, NullPointerIsRefusedAndChangesNothing) {
  // A valid reference goes in first, so the checks after the refusal can show that it survived and
  // that version and callbacks stayed at 1.
  dir->switchIntfConfigIs(cliEth1);
  try {
    dir->switchIntfConfigIs(nullptr);
    FAIL() << "no error";
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(),
                 "null _switchIntfConfig parameter to mutator for "
                 "Bridging::SwitchIntfConfigDir::switchIntfConfig not allowed");
  }
  EXPECT_EQ(dir->switchIntfConfig(eth1), cliEth1);
  EXPECT_EQ(dir->switchIntfConfigCount(), 1u);
  EXPECT_EQ(dir->version(), 1u);
  EXPECT_EQ(observer->calls, 1);
}

TEST_F(InputSwitchIntfConfigDir, TheSamePointerAgainChangesNothing) {
  dir->switchIntfConfigIs(cliEth1);
  // The directory only reads its inputs, so a read-only pointer to the same input is the same.
  Zel::Ptr<SwitchIntfConfig const> const readOnly = cliEth1;
  // Equality is decided by the object pointed to. Adding const makes no new reference, so nothing
  // is counted or announced.
  dir->switchIntfConfigIs(readOnly);
  EXPECT_EQ(dir->version(), 1u);
  EXPECT_EQ(observer->calls, 1);
}

TEST_F(InputSwitchIntfConfigDir, AnotherInputForTheInterfaceReplacesTheReference) {
  dir->switchIntfConfigIs(cliEth1);
  // The key comes from the input itself, as the call passes no interface id. Both inputs are for
  // Ethernet1, so the second takes the place of the first and the count stays 1.
  dir->switchIntfConfigIs(lldpEth1);
  EXPECT_EQ(dir->switchIntfConfig(eth1), lldpEth1);
  EXPECT_EQ(dir->switchIntfConfigCount(), 1u);
  EXPECT_EQ(dir->version(), 2u);
  EXPECT_EQ(observer->calls, 2);
  // The directory never becomes a parent.
  EXPECT_EQ(cliEth1->parent(), cli.ptr());
  EXPECT_EQ(lldpEth1->parent(), lldp.ptr());
  // Still the id of the collection in the owning source, which shows that entering the directory
  // did not rewrite it.
  EXPECT_EQ(lldpEth1->parentAttrId(), 262u);
  // The old input is no longer held by the directory.
  EXPECT_EQ(cliEth1->references(), 2u);  // its owner and this fixture
}

TEST_F(InputSwitchIntfConfigDir, DeletionReturnsTheInputUntouched) {
  // An absent interface gives null and leaves the version alone.
  EXPECT_EQ(dir->switchIntfConfigDel(eth2), nullptr);
  EXPECT_EQ(dir->version(), 0u);
  dir->switchIntfConfigIs(cliEth1);
  EXPECT_EQ(dir->switchIntfConfigDel(eth1), cliEth1);
  EXPECT_EQ(cliEth1->parent(), cli.ptr());
  EXPECT_EQ(dir->switchIntfConfigCount(), 0u);
  // One callback for entering the reference and one for deleting it; the failed deletion of
  // Ethernet2 adds none.
  EXPECT_EQ(observer->calls, 2);
}

TEST_F(InputSwitchIntfConfigDir, TeardownIsSilentAndLeavesTheInputsToTheirOwners) {
  dir->switchIntfConfigIs(cliEth1);
  // This input has no source that owns it. The directory's reference is the one that keeps it
  // alive, so it goes together with the directory.
  dir->switchIntfConfigIs(switchIntfConfigFactory(eth2, SwitchportMode::tool));
  observer->calls = 0;
  dir = nullptr;
  // A source's Config announces each member it loses in teardown; this directory does not. An
  // observer must not count on callbacks to learn that the references are gone.
  EXPECT_EQ(observer->calls, 0);
  EXPECT_EQ(cli->switchIntfConfig(eth1), cliEth1);
  EXPECT_EQ(cliEth1->parent(), cli.ptr());
}

TEST(InputFdbConfigDir, OwnsItsInputs) {
  Zel::Ptr<FdbConfigDir> dir = fdbConfigDirFactory("fdb");
  EXPECT_EQ(dir->name(), "fdb");
  Zel::Ptr<FdbDirObserver> observer = new FdbDirObserver;
  observer->notifierIs(dir);
  auto fdb = dir->fdbConfigIs(VlanId(20));
  EXPECT_EQ(fdb->vlanId(), VlanId(20));
  EXPECT_EQ(fdb->parent(), dir.ptr());
  EXPECT_EQ(fdb->parentAttrId(), 258u);
  EXPECT_EQ(dir->fdbConfigIs(VlanId(20)), fdb);
  // As in a source, creation and hit each count a version, while the single entry below shows that
  // just the creation notified.
  EXPECT_EQ(dir->version(), 2u);
  EXPECT_EQ(observer->vlans, (std::vector<int>{20}));

  dir->fdbConfigIs(VlanId(21));
  observer->vlans.clear();
  dir = nullptr;
  // The number is checked and not the order, so the test does not tie teardown to a particular
  // sequence of VLANs.
  EXPECT_EQ(observer->vlans.size(), 2u);
  // Here the directory is the parent, so its teardown clears the link. In the switch interface
  // directory the parent stays with the source.
  EXPECT_EQ(fdb->parent(), nullptr);
}

}  // namespace
}  // namespace Bridging::Input
