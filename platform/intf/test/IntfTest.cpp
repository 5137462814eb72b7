// The interface library's bases: their id blocks, the observer plumbing they share with generated
// types, the counter lookup and the details provider registry.
#include <intf/Intf.h>

#include <zel/Trace.h>
#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Corvid::IntfId;
using Zel::Ptr;

// Asks live entities for the name behind each id, so the numbers are checked against what the
// types really answer. The Ethernet types are asked for their base's ids as well, which shows that
// derived blocks continue the base's numbering.
TEST(IntfIdBlocks, EachBaseNamesItsIdsAndWhereDerivedIdsStart) {
  struct Case {
    // A plain pointer; the Ptr variables declared below keep the entities alive while the table is
    // used.
    Zel::Entity const* entity;
    Zel::AttributeId firstDerived, expected;
    std::vector<std::pair<Zel::AttributeId, char const*>> names;
  };
  Ptr<Interface::EthIntfConfig> config = new Interface::EthIntfConfig(IntfId("Vlan10"));
  Ptr<Interface::EthIntfStatus> status = new Interface::EthIntfStatus(IntfId("Vlan10"), nullptr, 0);
  Ptr<Interface::EthIntfStatusLocal> local = new Interface::EthIntfStatusLocal(IntfId("Vlan10"));
  Ptr<Interface::IntfStatusDirBase> statusDir = new Interface::IntfStatusDirBase("status");
  Ptr<Interface::IntfStatusLocalDirBase> localDir = new Interface::IntfStatusLocalDirBase("local");
  Ptr<Interface::IntfCounter> counter = new Interface::IntfCounter("current");
  Ptr<Interface::IntfCounterDirBase> counterDir = new Interface::IntfCounterDirBase(IntfId("Vlan10"));
  Ptr<Interface::IntfCounterDirDirBase> root = new Interface::IntfCounterDirDirBase("counters");
  Case const cases[] = {
      {config.ptr(),
       Interface::EthIntfConfig::zelFirstDerivedAttrId,
       514,
       {{258, "intfId"}, {259, "description"}, {260, "enabled"}, {386, "mtu"}, {387, "addr"}, {388, ""}}},
      {status.ptr(),
       Interface::EthIntfStatus::zelFirstDerivedAttrId,
       514,
       {{258, "intfId"},
        {259, "defaultConfig"},
        {260, "genId"},
        {261, "counter"},
        {262, "operUp"},
        {386, "burnedInAddr"}}},
      {local.ptr(), Interface::EthIntfStatusLocal::zelFirstDerivedAttrId, 386, {{258, "intfId"}, {259, "active"}}},
      {statusDir.ptr(),
       Interface::IntfStatusDirBase::zelFirstDerivedAttrId,
       386,
       {{258, "genIdMarker"}, {259, "counterDirPath"}, {260, "dropCounterDirPath"}}},
      {localDir.ptr(), Interface::IntfStatusLocalDirBase::zelFirstDerivedAttrId, 258, {{258, ""}, {1, "name"}}},
      {counter.ptr(),
       Interface::IntfCounter::zelFirstDerivedAttrId,
       386,
       {{258, "statsUpdateTime"}, {263, "linkStatusChanges"}, {264, ""}}},
      {counterDir.ptr(), Interface::IntfCounterDirBase::zelFirstDerivedAttrId, 386, {{258, "intfId"}}},
      {root.ptr(), Interface::IntfCounterDirDirBase::zelFirstDerivedAttrId, 386, {{258, "statsUpdateInterval"}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.entity->fwkType().c_str());
    EXPECT_EQ(c.firstDerived, c.expected);
    // An empty expected name means that no attribute has the id: 388 lies just past addr, and 264
    // just past linkStatusChanges. The local directory has nothing at 258, which is therefore its
    // first derived id, while id 1 is the name it has as an entity.
    for (auto const& [id, name] : c.names) EXPECT_EQ(c.entity->attributeString(id), Zel::String8(name)) << id;
  }
  // The name comes from the interface id, and the remaining two checks are the defaults of a
  // configuration nobody has set.
  EXPECT_EQ(config->name(), Zel::Name("Vlan10"));
  EXPECT_EQ(config->mtu(), 1500u);
  EXPECT_TRUE(config->enabled());
}

// Compares two sources that must agree, the entity's own id-to-name answer and the registry's
// records, and then uses the records to read and write.
TEST(IntfTypes, EachBaseIsRegisteredWithItsAttributesUnderTheirIdsAndTexts) {
  auto& registry = Zel::TypeRegistry::instance();
  struct Case {
    // Here the case owns its entity, as the table creates them in place.
    Ptr<Zel::Entity> entity;
    std::vector<char const*> chain;  // the type, then its bases
    std::size_t attributes;          // over the whole chain
  };
  // Serves as the default configuration of the status below, so that attribute is read with a real
  // pointer behind it.
  Ptr<Interface::IntfConfig const> config = new Interface::EthIntfConfig(IntfId("Vlan10"));
  Case const cases[] = {
      {new Interface::EthIntfConfig(IntfId("Vlan10")), {"Interface::EthIntfConfig", "Interface::IntfConfig"}, 5},
      {new Interface::EthIntfStatus(IntfId("Vlan10"), config, 4),
       {"Interface::EthIntfStatus", "Interface::IntfStatus"},
       6},
      {new Interface::EthIntfStatusLocal(IntfId("Vlan10")), {"Interface::EthIntfStatusLocal"}, 2},
      {new Interface::IntfStatusDirBase("status"), {"Interface::IntfStatusDirBase"}, 3},
      {new Interface::IntfStatusLocalDirBase("local"), {"Interface::IntfStatusLocalDirBase"}, 0},
      {new Interface::IntfCounter("current"), {"Interface::IntfCounter"}, 6},
      {new Interface::IntfCounterDirBase(IntfId("Vlan10")), {"Interface::IntfCounterDirBase"}, 1},
      {new Interface::IntfCounterDirDirBase("counters"), {"Interface::IntfCounterDirDirBase"}, 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.entity->fwkType().c_str());
    std::vector<char const*> chain;
    std::size_t attributes = 0;
    // Climbs from the entity's own type to its bases through baseName. For EthIntfConfig that
    // visits two types and counts 2 + 3 = 5 attributes.
    for (Zel::TypeInfo const* t = registry.type(c.entity->fwkType()); t; t = registry.type(t->baseName)) {
      chain.push_back(t->name.c_str());
      for (Zel::AttributeInfo const& a : t->attributes) {
        ++attributes;
        EXPECT_EQ(c.entity->attributeString(a.id), a.name);
        // Compares addresses: a lookup that starts at the derived type must end at the very record
        // its base registered, not at a copy.
        EXPECT_EQ(registry.attribute(c.entity->fwkType(), a.name), &a);
        // Stored attributes read and write back through their text; the others are at most read.
        bool const stored = a.flags & Zel::AttributeInfo::stored;
        // A setter exists exactly when the stored flag is set. Keys, constructor parameters and
        // the counter cache have none.
        EXPECT_EQ(bool(a.setText), stored) << a.name.c_str();
        // The value written is the one just read, so nothing is compared afterwards; the test
        // needs only that neither direction raises.
        if (stored)
          registry.attributeTextIs(*c.entity, a.name, registry.attributeText(*c.entity, a.name));
        else if (a.getText)
          registry.attributeText(*c.entity, a.name);
      }
      // A type without a base ends the chain here, before an empty name is looked up.
      if (t->baseName.empty()) break;
    }
    // Converted to strings so that the contents are compared, not the addresses of the characters.
    EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.end()),
              std::vector<std::string>(c.chain.begin(), c.chain.end()));
    EXPECT_EQ(attributes, c.attributes);
  }

  // A counter's accessors are virtual: by name goes through them.
  Ptr<Interface::IntfCounter> counter = new Interface::IntfCounter("current");
  // The text "5" is parsed and passed to inOctetsIs, and the typed getter below must see the
  // number.
  registry.attributeTextIs(*counter, "inOctets", "5");
  EXPECT_EQ(counter->inOctets(), 5u);
  EXPECT_EQ(registry.attributeText(*counter, "statsUpdateTime"), "0");
}

// Logs the callbacks of the plain configuration class in the order they arrive.
struct ConfigLog : Interface::IntfConfig::Notifiee {
  std::vector<char const*> calls;
  void onDescription() override { calls.push_back("description"); }
  void onEnabled() override { calls.push_back("enabled"); }
};
// Logs the inherited description callback along with the Ethernet ones. It has no onEnabled, so a
// change of enabled leaves no entry.
struct EthConfigLog : Interface::EthIntfConfig::Notifiee {
  std::vector<char const*> calls;
  void onDescription() override { calls.push_back("description"); }
  void onMtu() override { calls.push_back("mtu"); }
  void onAddr() override { calls.push_back("addr"); }
};

// Attaches one observer of each class to the same Ethernet configuration, then follows what
// reaches each as setters are called, observers move and registration is switched.
TEST(IntfObservers, ASetterReachesOnlyObserversOfItsOwnClass) {
  Ptr<Interface::EthIntfConfig> config = new Interface::EthIntfConfig(IntfId("Ethernet1"));
  Ptr<ConfigLog> base = new ConfigLog;
  Ptr<EthConfigLog> eth = new EthConfigLog;
  base->notifierIs(config);
  eth->notifierIs(config);
  EXPECT_EQ(base->name(), Zel::Name("Ethernet1"));

  // Taken after the observers are attached, so the difference below counts setter calls alone.
  std::uint64_t version = config->version();
  config->mtuIs(9000);
  config->mtuIs(9000);  // equal: nothing
  config->descriptionIs("uplink");
  config->addrIs(Corvid::EthAddr(0, 1, 2, 3, 4, 5));
  // Four setter calls, three changes: the repeated mtu of 9000 returns before the version is
  // counted.
  EXPECT_EQ(config->version(), version + 3);
  // The mtu and addr setters belong to the Ethernet class and pass this observer by, though it is
  // attached to the same entity.
  EXPECT_EQ(base->calls, (std::vector<char const*>{"description"}));
  // An Ethernet observer hears its own class and the base's, in the order of the calls.
  EXPECT_EQ(eth->calls, (std::vector<char const*>{"mtu", "description", "addr"}));

  // An observer of the Ethernet class attached to a plain configuration keeps it: it observes the
  // base's type.
  Ptr<Interface::IntfConfig> plain = new Interface::IntfConfig(IntfId("Ethernet2"));
  eth->notifierIs(plain);
  EXPECT_EQ(eth->notifier(), plain.ptr());
  // Attaching to a new notifier detached the observer from the old one, so config is left with the
  // plain observer alone.
  EXPECT_EQ(config->notifieeCount(), 1u);

  // Anything that is no configuration means none; unregistering keeps the observer attached, silent.
  Ptr<Interface::IntfStatusDirBase> dir = new Interface::IntfStatusDirBase("d");
  // notifierIs accepts any entity; one of the wrong type detaches the observer, which then has a
  // null notifier and an empty name.
  base->notifierIs(dir);
  EXPECT_EQ(base->notifier(), nullptr);
  EXPECT_EQ(base->name(), Zel::Name());
  eth->isRegisteredNotifieeIs(false);
  // Changed while the observer is silent. Had it been told, its log would hold a fourth entry.
  plain->descriptionIs("x");
  eth->isRegisteredNotifieeIs(true);
  plain->enabledIs(false);
  // Still the three entries from the first configuration. The enabled change just above adds none,
  // as this log does not override onEnabled.
  EXPECT_EQ(eth->calls.size(), 3u);
  // Switching registration off and on again leaves one attachment, not two.
  EXPECT_EQ(plain->notifieeCount(), 1u);
}

TEST(IntfObservers, StatusAndDirectoryCallbacks) {
  // Counts calls instead of listing them, with one counter for each directory attribute.
  struct DirLog : Interface::IntfStatusDirBase::Notifiee {
    int genId = 0, path = 0, drop = 0;
    void onGenIdMarker() override { ++genId; }
    void onCounterDirPath() override { ++path; }
    void onDropCounterDirPath() override { ++drop; }
  };
  Ptr<Interface::IntfStatusDirBase> dir = new Interface::IntfStatusDirBase("status");
  Ptr<DirLog> log = new DirLog;
  log->notifierIs(dir);
  dir->genIdMarkerIs(3);
  dir->counterDirPathIs("counters");
  // An equal path, which must not reach the observer a second time.
  dir->counterDirPathIs("counters");
  dir->dropCounterDirPathIs(true);
  // Packs the counts into decimal digits: units for genIdMarker, tens for the path, hundreds for
  // the drop flag. 111 means one call each; a notification for the repeated path would give 121.
  EXPECT_EQ(log->genId + 10 * log->path + 100 * log->drop, 111);

  // The counter cache counts nothing and tells nobody.
  Ptr<Interface::EthIntfStatus> status = new Interface::EthIntfStatus(IntfId("Vlan2"), nullptr, 7);
  // The version stands for published change. Caching a counter must leave it as it was.
  std::uint64_t version = status->version();
  status->counterIs(new Interface::IntfCounter("current"));
  EXPECT_EQ(status->version(), version);
  EXPECT_NE(status->cachedCounter(), nullptr);
  EXPECT_FALSE(status->cachedCounterLeftTree());  // cached outside any tree: it left none
  EXPECT_EQ(status->genId(), 7u);
}

// Uses two configurations of equal type and id, so that nothing but their identity can tell their
// texts apart.
TEST(IntfConfigText, APointerShowsTypeNameAndIdentity) {
  Ptr<Interface::IntfConfig const> a = new Interface::EthIntfConfig(IntfId("Ethernet1"));
  Ptr<Interface::IntfConfig const> b = new Interface::EthIntfConfig(IntfId("Ethernet1"));
  EXPECT_EQ(Interface::valueToStrep(Ptr<Interface::IntfConfig const>()), Zel::String8("null"));
  EXPECT_EQ(Interface::valueToStrep(a), Zel::entityText(a.ptr()));
  std::string text = Interface::valueToStrep(a).c_str();
  // rfind with position 0 tests for a prefix. The address that follows differs from run to run and
  // is not spelled out.
  EXPECT_EQ(text.rfind("Interface::EthIntfConfig('Ethernet1')", 0), 0u) << text;
  // Same type and name, so the difference must come from the addresses.
  EXPECT_NE(Interface::valueToStrep(a), Interface::valueToStrep(b));
}

// A counter tree of the smallest kind: directories in maps, found through the hooks.
class TestDir : public Interface::IntfCounterDirBase {
 public:
  using IntfCounterDirBase::IntfCounterDirBase;
  // Holds the counters alive. The hook hands out plain pointers, which stay good while the entry
  // is here or another Ptr holds the counter.
  std::map<std::string, Ptr<Interface::IntfCounter>> counters;
  void add(char const* name) {
    Ptr<Interface::IntfCounter> c = new Interface::IntfCounter(name);
    // The parent link is what inCounterTree climbs; the map entry is what the lookup finds. Both
    // are needed for a counter that is found and known to be in a tree.
    c->parentIs(this);
    counters[name] = c;
  }
  // A miss writes null, so whatever the caller's pointer held before does not pass for a counter.
  void doGetIntfCounter(Zel::String8 name, Interface::IntfCounter** const& out) override {
    auto it = counters.find(name.c_str());
    *out = it == counters.end() ? nullptr : it->second.ptr();
  }
};
class TestRoot : public Interface::IntfCounterDirDirBase {
 public:
  using IntfCounterDirDirBase::IntfCounterDirDirBase;
  // Filling this map sets no parent. The test below uses that to have a directory which can be
  // found but hangs under no root.
  std::map<IntfId, Ptr<TestDir>> dirs;
  void doGetIntfCounterDir(IntfId id, Interface::IntfCounterDirBase** const& out) override {
    auto it = dirs.find(id);
    *out = it == dirs.end() ? nullptr : it->second.ptr();
  }
};

// Starts with nothing in place and adds one link at a time, so each null result comes from the
// next missing step: directory, tree, interface directory, counter. Later parts take links away
// again.
TEST(IntfCounterLookup, FollowsTheStatusDirectorysTreeToTheCurrentCounter) {
  IntfId const id("Vlan5");
  Ptr<Interface::IntfStatusDirBase> statusDir = new Interface::IntfStatusDirBase("status");
  Ptr<Interface::EthIntfStatus> status = new Interface::EthIntfStatus(id, nullptr, 0);
  EXPECT_EQ(Interface::counterLookup(status), nullptr);  // in no directory
  status->parentIs(statusDir.ptr());
  statusDir->counterDirPathIs("counters");
  EXPECT_EQ(Interface::counterLookup(status), nullptr);  // no such tree

  Ptr<TestRoot> root = new TestRoot("counters");
  // Creating the root is enough to make it known by name; no separate registration follows.
  EXPECT_EQ(Interface::IntfCounterDirDirBase::root("counters"), root.ptr());
  EXPECT_EQ(Interface::counterLookup(status), nullptr);  // no directory for the id
  Ptr<TestDir> dir = new TestDir(id);
  // Makes the directory reachable through the root's hook, still without a parent.
  root->dirs[id] = dir;
  // A counter under another name is no substitute: the lookup asks for "current" and nothing else.
  dir->add("last");
  EXPECT_EQ(Interface::counterLookup(status), nullptr);  // no "current"
  dir->add("current");
  Ptr<Interface::IntfCounter> found = Interface::counterLookup(status);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name(), Zel::Name("current"));
  EXPECT_FALSE(found->inCounterTree());  // the test directory hangs under no root
  // Completes the chain from counter to directory to root. The lookup worked without it, while
  // inCounterTree needs it.
  dir->parentIs(root.ptr());
  EXPECT_TRUE(found->inCounterTree());
  EXPECT_EQ(Interface::counterCommon<Interface::IntfCounter>(status), found);

  // The path and the tree stay as they are, so the null below is due to the flag alone.
  statusDir->dropCounterDirPathIs(true);
  EXPECT_EQ(Interface::counterLookup(status), nullptr);
  statusDir->dropCounterDirPathIs(false);

  // A root that goes is found no more; a newer one of the same name is.
  Ptr<TestRoot> newer = new TestRoot("counters");
  EXPECT_EQ(Interface::IntfCounterDirDirBase::root("counters"), newer.ptr());
  // The newer root has no directories, so the lookup misses although the older tree still holds
  // the counter.
  EXPECT_EQ(Interface::counterLookup(status), nullptr);
  // Releases the last pointer to the newer root. The older one, alive all along, answers to the
  // name again.
  newer = nullptr;
  EXPECT_EQ(Interface::counterLookup(status), found);
  // A counter cached in its tree has left it once its directory hangs under no root.
  status->counterIs(found);
  EXPECT_FALSE(status->cachedCounterLeftTree());
  // The local pointer and the root's map still hold the directory, so the counter lives on and
  // loses nothing but its place in the tree.
  dir->parentIs(nullptr);
  EXPECT_TRUE(status->cachedCounterLeftTree());
  root = nullptr;
  // With no root of that name left, the name finds nothing.
  EXPECT_EQ(Interface::IntfCounterDirDirBase::root("counters"), nullptr);
  status->parentIs(nullptr);
}

// Adds nothing but a run-time type of its own, which lets a provider serve this status and not a
// plain EthIntfStatus.
class TestStatus : public Interface::EthIntfStatus {
 public:
  using EthIntfStatus::EthIntfStatus;
};

class TestProvider : public EthIntf::EthIntfDetailsProvider {
 public:
  // Made the same way as the name the registry compares it with, so the two agree however the type
  // inside this unnamed namespace is spelled.
  Zel::String8 intfStatusTypeName() const override { return Zel::demangle(typeid(TestStatus)); }
  std::int32_t ifIndex(Ptr<Interface::IntfStatus const> s) const override {
    // Builds the index from the generation id, which lets a test pick an index inside or outside
    // the range through the constructor: with a range starting at 100, genId 5 gives 105.
    return s ? firstIfIndex() + std::int32_t(s->genId()) : -1;
  }
  std::uint32_t ianaType(Ptr<Interface::IntfStatus const>) const override { return 6; }
  Intf::Speed speed(Ptr<Interface::IntfStatus const>) const override { return {1e9}; }
  bool connectorPresent(Ptr<Interface::IntfStatus const>) const override { return true; }
};

// Asks the same questions before, during and after a provider's life, with a status inside the
// index range, one beyond it and one of another type.
TEST(IntfDetailsProviders, AStatusIsAnsweredByTheProviderOfItsType) {
  Ptr<TestStatus> status = new TestStatus(IntfId("Ethernet1"), nullptr, 5);
  Ptr<TestStatus> outside = new TestStatus(IntfId("Ethernet2"), nullptr, 50);
  Ptr<Interface::EthIntfStatus> other = new Interface::EthIntfStatus(IntfId("Ethernet3"), nullptr, 5);
  // No provider is registered yet, so this is the answer for none.
  EXPECT_EQ(Intf::ifIndex(status), -1);
  {
    // Lives in an inner scope so that its destructor runs before the last checks.
    TestProvider provider;
    // Needed before any index is asked for: under the initial range of 0 to 0, an index of 105
    // would come back as -1.
    provider.ifIndexRangeIs(100, 110);
    Intf::registerIntfDetailsProvider(&provider);
    // Neither the repeat nor the null below may disturb the first registration.
    Intf::registerIntfDetailsProvider(&provider);
    Intf::registerIntfDetailsProvider(nullptr);
    EXPECT_EQ(Intf::intfDetailsProvider(status), &provider);
    EXPECT_EQ(Intf::ifIndex(status), 105);
    // The provider itself answers 100 + 50 = 150; the range check turns that into -1.
    EXPECT_EQ(Intf::ifIndex(outside), -1);  // beyond the range's last index
    EXPECT_EQ(Intf::ianaType(status), 6u);
    EXPECT_EQ(Intf::speed(status), Intf::Speed{1e9});
    // Its genId of 5 would give a valid 105, so the -1 shows that the provider was not chosen for
    // this type.
    EXPECT_EQ(Intf::ifIndex(other), -1);
    EXPECT_EQ(Intf::intfDetailsProvider(nullptr), nullptr);

    status->burnedInAddrIs(Corvid::EthAddr(0x00, 0x1c, 0x73, 0x01, 0x02, 0x03));
    EXPECT_EQ(provider.physAddr(status), Corvid::EthAddr(0x00, 0x1c, 0x73, 0x01, 0x02, 0x03));
    // The first byte 00 becomes 02 by the inverted bit, and ff fe goes between 73 and 01.
    EXPECT_EQ(provider.eui64(status), 0x021c73fffe010203u);
    // Asked of the provider directly, so the type match plays no part. This status was given no
    // burned-in address, and a zero address gives 0.
    EXPECT_EQ(provider.eui64(other), 0u);
    // Neither the test provider nor its Ethernet base overrides this, so the general default
    // answers.
    EXPECT_EQ(provider.remoteTunnelEndpoint(status), Corvid::IpAddr());
  }
  // The provider went, and with it its registration.
  EXPECT_EQ(Intf::intfDetailsProvider(status), nullptr);
  // Back to the answer without a provider, where the same status gave 6 inside the scope.
  EXPECT_EQ(Intf::ianaType(status), 0u);
}

}  // namespace
