// Bridging::Config: defaults, the find-or-create and delete rules of its owning collections, its
// value collections, its setters, its observers and its teardown.
#include "Support.h"

#include <tolva/config/Config.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>

using namespace ConfigTesting;
using Bridging::Config;
using Bridging::Fid;
using Bridging::VlanId;

namespace {

// Each override turns its callback into one line of text and hands it to record(). The tests
// compare whole Events vectors, so an extra, missing or reordered callback fails them just as a
// wrong key does.
class ConfigRecorder : public Recorder<Config::Notifiee> {
 public:
  using Recorder::Recorder;

  void onVlanConfig(VlanId k) override { record(event("onVlanConfig", k)); }
  void onVlanConfigSourceDetail() override { record(event("onVlanConfigSourceDetail")); }
  void onSwitchIntfConfig(Corvid::IntfId k) override { record(event("onSwitchIntfConfig", k)); }
  void onFdbConfig(Fid k) override { record(event("onFdbConfig", k)); }
  // Collection callbacks carry the key alone, so an observer has to read the new value back from
  // the configuration, and an insertion, a replacement and a removal all look alike here.
  void onVidToFidMap(VlanId k) override { record(event("onVidToFidMap", k)); }
  void onBridgeMacAddr() override { record(event("onBridgeMacAddr")); }
  void onHostAgingTime() override { record(event("onHostAgingTime")); }
  void onPausePassThrough() override { record(event("onPausePassThrough")); }
  void onInternalVlanAllocationPolicy() override { record(event("onInternalVlanAllocationPolicy")); }
  void onInternalVlanRange() override { record(event("onInternalVlanRange")); }
  void onSviMapping(VlanId k) override { record(event("onSviMapping", k)); }
  void onForwardingMode() override { record(event("onForwardingMode")); }
  void onDefaultSwitchportMode() override { record(event("onDefaultSwitchportMode")); }
  void onIeeeReservedForwarding(Corvid::EthAddr const& k) override { record(event("onIeeeReservedForwarding", k)); }
};

// Every test gets a fresh configuration with a recorder already attached. Tests that need to watch
// one step clear events first, so that their setup doesn't show up in the comparison.
class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() : config(Bridging::configFactory(Zel::Name("bridging"))), recorder(new ConfigRecorder(events)) {
    recorder->notifierIs(config);
  }

  // Declaration order matters: the constructor passes events to the recorder, which goes on
  // writing there, so events has to be built before the recorder and outlive it. Members are
  // destroyed in reverse order, so events goes last.
  Events events;
  Zel::Ptr<Config> config;
  Zel::Ptr<ConfigRecorder> recorder;
};

// Builds the pair that switchIntfConfigIs takes as its constructor parameter.
// modeAndVlan(Bridging::trunk, 20), for example, gives trunk mode with native VLAN 20.
Bridging::SwitchportModeAndNativeVlan modeAndVlan(Bridging::SwitchportMode mode, std::uint16_t vlan) {
  Bridging::SwitchportModeAndNativeVlan v;
  v.switchportModeIs(mode);
  v.nativeVlanIs(Bridging::VlanIdOrNone(vlan));
  return v;
}

}  // namespace

TEST_F(ConfigTest, NewConfigurationHasTheSchemaDefaults) {
  EXPECT_EQ(config->name(), "bridging");
  EXPECT_EQ(config->parent(), nullptr);
  EXPECT_EQ(config->vlanConfigSourceDetail(), "");
  EXPECT_EQ(config->bridgeMacAddr(), Corvid::EthAddr());
  EXPECT_EQ(config->hostAgingTime(), 300.0);
  EXPECT_FALSE(config->pausePassThrough());
  EXPECT_EQ(config->internalVlanAllocationPolicy(), Bridging::ascending);
  EXPECT_EQ(config->internalVlanRange().vlanBegin(), VlanId(1006));
  EXPECT_EQ(config->internalVlanRange().vlanEnd(), VlanId(4094));
  EXPECT_EQ(config->forwardingMode(), Bridging::defaultMode);
  EXPECT_EQ(config->defaultSwitchportMode(), Bridging::access);
  EXPECT_EQ(config->vlanConfigCount(), 0u);
  EXPECT_EQ(config->switchIntfConfigCount(), 0u);
  EXPECT_EQ(config->fdbConfigCount(), 0u);
  EXPECT_EQ(config->sviMappingCount(), 0u);
  EXPECT_EQ(config->vidToFidMapCount(), 0u);
  EXPECT_EQ(config->ieeeReservedForwardingCount(), 0u);
  // Defaults are part of construction and are not changes, so the version starts at 0. Tests that
  // use absolute versions, such as 1 after the first creation, depend on this.
  EXPECT_EQ(config->version(), 0u);
  EXPECT_TRUE(events.empty());
}

TEST_F(ConfigTest, AttributeIdsNameTheAttributesInDeclarationOrder) {
  char const* names[] = {"vlanConfig",
                         "vlanConfigSourceDetail",
                         "switchIntfConfig",
                         "fdbConfig",
                         "vidToFidMap",
                         "bridgeMacAddr",
                         "hostAgingTime",
                         "pausePassThrough",
                         "internalVlanAllocationPolicy",
                         "internalVlanRange",
                         "sviMapping",
                         "forwardingMode",
                         "defaultSwitchportMode",
                         "ieeeReservedForwarding"};
  // The 14 names take the consecutive ids 258 to 271, so inserting or moving an attribute shifts
  // the ids that other tests spell out, such as 264 for hostAgingTime. Id 272 is the first one
  // past the end and yields an empty string.
  Zel::AttributeId id = 258;
  // id is advanced inside the comparison, so the failure message subtracts one to print the id
  // that was looked up.
  for (char const* name : names) EXPECT_EQ(config->attributeString(id++), name) << id - 1;
  EXPECT_EQ(config->attributeString(Zel::Entity::attrIdName), "name");
  EXPECT_EQ(config->attributeString(272), "");
}

TEST_F(ConfigTest, VlanConfigIsCreatesOnAMissAndCountsOnAHit) {
  auto vlan = config->vlanConfigIs(VlanId(100), false);
  ASSERT_TRUE(vlan);
  EXPECT_EQ(vlan->name(), "100");
  EXPECT_EQ(vlan->vlanId(), VlanId(100));
  EXPECT_FALSE(vlan->internal());
  EXPECT_EQ(vlan->parent(), config.ptr());
  EXPECT_EQ(vlan->parentAttrId(), 258u);
  EXPECT_EQ(config->version(), 1u);
  EXPECT_EQ(events, Events{"onVlanConfig(100)"});

  // A hit reads the member's flag once to compare it.
  auto const memberAccesses = vlan->accessCount();
  EXPECT_EQ(config->vlanConfigIs(VlanId(100), false), vlan);
  EXPECT_EQ(vlan->accessCount(), memberAccesses + 1);
  // The version counts successful find-or-create calls and not just creations: it is 1 after the
  // miss and 2 after the hit. The hit sends no notification, so events still holds the single
  // entry from the creation.
  EXPECT_EQ(config->version(), 2u);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(config->vlanConfig(VlanId(100)), vlan);
  // A plain lookup of an absent key gives null, whereas vlanConfigIs would create the member.
  EXPECT_EQ(config->vlanConfig(VlanId(101)), nullptr);
}

TEST_F(ConfigTest, VlanConfigIsRefusesAnotherInternalFlag) {
  auto vlan = config->vlanConfigIs(VlanId(100), false);
  // The analyser takes FAIL()'s early return for the only path: these are read below.
  auto version = config->version();                 // NOLINT(clang-analyzer-deadcode.DeadStores)
  auto const memberAccesses = vlan->accessCount();  // NOLINT(clang-analyzer-deadcode.DeadStores)
  // The exception is caught by hand because its text is compared too. FAIL() returns from the
  // test, so the expectations after the handler run only when the exception was thrown.
  try {
    config->vlanConfigIs(VlanId(100), true);
    FAIL() << "no error";
  } catch (Zel::NameInUseException const& e) {
    // The text names the requested value first (true) and the stored one second (false). Both go
    // through valueToStrep, so the expectation follows that function's formatting and doesn't
    // spell it out.
    EXPECT_STREQ(e.what(),
                 ("Reinstantiating the entity with name " + Zel::valueToStrep(Zel::Name("100")) +
                  " where constructor parameter attribute _internal has a different value of " +
                  Zel::valueToStrep(true) + " than the current value of " + Zel::valueToStrep(false) + " not allowed")
                     .c_str());
  }
  // Once to compare, once more for the error text.
  EXPECT_EQ(vlan->accessCount(), memberAccesses + 2);
  // A refused call leaves no trace on the configuration: unlike a successful hit it doesn't
  // advance the version, and the member keeps its flag and its place in the collection.
  EXPECT_EQ(config->version(), version);
  EXPECT_EQ(config->vlanConfig(VlanId(100)), vlan);
  EXPECT_FALSE(vlan->internal());
  EXPECT_EQ(events.size(), 1u);
}

// The mode and native VLAN can change after construction, so a hit with a different value writes
// it into the existing member. This contrasts with the internal flag of a VLAN, where a different
// value on a hit is refused.
TEST_F(ConfigTest, SwitchIntfConfigIsAppliesItsMutableParameterOnAHit) {
  auto const eth1 = intf("Ethernet1");
  auto port = config->switchIntfConfigIs(eth1, modeAndVlan(Bridging::access, 10));
  ASSERT_TRUE(port);
  // A port's name is empty, while a VLAN member is named after its key, as in "100".
  EXPECT_EQ(port->name(), "");
  EXPECT_EQ(port->parentAttrId(), 260u);
  EXPECT_EQ(port->nativeVlan(), Bridging::VlanIdOrNone(10));
  EXPECT_EQ(events, Events{event("onSwitchIntfConfig", eth1)});

  Events portEvents;
  struct PortRecorder : Bridging::SwitchIntfConfig::Notifiee {
    explicit PortRecorder(Events& e) : events(e) {}
    void onSwitchportModeAndNativeVlan() override { events.push_back("onSwitchportModeAndNativeVlan()"); }
    Events& events;
  };
  Zel::Ptr<PortRecorder> portRecorder = new PortRecorder(portEvents);
  portRecorder->notifierIs(port);
  // Drops the creation entry, so that the empty check at the end proves that neither of the two
  // later hits notified the configuration's own observers.
  events.clear();

  auto const portVersion = port->version();
  EXPECT_EQ(config->switchIntfConfigIs(eth1, modeAndVlan(Bridging::trunk, 20)), port);
  EXPECT_EQ(port->switchportMode(), Bridging::trunk);
  EXPECT_EQ(port->nativeVlan(), Bridging::VlanIdOrNone(20));
  // Two versions move independently. The changed pair advances the port's version by one and tells
  // the port's observers, while the call itself advances the configuration's version from 1 to 2.
  EXPECT_EQ(port->version(), portVersion + 1);
  EXPECT_EQ(portEvents, Events{"onSwitchportModeAndNativeVlan()"});
  EXPECT_EQ(config->version(), 2u);

  // The same pair again is a hit without a change: the port's version and its observers stay as
  // they were, yet the configuration still counts the call and reaches 3.
  EXPECT_EQ(config->switchIntfConfigIs(eth1, modeAndVlan(Bridging::trunk, 20)), port);
  EXPECT_EQ(port->version(), portVersion + 1);
  EXPECT_EQ(portEvents.size(), 1u);
  EXPECT_EQ(config->version(), 3u);
  EXPECT_TRUE(events.empty());
}

// A member's observer that drops the last reference to the configuration during a find-or-create
// hit: the configuration counts its version while still alive, then goes with its teardown.
TEST(ConfigLifetime, FindOrCreateHitKeepsTheOwnerAliveWhenAMembersObserverDropsIt) {
  Zel::Ptr<Config> config = Bridging::configFactory(Zel::Name("bridging"));
  auto const eth1 = intf("Ethernet1");
  auto port = config->switchIntfConfigIs(eth1, modeAndVlan(Bridging::access, 10));
  struct Dropper : Bridging::SwitchIntfConfig::Notifiee {
    // Points at the test's own Ptr variable, so the callback can clear the very reference through
    // which the running call was made.
    Zel::Ptr<Config>* holder = nullptr;
    // Runs in the middle of switchIntfConfigIs, after the port has taken its new value and before
    // the call has returned.
    void onSwitchportModeAndNativeVlan() override { *holder = nullptr; }
  };
  Zel::Ptr<Dropper> dropper = new Dropper;
  dropper->holder = &config;
  dropper->notifierIs(port);
  // The pair has to differ from access/10, because an equal one would not reach the observer and
  // the configuration would stay alive. The result is compared after the owner has gone, so it
  // must not depend on the owner.
  EXPECT_EQ(config->switchIntfConfigIs(eth1, modeAndVlan(Bridging::trunk, 20)), port);
  EXPECT_FALSE(config);
  // The test still holds the port, so it outlives its owner. The null parent shows that the
  // teardown detached it and left no pointer to the destroyed configuration.
  EXPECT_EQ(port->parent(), nullptr);
  EXPECT_EQ(port->switchportMode(), Bridging::trunk);
}

// These two collections take nothing but a key, so a hit has no parameter to compare or apply.
// Versions run 1 and 2 for the creations, then 3 and 4 for the hits, with two notifications in
// all.
TEST_F(ConfigTest, FdbConfigAndSviMappingFindOrCreate) {
  auto fdb = config->fdbConfigIs(Fid(7));
  auto svi = config->sviMappingIs(VlanId(30));
  ASSERT_TRUE(fdb && svi);
  EXPECT_EQ(fdb->fid(), Fid(7));
  EXPECT_EQ(fdb->parentAttrId(), 261u);
  EXPECT_EQ(fdb->parent(), config.ptr());
  EXPECT_EQ(svi->primaryVlan(), VlanId(30));
  EXPECT_EQ(svi->parentAttrId(), 268u);
  EXPECT_EQ(svi->parent(), config.ptr());
  EXPECT_EQ(config->version(), 2u);
  EXPECT_EQ(events, (Events{"onFdbConfig(7)", "onSviMapping(30)"}));

  EXPECT_EQ(config->fdbConfigIs(Fid(7)), fdb);
  EXPECT_EQ(config->sviMappingIs(VlanId(30)), svi);
  EXPECT_EQ(config->version(), 4u);
  EXPECT_EQ(events.size(), 2u);
}

// Each owning collection: a present key is removed with one count and one notification and leaves
// the member parentless; an absent key changes nothing.
TEST_F(ConfigTest, DeletingPresentAndAbsentMembers) {
  auto const eth1 = intf("Ethernet1");
  // One row per owning collection. The functions return Ptr<Entity>, which lets four different
  // member types share the loop below; event and id are what the recorder should log for that
  // collection.
  struct Case {
    char const* what;
    std::function<Zel::Ptr<Zel::Entity>()> create, del, delAbsent;
    std::string event;
    Zel::AttributeId id;
  };
  Case const cases[] = {
      {"vlanConfig", [&] { return config->vlanConfigIs(VlanId(5), false); },
       [&] { return config->vlanConfigDel(VlanId(5)); }, [&] { return config->vlanConfigDel(VlanId(6)); },
       "onVlanConfig(5)", 258},
      {"switchIntfConfig", [&] { return config->switchIntfConfigIs(eth1, {}); },
       [&] { return config->switchIntfConfigDel(eth1); },
       [&] { return config->switchIntfConfigDel(intf("Ethernet2")); }, event("onSwitchIntfConfig", eth1), 260},
      {"fdbConfig", [&] { return config->fdbConfigIs(Fid(5)); }, [&] { return config->fdbConfigDel(Fid(5)); },
       [&] { return config->fdbConfigDel(Fid(6)); }, "onFdbConfig(5)", 261},
      {"sviMapping", [&] { return config->sviMappingIs(VlanId(5)); }, [&] { return config->sviMappingDel(VlanId(5)); },
       [&] { return config->sviMappingDel(VlanId(6)); }, "onSviMapping(5)", 268},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto member = c.create();
    // The creation has just notified and counted, so the events are cleared and the version is
    // sampled after it and before the deletions.
    events.clear();
    auto version = config->version();

    EXPECT_EQ(c.delAbsent(), nullptr);
    EXPECT_EQ(config->version(), version);
    EXPECT_TRUE(events.empty());

    // Makes the recorder throw from its callback. The deletion must still finish, detach the
    // member and return it. For vlanConfig the log then reads "onVlanConfig(5)" followed by
    // "exception(258)".
    recorder->throwing = true;
    EXPECT_EQ(c.del(), member);
    recorder->throwing = false;
    EXPECT_EQ(member->parent(), nullptr);
    EXPECT_EQ(config->version(), version + 1);
    EXPECT_EQ(events, (Events{c.event, "exception(" + std::to_string(c.id) + ")"}));
    // The key is absent by now, so a repeated deletion returns null and doesn't find the member
    // again, although the test still holds it.
    EXPECT_EQ(c.del(), nullptr);
  }
  // A default-constructed iterator designates no member. Deleting through it must give null and
  // not dereference it.
  Config::VlanConfigIterator nowhere;
  EXPECT_EQ(config->vlanConfigDel(nowhere), nullptr);
}

// new... on a key that already holds a member stores the new one; the displaced member no longer
// claims the configuration as its parent.
TEST_F(ConfigTest, NewMemberReplacesTheOneStoredUnderItsKey) {
  // newVlanConfig doesn't search first. It accepts a second call with the other flag, where
  // vlanConfigIs would throw, and it neither counts a version nor notifies, as the last two
  // expectations show.
  auto first = config->newVlanConfig(VlanId(9), false);
  auto second = config->newVlanConfig(VlanId(9), true);
  EXPECT_EQ(config->vlanConfig(VlanId(9)), second);
  EXPECT_EQ(config->vlanConfigCount(), 1u);
  EXPECT_EQ(second->parent(), config.ptr());
  // The displaced member is alive only because the test holds it. Its parent has to be cleared
  // even so, or two members would claim key 9 in the same configuration.
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(config->version(), 0u);
  EXPECT_TRUE(events.empty());
}

// Releasing the displaced member may run its observers; one that replaces the newcomer in turn
// leaves the newcomer parentless, like any displaced member.
TEST_F(ConfigTest, ReplacementFromTheDisplacedMembersTeardown) {
  // Re-enters newVlanConfig for the same key while the outer call is still releasing the displaced
  // member. Three members pass through key 9: the first is displaced by second, and second is
  // displaced by third before the outer call returns.
  struct Replacer : Bridging::VlanConfig::Notifiee {
    explicit Replacer(Config* c) : config(c) {}
    void onZeroReferences() override { third = config->newVlanConfig(VlanId(9), false); }
    Config* config;
    Zel::Ptr<Bridging::VlanConfig> third;
  };
  config->newVlanConfig(VlanId(9), false);  // held by the collection only
  Zel::Ptr<Replacer> replacer = new Replacer(config.ptr());
  // The looked-up member is deliberately not kept in a local. Another reference would keep it
  // alive through the replacement, and onZeroReferences would not run at the point this test
  // needs.
  replacer->notifierIs(config->vlanConfig(VlanId(9)));

  auto second = config->newVlanConfig(VlanId(9), true);
  ASSERT_TRUE(replacer->third);
  EXPECT_EQ(config->vlanConfig(VlanId(9)), replacer->third);
  EXPECT_EQ(replacer->third->parent(), config.ptr());
  // The caller still receives the member it asked for, but that member has already lost its place.
  // Code that uses the result of newVlanConfig can't assume it is the one stored.
  EXPECT_EQ(second->parent(), nullptr);
  EXPECT_EQ(config->vlanConfigCount(), 1u);
}

TEST_F(ConfigTest, VidToFidMapStoresEvenTheDefaultFid) {
  // An absent VLAN reads as Fid(0), the same as a stored 0, so the getter can't tell the two
  // apart. The count can: it becomes 1 once the 0 has been written.
  EXPECT_EQ(config->vidToFidMap(VlanId(10)), Fid(0));
  config->vidToFidMapIs(VlanId(10), Fid(0));
  EXPECT_EQ(config->vidToFidMapCount(), 1u);
  EXPECT_EQ(config->version(), 1u);
  // The key now exists with an equal value, so this write is no change and the version stays at 1.
  // The first write of 0 did count, because it added the key.
  config->vidToFidMapIs(VlanId(10), Fid(0));
  EXPECT_EQ(config->version(), 1u);
  config->vidToFidMapIs(VlanId(10), Fid(3));
  EXPECT_EQ(config->vidToFidMap(VlanId(10)), Fid(3));
  EXPECT_EQ(events, (Events{"onVidToFidMap(10)", "onVidToFidMap(10)"}));

  // Deleting an absent key returns Fid(0), which could equally be a removed value. The version,
  // still 2, shows that nothing was removed. A real deletion returns the old value, here 3, and
  // notifies.
  EXPECT_EQ(config->vidToFidMapDel(VlanId(11)), Fid(0));
  EXPECT_EQ(config->version(), 2u);
  EXPECT_EQ(config->vidToFidMapDel(VlanId(10)), Fid(3));
  EXPECT_EQ(config->version(), 3u);
  EXPECT_EQ(config->vidToFidMapCount(), 0u);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(ConfigTest, IeeeReservedForwardingIsASetThatStoresFalse) {
  auto const addr = mac(0x0e);
  config->ieeeReservedForwardingIs(addr, false);
  EXPECT_FALSE(config->ieeeReservedForwarding(addr));
  EXPECT_EQ(config->ieeeReservedForwardingCount(), 1u);
  EXPECT_EQ(config->version(), 1u);
  EXPECT_EQ(events, Events{event("onIeeeReservedForwarding", addr)});
  std::vector<Corvid::EthAddr> listed;
  // A default-constructed iterator marks the end of the walk. The address is listed although its
  // value is false, so membership depends on the key having been written and not on the value.
  for (auto it = config->ieeeReservedForwardingIteratorConst(); it != Config::IeeeReservedForwardingIteratorConst();
       ++it)
    listed.push_back(it->key());
  EXPECT_EQ(listed, std::vector<Corvid::EthAddr>{addr});

  config->ieeeReservedForwardingIs(addr, false);
  EXPECT_EQ(config->version(), 1u);
  // The false returned here stands for an absent address, but deleting a stored false could read
  // the same. The unchanged version and event count settle which it was.
  EXPECT_FALSE(config->ieeeReservedForwardingDel(mac(0x0f)));
  EXPECT_EQ(config->version(), 1u);
  EXPECT_EQ(events.size(), 1u);
}

// Each setter: an equal value changes nothing; another value is stored, counted and told through the
// attribute's own callback, and an observer that throws there hears of it with the attribute's id.
TEST_F(ConfigTest, SettersCountAndNotifyOnlyRealChanges) {
  Bridging::InternalVlanRange range;
  range.vlanBeginIs(VlanId(3000));  // above vlanEnd: stored as it comes
  range.vlanEndIs(VlanId(2000));
  // One row per single-valued attribute. setSame passes the default, which works because each row
  // touches an attribute that no earlier row has changed.
  struct Case {
    char const* callback;
    Zel::AttributeId id;
    std::function<void()> setSame, setOther, check;
  };
  Case const cases[] = {
      {"onVlanConfigSourceDetail", 259, [&] { config->vlanConfigSourceDetailIs(""); },
       [&] { config->vlanConfigSourceDetailIs("cli"); }, [&] { EXPECT_EQ(config->vlanConfigSourceDetail(), "cli"); }},
      {"onBridgeMacAddr", 263, [&] { config->bridgeMacAddrIs(Corvid::EthAddr()); },
       [&] { config->bridgeMacAddrIs(mac(1)); }, [&] { EXPECT_EQ(config->bridgeMacAddr(), mac(1)); }},
      {"onHostAgingTime", 264, [&] { config->hostAgingTimeIs(300.0); }, [&] { config->hostAgingTimeIs(-1.5); },
       [&] { EXPECT_EQ(config->hostAgingTime(), -1.5); }},
      {"onPausePassThrough", 265, [&] { config->pausePassThroughIs(false); }, [&] { config->pausePassThroughIs(true); },
       [&] { EXPECT_TRUE(config->pausePassThrough()); }},
      {"onInternalVlanAllocationPolicy", 266, [&] { config->internalVlanAllocationPolicyIs(Bridging::ascending); },
       [&] { config->internalVlanAllocationPolicyIs(Bridging::descending); },
       [&] { EXPECT_EQ(config->internalVlanAllocationPolicy(), Bridging::descending); }},
      {"onInternalVlanRange", 267, [&] { config->internalVlanRangeIs(Bridging::InternalVlanRange()); },
       [&] { config->internalVlanRangeIs(range); }, [&] { EXPECT_EQ(config->internalVlanRange(), range); }},
      {"onForwardingMode", 269, [&] { config->forwardingModeIs(Bridging::defaultMode); },
       [&] { config->forwardingModeIs(Bridging::cutThrough); },
       [&] { EXPECT_EQ(config->forwardingMode(), Bridging::cutThrough); }},
      {"onDefaultSwitchportMode", 270, [&] { config->defaultSwitchportModeIs(Bridging::access); },
       [&] { config->defaultSwitchportModeIs(Bridging::routed); },
       [&] { EXPECT_EQ(config->defaultSwitchportMode(), Bridging::routed); }},
  };
  // Stays on for the whole loop, so every real change also produces an exception entry. The
  // setters must store the value and return normally all the same.
  recorder->throwing = true;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.callback);
    events.clear();
    auto version = config->version();
    c.setSame();
    EXPECT_EQ(config->version(), version);
    EXPECT_TRUE(events.empty());
    c.setOther();
    // The second call passes the value that was just stored and must be a no-op. Two calls
    // therefore add one to the version and give one callback entry plus one exception entry.
    c.setOther();
    c.check();
    EXPECT_EQ(config->version(), version + 1);
    EXPECT_EQ(events, (Events{event(c.callback), "exception(" + std::to_string(c.id) + ")"}));
  }
}

TEST_F(ConfigTest, HostAgingTimeComparesAsDoubles) {
  // Moves away from the default of 300 first, so that the negative zero below is compared with a
  // stored 0.0.
  config->hostAgingTimeIs(0.0);
  events.clear();
  auto version = config->version();

  config->hostAgingTimeIs(-0.0);  // equal to 0.0
  EXPECT_EQ(config->version(), version);
  // Zero and negative zero compare equal, so only the sign bit can show that the stored value was
  // left alone and not overwritten.
  EXPECT_FALSE(std::signbit(config->hostAgingTime()));

  double const nan = std::numeric_limits<double>::quiet_NaN();
  config->hostAgingTimeIs(nan);
  config->hostAgingTimeIs(nan);  // a NaN never equals the stored NaN
  EXPECT_TRUE(std::isnan(config->hostAgingTime()));
  // Both NaN writes count, since the comparison with the stored value fails each time. Setting NaN
  // repeatedly therefore notifies repeatedly, unlike any ordinary number.
  EXPECT_EQ(config->version(), version + 2);
  EXPECT_EQ(events, (Events{"onHostAgingTime()", "onHostAgingTime()"}));
}

TEST_F(ConfigTest, AccessorsCountAccesses) {
  auto before = config->accessCount();
  config->hostAgingTime();
  config->vlanConfig(VlanId(1));
  config->vidToFidMap(VlanId(1));
  config->vlanConfigCount();
  // Each of the four reads adds one, including lookups of absent keys and the collection count.
  // Reading accessCount itself adds nothing, or the sum would be off.
  EXPECT_EQ(config->accessCount(), before + 4);
}

TEST_F(ConfigTest, ObserverExceptionIsReportedWithTheAttributeIdAndThePassGoesOn) {
  // Throws a standard exception from one callback and plain integers from the others, so the
  // notifying code has to catch everything and not just std::exception.
  struct Thrower : Config::Notifiee {
    void onHostAgingTime() override { throw std::runtime_error("aging"); }
    void onVlanConfig(VlanId) override { throw 42; }
    void onVidToFidMap(VlanId) override { throw 43; }
    void onIeeeReservedForwarding(Corvid::EthAddr const&) override { throw 44; }
    void onNotificationException(Zel::AttributeId id) override { ids.push_back(id); }
    std::vector<Zel::AttributeId> ids;
  };
  // The recorder is first in the list; a second recorder behind the thrower must still be called.
  Zel::Ptr<Thrower> thrower = new Thrower;
  thrower->notifierIs(config);
  Events later;
  Zel::Ptr<ConfigRecorder> behind = new ConfigRecorder(later);
  // Attached last, so the pass reaches it after the thrower. A pass that stopped at the first
  // exception would leave later empty.
  behind->notifierIs(config);

  EXPECT_NO_THROW(config->hostAgingTimeIs(60.0));
  EXPECT_NO_THROW(config->vlanConfigIs(VlanId(4), false));
  EXPECT_NO_THROW(config->vidToFidMapIs(VlanId(4), Fid(4)));
  EXPECT_NO_THROW(config->ieeeReservedForwardingIs(mac(2), true));
  EXPECT_EQ(config->hostAgingTime(), 60.0);
  EXPECT_TRUE(config->vlanConfig(VlanId(4)));
  EXPECT_EQ(config->vidToFidMap(VlanId(4)), Fid(4));
  EXPECT_TRUE(config->ieeeReservedForwarding(mac(2)));
  // The ids follow the order of the four calls above: hostAgingTime 264, vlanConfig 258,
  // vidToFidMap 262 and ieeeReservedForwarding 271.
  EXPECT_EQ(thrower->ids, (std::vector<Zel::AttributeId>{264, 258, 262, 271}));
  EXPECT_EQ(later, (Events{"onHostAgingTime()", "onVlanConfig(4)", "onVidToFidMap(4)",
                           event("onIeeeReservedForwarding", mac(2))}));
  // An exception is reported to the observer that threw it and to no other, so the recorders
  // before and behind the thrower hold the same four entries and no exception text.
  EXPECT_EQ(events, later);
}

TEST_F(ConfigTest, NotifierIsAcceptsOnlyAConfig) {
  auto vlan = config->vlanConfigIs(VlanId(1), false);
  Events none;
  Zel::Ptr<ConfigRecorder> other = new ConfigRecorder(none);
  // A VLAN is an entity of another type, so the observer stays unattached, with a null notifier
  // and an empty name. The later null argument detaches it from the configuration.
  other->notifierIs(vlan);
  EXPECT_EQ(other->notifier(), nullptr);
  EXPECT_EQ(other->name(), "");
  other->notifierIs(config);
  EXPECT_EQ(other->name(), "bridging");
  other->notifierIs(nullptr);
  EXPECT_EQ(other->notifier(), nullptr);
}

// Teardown removes the members collection by collection in declaration order, one notification
// each, and frees the value collections silently. A member held elsewhere survives, parentless.
TEST_F(ConfigTest, DestructionNotifiesMembersInCollectionOrder) {
  config->vlanConfigIs(VlanId(1), false);
  // This one VLAN is held by the test, so its state can be examined after the owner has gone.
  auto vlan2 = config->vlanConfigIs(VlanId(2), false);
  config->switchIntfConfigIs(intf("Ethernet1"), {});
  config->fdbConfigIs(Fid(1));
  config->sviMappingIs(VlanId(1));
  config->vidToFidMapIs(VlanId(1), Fid(1));
  config->ieeeReservedForwardingIs(mac(1), true);
  events.clear();

  config = nullptr;
  // Five entries for two VLANs, one port, one FDB and one SVI mapping. The vidToFidMap and
  // ieeeReservedForwarding entries add none.
  ASSERT_EQ(events.size(), 5u);
  // The order of members within one collection is not relied on, so the two VLAN entries are
  // compared as a set. The order between collections is fixed and is compared by position.
  EXPECT_EQ(std::set<std::string>(events.begin(), events.begin() + 2),
            (std::set<std::string>{"onVlanConfig(1)", "onVlanConfig(2)"}));
  EXPECT_EQ(events[2], event("onSwitchIntfConfig", intf("Ethernet1")));
  EXPECT_EQ(events[3], "onFdbConfig(1)");
  EXPECT_EQ(events[4], "onSviMapping(1)");
  EXPECT_EQ(vlan2->parent(), nullptr);
  // The recorder outlives the configuration, so its notifier has to be cleared or it would point
  // at a destroyed object.
  EXPECT_EQ(recorder->notifier(), nullptr);
}

TEST_F(ConfigTest, DestructionTellsObserversOfZeroReferences) {
  struct Watcher : Config::Notifiee {
    void onZeroReferences() override {
      ++calls;
      // Thrown while the configuration is going away. It must be caught there and reported under
      // attrIdZeroReferences, and the callback must not run a second time.
      throw std::runtime_error("going");
    }
    void onNotificationException(Zel::AttributeId id) override { ids.push_back(id); }
    int calls = 0;
    std::vector<Zel::AttributeId> ids;
  };
  Zel::Ptr<Watcher> watcher = new Watcher;
  watcher->notifierIs(config);
  config = nullptr;
  EXPECT_EQ(watcher->calls, 1);
  EXPECT_EQ(watcher->ids, std::vector<Zel::AttributeId>{Zel::Entity::attrIdZeroReferences});
}

// An observer that changes the collection being emptied: every member present when the emptying
// starts is removed and told exactly once, and after teardown nothing claims the configuration as
// its parent.
TEST_F(ConfigTest, ObserverChangingTheCollectionDuringDelAllAndTeardown) {
  // Changes the collection from inside its own removal callbacks. It holds a plain pointer,
  // because a counted reference would keep the configuration alive and the teardown would not
  // begin.
  struct Meddler : Config::Notifiee {
    explicit Meddler(Config* c) : config(c) {}
    void onVlanConfig(VlanId k) override {
      // The callback looks the same for additions and removals, so the key's presence decides: a
      // removed key is already gone from the collection when its observers are told.
      if (!config || config->vlanConfig(k)) return;  // a creation, not a removal
      seen.push_back(k.value());
      // Remove a neighbour, and bring in a newcomer the first time round.
      for (std::uint16_t v = 1; v <= 8; ++v)
        if (v != k.value() && config->vlanConfig(VlanId(v))) {
          // Calls back into onVlanConfig before it returns. If VLAN 1 goes first, it deletes 2,
          // which deletes 3, and so on to 8; the outer walk then finds its remaining members
          // already gone. One deletion per callback is enough, hence the break.
          config->vlanConfigDel(VlanId(v));
          break;
        }
      // Limits the newcomer to one. Without the test, removing VLAN 100 would create it again, and
      // the emptying might not end.
      if (!added) {
        added = config->vlanConfigIs(VlanId(100), false);
      }
    }
    Config* config;
    Zel::Ptr<Bridging::VlanConfig> added;
    std::vector<std::uint16_t> seen;
  };

  for (bool teardown : {false, true}) {
    SCOPED_TRACE(teardown ? "teardown" : "vlanConfigDelAll");
    auto c = Bridging::configFactory(Zel::Name("meddled"));
    std::vector<Zel::Ptr<Bridging::VlanConfig>> held;
    for (std::uint16_t v = 1; v <= 8; ++v) held.push_back(c->vlanConfigIs(VlanId(v), false));
    Zel::Ptr<Meddler> meddler = new Meddler(c.ptr());
    // Attached after the eight creations, so seen holds removals alone.
    meddler->notifierIs(c);

    if (teardown) {
      c = nullptr;
    } else {
      c->vlanConfigDelAll();
      // A member added behind the walk may stay; it is then a proper member.
      if (c->vlanConfigCount() != 0) {
        EXPECT_EQ(c->vlanConfigCount(), 1u);
        EXPECT_EQ(c->vlanConfig(VlanId(100)), meddler->added);
        // Removes a surviving newcomer by hand, so that its null parent can be expected below for
        // both ways of emptying.
        c->vlanConfigDel(VlanId(100));
      }
    }
    // Sorting puts duplicates side by side for adjacent_find and is also what binary_search
    // requires. The nested removals may report the keys in any order.
    std::sort(meddler->seen.begin(), meddler->seen.end());
    EXPECT_EQ(std::adjacent_find(meddler->seen.begin(), meddler->seen.end()), meddler->seen.end());
    for (std::uint16_t v = 1; v <= 8; ++v)
      EXPECT_TRUE(std::binary_search(meddler->seen.begin(), meddler->seen.end(), v)) << v;
    // Every original member is still held here, so a member that was skipped or only half removed
    // would show up through a parent that is not null.
    for (auto const& vlan : held) EXPECT_EQ(vlan->parent(), nullptr);
    ASSERT_TRUE(meddler->added);
    EXPECT_EQ(meddler->added->parent(), nullptr);
    // Clears the plain pointer, which in the teardown round refers to an object already destroyed.
    // A later onVlanConfig would return at its first test.
    meddler->config = nullptr;
  }
}
