// VLAN translation status: the directory's virtual collection operations, the two native-VLAN
// singletons made by name, and the translation maps.
#include "Support.h"

#include <tolva/status/VlanXlateStatus.h>

#include <algorithm>

using namespace StatusTest;
using Bridging::NativeVlanXlateMapping;
using Bridging::VlanXlateKey;
using Bridging::VlanXlateMapping;

namespace {

class XlateWatcher : public Bridging::VlanXlateStatus::NotifieeConst {
 public:
  explicit XlateWatcher(Log& log) : log_(log) {}
  void onHwIngressNativeVlanXlate() override { log_("onHwIngressNativeVlanXlate"); }
  void onHwEgressNativeVlanXlate() override { log_("onHwEgressNativeVlanXlate"); }
  void onHwIngressVlanXlate(VlanXlateKey key) override {
    log_("onHwIngressVlanXlate(" + std::to_string(key.outerVid().value()) + ")");
  }
  void onHwEgressVlanXlate(VlanXlateKey key) override {
    log_("onHwEgressVlanXlate(" + std::to_string(key.outerVid().value()) + ")");
  }

 private:
  Log& log_;
};

VlanXlateKey key(std::uint16_t outer, std::uint16_t inner = 0) {
  VlanXlateKey k;
  k.outerVidIs(Bridging::VlanId(outer));
  k.innerVidIs(Bridging::VlanIdOrNone(inner));
  return k;
}

VlanXlateMapping mapping(std::uint16_t vlan, bool tunnel = false) {
  VlanXlateMapping m;
  m.vlanIdIs(Bridging::VlanIdOrNone(vlan));
  m.tunnelIs(tunnel);
  return m;
}

struct XlateFixture : ::testing::Test {
  Zel::Ptr<Bridging::VlanXlateStatusDir> dir = Bridging::vlanXlateStatusDirFactory("xlate");
  Zel::Ptr<Bridging::VlanXlateStatus> status = dir->vlanXlateStatusIs(intf("Ethernet1"));
  Log log;
  Zel::Ptr<XlateWatcher> watcher = new XlateWatcher(log);
  void SetUp() override { watcher->notifierIs(status); }
};

}  // namespace

TEST_F(XlateFixture, MembersAreNamelessAndKeyedByInterface) {
  EXPECT_EQ(status->intfId(), intf("Ethernet1"));
  EXPECT_EQ(status->name(), Zel::Name());
  EXPECT_EQ(status->parent(), dir.ptr());
  EXPECT_EQ(status->parentAttrId(), 258u);
  EXPECT_FALSE(status->hwIngressNativeVlanXlate());
  EXPECT_FALSE(status->hwEgressNativeVlanXlate());
}

// Same name: one version, no callback. Another name: two versions, one callback, the old one detached.
TEST_F(XlateFixture, NativeTranslationIsASingletonMadeByName) {
  auto const v0 = status->version();
  Zel::Ptr<NativeVlanXlateMapping> a = status->hwIngressNativeVlanXlateIs("A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name(), Zel::Name("A"));
  EXPECT_EQ(a->parent(), status.ptr());
  EXPECT_EQ(a->parentAttrId(), 259u);
  EXPECT_EQ(a->mappedVlanId(), Bridging::VlanIdOrNone(0));
  EXPECT_EQ(a->nativeVlanId(), Bridging::VlanIdOrNone(0));
  EXPECT_EQ(status->version(), v0 + 1);
  EXPECT_EQ(log.take(), Events{"onHwIngressNativeVlanXlate"});

  a->mappedVlanIdIs(Bridging::VlanIdOrNone(7));
  EXPECT_EQ(status->hwIngressNativeVlanXlateIs("A"), a);
  EXPECT_EQ(a->mappedVlanId(), Bridging::VlanIdOrNone(7));
  EXPECT_EQ(status->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());

  auto b = status->hwIngressNativeVlanXlateIs("B");
  EXPECT_NE(b, a);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(b->parent(), status.ptr());
  EXPECT_EQ(b->mappedVlanId(), Bridging::VlanIdOrNone(0));
  EXPECT_EQ(status->hwIngressNativeVlanXlate(), b);
  EXPECT_EQ(status->version(), v0 + 4);
  EXPECT_EQ(log.take(), Events{"onHwIngressNativeVlanXlate"});

  // The egress slot is independent of the ingress one.
  EXPECT_FALSE(status->hwEgressNativeVlanXlate());
  EXPECT_EQ(status->hwEgressNativeVlanXlateIs("B")->parentAttrId(), 260u);
  EXPECT_EQ(log.take(), Events{"onHwEgressNativeVlanXlate"});
}

TEST_F(XlateFixture, DeletingTheSingletonEmptiesTheSlot) {
  auto const v0 = status->version();
  EXPECT_FALSE(status->hwEgressNativeVlanXlateDel());
  EXPECT_EQ(status->version(), v0);
  EXPECT_TRUE(log.take().empty());

  auto e = status->hwEgressNativeVlanXlateIs("E");
  log.take();
  EXPECT_EQ(status->hwEgressNativeVlanXlateDel(), e);
  EXPECT_FALSE(status->hwEgressNativeVlanXlate());
  EXPECT_EQ(e->parent(), nullptr);
  EXPECT_EQ(status->version(), v0 + 2);
  EXPECT_EQ(log.take(), Events{"onHwEgressNativeVlanXlate"});
}

// A translation made but never installed is not the owner's to clear, so it must not point at it.
TEST_F(XlateFixture, AnUninstalledTranslationOutlivesItsMakerWithoutAParent) {
  auto const v0 = status->version();
  Zel::Ptr<NativeVlanXlateMapping> made = status->newHwIngressNativeVlanXlate("M");
  EXPECT_EQ(made->name(), Zel::Name("M"));
  EXPECT_EQ(made->parentAttrId(), 259u);
  EXPECT_FALSE(status->hwIngressNativeVlanXlate());
  EXPECT_EQ(status->version(), v0);
  EXPECT_TRUE(log.take().empty());

  dir->vlanXlateStatusDel(intf("Ethernet1"));
  status = nullptr;
  EXPECT_EQ(made->parent(), nullptr);
}

TEST_F(XlateFixture, TranslationMapsChangeOnlyWhenDifferent) {
  auto const v0 = status->version();
  status->hwIngressVlanXlateIs(key(10), mapping(20));
  status->hwIngressVlanXlateIs(key(10), mapping(20));
  status->hwIngressVlanXlateIs(key(10), mapping(20, true));
  EXPECT_EQ(status->version(), v0 + 2);
  EXPECT_EQ(log.take(), (Events{"onHwIngressVlanXlate(10)", "onHwIngressVlanXlate(10)"}));
  EXPECT_EQ(status->hwIngressVlanXlate(key(10)), mapping(20, true));
  EXPECT_EQ(status->hwEgressVlanXlate(key(10)), VlanXlateMapping());  // the maps are apart

  status->hwEgressVlanXlateIs(key(10, 5), mapping(30));
  EXPECT_EQ(status->hwEgressVlanXlate(key(10)), VlanXlateMapping());
  EXPECT_EQ(status->hwEgressVlanXlateDel(key(10, 5)), mapping(30));
  EXPECT_EQ(status->hwEgressVlanXlateDel(key(10, 5)), VlanXlateMapping());
  EXPECT_EQ(log.take(), (Events{"onHwEgressVlanXlate(10)", "onHwEgressVlanXlate(10)"}));
}

TEST_F(XlateFixture, DestructionDeletesBothSingletonsAndDropsMapsSilently) {
  auto in = status->hwIngressNativeVlanXlateIs("I");
  auto out = status->hwEgressNativeVlanXlateIs("O");
  for (std::uint16_t v : {10, 11, 12}) status->hwIngressVlanXlateIs(key(v), mapping(v));
  log.take();
  dir->vlanXlateStatusDel(intf("Ethernet1"));
  status = nullptr;
  EXPECT_EQ(log.take(), (Events{"onHwIngressNativeVlanXlate", "onHwEgressNativeVlanXlate"}));
  EXPECT_EQ(in->parent(), nullptr);
  EXPECT_EQ(out->parent(), nullptr);
}

namespace {

// A directory that logs its own notifications and keeps members on Ethernet9.
class LoggingDir : public Bridging::VlanXlateStatusDir {
 public:
  explicit LoggingDir(Log& log) : Bridging::VlanXlateStatusDir("logging"), log_(log) {}
  using Bridging::VlanXlateStatusDir::vlanXlateStatusDel;
  void vlanXlateStatusNotify(Corvid::IntfId id) override {
    log_("notify(" + std::string(id.name().c_str()) + ")");
    Bridging::VlanXlateStatusDir::vlanXlateStatusNotify(id);
  }
  Zel::Ptr<Bridging::VlanXlateStatus> vlanXlateStatusDel(VlanXlateStatusIterator& it) override {
    if (it->key() == intf("Ethernet9")) return nullptr;
    return Bridging::VlanXlateStatusDir::vlanXlateStatusDel(it);
  }

 private:
  Log& log_;
};

}  // namespace

TEST(VlanXlateStatusDir, DerivedOperationsAreHonouredByTheOthers) {
  Log log;
  Zel::Ptr<LoggingDir> dir = new LoggingDir(log);
  dir->vlanXlateStatusIs(intf("Ethernet1"));
  dir->vlanXlateStatusIs(intf("Ethernet1"));  // a hit tells nobody, the override included
  dir->vlanXlateStatusIs(intf("Ethernet9"));
  EXPECT_EQ(log.take(), (Events{"notify(Ethernet1)", "notify(Ethernet9)"}));

  dir->vlanXlateStatusDel(intf("Ethernet1"));
  EXPECT_EQ(log.take(), Events{"notify(Ethernet1)"});

  dir->vlanXlateStatusIs(intf("Ethernet2"));
  log.take();
  dir->vlanXlateStatusDelAll();  // through the overridden iterator form
  EXPECT_EQ(log.take(), Events{"notify(Ethernet2)"});
  EXPECT_TRUE(dir->vlanXlateStatus(intf("Ethernet9")));
  EXPECT_EQ(dir->vlanXlateStatusCount(), 1u);

  // Destruction empties the directory while the derived part is still alive, so the overrides
  // still decide; a member they kept is dropped with the storage and left without a parent.
  Zel::Ptr<Bridging::VlanXlateStatus> kept = dir->vlanXlateStatus(intf("Ethernet9"));
  dir->vlanXlateStatusIs(intf("Ethernet3"));
  log.take();
  dir = nullptr;
  EXPECT_EQ(log.take(), Events{"notify(Ethernet3)"});
  EXPECT_EQ(kept->parent(), nullptr);
}
