// The members of Bridging::Config: VlanConfig, SwitchIntfConfig, FdbConfig with EthGroup, and
// SviMappingState; and EthGroup and SviMappingState under a second owner type.
#include "Support.h"

#include <tolva/config/Config.h>
#include <tolva/config/test/SecondOwner.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ConfigTesting;
using Bridging::Fid;
using Bridging::VlanId;
using Bridging::VlanIdOrNone;

namespace {

// Each override turns the callback into one text line with event() and hands it to
// Recorder::record, which appends the line to the shared log and then throws if `throwing` is set.
// Because the append comes first, a failing callback leaves its own line, followed by the
// "exception(<id>)" line from onNotificationException.
class VlanRecorder : public Recorder<Bridging::VlanConfig::Notifiee> {
 public:
  using Recorder::Recorder;
  void onConfiguredName() override { record(event("onConfiguredName")); }
  void onIntf(Corvid::IntfId k) override { record(event("onIntf", k)); }
  void onAdminState() override { record(event("onAdminState")); }
  void onMacLearning() override { record(event("onMacLearning")); }
  void onVlanTypeAndPrimaryVlan() override { record(event("onVlanTypeAndPrimaryVlan")); }
  void onConfigSource() override { record(event("onConfigSource")); }
  void onTrunkGroup(Zel::String8 k) override { record(event("onTrunkGroup", k)); }
};

// Works as VlanRecorder does, for a port. Keyed callbacks put the key into the line, and the
// callback's name keeps an ingress change apart from an egress change of the same key.
class SwitchIntfRecorder : public Recorder<Bridging::SwitchIntfConfig::Notifiee> {
 public:
  using Recorder::Recorder;
  void onSwitchportModeAndNativeVlan() override { record(event("onSwitchportModeAndNativeVlan")); }
  void onBlockUnknownUnicast() override { record(event("onBlockUnknownUnicast")); }
  void onBlockUnknownMulticast() override { record(event("onBlockUnknownMulticast")); }
  void onMacLearningEnabled() override { record(event("onMacLearningEnabled")); }
  void onFloodingEnabled() override { record(event("onFloodingEnabled")); }
  void onIngressNativeVlanXlate() override { record(event("onIngressNativeVlanXlate")); }
  void onEgressNativeVlanXlate() override { record(event("onEgressNativeVlanXlate")); }
  void onIngressVlanXlate(Bridging::VlanXlateKey k) override { record(event("onIngressVlanXlate", k)); }
  void onEgressVlanXlate(Bridging::VlanXlateKey k) override { record(event("onEgressVlanXlate", k)); }
  void onVlanTpid() override { record(event("onVlanTpid")); }
  void onSourceportFilterMode() override { record(event("onSourceportFilterMode")); }
};

// Derives straight from the notifiee instead of Recorder, so it has no `throwing` switch and logs
// no failed pass. The log is held by reference and must outlive the recorder; the tests keep
// recorders in locals, which go before the fixture's members.
class FdbRecorder : public Bridging::FdbConfig::Notifiee {
 public:
  explicit FdbRecorder(Events& events) : events_(events) {}
  void onConfiguredHost(Corvid::EthAddr const& k) override { events_.push_back(event("onConfiguredHost", k)); }
  void onEthGroup(Corvid::EthAddr const& k) override { events_.push_back(event("onEthGroup", k)); }

 private:
  Events& events_;
};

// Logs the interface key but not its flag, so storing false, storing true and deleting leave the
// same line. Tests tell them apart by count and value.
class EthGroupRecorder : public Bridging::EthGroup::Notifiee {
 public:
  explicit EthGroupRecorder(Events& events) : events_(events) {}
  void onIntf(Corvid::IntfId k) override { events_.push_back(event("onIntf", k)); }

 private:
  Events& events_;
};

// The default mapping has no key and is logged with empty brackets; a secondary VLAN is logged
// with its id, as in "onSecondaryVlan(20)".
class SviRecorder : public Bridging::SviMappingState::Notifiee {
 public:
  explicit SviRecorder(Events& events) : events_(events) {}
  void onDefaultSviMapping() override { events_.push_back(event("onDefaultSviMapping")); }
  void onSecondaryVlan(VlanId k) override { events_.push_back(event("onSecondaryVlan", k)); }

 private:
  Events& events_;
};

// Members are made by their owner, as in use.
class ConfigMemberTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so members, versions and the log start afresh
  // and exact version numbers can be expected.
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory(Zel::Name("bridging"));
  Events events;
};

// Builds both halves as one value, since VlanConfig takes them through a single setter. A primary
// of 0 is what a new VLAN holds.
Bridging::VlanTypeAndPrimaryVlan typeAndPrimary(Bridging::VlanType type, std::uint16_t primary) {
  Bridging::VlanTypeAndPrimaryVlan v;
  v.vlanTypeIs(type);
  v.primaryVlanIs(VlanIdOrNone(primary));
  return v;
}

// With the inner id left out it is 0, so xlateKey(5) and xlateKey(5, 0) are the same key.
Bridging::VlanXlateKey xlateKey(std::uint16_t outer, std::uint16_t inner = 0) {
  Bridging::VlanXlateKey k;
  k.outerVidIs(VlanId(outer));
  k.innerVidIs(VlanIdOrNone(inner));
  return k;
}

// The tunnel flag is part of the compared value: xlateMapping(40) and xlateMapping(40, true) are
// different mappings.
Bridging::VlanXlateMapping xlateMapping(std::uint16_t vlan, bool tunnel = false) {
  Bridging::VlanXlateMapping m;
  m.vlanIdIs(VlanIdOrNone(vlan));
  m.tunnelIs(tunnel);
  return m;
}

// The address travels inside the value, and configuredHostIs takes no separate key. Two hosts
// built with the same address therefore land on the same entry.
Bridging::ConfiguredHost host(Corvid::EthAddr const& addr, char const* intfName, Bridging::EntryType type) {
  Bridging::ConfiguredHost h;
  h.addressIs(addr);
  h.intfIs(intf(intfName));
  h.entryTypeIs(type);
  return h;
}

}  // namespace

// ---- VlanConfig ----------------------------------------------------------------------------------

TEST_F(ConfigMemberTest, VlanConfigDefaults) {
  // The second argument is the internal flag, which EligibleToBePrimary varies; it is given when
  // the VLAN is made.
  auto vlan = config->vlanConfigIs(VlanId(10), false);
  EXPECT_EQ(vlan->configuredName(), "");
  EXPECT_EQ(vlan->adminState(), Bridging::active);
  EXPECT_TRUE(vlan->macLearning());
  EXPECT_EQ(vlan->vlanType(), Bridging::normal);
  EXPECT_EQ(vlan->primaryVlan(), VlanIdOrNone(0));
  EXPECT_EQ(vlan->configSource(), "default");
  EXPECT_EQ(vlan->defaultSource(), "default");
  EXPECT_EQ(vlan->intfCount(), 0u);
  EXPECT_EQ(vlan->trunkGroupCount(), 0u);
  // Neither creation under the owner nor the getters above move the member's version, so the other
  // tests can count changes from 0.
  EXPECT_EQ(vlan->version(), 0u);
  // These ids are the ones observers get in onNotificationException: a failed trunk group callback
  // is reported as 270 further down.
  EXPECT_EQ(vlan->attributeString(258), "vlanId");
  EXPECT_EQ(vlan->attributeString(267), "eligibleToBePrimary");
  EXPECT_EQ(vlan->attributeString(270), "trunkGroup");
}

// A VLAN is eligible when it is normal, has no primary VLAN and is not internal. The first row
// meets all three conditions, and the rows after it each break at least one.
TEST_F(ConfigMemberTest, EligibleToBePrimary) {
  struct Case {
    Bridging::VlanType type;
    std::uint16_t primary;
    bool internal;
    bool eligible;
  };
  Case const cases[] = {
      {Bridging::normal, 0, false, true},     {Bridging::normal, 0, true, false},
      {Bridging::normal, 10, false, false},   {Bridging::isolated, 0, false, false},
      {Bridging::community, 0, false, false}, {Bridging::isolated, 10, true, false},
  };
  std::uint16_t id = 100;
  for (auto const& c : cases) {
    SCOPED_TRACE(id);
    // The trace message is built before id++ runs, so a failure names the VLAN it belongs to: 100
    // for the first row, 105 for the last. Each row gets its own VLAN because the internal flag is
    // fixed by the creating call here.
    auto vlan = config->vlanConfigIs(VlanId(id++), c.internal);
    vlan->vlanTypeAndPrimaryVlanIs(typeAndPrimary(c.type, c.primary));
    // Taken after the setter and directly before the call, so that the difference measures
    // eligibleToBePrimary alone.
    auto before = vlan->accessCount();
    EXPECT_EQ(vlan->eligibleToBePrimary(), c.eligible);
    // The type is read always, the primary VLAN only for a normal VLAN; the flag is read uncounted.
    EXPECT_EQ(vlan->accessCount(), before + (c.type == Bridging::normal ? 2 : 1));
  }
}

// The pair is stored and announced as one value. Here the type stays normal and the primary VLAN
// goes from 0 to 20, which is enough to make the pair differ.
TEST_F(ConfigMemberTest, VlanTypeAndPrimaryVlanChangeTogether) {
  auto vlan = config->vlanConfigIs(VlanId(10), false);
  Zel::Ptr<VlanRecorder> recorder = new VlanRecorder(events);
  recorder->notifierIs(vlan);
  vlan->vlanTypeAndPrimaryVlanIs(typeAndPrimary(Bridging::normal, 20));
  // Equal to the stored pair, so the version stays at 1 and the log keeps its single line.
  vlan->vlanTypeAndPrimaryVlanIs(typeAndPrimary(Bridging::normal, 20));
  EXPECT_EQ(vlan->primaryVlan(), VlanIdOrNone(20));
  EXPECT_EQ(vlan->vlanType(), Bridging::normal);
  EXPECT_EQ(vlan->version(), 1u);
  EXPECT_EQ(events, Events{"onVlanTypeAndPrimaryVlan()"});
}

// An equal value changes nothing; each change reaches the observers, and one that throws hears of it
// with the attribute's id.
TEST_F(ConfigMemberTest, VlanConfigSettersAndTheConstantSource) {
  auto vlan = config->vlanConfigIs(VlanId(10), false);
  Zel::Ptr<VlanRecorder> recorder = new VlanRecorder(events);
  recorder->notifierIs(vlan);
  // These four calls repeat the values a new VLAN starts with, so none of them may reach the
  // recorder.
  vlan->configSourceIs("default");
  vlan->adminStateIs(Bridging::active);
  vlan->macLearningIs(true);
  vlan->configuredNameIs("");
  EXPECT_TRUE(events.empty());

  // From here each callback throws after logging. The seven setters below must still store their
  // values and return normally.
  recorder->throwing = true;
  vlan->configSourceIs("cli");
  vlan->adminStateIs(Bridging::suspended);
  vlan->macLearningIs(false);
  vlan->configuredNameIs("users");
  vlan->vlanTypeAndPrimaryVlanIs(typeAndPrimary(Bridging::isolated, 0));
  // Adding an absent interface is a change even when its value is the default one; the log below
  // expects onIntf for it.
  vlan->intfIs(intf("Ethernet1"), {});
  vlan->trunkGroupIs("tg1", true);
  EXPECT_EQ(vlan->configSource(), "cli");
  // Setting configSource to "cli" leaves defaultSource as it was, so the two are separate values.
  EXPECT_EQ(vlan->defaultSource(), "default");
  EXPECT_EQ(vlan->adminState(), Bridging::suspended);
  EXPECT_FALSE(vlan->macLearning());
  EXPECT_EQ(vlan->configuredName(), "users");
  EXPECT_EQ(vlan->vlanType(), Bridging::isolated);
  // Seven setters with a real change each give version 7; the four equal ones above and the seven
  // exceptions add nothing.
  EXPECT_EQ(vlan->version(), 7u);
  // The lines come in pairs, callback and then exception, in the order of the calls. The ids
  // belong to the attributes and so do not rise with the calls: 269, 262, 263, 260, 264, 261, 270.
  EXPECT_EQ(events, (Events{"onConfigSource()", "exception(269)", "onAdminState()", "exception(262)", "onMacLearning()",
                            "exception(263)", "onConfiguredName()", "exception(260)", "onVlanTypeAndPrimaryVlan()",
                            "exception(264)", event("onIntf", intf("Ethernet1")), "exception(261)",
                            event("onTrunkGroup", Zel::String8("tg1")), "exception(270)"}));
}

TEST_F(ConfigMemberTest, VlanConfigIntfAndTrunkGroupCollections) {
  auto vlan = config->vlanConfigIs(VlanId(10), false);
  Zel::Ptr<VlanRecorder> recorder = new VlanRecorder(events);
  recorder->notifierIs(vlan);
  auto const eth1 = intf("Ethernet1");

  // An absent interface reads as a default VlanPortConfig, so this getter alone cannot tell a
  // missing entry from one stored with default values.
  EXPECT_EQ(vlan->intf(eth1), Bridging::VlanPortConfig());
  Bridging::VlanPortConfig tagged;
  tagged.tagOnEgressIs(true);
  vlan->intfIs(eth1, tagged);
  vlan->intfIs(eth1, tagged);
  EXPECT_EQ(vlan->intf(eth1), tagged);
  // Storing the default value again is an ordinary change of the entry and gives the second onIntf
  // line.
  vlan->intfIs(eth1, Bridging::VlanPortConfig());
  EXPECT_EQ(vlan->intf(eth1), Bridging::VlanPortConfig());

  // A group stored with false is an entry of its own: the getter answers false, as it does for an
  // absent group, but the count goes to 1 and observers are told.
  vlan->trunkGroupIs("tg1", false);
  EXPECT_FALSE(vlan->trunkGroup("tg1"));
  EXPECT_EQ(vlan->trunkGroupCount(), 1u);
  vlan->trunkGroupIs("tg1", false);
  EXPECT_EQ(events, (Events{event("onIntf", eth1), event("onIntf", eth1), event("onTrunkGroup", Zel::String8("tg1"))}));
  // The three changes are eth1 tagged, eth1 back to default and tg1 added; the repeated calls with
  // equal values are not counted.
  EXPECT_EQ(vlan->version(), 3u);

  events.clear();
  // Deleting an absent key returns a default value and leaves version and log untouched.
  EXPECT_EQ(vlan->intfDel(intf("Ethernet2")), Bridging::VlanPortConfig());
  EXPECT_FALSE(vlan->trunkGroupDel("tg2"));
  EXPECT_EQ(vlan->version(), 3u);
  EXPECT_TRUE(events.empty());
  // Returns the stored value, which is false here just as for the absent tg2. The count and the
  // notification are what show that an entry was removed.
  EXPECT_FALSE(vlan->trunkGroupDel("tg1"));
  EXPECT_EQ(vlan->trunkGroupCount(), 0u);
  EXPECT_EQ(events, Events{event("onTrunkGroup", Zel::String8("tg1"))});
}

TEST_F(ConfigMemberTest, IntfDelAllNotifiesOncePerInterface) {
  auto vlan = config->vlanConfigIs(VlanId(10), false);
  // Filled before the recorder is attached, so the log holds the deletions and not the additions.
  for (char const* name : {"Ethernet1", "Ethernet2", "Ethernet3"}) vlan->intfIs(intf(name), {});
  Zel::Ptr<VlanRecorder> recorder = new VlanRecorder(events);
  recorder->notifierIs(vlan);
  vlan->intfDelAll();
  EXPECT_EQ(vlan->intfCount(), 0u);
  // Compared as a set so that the test does not depend on the order of removal. The size check
  // after it catches a repeated line, which a set would hide.
  EXPECT_EQ(std::set<std::string>(events.begin(), events.end()),
            (std::set<std::string>{event("onIntf", intf("Ethernet1")), event("onIntf", intf("Ethernet2")),
                                   event("onIntf", intf("Ethernet3"))}));
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(ConfigMemberTest, ThrowingObserverStillLeavesTheValueStored) {
  // Overrides the one callback it makes fail and the hook that reports the failure, and keeps the
  // reported ids so that their number can be checked too.
  struct Thrower : Bridging::VlanConfig::Notifiee {
    void onAdminState() override { throw std::runtime_error("no"); }
    void onNotificationException(Zel::AttributeId id) override { ids.push_back(id); }
    std::vector<Zel::AttributeId> ids;
  };
  auto vlan = config->vlanConfigIs(VlanId(10), false);
  Zel::Ptr<Thrower> thrower = new Thrower;
  thrower->notifierIs(vlan);
  // A second observer of the same member: its line in the log shows that one observer's exception
  // does not keep the change from the other.
  Zel::Ptr<VlanRecorder> behind = new VlanRecorder(events);
  behind->notifierIs(vlan);
  EXPECT_NO_THROW(vlan->adminStateIs(Bridging::suspended));
  EXPECT_EQ(vlan->adminState(), Bridging::suspended);
  // Exactly one report for the one failed callback, carrying 262, the id of the admin state.
  EXPECT_EQ(thrower->ids, std::vector<Zel::AttributeId>{262});
  EXPECT_EQ(events, Events{"onAdminState()"});
}

// A member's own teardown has no owning collection to empty: its value collections go silently.
TEST_F(ConfigMemberTest, DestroyingMembersWithValueCollectionsNotifiesNobody) {
  auto vlan = config->vlanConfigIs(VlanId(10), false);
  // All four value collections of the two members are filled before any recorder is attached, so a
  // line in the log could come only from the teardown.
  vlan->intfIs(intf("Ethernet1"), {});
  vlan->trunkGroupIs("tg1", true);
  auto port = config->switchIntfConfigIs(intf("Ethernet1"), {});
  port->ingressVlanXlateIs(xlateKey(5), xlateMapping(6));
  port->egressVlanXlateIs(xlateKey(6), xlateMapping(5));
  Zel::Ptr<VlanRecorder> vlanRecorder = new VlanRecorder(events);
  vlanRecorder->notifierIs(vlan);
  Zel::Ptr<SwitchIntfRecorder> portRecorder = new SwitchIntfRecorder(events);
  portRecorder->notifierIs(port);

  // The owner goes first while the locals still hold both members; clearing the locals afterwards
  // lets the members go. Neither step may log anything.
  config = nullptr;
  vlan = nullptr;
  port = nullptr;
  EXPECT_TRUE(events.empty());
  // A recorder that outlives its member sees a null notifier afterwards instead of a dangling one.
  EXPECT_EQ(vlanRecorder->notifier(), nullptr);
  EXPECT_EQ(portRecorder->notifier(), nullptr);
}

// ---- SwitchIntfConfig ----------------------------------------------------------------------------

TEST_F(ConfigMemberTest, SwitchIntfConfigDefaults) {
  Bridging::SwitchportModeAndNativeVlan mode;
  mode.switchportModeIs(Bridging::trunk);
  mode.nativeVlanIs(VlanIdOrNone(7));
  // The mode and native VLAN are given when the port is made, and the single getters below read
  // the two halves of that one value.
  auto port = config->switchIntfConfigIs(intf("Ethernet1"), mode);
  EXPECT_EQ(port->intfId(), intf("Ethernet1"));
  EXPECT_EQ(port->switchportModeAndNativeVlan(), mode);
  EXPECT_EQ(port->switchportMode(), Bridging::trunk);
  EXPECT_EQ(port->nativeVlan(), VlanIdOrNone(7));
  EXPECT_FALSE(port->blockUnknownUnicast());
  EXPECT_FALSE(port->blockUnknownMulticast());
  EXPECT_TRUE(port->macLearningEnabled());
  EXPECT_TRUE(port->floodingEnabled());
  EXPECT_EQ(port->ingressNativeVlanXlate(), VlanIdOrNone(0));
  EXPECT_EQ(port->egressNativeVlanXlate(), VlanIdOrNone(0));
  // A new port starts with 0x8100, the 802.1Q tag protocol identifier, so setting 0 counts as a
  // change in the setter test.
  EXPECT_EQ(port->vlanTpid(), Bridging::VlanTpidOrNone(0x8100));
  EXPECT_EQ(port->sourceportFilterMode(), Bridging::sourceportFilterEnabled);
  EXPECT_EQ(port->ingressVlanXlateCount(), 0u);
  EXPECT_EQ(port->egressVlanXlateCount(), 0u);
  EXPECT_EQ(port->attributeString(271), "sourceportFilterMode");
}

// Each setter and map counts and tells only a real change; a throwing observer hears of it with the
// attribute's id.
TEST_F(ConfigMemberTest, SwitchIntfConfigSettersCountOnlyChanges) {
  auto port = config->switchIntfConfigIs(intf("Ethernet1"), {});
  Zel::Ptr<SwitchIntfRecorder> recorder = new SwitchIntfRecorder(events);
  recorder->notifierIs(port);
  recorder->throwing = true;
  // The first round changes nine attributes; the second repeats the same values and must add
  // neither a version step nor a line. This works because each value in the loop differs from the
  // one a new port has, for example false for learning and flooding, which start as true.
  for (int round = 0; round < 2; ++round) {
    port->switchportModeAndNativeVlanIs(Bridging::SwitchportModeAndNativeVlan(Bridging::trunk, VlanIdOrNone(2)));
    port->blockUnknownUnicastIs(true);
    port->blockUnknownMulticastIs(true);
    port->macLearningEnabledIs(false);
    port->floodingEnabledIs(false);
    port->ingressNativeVlanXlateIs(VlanIdOrNone(3));
    port->egressNativeVlanXlateIs(VlanIdOrNone(4));
    port->vlanTpidIs(Bridging::VlanTpidOrNone(0));
    port->sourceportFilterModeIs(Bridging::sourceportFilterDisabled);
  }
  // Kept out of the loop; VlanTranslationMapsAreIndependent covers a repeated ingress mapping.
  port->ingressVlanXlateIs(xlateKey(1), xlateMapping(2));
  port->egressVlanXlateIs(xlateKey(1), xlateMapping(2));
  // Nine attributes from the first round and one entry in each of the two maps make 11.
  EXPECT_EQ(port->version(), 11u);
  // A strict list, so it also proves that no second-round line slipped in between the first round
  // and the two map entries.
  EXPECT_EQ(events, (Events{"onSwitchportModeAndNativeVlan()",
                            "exception(259)",
                            "onBlockUnknownUnicast()",
                            "exception(262)",
                            "onBlockUnknownMulticast()",
                            "exception(263)",
                            "onMacLearningEnabled()",
                            "exception(264)",
                            "onFloodingEnabled()",
                            "exception(265)",
                            "onIngressNativeVlanXlate()",
                            "exception(266)",
                            "onEgressNativeVlanXlate()",
                            "exception(267)",
                            "onVlanTpid()",
                            "exception(270)",
                            "onSourceportFilterMode()",
                            "exception(271)",
                            event("onIngressVlanXlate", xlateKey(1)),
                            "exception(268)",
                            event("onEgressVlanXlate", xlateKey(1)),
                            "exception(269)"}));
  EXPECT_EQ(port->nativeVlan(), VlanIdOrNone(2));
  EXPECT_EQ(port->vlanTpid(), Bridging::VlanTpidOrNone(0));
}

TEST_F(ConfigMemberTest, VlanTranslationMapsAreIndependent) {
  auto port = config->switchIntfConfigIs(intf("Ethernet1"), {});
  Zel::Ptr<SwitchIntfRecorder> recorder = new SwitchIntfRecorder(events);
  recorder->notifierIs(port);
  // The same key is used in both maps, with outer and inner id set, so that any sharing between
  // the maps would show.
  auto const key = xlateKey(10, 20);

  EXPECT_EQ(port->ingressVlanXlate(key), Bridging::VlanXlateMapping());
  // Four calls give three lines: ingress to 30 is new, the repeat is silent, egress to 40 goes to
  // the other map, and ingress from 30 to 31 replaces the value under the same key.
  port->ingressVlanXlateIs(key, xlateMapping(30));
  port->ingressVlanXlateIs(key, xlateMapping(30));
  port->egressVlanXlateIs(key, xlateMapping(40, true));
  port->ingressVlanXlateIs(key, xlateMapping(31));
  EXPECT_EQ(port->ingressVlanXlate(key), xlateMapping(31));
  EXPECT_EQ(port->egressVlanXlate(key), xlateMapping(40, true));
  EXPECT_EQ(events, (Events{event("onIngressVlanXlate", key), event("onEgressVlanXlate", key),
                            event("onIngressVlanXlate", key)}));

  events.clear();
  auto version = port->version();
  // xlateKey(99) was not stored: the result is a default mapping, with no version step and no
  // line.
  EXPECT_EQ(port->ingressVlanXlateDel(xlateKey(99)), Bridging::VlanXlateMapping());
  EXPECT_EQ(port->version(), version);
  EXPECT_TRUE(events.empty());

  // With the entry for (10, 20) still present, these two bring the ingress map to three entries,
  // hence the three lines expected from the removal of all.
  port->ingressVlanXlateIs(xlateKey(11), xlateMapping(1));
  port->ingressVlanXlateIs(xlateKey(12), xlateMapping(2));
  // Drops the two lines of the additions so that the size below counts removals alone.
  events.clear();
  port->ingressVlanXlateDelAll();
  EXPECT_EQ(port->ingressVlanXlateCount(), 0u);
  EXPECT_EQ(events.size(), 3u);
  // The egress entry stored under the same key survives the emptying of the ingress map.
  EXPECT_EQ(port->egressVlanXlateCount(), 1u);
}

TEST_F(ConfigMemberTest, ThrowingTpidObserverIsReportedWithItsId) {
  struct Thrower : Bridging::SwitchIntfConfig::Notifiee {
    // Throws an int, which is not a std::exception; the notification pass has to catch that as
    // well for the setter not to throw.
    void onVlanTpid() override { throw 1; }
    void onNotificationException(Zel::AttributeId id) override { ids.push_back(id); }
    std::vector<Zel::AttributeId> ids;
  };
  auto port = config->switchIntfConfigIs(intf("Ethernet1"), {});
  Zel::Ptr<Thrower> thrower = new Thrower;
  thrower->notifierIs(port);
  Zel::Ptr<SwitchIntfRecorder> behind = new SwitchIntfRecorder(events);
  behind->notifierIs(port);
  EXPECT_NO_THROW(port->vlanTpidIs(Bridging::VlanTpidOrNone(0x88a8)));
  EXPECT_EQ(port->vlanTpid(), Bridging::VlanTpidOrNone(0x88a8));
  // 270 is the id of the tag protocol attribute, reported once to the observer that failed.
  EXPECT_EQ(thrower->ids, std::vector<Zel::AttributeId>{270});
  EXPECT_EQ(events, Events{"onVlanTpid()"});
}

// ---- FdbConfig and EthGroup ----------------------------------------------------------------------

TEST_F(ConfigMemberTest, ConfiguredHostsAreKeyedByTheirAddress) {
  auto fdb = config->fdbConfigIs(Fid(1));
  Zel::Ptr<FdbRecorder> recorder = new FdbRecorder(events);
  recorder->notifierIs(fdb);

  // Reading an absent address gives a default host, whose entry type is learnedDynamicMac and not
  // one of the configured kind.
  auto const absent = fdb->configuredHost(mac(1));
  EXPECT_EQ(absent, Bridging::ConfiguredHost());
  EXPECT_EQ(absent.intf(), Corvid::IntfId(Zel::String8()));
  EXPECT_EQ(absent.entryType(), Bridging::learnedDynamicMac);

  auto const h1 = host(mac(1), "Ethernet1", Bridging::configuredStaticMac);
  fdb->configuredHostIs(h1);
  // The same address, interface and type again: no line and no second entry.
  fdb->configuredHostIs(h1);
  fdb->configuredHostIs(host(mac(2), "Ethernet1", Bridging::configuredStaticMac));
  // Same address as h1 but another interface, so it replaces that entry. The count stays at 2 and
  // the log gets a second line for mac(1).
  auto const moved = host(mac(1), "Ethernet2", Bridging::configuredStaticMac);
  fdb->configuredHostIs(moved);
  EXPECT_EQ(fdb->configuredHost(mac(1)), moved);
  EXPECT_EQ(fdb->configuredHostCount(), 2u);
  EXPECT_EQ(events, (Events{event("onConfiguredHost", mac(1)), event("onConfiguredHost", mac(2)),
                            event("onConfiguredHost", mac(1))}));

  events.clear();
  auto version = fdb->version();
  EXPECT_EQ(fdb->configuredHostDel(mac(3)), Bridging::ConfiguredHost());
  EXPECT_EQ(fdb->version(), version);
  // Returns the entry as last stored, on Ethernet2, and moves the version by one.
  EXPECT_EQ(fdb->configuredHostDel(mac(1)), moved);
  EXPECT_EQ(fdb->version(), version + 1);
  EXPECT_EQ(events, Events{event("onConfiguredHost", mac(1))});
}

TEST_F(ConfigMemberTest, EthGroupFindOrCreateAndDelete) {
  auto fdb = config->fdbConfigIs(Fid(1));
  Zel::Ptr<FdbRecorder> recorder = new FdbRecorder(events);
  recorder->notifierIs(fdb);

  auto group = fdb->ethGroupIs(mac(9));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->addr(), mac(9));
  EXPECT_EQ(group->name(), "");
  EXPECT_EQ(group->parent(), fdb.ptr());
  // 260 is the id of the group collection in FdbConfig. The id depends on the owner: the same type
  // has 259 under the second owner below.
  EXPECT_EQ(group->parentAttrId(), 260u);
  EXPECT_EQ(fdb->version(), 1u);
  // Finding an existing group returns the same object, yet moves the owner's version from 1 to 2
  // without notifying anyone. The value setters differ, as an equal value leaves the version alone
  // there.
  EXPECT_EQ(fdb->ethGroupIs(mac(9)), group);
  EXPECT_EQ(fdb->version(), 2u);
  EXPECT_EQ(events, Events{event("onEthGroup", mac(9))});

  // Deleting an absent group returns null and does not move the version, unlike finding an
  // existing one.
  EXPECT_EQ(fdb->ethGroupDel(mac(8)), nullptr);
  EXPECT_EQ(fdb->version(), 2u);
  EXPECT_EQ(fdb->ethGroupDel(mac(9)), group);
  // The local reference keeps the removed group alive, but it no longer points to its former
  // owner.
  EXPECT_EQ(group->parent(), nullptr);
  EXPECT_EQ(fdb->version(), 3u);
  // One line for the creation and one for the removal.
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(ConfigMemberTest, EthGroupIntfIsASetThatStoresFalse) {
  auto group = config->fdbConfigIs(Fid(1))->ethGroupIs(mac(9));
  Zel::Ptr<EthGroupRecorder> recorder = new EthGroupRecorder(events);
  recorder->notifierIs(group);
  auto const eth1 = intf("Ethernet1");
  // False for an absent interface creates an entry and counts as the first change; the repeat
  // after it does not count.
  group->intfIs(eth1, false);
  group->intfIs(eth1, false);
  EXPECT_FALSE(group->intf(eth1));
  EXPECT_EQ(group->intfCount(), 1u);
  group->intfIs(eth1, true);
  EXPECT_TRUE(group->intf(eth1));
  // Stored as false, then changed to true: two changes.
  EXPECT_EQ(group->version(), 2u);
  EXPECT_FALSE(group->intfDel(intf("Ethernet2")));
  EXPECT_TRUE(group->intfDel(eth1));
  EXPECT_EQ(group->intfCount(), 0u);
  // The third line comes from the removal of eth1; deleting the absent Ethernet2 adds none.
  EXPECT_EQ(events, (Events{event("onIntf", eth1), event("onIntf", eth1), event("onIntf", eth1)}));
}

TEST_F(ConfigMemberTest, DestroyingAnFdbConfigRemovesItsGroupsOnly) {
  auto fdb = config->fdbConfigIs(Fid(1));
  auto kept = fdb->ethGroupIs(mac(1));
  // The returned reference is not kept, unlike that of mac(1), so the test covers one group that
  // outlives the FDB and one that it does not hold on to.
  fdb->ethGroupIs(mac(2));
  for (std::uint8_t i = 1; i <= 3; ++i) fdb->configuredHostIs(host(mac(i), "Ethernet1", Bridging::configuredStaticMac));
  Zel::Ptr<FdbRecorder> recorder = new FdbRecorder(events);
  recorder->notifierIs(fdb);
  // The local reference has to be dropped as well, as it would otherwise keep the FDB alive after
  // its removal from the configuration.
  config->fdbConfigDel(Fid(1));
  fdb = nullptr;
  // Both groups are announced, while the three configured hosts go without a line: groups are
  // members in an owning collection, hosts are plain values.
  EXPECT_EQ(std::set<std::string>(events.begin(), events.end()),
            (std::set<std::string>{event("onEthGroup", mac(1)), event("onEthGroup", mac(2))}));
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(kept->parent(), nullptr);
}

// ---- SviMappingState -----------------------------------------------------------------------------

TEST_F(ConfigMemberTest, SviMappingStateDefaultsAndSecondaryVlans) {
  auto svi = config->sviMappingIs(VlanId(10));
  EXPECT_TRUE(svi->defaultSviMapping());
  EXPECT_EQ(svi->secondaryVlanCount(), 0u);
  Zel::Ptr<SviRecorder> recorder = new SviRecorder(events);
  recorder->notifierIs(svi);

  // Already true in a new mapping, so nothing is logged.
  svi->defaultSviMappingIs(true);
  EXPECT_TRUE(events.empty());
  svi->defaultSviMappingIs(false);

  // As with trunk groups, false is stored as an entry: it reads like an absent VLAN but is counted
  // and announced.
  svi->secondaryVlanIs(VlanId(20), false);
  EXPECT_FALSE(svi->secondaryVlan(VlanId(20)));
  EXPECT_EQ(svi->secondaryVlanCount(), 1u);
  svi->secondaryVlanIs(VlanId(21), true);
  svi->secondaryVlanIs(VlanId(21), true);
  svi->secondaryVlanIs(VlanId(10), true);  // its own primary VLAN is allowed
  // The default mapping and VLANs 20, 21 and 10 make four changes; the repeat for 21 is left out.
  EXPECT_EQ(svi->version(), 4u);
  EXPECT_EQ(events,
            (Events{"onDefaultSviMapping()", "onSecondaryVlan(20)", "onSecondaryVlan(21)", "onSecondaryVlan(10)"}));

  events.clear();
  EXPECT_FALSE(svi->secondaryVlanDel(VlanId(30)));
  EXPECT_EQ(svi->version(), 4u);
  EXPECT_TRUE(events.empty());
  svi->secondaryVlanDelAll();
  EXPECT_EQ(svi->secondaryVlanCount(), 0u);
  // One line for each removed entry, 20, 21 and 10, including 20, which was stored as false.
  EXPECT_EQ(events.size(), 3u);
}

// ---- a second owner ------------------------------------------------------------------------------

TEST(ConfigSecondOwnerTest, MembersTakeTheirOwnersAttributeId) {
  auto owner = ConfigTesting::secondOwnerFactory(Zel::Name("second"));
  auto group = owner->ethGroupIs(mac(1));
  auto svi = owner->sviMappingIs(VlanId(5));
  EXPECT_EQ(group->parent(), owner.ptr());
  // The group and the mapping take their attribute ids from this owner, 259 and 260, so a
  // parentAttrId has a meaning only together with its parent.
  EXPECT_EQ(group->parentAttrId(), 259u);
  EXPECT_EQ(svi->parent(), owner.ptr());
  EXPECT_EQ(svi->parentAttrId(), 260u);
  // Both members are held by locals and outlive the owner, whose end must clear their parent
  // pointers.
  owner = nullptr;
  EXPECT_EQ(group->parent(), nullptr);
  EXPECT_EQ(svi->parent(), nullptr);
}
