// The command-line and private inputs: their own settings, the rule that their own changes reach
// only observers of their own observer class, and teardown while the whole entity is alive.
#include "Support.h"

#include <tolva/input/Input.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

// It overrides callbacks of the base input alone and writes to its log directly, so attached to a
// derived input it shows what a plain base observer gets to hear.
struct BaseObserver : Config::Notifiee {
  Log log;
  void onVlanConfigPriority() override { log.push_back("vlanConfigPriority"); }
  void onVlanConfig(VlanId v) override { log.push_back("vlanConfig " + std::to_string(v.value())); }
};

// Everything goes through the inherited note(), and the inherited throwing and failures are what
// the throwing test works with. The reserved-forwarding entry leaves out the address, so the log
// tells how many such changes came but not for which address.
struct CliObserver : RecordingObserver<CliConfig::Notifiee> {
  void onVlanConfigPriority() override { note("vlanConfigPriority"); }
  void onVlanConfig(VlanId v) override { note("vlanConfig " + std::to_string(v.value())); }
  void onHostAgingTime() override { note("hostAgingTime"); }
  void onInternalVlanAllocationPolicy() override { note("internalVlanAllocationPolicy"); }
  void onInternalVlanRange() override { note("internalVlanRange"); }
  void onSviMapping(VlanId v) override { note("sviMapping " + std::to_string(v.value())); }
  void onForwardingMode() override { note("forwardingMode"); }
  void onDefaultSwitchportMode() override { note("defaultSwitchportMode"); }
  void onPausePassThrough() override { note("pausePassThrough"); }
  void onIeeeReservedForwarding(Corvid::EthAddr const&) override { note("ieeeReservedForwarding"); }
};

// Serves as the own observer class of a private input and, attached to a CliConfig, as an observer
// of a foreign derived class.
struct PrivateObserver : PrivateConfig::Notifiee {
  Log log;
  void onVlanConfigPriority() override { log.push_back("vlanConfigPriority"); }
  void onPrivateModeEnabled() override { log.push_back("privateModeEnabled"); }
};

// The caller names the observer type and the entity type is deduced. The log holds only what
// happens after this call, so a test sets up first whatever it does not want logged. The caller
// must keep the returned pointer for as long as it wants to observe.
template <class O, class E>
Zel::Ptr<O> observe(Zel::Ptr<E> const& entity) {
  Zel::Ptr<O> o = new O;
  o->notifierIs(entity);
  return o;
}

// Addresses from the IEEE 802.1D reserved group block that differ only in the last byte: mac(2) is
// 01:80:c2:00:00:02.
Corvid::EthAddr mac(std::uint8_t last) { return Corvid::EthAddr(0x01, 0x80, 0xc2, 0x00, 0x00, last); }

TEST(InputCliConfig, StartsWithTheDefaultsOfTheMergedConfiguration) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  EXPECT_EQ(cli->name(), "cli");
  EXPECT_EQ(cli->hostAgingTime(), 300.0);
  EXPECT_EQ(cli->internalVlanRange().vlanBegin(), VlanId(1006));
  EXPECT_EQ(cli->internalVlanRange().vlanEnd(), VlanId(4094));
  EXPECT_EQ(cli->internalVlanAllocationPolicy(), InternalVlanAllocationPolicy::ascending);
  EXPECT_EQ(cli->forwardingMode(), SwitchForwardingMode::defaultMode);
  EXPECT_EQ(cli->defaultSwitchportMode(), Bridging::SwitchportMode::access);
  EXPECT_FALSE(cli->pausePassThrough());
  EXPECT_EQ(cli->vlanConfigPriority(), 0u);
  EXPECT_EQ(cli->sviMappingCount(), 0u);

  cli->defaultSwitchportModeIs(Bridging::SwitchportMode::routed);
  EXPECT_EQ(cli->defaultSwitchportMode(), Bridging::SwitchportMode::routed);
}

TEST(InputCliConfig, IdsContinueAfterTheBase) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  EXPECT_EQ(cli->attributeString(386), "hostAgingTime");
  EXPECT_EQ(cli->attributeString(389), "sviMapping");
  EXPECT_EQ(cli->attributeString(393), "ieeeReservedForwarding");
  EXPECT_EQ(cli->attributeString(265), "sourceDetail");
  // 393 is the last id of this input, so the next one up has no name and gives an empty string.
  EXPECT_EQ(cli->attributeString(394), "");
  Zel::Ptr<PrivateConfig> priv = privateConfigFactory("private");
  // The derived inputs number their own attributes from the same point: 386 is hostAgingTime in
  // one and privateModeEnabled in the other. An id above the base's therefore means something only
  // together with the type of the entity.
  EXPECT_EQ(priv->attributeString(386), "privateModeEnabled");
  EXPECT_EQ(priv->attributeString(258), "vlanConfigPriority");
}

// Which observer hears which change of a derived input.
TEST(InputDerivedObserverFilter, OwnChangesReachOnlyTheOwnObserverClass) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  auto base = observe<BaseObserver>(cli);
  auto own = observe<CliObserver>(cli);
  auto other = observe<PrivateObserver>(cli);

  // The one change to a base attribute, which all three observers hear; the four after it belong
  // to CliConfig and reach only its own observer class.
  cli->vlanConfigPriorityIs(5);
  cli->hostAgingTimeIs(600.0);
  cli->sviMappingIs(VlanId(100));
  cli->ieeeReservedForwardingIs(mac(2), true);
  cli->pausePassThroughIs(true);

  EXPECT_EQ(base->log, (Log{"vlanConfigPriority"}));
  EXPECT_EQ(other->log, (Log{"vlanConfigPriority"}));
  EXPECT_EQ(own->log, (Log{"vlanConfigPriority", "hostAgingTime", "sviMapping 100", "ieeeReservedForwarding",
                           "pausePassThrough"}));
  // One step for each of the five setter calls above, whether or not every observer heard of it.
  EXPECT_EQ(cli->version(), 5u);
}

TEST(InputDerivedObserverFilter, ADerivedObserverCanWatchAnyInput) {
  Zel::Ptr<Config> plain = configFactory("src");
  Zel::Ptr<PrivateConfig> priv = privateConfigFactory("private");
  auto onPlain = observe<CliObserver>(plain);
  auto onPrivate = observe<CliObserver>(priv);
  EXPECT_EQ(onPlain->notifier(), plain.ptr());
  // An observer's name is that of the entity it watches, and it becomes empty once it watches
  // none.
  EXPECT_EQ(onPlain->name(), "src");
  EXPECT_EQ(onPrivate->notifier(), priv.ptr());

  plain->vlanConfigPriorityIs(1);
  priv->vlanConfigPriorityIs(1);
  // 386 is also a valid id for a CliConfig observer, so without the filter by class this change
  // could be taken for hostAgingTime.
  priv->privateModeEnabledIs(true);
  EXPECT_EQ(onPlain->log, (Log{"vlanConfigPriority"}));
  EXPECT_EQ(onPrivate->log, (Log{"vlanConfigPriority"}));

  // Anything that is not an input leaves the observer attached to nothing.
  Zel::Ptr<VlanConfig> vlan = plain->vlanConfigIs(VlanId(3));
  onPlain->notifierIs(vlan);
  EXPECT_EQ(onPlain->notifier(), nullptr);
  EXPECT_EQ(onPlain->name(), "");
}

TEST(InputDerivedObserverFilter, AThrowingObserverHearsTheDerivedAttributeId) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  auto thrower = observe<CliObserver>(cli);
  thrower->throwing = true;
  auto after = observe<CliObserver>(cli);
  cli->sviMappingIs(VlanId(7));
  cli->forwardingModeIs(SwitchForwardingMode::cutThrough);
  // The ids of sviMapping and forwardingMode as the derived input numbers them, in the order of
  // the two changes.
  EXPECT_EQ(thrower->failures, (std::vector<Zel::AttributeId>{389, 390}));
  // The second observer misses nothing although the first one throws at both changes, and the new
  // value stays set.
  EXPECT_EQ(after->log, (Log{"sviMapping 7", "forwardingMode"}));
  EXPECT_EQ(cli->forwardingMode(), SwitchForwardingMode::cutThrough);
}

TEST(InputCliConfig, HostAgingTimeComparesAsADouble) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  auto own = observe<CliObserver>(cli);
  // Equal to the default, so it is no change and the version stays at 0.
  cli->hostAgingTimeIs(300.0);
  EXPECT_EQ(cli->version(), 0u);
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares unequal even to itself, so setting it twice counts as two changes and notifies
  // twice.
  cli->hostAgingTimeIs(nan);
  cli->hostAgingTimeIs(nan);
  EXPECT_EQ(own->log, (Log{"hostAgingTime", "hostAgingTime"}));
  EXPECT_TRUE(std::isnan(cli->hostAgingTime()));
  cli->hostAgingTimeIs(0.0);
  // Negative zero equals zero, so this is no change: two notifications for NaN and one for 0.0
  // make the three expected below.
  cli->hostAgingTimeIs(-0.0);
  EXPECT_EQ(own->log.size(), 3u);
}

TEST(InputCliConfig, SviMappingFindOrCreate) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  auto own = observe<CliObserver>(cli);
  auto svi = cli->sviMappingIs(VlanId(100));
  EXPECT_EQ(svi->primaryVlan(), VlanId(100));
  EXPECT_EQ(svi->parent(), cli.ptr());
  EXPECT_EQ(svi->parentAttrId(), 389u);
  EXPECT_EQ(svi->name(), "");
  EXPECT_EQ(cli->sviMappingIs(VlanId(100)), svi);
  // The second call returned the existing mapping and notified nobody, yet it raised the version:
  // here the version counts calls, while the log counts creations.
  EXPECT_EQ(cli->version(), 2u);
  EXPECT_EQ(own->log, (Log{"sviMapping 100"}));
}

TEST(InputCliConfig, ReservedForwardingStoresFalse) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  auto own = observe<CliObserver>(cli);
  cli->ieeeReservedForwardingIs(mac(3), false);
  // A stored false is still an entry, so the count tells what the lookup's false does not.
  EXPECT_EQ(cli->ieeeReservedForwardingCount(), 1u);
  EXPECT_FALSE(cli->ieeeReservedForwarding(mac(3)));
  // The result is false although an entry was removed, as the count shows, so it must not be read
  // as whether something was deleted.
  EXPECT_FALSE(cli->ieeeReservedForwardingDel(mac(3)));
  EXPECT_EQ(cli->ieeeReservedForwardingCount(), 0u);
  EXPECT_EQ(own->log, (Log{"ieeeReservedForwarding", "ieeeReservedForwarding"}));
}

TEST(InputPrivateConfig, PrivateModeEnabled) {
  Zel::Ptr<PrivateConfig> priv = privateConfigFactory("private");
  EXPECT_EQ(priv->name(), "private");
  EXPECT_FALSE(priv->privateModeEnabled());
  auto own = observe<PrivateObserver>(priv);
  priv->privateModeEnabledIs(true);
  // Setting the same value again neither notifies nor raises the version, unlike a repeated
  // sviMappingIs.
  priv->privateModeEnabledIs(true);
  EXPECT_EQ(own->log, (Log{"privateModeEnabled"}));
  EXPECT_EQ(priv->version(), 1u);
}

// ---- teardown of a derived input ----------------------------------------------------------------

// Reads the derived entity from inside the teardown callbacks, which is only sound while the whole
// entity is still alive.
struct CliReader : CliConfig::Notifiee {
  Log log;
  void record(std::string what) {
    // During destruction the dynamic type shrinks to the base once the derived part is gone, and
    // the cast then gives null. A teardown in the wrong order thus shows up as a log entry instead
    // of a read of dead members.
    auto const* cli = dynamic_cast<CliConfig const*>(notifier());
    if (!cli) {
      log.push_back(what + " on a partial entity");
      return;
    }
    // The counts show how far the teardown has got: with two mappings, the first callback already
    // sees one left, the second none.
    log.push_back(what + " aging " + std::to_string(int(cli->hostAgingTime())) + " svis " +
                  std::to_string(cli->sviMappingCount()) + " reserved " +
                  std::to_string(cli->ieeeReservedForwardingCount()));
  }
  void onSviMapping(VlanId) override { record("sviMapping"); }
  void onIeeeReservedForwarding(Corvid::EthAddr const&) override { record("ieeeReservedForwarding"); }
  void onVlanConfig(VlanId) override { record("vlanConfig"); }
};

TEST(InputDerivedTeardown, OwnMembersGoFirstWhileTheWholeEntityIsAlive) {
  Zel::Ptr<CliConfig> cli = cliConfigFactory("cli");
  cli->hostAgingTimeIs(600.0);
  cli->sviMappingIs(VlanId(10));
  cli->sviMappingIs(VlanId(20));
  for (std::uint8_t i = 1; i <= 3; ++i) cli->ieeeReservedForwardingIs(mac(i), true);
  cli->vlanConfigIs(VlanId(5));
  auto reader = observe<CliReader>(cli);
  // Drops the last reference, so the teardown runs here; the observer does not keep its entity
  // alive.
  cli = nullptr;
  // The reserved-forwarding entries go silently after the SVI mappings, before the base's members.
  EXPECT_EQ(reader->log, (Log{"sviMapping aging 600 svis 1 reserved 3", "sviMapping aging 600 svis 0 reserved 3",
                              "vlanConfig aging 600 svis 0 reserved 0"}));
  // The observer outlives the entity and must not be left pointing at it.
  EXPECT_EQ(reader->notifier(), nullptr);
}

struct PrivateReader : PrivateConfig::Notifiee {
  Log log;
  void onVlanConfig(VlanId) override {
    auto const* priv = dynamic_cast<PrivateConfig const*>(notifier());
    // The flag is set to true beforehand because false is its default: only "enabled" shows that
    // the derived member still holds its value.
    log.push_back(priv ? (priv->privateModeEnabled() ? "vlanConfig enabled" : "vlanConfig disabled")
                       : "vlanConfig on a partial entity");
  }
};

TEST(InputDerivedTeardown, PrivateInputIsWholeDuringItsBaseTeardown) {
  Zel::Ptr<PrivateConfig> priv = privateConfigFactory("private");
  priv->privateModeEnabledIs(true);
  priv->doCreateVlan(VlanId(9));
  // Attached after the VLAN is made, so the single expected entry comes from the teardown and not
  // from the creation.
  auto reader = observe<PrivateReader>(priv);
  priv = nullptr;
  EXPECT_EQ(reader->log, (Log{"vlanConfig enabled"}));
}

}  // namespace
}  // namespace Bridging::Input
