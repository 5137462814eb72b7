// VLAN status: a directory of VlanStatus members named by their VLAN id, each with per-port status.
#include "Support.h"

#include <algorithm>

#include <tolva/status/VlanStatus.h>

using namespace StatusTest;
using Bridging::VlanId;
using Bridging::VlanPortStatus;

namespace {

class DirWatcher : public Bridging::VlanStatusDir::NotifieeConst {
 public:
  explicit DirWatcher(Log& log) : log_(log) {}
  void onVlanStatus(VlanId vlan) override { log_("onVlanStatus(" + std::to_string(vlan.value()) + ")"); }

 private:
  Log& log_;
};

class VlanWatcher : public Bridging::VlanStatus::NotifieeConst {
 public:
  explicit VlanWatcher(Log& log) : log_(log) {}
  void onVlanPortStatus(Corvid::IntfId id) override {
    log_("onVlanPortStatus(" + std::string(id.name().c_str()) + ")");
  }

 private:
  Log& log_;
};

VlanPortStatus portStatus(Bridging::TagOnEgress tag, Bridging::AllowedTrafficDirection direction) {
  VlanPortStatus s;
  s.tagOnEgressIs(tag);
  s.allowedTrafficDirectionIs(direction);
  return s;
}

struct VlanStatusFixture : ::testing::Test {
  Zel::Ptr<Bridging::VlanStatusDir> dir = Bridging::vlanStatusDirFactory("vlanStatus");
  Log log;
  Zel::Ptr<DirWatcher> watcher = new DirWatcher(log);
  void SetUp() override { watcher->notifierIs(dir); }
};

}  // namespace

TEST_F(VlanStatusFixture, MembersAreNamedByTheirVlanAndCreatedOnce) {
  auto const v0 = dir->version();
  auto vlan = dir->vlanStatusIs(VlanId(10));
  EXPECT_EQ(vlan->name(), Zel::Name("10"));
  EXPECT_EQ(vlan->vlanId(), VlanId(10));
  EXPECT_EQ(vlan->parent(), dir.ptr());
  EXPECT_EQ(vlan->parentAttrId(), 258u);
  EXPECT_EQ(dir->version(), v0 + 1);
  EXPECT_EQ(log.take(), Events{"onVlanStatus(10)"});

  EXPECT_EQ(dir->vlanStatusIs(VlanId(10)), vlan);
  EXPECT_EQ(dir->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());

  EXPECT_FALSE(dir->vlanStatusDel(VlanId(20)));
  EXPECT_EQ(dir->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(VlanStatusFixture, PortStatusesChangeOnlyWhenDifferent) {
  auto vlan = dir->vlanStatusIs(VlanId(10));
  log.take();
  Log ports;
  Zel::Ptr<VlanWatcher> vlanWatcher = new VlanWatcher(ports);
  vlanWatcher->notifierIs(vlan);
  auto const e = intf("Ethernet3");
  auto const s = portStatus(Bridging::tagOnEgressEnabled, Bridging::ingressAndEgress);
  auto const v0 = vlan->version();

  vlan->vlanPortStatusIs(e, s);
  vlan->vlanPortStatusIs(e, s);
  vlan->vlanPortStatusIs(e, portStatus(Bridging::tagOnEgressEnabled, Bridging::egress));
  EXPECT_EQ(vlan->version(), v0 + 2);
  EXPECT_EQ(ports.take(), (Events{"onVlanPortStatus(Ethernet3)", "onVlanPortStatus(Ethernet3)"}));
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(vlan->vlanPortStatus(e).allowedTrafficDirection(), Bridging::egress);

  auto const accesses = vlan->accessCount();
  EXPECT_EQ(vlan->vlanPortStatus(intf("Ethernet4")), VlanPortStatus());
  EXPECT_EQ(VlanPortStatus().tagOnEgress(), Bridging::tagOnEgressInvalid);
  EXPECT_EQ(vlan->accessCount(), accesses + 1);
  EXPECT_EQ(vlan->vlanPortStatusDel(intf("Ethernet4")), VlanPortStatus());
  EXPECT_EQ(vlan->version(), v0 + 2);
  EXPECT_TRUE(ports.take().empty());
}

TEST_F(VlanStatusFixture, DestroyingTheDirectoryRemovesEachVlanButAVlanDropsPortsSilently) {
  auto ten = dir->vlanStatusIs(VlanId(10));
  dir->vlanStatusIs(VlanId(20));
  ten->vlanPortStatusIs(intf("Ethernet1"), portStatus(Bridging::tagOnEgressDisabled, Bridging::ingress));
  Log ports;
  Zel::Ptr<VlanWatcher> vlanWatcher = new VlanWatcher(ports);
  vlanWatcher->notifierIs(ten);
  log.take();

  dir = nullptr;
  auto events = log.take();
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (Events{"onVlanStatus(10)", "onVlanStatus(20)"}));
  EXPECT_EQ(ten->parent(), nullptr);

  ten = nullptr;
  EXPECT_TRUE(ports.take().empty());
}
