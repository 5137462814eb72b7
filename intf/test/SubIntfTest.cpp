// Sub-interfaces: VLAN encapsulation against the parent's other sub-interfaces, the status
// directories' find-or-create checks, the hardware records and the index encoding of the details
// provider.
#include "Support.h"

#include <tolva/intf/SubIntf.h>
#include <tolva/intf/VlanIntf.h>

#include <intf/IntfDetailsProvider.h>

using namespace IntfTest;
using Zel::Ptr;

namespace {

// Ids built from their fields, so that ids outside what names can say are reachable too.
Corvid::IntfId eth(std::uint32_t module, std::uint32_t port, std::uint32_t lane, std::uint32_t sub) {
  // The lane takes bits 0 to 5, the port starts at bit 6 and the module at bit 19. For module 1,
  // port 2, lane 0 this gives 0x80080. Nothing is masked, so a lane above 63 or a port above 8191
  // would spill into the next field.
  return Corvid::IntfId(lane | port << 6 | module << 19, sub);
}
// The number fills the low bits under a fixed 7 from bit 25 up, so po(10, 100) has 0x0E00000A as
// its first part. A sub of 0 gives the port channel itself.
Corvid::IntfId po(std::uint32_t number, std::uint32_t sub) { return Corvid::IntfId(7u << 25 | number, sub); }

// Turns each tag notification into a log entry. It keeps a reference, so the log has to outlive
// the watcher.
class ConfigWatcher : public Interface::SubIntfConfig::NotifieeConst {
 public:
  explicit ConfigWatcher(Log& log) : log_(log) {}
  void onVlanId() override { log_("onVlanId()"); }

 private:
  Log& log_;
};

}  // namespace

// The steps share one directory and build on each other: a row of the table or a later check may
// depend on the tags left by those before it, so their order matters.
TEST(SubIntfConfigDir, SetVlanEncapRefusesATagHeldBySiblingsAndBadInput) {
  auto dir = Interface::subIntfConfigDirFactory("config");
  // Names that differ only in the final a or b are siblings under one parent. The last three ids
  // are a port channel, an Ethernet interface and a VLAN interface, none of them a sub-interface.
  Corvid::IntfId const et1a = eth(1, 1, 0, 1), et1b = eth(1, 1, 0, 2), et2a = eth(1, 2, 0, 1), et2b = eth(1, 2, 0, 2);
  Corvid::IntfId const po1a = po(1, 1), po1b = po(1, 2), po1 = po(1, 0), et1 = eth(1, 1, 0, 0), vlan = intf("Vlan5");
  // Configurations are made for the parents and the VLAN too, so their refusals in the table come
  // from the kind of id and not from a missing entry.
  for (Corvid::IntfId id : {et1a, et1b, et2a, et2b, po1a, po1b, po1, et1, vlan}) dir->intfConfigIs(id);
  auto const fresh = dir->intfConfig(et1a);
  EXPECT_EQ(fresh->encapType(), Interface::unknown);
  EXPECT_EQ(fresh->vlanId(), 0u);

  struct Case {
    char const* what;
    Corvid::IntfId intf;
    std::uint16_t vlan;
    bool result;
    std::uint16_t after;
  };
  // Tags are unique per parent, not per directory: once et1a holds 10, et1b is refused it, but
  // et2a and po1a may have it. Setting 0 is accepted beside untagged siblings and also takes away
  // the 11 that et1b was given earlier. The value 4096 + 10 is 4106, whose low twelve bits are 10.
  Case const cases[] = {
      {"a free tag", et1a, 10, true, 10},
      {"held by a sibling", et1b, 10, false, 0},
      {"another tag", et1b, 11, true, 11},
      {"the tag it carries", et1a, 10, true, 10},
      {"another Ethernet parent", et2a, 10, true, 10},
      {"a port-channel parent", po1a, 10, true, 10},
      {"held by a port-channel sibling", po1b, 10, false, 0},
      {"0 always", et1b, 0, true, 0},
      {"0 beside other untagged siblings", et2b, 0, true, 0},
      {"above 4094", et1b, 4095, false, 0},
      {"above 4094 with a held tag's low bits", et2b, 4096 + 10, false, 0},
      {"the port channel itself", po1, 20, false, 0},
      {"the Ethernet interface itself", et1, 20, false, 0},
      {"no sub-interface at all", vlan, 5, false, 0},
  };
  for (Case const& c : cases) {
    // Result and remaining tag are checked together, so a refused call must also leave the old tag
    // in place.
    EXPECT_EQ(dir->setVlanEncap(c.intf, c.vlan), c.result) << c.what;
    EXPECT_EQ(dir->intfConfig(c.intf)->vlanId(), c.after) << c.what;
  }
  // An id the directory holds no configuration of: refused, and nothing is made.
  EXPECT_FALSE(dir->setVlanEncap(eth(1, 1, 0, 3), 12));
  // Even 0, which the table shows accepted for existing sub-interfaces, is refused when there is
  // no configuration.
  EXPECT_FALSE(dir->setVlanEncap(eth(1, 1, 0, 3), 0));
  EXPECT_EQ(dir->intfConfig(eth(1, 1, 0, 3)), nullptr);

  // A tag set directly passes no test but holds against the siblings, whatever the encapsulation.
  dir->intfConfig(et2b)->vlanIdIs(20);
  // et2a still carries 10 from the table; the 20 it asks for is now held by et2b.
  EXPECT_FALSE(dir->setVlanEncap(et2a, 20));
  // The type is still unknown although et2a was given tag 10 successfully: setVlanEncap changes
  // the tag and leaves the encapsulation type alone.
  EXPECT_EQ(dir->intfConfig(et2a)->encapType(), Interface::unknown);
  // The parent's own configuration is no sibling: met in the walk, it is passed over.
  dir->intfConfig(et1)->vlanIdIs(40);
  // et1b was at 0 after the table, so this is a real change and not the tag it already carries.
  EXPECT_TRUE(dir->setVlanEncap(et1b, 40));

  // Setting the tag it carries tells nobody; a change tells the configuration's observers.
  Log log;
  Ptr<ConfigWatcher> watcher = new ConfigWatcher(log);
  watcher->notifierIs(dir->intfConfig(et1a));
  // et1a has held 10 since the first row, so the call succeeds without a notification. The 30 that
  // follows is free, as its sibling et1b now holds 40.
  EXPECT_TRUE(dir->setVlanEncap(et1a, 10));
  EXPECT_TRUE(log.take().empty());
  EXPECT_TRUE(dir->setVlanEncap(et1a, 30));
  EXPECT_EQ(log.take(), Events{"onVlanId()"});
}

// The configuration and the generation are fixed when a status is created. Asking again with the
// same pair finds it; a different value for either one throws and changes nothing.
TEST(SubIntfStatusDir, FindOrCreateComparesConfigurationThenGeneration) {
  auto dir = Interface::subIntfStatusDirFactory("status");
  // config and twin are separate objects with the same id. The refusals below show that the
  // directory compares the object itself, not its contents.
  Ptr<Interface::IntfConfig const> config = new Interface::EthIntfConfig(intf("Ethernet1.5"));
  Ptr<Interface::IntfConfig const> twin = new Interface::EthIntfConfig(intf("Ethernet1.5"));
  auto status = dir->intfStatusIs(intf("Ethernet1.5"), config, 1);
  EXPECT_FALSE(status->programInHw());
  auto const v0 = dir->version();
  EXPECT_EQ(dir->intfStatusIs(intf("Ethernet1.5"), config, 1), status);
  // Finding an existing status still raises the directory's version by one.
  EXPECT_EQ(dir->version(), v0 + 1);
  std::string const head = "Reinstantiating the entity with name 'Ethernet1.5' where constructor parameter attribute _";
  std::string const configError = head + "defaultConfig has a different value of " +
                                  Interface::valueToStrep(twin).c_str() + " than the current value of " +
                                  Interface::valueToStrep(config).c_str() + " not allowed";
  EXPECT_EQ(errorOf<Zel::NameInUseException>([&] { dir->intfStatusIs(intf("Ethernet1.5"), twin, 1); }), configError);
  // Both values differ here, yet the error names the configuration, so that one is compared first.
  EXPECT_EQ(errorOf<Zel::NameInUseException>([&] { dir->intfStatusIs(intf("Ethernet1.5"), twin, 2); }), configError);
  EXPECT_EQ(errorOf<Zel::NameInUseException>([&] { dir->intfStatusIs(intf("Ethernet1.5"), config, 2); }),
            head + "genId has a different value of 2 than the current value of 1 not allowed");
  // The three refused calls have left the version where the successful find put it.
  EXPECT_EQ(dir->version(), v0 + 1);
  // Deleting an absent entry gives null and does not throw.
  EXPECT_EQ(dir->intfStatusDel(intf("Ethernet9.9")), nullptr);

  // programInHw reaches only the sub-interface status's own observers.
  struct Base : Interface::EthIntfStatus::NotifieeConst {
    int heard = 0;
    void onBurnedInAddr() override { ++heard; }
  };
  struct Own : Interface::SubIntfStatus::NotifieeConst {
    int heard = 0;
    void onProgramInHw() override { ++heard; }
  };
  Ptr<Base> base = new Base;
  Ptr<Own> own = new Own;
  base->notifierIs(status);
  own->notifierIs(status);
  status->programInHwIs(true);
  status->programInHwIs(true);
  // Both counts go into one number: 0 * 10 + 1. The base observer must hear nothing, and the
  // second call, which sets the same value, must not notify again. Had the base heard one change,
  // the result would be 11.
  EXPECT_EQ(base->heard * 10 + own->heard, 1);
  EXPECT_EQ(status->attributeString(514), Zel::String8("programInHw"));

  auto locals = Interface::subIntfStatusLocalDirFactory("local");
  auto local = locals->intfStatusLocalIs(intf("Ethernet1.5"));
  EXPECT_EQ(locals->intfStatusLocalIs(intf("Ethernet1.5")), local);
}

// Covers the capability's starting values, how a repeated set affects its version, and how
// hardware statuses get their names.
TEST(SubIntfHardware, CapabilityDefaultsAndStatusNames) {
  auto capability = Interface::Hardware::capabilityFactory("hw");
  EXPECT_FALSE(capability->subintfSupported() || capability->subintfBUMCountersSupported() ||
               capability->subintfUMCountersSupported() || capability->subintfL3CountersSupported() ||
               capability->subintfEgressCountersSupported() || capability->subintfIngressCountersSupported());
  EXPECT_EQ(capability->subintfCountersQuiltBucketSize(), 1024u);
  auto const v0 = capability->version();
  capability->subintfCountersQuiltBucketSizeIs(1024);
  // Setting the value already held leaves the version alone, unlike finding an existing entry in
  // the status directory.
  EXPECT_EQ(capability->version(), v0);
  capability->subintfCountersQuiltBucketSizeIs(0);
  // Zero is stored as given, neither refused nor replaced by the default.
  EXPECT_EQ(capability->subintfCountersQuiltBucketSize(), 0u);

  auto dir = Interface::Hardware::subIntfStatusDirFactory("hwStatus");
  struct Watcher : Interface::Hardware::SubIntfStatusDir::NotifieeConst {
    std::vector<Corvid::IntfId> heard;
    void onHardwareStatus(Corvid::IntfId id) override { heard.push_back(id); }
  };
  Ptr<Watcher> watcher = new Watcher;
  // The watcher is attached before the status is made, so it hears the creation. The later call
  // with the same id only finds the status, which is why a single entry is expected.
  watcher->notifierIs(dir);
  auto status = dir->hardwareStatusIs(intf("Ethernet1.5"));
  // The directory derives the name from the id and puts it in quotes, whereas the factory at the
  // end keeps the name it is handed.
  EXPECT_EQ(status->name(), Zel::Name("'Ethernet1.5'"));
  EXPECT_EQ(status->intfId(), intf("Ethernet1.5"));
  EXPECT_FALSE(status->hardwareSuccess());
  EXPECT_EQ(dir->hardwareStatusIs(intf("Ethernet1.5")), status);
  EXPECT_EQ(watcher->heard, std::vector<Corvid::IntfId>{intf("Ethernet1.5")});
  EXPECT_EQ(Interface::Hardware::subIntfStatusFactory("mine", intf("Ethernet2.1"))->name(), Zel::Name("mine"));
}

TEST(SubIntfEncapType, Texts) {
  EXPECT_EQ(Interface::SubIntfEncapTypeInstance(Zel::String8("dot1q")), Interface::dot1q);
  // Parsing is case-sensitive, and an unknown text or number throws. Turning an unknown value into
  // text does not throw but gives the type name with the number.
  EXPECT_EQ(errorOf([] { Interface::SubIntfEncapTypeInstance(Zel::String8("DOT1Q")); }), "SubIntfEncapType");
  EXPECT_EQ(errorOf([] { Interface::SubIntfEncapTypeInstance(2u); }), "SubIntfEncapType");
  EXPECT_EQ(Interface::stringValue(static_cast<Interface::SubIntfEncapType>(7)), Zel::String8("SubIntfEncapType(7)"));
}

// The index is 0x40000000 plus the sub-interface number shifted by 18, a module field shifted by
// 13 and a 13-bit port field. Module 1, port 2, sub-interface 5 gives 0x140000 + 0x2000 + 2, hence
// 0x40142002. Ids that cannot be encoded give -1.
TEST(SubIntfDetailsProvider, IndexEncodingAndItsBounds) {
  auto dir = Interface::subIntfStatusDirFactory("status");
  struct Case {
    char const* what;
    Corvid::IntfId intf;
    std::int32_t ifIndex;
  };
  // Without a lane the port field is the port; with one it is (port - 1) * 40 + lane, so port 3,
  // lane 2 gives 82, or 0x52. Port 1 with lane 2 therefore meets port 2 without a lane. Port
  // channels use 31 as the module field, which is why module 31 is refused, and keep the low 13
  // bits of their number, so 8193 meets 1. 65636 is 65536 + 100 and must not pass as 100.
  Case const cases[] = {
      {"module 1, port 2, sub-interface 5", eth(1, 2, 0, 5), 0x40142002},
      {"module 0, port 3, lane 2, sub-interface 7", eth(0, 3, 2, 7), 0x401C0052},
      {"port channel 10, sub-interface 100", po(10, 100), 0x4193E00A},
      {"port channel 1, sub-interface 1", po(1, 1), 0x4007E001},
      {"port channel 8193 shares it", po(8193, 1), 0x4007E001},
      {"the largest Ethernet index", eth(30, 8191, 0, 4094), 0x7FFBDFFF},
      {"the largest port-channel index", po(8191, 4094), 0x7FFBFFFF},
      {"port 2 without a lane", eth(4, 2, 0, 9), 0x40248002},
      {"port 1 with lane 2 shares it", eth(4, 1, 2, 9), 0x40248002},
      {"port 204, lane 40", eth(0, 204, 40, 1), 0x40041FE0},
      {"sub-interface 4095", eth(1, 2, 0, 4095), -1},
      {"sub-interface 65636", eth(1, 2, 0, 65636), -1},
      {"port-channel sub-interface 65636", po(10, 65636), -1},
      {"port-channel sub-interface 4095", po(10, 4095), -1},
      {"module 31", eth(31, 2, 0, 1), -1},
      {"lane 41", eth(0, 2, 41, 1), -1},
      {"port 0", eth(1, 0, 0, 1), -1},
      {"port 205 with a lane", eth(0, 205, 1, 1), -1},
      {"a VLAN interface id", intf("Vlan5"), -1},
  };
  for (Case const& c : cases) {
    // No configuration is needed, as the expected index depends on the id alone.
    auto status = dir->intfStatusIs(c.intf, nullptr, 0);
    EXPECT_EQ(Intf::ifIndex(status), c.ifIndex) << c.what;
  }
  auto status = dir->intfStatus(eth(1, 2, 0, 5));
  Intf::IntfDetailsProvider const* provider = Intf::intfDetailsProvider(status);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->intfStatusTypeName(), Zel::String8("Interface::SubIntfStatus"));
  // The provider claims the whole range, although the largest index in the table, 0x7FFBFFFF, lies
  // below its end.
  EXPECT_EQ(provider->firstIfIndex(), 0x40000000);
  EXPECT_EQ(provider->lastIfIndex(), 0x7FFFFFFF);
  auto vlanStatus = Interface::vlanIntfStatusDirFactory("vlans")->intfStatusIs(intf("Vlan5"), nullptr, 0, "");
  // A null status and one of another type get the same answers: no index and an empty speed, while
  // the type number and the connector flag are still given.
  for (Ptr<Interface::IntfStatus const> const& s :
       {Ptr<Interface::IntfStatus const>(), Ptr<Interface::IntfStatus const>(vlanStatus)}) {
    EXPECT_EQ(provider->ifIndex(s), -1);
    EXPECT_EQ(provider->ianaType(s), 136u);
    EXPECT_EQ(provider->speed(s), Intf::Speed{});
    EXPECT_TRUE(provider->connectorPresent(s));
  }
}
