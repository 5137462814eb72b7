// Replicating configuration inputs: a tree of random changes replicated across two processes, the
// rules a replica applies to what it receives, and the inputs' function attributes called by name.
#include <tolva/input/Input.h>

#include <zel/Replication.h>
#include <zel/TypeRegistry.h>
#include <zel/test/ReplicaPipe.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Bridging::Input;
using Bridging::VlanId;

Corvid::IntfId const eth1{Zel::String8("Ethernet1")};

// The bodies of the records a change writes on a source input holding one interface.
std::vector<std::vector<std::uint8_t>> recordsOf(std::function<void(Config&)> const& change) {
  Zel::Ptr<Config> c = configFactory("src");
  // The tests that use these records prepare their replica the same way, with Ethernet1 already
  // present, so a record that changes this interface finds it there.
  c->switchIntfConfigIs(eth1, trunk);
  Zel::AttrLogWriter writer(c);
  // Discards whatever the log holds up to here, so that index 0 in the result is the first record
  // of the change itself.
  writer.log()->clear();
  change(*c);
  return Zel::attrLogBodies(writer.log()->bytes());
}

// Turns an error into its text so that success and failure can be compared in one expression.
// Exceptions outside the Zel::Exception family pass through and fail the test.
std::string what(std::function<void()> const& f) {
  try {
    f();
  } catch (Zel::Exception const& e) {
    return e.what();
  }
  return "no error";
}

TEST(InputReplicationTest, SourceInputsMatchTheOriginalAcrossTwoProcesses) {
  auto makeRoot = [] { return Zel::Ptr<Zel::Entity>(cliConfigFactory("cli")); };
  auto change = [](Zel::Entity& e, std::mt19937& rng) {
    // Valid because makeRoot creates a CliConfig; the two lambdas have to be changed together.
    auto& c = static_cast<CliConfig&>(e);
    // Gives 0 to n - 1. All choices come from the generator passed in, so the same generator state
    // leads to the same change.
    auto pick = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
    // VLANs 1 to 4, with three interfaces and three group names below. The small ranges make later
    // steps often meet members that earlier ones created, so hits, replacements and deletions
    // occur as well as creations.
    VlanId const vlan(std::uint16_t(1 + pick(4)));
    Corvid::IntfId const intf(Zel::format("Ethernet%u", 1 + pick(3)));
    Zel::String8 const group = Zel::format("g%u", pick(3));
    // Draws 0 to 15; the fifteen numbered cases take 0 to 14, and 15 falls to the default.
    switch (pick(16)) {
      case 0:
        c.vlanConfigPriorityIs(pick(3));
        break;
      case 1:
        c.sourceDetailIs(group);
        break;
      case 2:
        c.doCreateVlan(vlan);
        break;
      case 3:
        c.vlanConfigDel(vlan);
        break;
      case 4:
        c.hostAgingTimeIs(pick(3) * 0.5);
        break;
      case 5:
        c.ieeeReservedForwardingIs(Corvid::EthAddr(1, 0x80, 0xc2, 0, 0, std::uint8_t(pick(3))), pick(2));
        break;
      case 6:
        c.sviMappingIs(vlan)->secondaryVlanIs(VlanId(std::uint16_t(10 + pick(3))), true);
        break;
      case 7:
        // Modes 0 to 4, the whole range that a creation record may carry.
        c.switchIntfConfigIs(intf, SwitchportMode(pick(5)));
        break;
      case 8:
        c.switchIntfConfigDel(intf);
        break;
      case 9:
        // Steps that work on a member do nothing when it is absent; they do not create it.
        if (auto v = c.vlanConfig(vlan)) v->configuredNameIs(pick(2) ? group : Zel::String8());
        break;
      case 10:
        if (auto v = c.vlanConfig(vlan)) v->trunkGroupIs(group, pick(2));
        break;
      case 11:
        if (auto f = c.fdbConfig(vlan))
          f->doCreateConfiguredHost(Corvid::EthAddr(0, 0, 0, 0, 0, std::uint8_t(pick(3))), intf,
                                    Bridging::configuredStaticMac);
        break;
      case 12:
        if (auto f = c.fdbConfig(vlan)) f->ethGroupIs(Corvid::EthAddr(1, 0, 0x5e, 0, 0, 1))->intfIs(intf, true);
        break;
      case 13:
        // Gives 0, 4618 or 9236. The last is the limit itself, so the largest allowed value is
        // replicated too.
        if (auto s = c.switchIntfConfig(intf)) s->tapTruncationSizeIs(std::uint16_t(pick(3) * 4618));
        break;
      case 14:
        if (auto s = c.switchIntfConfig(intf))
          s->ingressVlanXlateIs(Bridging::VlanXlateKey(vlan, 0), Bridging::VlanXlateMapping(100, 0, pick(2)));
        break;
      default:
        if (auto s = c.switchIntfConfig(intf)) s->trunkGroupDel(group);
    }
  };
  ZelTest::replicateAcrossProcesses(makeRoot, change, 600);
}

TEST(InputReplicationTest, AVlanInputSendsItsConfiguredNameAsItsAccessorGivesIt) {
  Zel::Ptr<Config> c = configFactory("src");
  // Attached before the VLAN input is created, so the creation and the name that goes with it are
  // in the log.
  Zel::AttrLogWriter writer(c);
  c->vlanConfigIs(VlanId(10));
  std::string const sent(writer.log()->bytes().begin(), writer.log()->bytes().end());
  EXPECT_NE(sent.find("VLAN0010"), std::string::npos);  // the default name, not the empty stored text

  Zel::Ptr<Config> r = configFactory("src");
  Zel::AttrLogReplica(r).apply(writer.log()->bytes());
  // The number is padded to four digits, so VLAN 10 reads "VLAN0010". The replica has received
  // this as text from the sender.
  EXPECT_EQ(r->vlanConfig(VlanId(10))->configuredName(), "VLAN0010");
}

TEST(InputReplicationTest, AReceivedTruncationSizeIsHeldToItsLimit) {
  Zel::Ptr<Config> r = configFactory("src");
  r->switchIntfConfigIs(eth1, trunk);
  Zel::AttrLogReplica replica(r);
  // Exactly the limit, which must be accepted; the loop below then goes one above it.
  replica.applyRecord(recordsOf([](Config& c) { c.switchIntfConfig(eth1)->tapTruncationSizeIs(9236); }).at(0));
  EXPECT_EQ(r->switchIntfConfig(eth1)->tapTruncationSize(), 9236);

  for (auto tool : {false, true}) {
    // Written with 9000, a value the setter accepts, to get a well-formed record. The size is its
    // last two bytes, high byte first, so they can be overwritten: 0x24 * 256 + 0x15 = 9216 + 21 =
    // 9237.
    auto bytes = recordsOf([&](Config& c) {
                   auto s = c.switchIntfConfig(eth1);
                   tool ? s->toolTruncationSizeIs(9000) : s->tapTruncationSizeIs(9000);
                 }).at(0);
    bytes[bytes.size() - 2] = 0x24;  // 9237, one above the limit
    bytes[bytes.size() - 1] = 0x15;
    auto const version = r->switchIntfConfig(eth1)->version();
    EXPECT_EQ(what([&] { replica.applyRecord(bytes); }),
              tool ? "SwitchIntfConfig::toolTruncationSize > SwitchIntfConfig::toolTruncationSizeMax not allowed"
                   : "SwitchIntfConfig::tapTruncationSize > SwitchIntfConfig::tapTruncationSizeMax not allowed");
    // The limit is checked before the value is stored, so a refused record does not count as a
    // change.
    EXPECT_EQ(r->switchIntfConfig(eth1)->version(), version);
  }
  EXPECT_EQ(r->switchIntfConfig(eth1)->tapTruncationSize(), 9236);
  // The 9000 was set on the separate input inside recordsOf; on this replica no tool size was ever
  // applied.
  EXPECT_EQ(r->switchIntfConfig(eth1)->toolTruncationSize(), 0);
}

TEST(InputReplicationTest, ACreationRecordWithAModeOutsideTheListIsRefused) {
  Corvid::IntfId const eth2{Zel::String8("Ethernet2")};
  auto const records = recordsOf([&](Config& c) { c.switchIntfConfigIs(eth2, tool); });
  ASSERT_FALSE(records.empty());
  Zel::Ptr<Config> r = configFactory("src");
  r->switchIntfConfigIs(eth1, trunk);
  // The lowest and highest valid modes, then the first value past them and the largest a byte can
  // hold. The first pass creates Ethernet2. Later passes meet the existing member, where mode 4 is
  // applied and the other two must leave the version alone.
  for (std::uint8_t mode : {0, 4, 5, 0xff}) {
    auto creation = records[0];
    creation.back() = mode;  // the mode's low byte ends the creation record
    auto const version = r->version();
    std::string const error = what([&] { Zel::AttrLogReplica(r).applyRecord(creation); });
    if (mode <= 4) {
      EXPECT_EQ(error, "no error");
      ASSERT_TRUE(r->switchIntfConfig(eth2));
      EXPECT_EQ(r->switchIntfConfig(eth2)->switchportMode(), SwitchportMode(mode));
    } else {
      // The mode is converted for the message because a std::uint8_t would be printed as a
      // character.
      EXPECT_EQ(error, "SwitchportMode") << int(mode);
      EXPECT_EQ(r->version(), version);
    }
  }
  // Takes the member out again so that the bad mode arrives with a real creation. The refusal must
  // then leave no Ethernet2 behind, which the passes above could not show.
  r->switchIntfConfigDel(eth2);
  auto bad = records[0];
  bad.back() = 5;
  EXPECT_EQ(what([&] { Zel::AttrLogReplica(r).applyRecord(bad); }), "SwitchportMode");
  EXPECT_FALSE(r->switchIntfConfig(eth2));
}

TEST(InputReplicationTest, FunctionAttributesAreCalledByName) {
  auto& reg = Zel::TypeRegistry::instance();
  Zel::Ptr<CliConfig> c = cliConfigFactory("cli");
  // Arguments and results travel as text: "7" is parsed into a VlanId, and a function without a
  // result gives an empty string.
  EXPECT_EQ(reg.call(*c, "doCreateVlan", {"7"}), "");  // a function of the base type
  // Both members are dereferenced below, so the test stops here if either is missing.
  ASSERT_TRUE(c->vlanConfig(VlanId(7)));
  ASSERT_TRUE(c->fdbConfig(VlanId(7)));
  // Each argument is given in its text form, and an enumerator is named in single quotes. A result
  // comes back in the same form, as 'VLAN0007' shows.
  reg.call(*c->fdbConfig(VlanId(7)), "doCreateConfiguredHost",
           {valueToStrep(Corvid::EthAddr(0, 0, 0, 0, 0, 9)), valueToStrep(eth1), "'configuredStaticMac'"});
  EXPECT_EQ(c->fdbConfig(VlanId(7))->configuredHost(Corvid::EthAddr(0, 0, 0, 0, 0, 9)).entryType(),
            Bridging::configuredStaticMac);
  EXPECT_EQ(reg.call(*c->vlanConfig(VlanId(7)), "defaultName", {}), "'VLAN0007'");

  // The number of arguments is checked before the call. The message names Config, the type that
  // declares the function, although the object is a CliConfig.
  EXPECT_EQ(what([&] { reg.call(*c, "doCreateVlan", {}); }),
            "Bridging::Input::Config::doCreateVlan takes 1 argument, 0 given");
  // Text arguments go through the range check of VlanId, unlike an id read raw from the attribute
  // log.
  EXPECT_EQ(what([&] { reg.call(*c, "doCreateVlan", {"4095"}); }), "VlanId::value < 1 or > 4094 not allowed");
  EXPECT_EQ(what([&] { reg.call(*c, "doCreateHost", {}); }),
            "Bridging::Input::CliConfig has no function attribute doCreateHost");
  // With the type given by name, the object is checked against it first, so a function of Config
  // does not run on a VLAN input.
  EXPECT_EQ(what([&] { reg.call("Bridging::Input::Config", "doCreateVlan", c->vlanConfig(VlanId(7)).ptr(), {"8"}); }),
            "Bridging::Input::VlanConfig given where a Bridging::Input::Config is needed");
  EXPECT_EQ(what([&] { reg.type("Bridging::Input::CliConfig")->factory({}); }),
            "the factory of Bridging::Input::CliConfig takes 1 argument, 0 given");
}

}  // namespace
