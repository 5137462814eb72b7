// VLAN interface status and local status with their directories' find-or-create checks, the
// auto-state, the MAC input, and the details provider that numbers VLAN interfaces.
#include "Support.h"

#include <tolva/intf/VlanIntf.h>

#include <intf/IntfDetailsProvider.h>
#include <zel/TypeRegistry.h>

using namespace IntfTest;
using Zel::Ptr;

namespace {

class DirWatcher : public Interface::VlanIntfStatusDir::NotifieeConst {
 public:
  explicit DirWatcher(Log& log) : log_(log) {}
  void onIntfStatus(Corvid::IntfId id) override { log_("onIntfStatus(" + text(id) + ")"); }

 private:
  Log& log_;
};

// Hears only the interface library's status directory class.
class BaseDirWatcher : public Interface::IntfStatusDirBase::NotifieeConst {
 public:
  explicit BaseDirWatcher(Log& log) : log_(log) {}
  void onCounterDirPath() override { log_("base onCounterDirPath()"); }

 private:
  Log& log_;
};

struct VlanIntfStatusFixture : ::testing::Test {
  Ptr<Interface::VlanIntfStatusDir> dir = Interface::vlanIntfStatusDirFactory("status");
  Ptr<Interface::IntfConfig const> config = new Interface::EthIntfConfig(intf("Vlan10"));
  Log log;
  Ptr<DirWatcher> watcher = new DirWatcher(log);
  Ptr<BaseDirWatcher> baseWatcher = new BaseDirWatcher(log);
  void SetUp() override {
    watcher->notifierIs(dir);
    baseWatcher->notifierIs(dir);
  }
};

}  // namespace

TEST_F(VlanIntfStatusFixture, FindOrCreateReturnsTheMemberOnceAndTellsOnlyTheDerivedClass) {
  auto const v0 = dir->version();
  auto status = dir->intfStatusIs(intf("Vlan10"), config, 3, "agent");
  EXPECT_EQ(status->intfId(), intf("Vlan10"));
  EXPECT_EQ(status->defaultConfig(), config);
  EXPECT_EQ(status->genId(), 3u);
  EXPECT_EQ(status->source(), Zel::String8("agent"));
  EXPECT_EQ(status->parentAttrId(), 386u);
  EXPECT_EQ(dir->version(), v0 + 1);
  EXPECT_EQ(log.take(), Events{"onIntfStatus(Vlan10)"});

  EXPECT_EQ(dir->intfStatusIs(intf("Vlan10"), config, 3, "agent"), status);
  EXPECT_EQ(dir->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());

  // A null default configuration equals a null one.
  auto bare = dir->intfStatusIs(intf("Vlan11"), nullptr, 0, "");
  EXPECT_EQ(dir->intfStatusIs(intf("Vlan11"), nullptr, 0, ""), bare);

  // The base directory's own setter reaches the base observer too.
  log.take();
  dir->counterDirPathIs("counters");
  EXPECT_EQ(log.take(), Events{"base onCounterDirPath()"});
  EXPECT_EQ(dir->attributeString(386), Zel::String8("intfStatus"));
}

TEST_F(VlanIntfStatusFixture, TheBasesAttributesAreReadAndWrittenByName) {
  auto status = dir->intfStatusIs(intf("Vlan10"), config, 3, "agent");
  log.take();
  auto& registry = Zel::TypeRegistry::instance();
  EXPECT_EQ(registry.attributeText(*status, "operUp"), "False");
  registry.attributeTextIs(*status, "operUp", "True");
  EXPECT_TRUE(status->operUp());
  EXPECT_EQ(registry.attributeText(*status, "genId"), "3");
  EXPECT_EQ(registry.attributeText(*status, "source"), "'agent'");
  registry.attributeTextIs(*dir, "counterDirPath", "'counters'");  // the directory's base
  EXPECT_EQ(log.take(), Events{"base onCounterDirPath()"});
  EXPECT_EQ(errorOf<Zel::Exception>([&] { registry.attributeTextIs(*status, "genId", "4"); }),
            "Interface::IntfStatus::genId cannot be written by name");
  EXPECT_EQ(errorOf<Zel::Exception>([&] { registry.attributeText(*status, "counter"); }),
            "Interface::IntfStatus::counter cannot be read by name");
}

TEST_F(VlanIntfStatusFixture, ADifferingParameterIsRefusedInConstructorOrder) {
  auto status = dir->intfStatusIs(intf("Vlan10"), config, 3, "agent");
  Ptr<Interface::IntfConfig const> twin = new Interface::EthIntfConfig(intf("Vlan10"));
  std::string const head = "Reinstantiating the entity with name 'Vlan10' where constructor parameter attribute _";
  struct Case {
    Ptr<Interface::IntfConfig const> config;
    std::uint32_t genId;
    char const* source;
    std::string error;
  };
  Case const cases[] = {
      {twin, 4, "other",
       head + "defaultConfig has a different value of " + Interface::valueToStrep(twin).c_str() +
           " than the current value of " + Interface::valueToStrep(config).c_str() + " not allowed"},
      {nullptr, 3, "agent",
       head + "defaultConfig has a different value of null than the current value of " +
           Interface::valueToStrep(config).c_str() + " not allowed"},
      {config, 4, "other", head + "genId has a different value of 4 than the current value of 3 not allowed"},
      {config, 3, "other",
       head + "source has a different value of 'other' than the current value of 'agent' not allowed"},
  };
  auto const v0 = dir->version();
  for (Case const& c : cases)
    EXPECT_EQ(errorOf<Zel::NameInUseException>([&] { dir->intfStatusIs(intf("Vlan10"), c.config, c.genId, c.source); }),
              c.error);
  EXPECT_EQ(dir->version(), v0);
  EXPECT_EQ(dir->intfStatus(intf("Vlan10")), status);
  EXPECT_EQ(status->source(), Zel::String8("agent"));
}

TEST(VlanIntfStatusLocalDir, FindOrCreateComparesTheSource) {
  auto dir = Interface::vlanIntfStatusLocalDirFactory("local");
  auto local = dir->intfStatusLocalIs(intf("Vlan5"), "agent");
  EXPECT_EQ(local->parentAttrId(), 258u);
  EXPECT_EQ(dir->intfStatusLocalIs(intf("Vlan5"), "agent"), local);
  EXPECT_EQ(errorOf<Zel::NameInUseException>([&] { dir->intfStatusLocalIs(intf("Vlan5"), "cli"); }),
            "Reinstantiating the entity with name 'Vlan5' where constructor parameter attribute _source has a "
            "different value of 'cli' than the current value of 'agent' not allowed");
  EXPECT_EQ(local->attributeString(386), Zel::String8("source"));
}

TEST(VlanIntfAutoStateAndAddr, Defaults) {
  auto autoState = Interface::allVlanIntfAutoStateFactory("all");
  EXPECT_TRUE(autoState->autoState());
  auto addr = Interface::Input::vlanIntfAddrFactory("addr");
  EXPECT_EQ(addr->macAddr(), Corvid::EthAddr());
  EXPECT_FALSE(addr->vlanIntf(intf("Vlan3")));
  addr->vlanIntfIs(intf("Vlan3"), false);
  EXPECT_EQ(addr->vlanIntfCount(), 1u);
  EXPECT_FALSE(addr->vlanIntf(intf("Vlan3")));
}

TEST(VlanIntfDetailsProvider, NumbersVlanInterfacesFromTwoMillion) {
  auto dir = Interface::vlanIntfStatusDirFactory("status");
  struct Case {
    char const* intf;
    std::int32_t ifIndex;
  };
  for (Case c : {Case{"Vlan1", 2000001}, Case{"Vlan4094", 2004094}, Case{"Ethernet1", -1}, Case{"Port-Channel7", -1}}) {
    auto status = dir->intfStatusIs(intf(c.intf), nullptr, 0, "");
    EXPECT_EQ(Intf::ifIndex(status), c.ifIndex) << c.intf;
  }
  auto status = dir->intfStatus(intf("Vlan1"));
  Intf::IntfDetailsProvider const* provider = Intf::intfDetailsProvider(status);
  ASSERT_NE(provider, nullptr);  // registered when the library was loaded
  EXPECT_EQ(provider->intfStatusTypeName(), Zel::String8("Interface::VlanIntfStatus"));
  EXPECT_EQ(provider->firstIfIndex(), 2000000);
  EXPECT_EQ(provider->lastIfIndex(), 2999999);
  EXPECT_EQ(provider->ifIndex(nullptr), -1);
  // A status of another class is none of this provider's.
  EXPECT_EQ(provider->ifIndex(new Interface::EthIntfStatus(intf("Vlan1"), nullptr, 0)), -1);
  for (Ptr<Interface::IntfStatus const> const& s :
       {Ptr<Interface::IntfStatus const>(status), Ptr<Interface::IntfStatus const>()}) {
    EXPECT_EQ(provider->ianaType(s), 136u);
    EXPECT_EQ(provider->speed(s), Intf::Speed{});
    EXPECT_FALSE(provider->connectorPresent(s));
  }
}
