// VLAN interface configuration: the per-source directories, their configurations over the
// interface library's Ethernet configuration base, the error directory and the priority.
#include "Support.h"

#include <tolva/intf/VlanIntf.h>
#include <zel/TypeRegistry.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

using namespace IntfTest;
using Interface::VlanIntfConfigPriority;

namespace {

class DirWatcher : public Interface::VlanIntfConfigDir::NotifieeConst {
 public:
  explicit DirWatcher(Log& log) : log_(log) {}
  void onIntfConfig(Corvid::IntfId id) override { log_("onIntfConfig(" + text(id) + ")"); }
  void onConfigPriority() override { log_("onConfigPriority()"); }

 private:
  Log& log_;
};

class ConfigWatcher : public Interface::VlanIntfConfig::NotifieeConst {
 public:
  explicit ConfigWatcher(Log& log) : log_(log) {}
  void onAutoState() override { log_("onAutoState()"); }
  void onDynamic() override { log_("onDynamic()"); }
  void onSource() override { log_("onSource()"); }
  void onMtu() override { log_("onMtu()"); }
  void onNotificationException(Zel::AttributeId id) override { log_("exception(" + std::to_string(id) + ")"); }

 private:
  Log& log_;
};

// Hears only the interface library's Ethernet configuration class.
class EthWatcher : public Interface::EthIntfConfig::NotifieeConst {
 public:
  explicit EthWatcher(Log& log) : log_(log) {}
  void onMtu() override { log_("eth onMtu()"); }
  void onNotificationException(Zel::AttributeId id) override { log_("eth exception(" + std::to_string(id) + ")"); }

 private:
  Log& log_;
};

class ErrorWatcher : public Interface::VlanIntfConfigErrorDir::NotifieeConst {
 public:
  explicit ErrorWatcher(Log& log) : log_(log) {}
  void onVlanIntfConfigError(Corvid::IntfId id) override { log_("onVlanIntfConfigError(" + text(id) + ")"); }

 private:
  Log& log_;
};

struct VlanIntfConfigFixture : ::testing::Test {
  Zel::Ptr<Interface::VlanIntfConfigDir> dir = Interface::vlanIntfConfigDirFactory("cli");
  Log log;
  Zel::Ptr<DirWatcher> watcher = new DirWatcher(log);
  Zel::Ptr<ConfigWatcher> derived = new ConfigWatcher(log);
  Zel::Ptr<EthWatcher> base = new EthWatcher(log);
  void SetUp() override { watcher->notifierIs(dir); }
  // A configuration that both observer classes watch, with the log cleared.
  Zel::Ptr<Interface::VlanIntfConfig> watchedConfig(char const* id) {
    auto config = dir->intfConfigIs(intf(id));
    derived->notifierIs(config);
    base->notifierIs(config);
    log.take();
    return config;
  }
};

}  // namespace

TEST_F(VlanIntfConfigFixture, FindOrCreateMakesADefaultConfigurationOnce) {
  EXPECT_EQ(dir->name(), Zel::Name("cli"));
  EXPECT_EQ(dir->intfConfig(intf("Vlan10")), nullptr);
  auto const v0 = dir->version();
  auto config = dir->intfConfigIs(intf("Vlan10"));
  EXPECT_EQ(config->intfId(), intf("Vlan10"));
  EXPECT_EQ(config->name(), Zel::Name("Vlan10"));
  EXPECT_EQ(config->parent(), dir.ptr());
  EXPECT_EQ(config->parentAttrId(), 258u);
  EXPECT_TRUE(config->autoState());
  EXPECT_FALSE(config->dynamic());
  EXPECT_EQ(config->source(), Zel::Name("cli"));
  EXPECT_EQ(config->mtu(), 1500u);  // the base's attributes come with it
  EXPECT_EQ(dir->version(), v0 + 1);
  EXPECT_EQ(log.take(), Events{"onIntfConfig(Vlan10)"});

  EXPECT_EQ(dir->intfConfigIs(intf("Vlan10")), config);
  EXPECT_EQ(dir->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(dir->intfConfigCount(), 1u);

  EXPECT_EQ(dir->intfConfigDel(intf("Vlan11")), nullptr);
  EXPECT_EQ(dir->intfConfigDel(intf("Vlan10")), config);
  EXPECT_EQ(config->parent(), nullptr);
  EXPECT_EQ(log.take(), Events{"onIntfConfig(Vlan10)"});
}

TEST_F(VlanIntfConfigFixture, SettersStoreCountAndTellOnlyTheDerivedClass) {
  auto config = watchedConfig("Vlan20");
  auto const v0 = config->version();

  // Equal values change nothing.
  config->sourceIs("cli");
  config->dynamicIs(false);
  config->autoStateIs(true);
  EXPECT_EQ(config->version(), v0);
  EXPECT_TRUE(log.take().empty());

  config->dynamicIs(true);
  config->sourceIs("bgp");
  config->autoStateIs(false);
  EXPECT_EQ(config->version(), v0 + 3);
  EXPECT_EQ(log.take(), (Events{"onDynamic()", "onSource()", "onAutoState()"}));

  // A base setter reaches both classes.
  config->mtuIs(9000);
  EXPECT_EQ(log.take(), (Events{"onMtu()", "eth onMtu()"}));
}

TEST_F(VlanIntfConfigFixture, AttributesAreReadAndWrittenByNameThoseOfTheBasesIncluded) {
  auto config = watchedConfig("Vlan30");
  auto& registry = Zel::TypeRegistry::instance();
  struct Case {
    char const* name;
    char const* before;
    char const* after;
  } const cases[] = {
      {"mtu", "1500", "9000"},                             // Interface::EthIntfConfig's
      {"addr", "00:00:00:00:00:00", "02:00:00:00:00:07"},  // Interface::EthIntfConfig's
      {"description", "''", "'uplink'"},                   // Interface::IntfConfig's
      {"enabled", "True", "False"},                        // Interface::IntfConfig's
      {"dynamic", "False", "True"},                        // its own
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry.attributeText(*config, c.name), c.before);
    registry.attributeTextIs(*config, c.name, c.after);
    EXPECT_EQ(registry.attributeText(*config, c.name), c.after);
  }
  EXPECT_EQ(config->mtu(), 9000u);
  EXPECT_EQ(log.take(), (Events{"onMtu()", "eth onMtu()", "onDynamic()"}));
  EXPECT_EQ(registry.attribute("Interface::VlanIntfConfig", "mtu")->id, Interface::EthIntfConfig::zelMtuId);

  // The key is only read; a text that does not read changes nothing.
  EXPECT_EQ(registry.attributeText(*config, "intfId"), "'Vlan30'");
  EXPECT_EQ(errorOf<Zel::Exception>([&] { registry.attributeTextIs(*config, "intfId", "'Vlan31'"); }),
            "Interface::IntfConfig::intfId cannot be written by name");
  EXPECT_THROW(registry.attributeTextIs(*config, "mtu", "big"), Zel::RangeException);
  EXPECT_EQ(config->mtu(), 9000u);
}

TEST_F(VlanIntfConfigFixture, AnObserversExceptionIsReportedWithTheAttributeId) {
  struct Thrower : ConfigWatcher {
    using ConfigWatcher::ConfigWatcher;
    void onAutoState() override { throw std::runtime_error("x"); }
    void onDynamic() override { throw std::runtime_error("x"); }
    void onSource() override { throw std::runtime_error("x"); }
  };
  auto config = dir->intfConfigIs(intf("Vlan30"));
  Zel::Ptr<Thrower> thrower = new Thrower(log);
  thrower->notifierIs(config);
  log.take();
  config->autoStateIs(false);
  config->dynamicIs(true);
  config->sourceIs("evpn");
  EXPECT_EQ(log.take(), (Events{"exception(514)", "exception(515)", "exception(516)"}));
  EXPECT_EQ(config->source(), Zel::Name("evpn"));
  EXPECT_EQ(config->attributeString(516), Zel::String8("source"));
  EXPECT_EQ(config->attributeString(386), Zel::String8("mtu"));
}

TEST_F(VlanIntfConfigFixture, PriorityAndTeardown) {
  auto const v0 = dir->version();
  dir->configPriorityIs(Interface::vlanIntfConfigPriorityLo);
  EXPECT_EQ(dir->version(), v0);
  EXPECT_TRUE(log.take().empty());
  dir->configPriorityIs(Interface::vlanIntfConfigPriorityHi);
  EXPECT_EQ(dir->configPriority(), Interface::vlanIntfConfigPriorityHi);
  EXPECT_EQ(log.take(), Events{"onConfigPriority()"});
  EXPECT_EQ(dir->attributeString(259), Zel::String8("configPriority"));

  // The last reference tears the directory down member by member, observers still attached.
  dir->intfConfigIs(intf("Vlan1"));
  dir->intfConfigIs(intf("Vlan2"));
  log.take();
  dir = nullptr;
  auto events = log.take();
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (Events{"onIntfConfig(Vlan1)", "onIntfConfig(Vlan2)"}));
}

TEST(VlanIntfConfigErrorDir, ReportsAreStoredOnceAndReadEmptyWhenAbsent) {
  auto errors = Interface::vlanIntfConfigErrorDirFactory("bgp");
  Log log;
  Zel::Ptr<ErrorWatcher> watcher = new ErrorWatcher(log);
  watcher->notifierIs(errors);
  Corvid::IntfId const vlan = intf("Vlan7");
  EXPECT_EQ(errors->vlanIntfConfigError(vlan), Zel::String8(""));
  EXPECT_EQ(errors->vlanIntfConfigErrorDel(vlan), Zel::String8(""));
  EXPECT_TRUE(log.take().empty());

  auto const v0 = errors->version();
  errors->vlanIntfConfigErrorIs(vlan, "Rejected: Higher priority config found");
  errors->vlanIntfConfigErrorIs(vlan, "Rejected: Higher priority config found");
  EXPECT_EQ(errors->version(), v0 + 1);
  EXPECT_EQ(log.take(), Events{"onVlanIntfConfigError(Vlan7)"});

  errors->newVlanIntfConfigError(intf("Vlan8"), "quiet");  // no count, no notification
  EXPECT_EQ(errors->version(), v0 + 1);
  EXPECT_EQ(errors->vlanIntfConfigErrorCount(), 2u);
  EXPECT_TRUE(log.take().empty());

  EXPECT_EQ(errors->vlanIntfConfigErrorDel(vlan), Zel::String8("Rejected: Higher priority config found"));
  EXPECT_EQ(errors->version(), v0 + 2);
  EXPECT_EQ(log.take(), Events{"onVlanIntfConfigError(Vlan7)"});
  errors->vlanIntfConfigErrorDelAll();
  EXPECT_EQ(log.take(), Events{"onVlanIntfConfigError(Vlan8)"});
}

TEST(VlanIntfConfigPriority, ConversionsAndTexts) {
  struct Case {
    char const* name;
    unsigned number;
  };
  for (Case c : {Case{"vlanIntfConfigPriorityLo", 0}, Case{"vlanIntfConfigPriorityMed", 1},
                 Case{"vlanIntfConfigPriorityHi", 2}}) {
    VlanIntfConfigPriority p = Interface::VlanIntfConfigPriorityInstance(c.number);
    EXPECT_EQ(unsigned(p), c.number);
    EXPECT_EQ(Interface::VlanIntfConfigPriorityInstance(Zel::String8(c.name)), p);
    EXPECT_EQ(Interface::stringValue(p), Zel::String8(c.name));
    EXPECT_EQ(Interface::valueToStrep(p), Zel::String8(std::string("'") + c.name + "'"));
  }
  for (char const* bad : {"VlanIntfConfigPriorityHi", "vlanIntfConfigPriorityhi", ""})
    EXPECT_EQ(errorOf([&] { Interface::VlanIntfConfigPriorityInstance(Zel::String8(bad)); }), "VlanIntfConfigPriority")
        << bad;
  EXPECT_EQ(errorOf([] { Interface::VlanIntfConfigPriorityInstance(3u); }), "VlanIntfConfigPriority");

  auto const three = static_cast<VlanIntfConfigPriority>(3);
  EXPECT_EQ(Interface::stringValue(three), Zel::String8("VlanIntfConfigPriority(3)"));
  EXPECT_EQ(Interface::valueToStrep(three), Zel::String8("'VlanIntfConfigPriority(3)'"));
  std::ostringstream os;
  os << three << " " << Interface::vlanIntfConfigPriorityMed;
  EXPECT_EQ(os.str(), "VlanIntfConfigPriority(3) vlanIntfConfigPriorityMed");

  Zel::String8 const text("'vlanIntfConfigPriorityHi' rest");
  auto cursor = text.begin();
  VlanIntfConfigPriority read{};
  EXPECT_EQ(Interface::sequenceToValue(cursor, text.end(), &read), Interface::vlanIntfConfigPriorityHi);
  EXPECT_EQ(std::string(cursor, text.end()), " rest");
}
