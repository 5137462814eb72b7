// Every type of the values is reachable through the umbrella header and registered by name.
#include <tolva/Tolva.h>

#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ValuesRegistryTest, EveryTypeIsRegisteredByItsQualifiedName) {
  // Named through the umbrella header alone.
  [[maybe_unused]] Bridging::VlanXlateMapping mapping;
  // Declaring a variable needs the complete type, so this fails to compile if the umbrella header
  // gives no more than a forward declaration.
  [[maybe_unused]] Corvid::PseudowireIntfId pseudowire;
  [[maybe_unused]] bool const self = Bridging::isEntryTypeSelf(Bridging::learnedDynamicMac);
  // For the table only the pointer type is used here. No table is created.
  [[maybe_unused]] Zel::Ptr<Bridging::RemoteMacTable> table;

  // The list is kept by hand. A new type isn't covered until its name is added, and a renamed one
  // fails at the lookup below.
  char const* const names[] = {
      "Bridging::VlanId",
      "Bridging::VlanIdOrNone",
      "Bridging::VlanIdOrAny",
      "Bridging::VlanIdOrAnyOrNone",
      "Bridging::VlanTpid",
      "Bridging::VlanTpidOrNone",
      "Bridging::Fid",
      "Bridging::VlanAdminState",
      "Bridging::InternalVlanAllocationPolicy",
      "Bridging::SourceportFilterMode",
      "Bridging::SwitchForwardingMode",
      "Bridging::InternalVlanNeeded",
      "Bridging::TagOnEgress",
      "Bridging::VlanType",
      "Bridging::AllowedTrafficDirection",
      "Bridging::SwitchportMode",
      "Bridging::EntryType",
      "Bridging::HostKey",
      "Bridging::LearnedHost",
      "Bridging::ConfiguredHost",
      "Bridging::HostTableFlushRequest",
      "Bridging::VlanPortConfig",
      "Bridging::VlanPortStatus",
      "Bridging::SwitchportModeAndNativeVlan",
      "Bridging::VlanTypeAndPrimaryVlan",
      "Bridging::InternalVlanRange",
      "Bridging::IntfTpidStatusEntry",
      "Bridging::VlanXlateKey",
      "Bridging::VlanXlateMapping",
      "Bridging::MacVlanPair",
      "Bridging::Preference",
      "Bridging::RemoteMacEntry",
      "Bridging::RemoteMacTable",
      "Corvid::CpuIntfId",
      "Corvid::PortChannelIntfId",
      "Corvid::PeerEthIntfId",
      "Corvid::PeerPortChannelIntfId",
      "Corvid::SubIntfId",
      "Corvid::PseudowireIntfId",
  };
  // EXPECT and not ASSERT, so one run reports every missing name.
  for (char const* name : names) EXPECT_NE(Zel::TypeRegistry::instance().type(Zel::String8(name)), nullptr) << name;
}

TEST(ValuesRegistryTest, AttributesInDeclarationOrderFromTwo) {
  // The names are listed in the order of their expected ids. As well as stored members the lists
  // hold constants such as min and max, and the hash, which take up ids like the others.
  struct Case {
    char const* type;
    std::vector<std::string> attributes;
  } const cases[] = {
      {"Bridging::VlanId", {"value", "min", "max", "invalid", "hash"}},
      {"Bridging::Fid", {"value", "hash"}},
      {"Bridging::InternalVlanRange", {"vlanBegin", "vlanEnd"}},
      {"Bridging::VlanXlateKey", {"outerVid", "innerVid", "hash"}},
      {"Bridging::VlanXlateMapping", {"vlanId", "innerVid", "tunnel", "hash"}},
      {"Bridging::MacVlanPair", {"macaddr", "vlanId", "hash"}},
      {"Bridging::RemoteMacEntry",
       {"key", "intfName", "entryType", "tunnelIpAddr", "moveCount", "lastMoveTime", "preference"}},
  };
  for (auto const& c : cases) {
    auto const* info = Zel::TypeRegistry::instance().type(Zel::String8(c.type));
    // The pointer is used right after this, so a missing type has to end the test here. The
    // remaining cases are then not run.
    ASSERT_NE(info, nullptr) << c.type;
    for (std::size_t i = 0; i < c.attributes.size(); ++i) {
      auto const* attr = info->attribute(Zel::String8(c.attributes[i]));
      ASSERT_NE(attr, nullptr) << c.type << "::" << c.attributes[i];
      // Ids start at 2, so position i in the list means id 2 + i: tunnel, third in
      // VlanXlateMapping, has id 4. Inserting an attribute in the middle shifts the ids behind it.
      // An extra attribute at the end would go unnoticed, as only the listed names are looked up.
      EXPECT_EQ(attr->id, 2 + i) << c.type << "::" << c.attributes[i];
    }
  }
}

TEST(ValuesRegistryTest, PseudowireFunctionsAreCalledByNameWithTexts) {
  auto& r = Zel::TypeRegistry::instance();
  // Arguments and results cross this interface as canonical texts, so the result of one call can
  // be passed directly to the next, as the nested call further down does.
  auto call = [&](char const* f, std::vector<Zel::String8> args) {
    return r.call("Corvid::PseudowireIntfId", f, nullptr, args);
  };
  Zel::String8 const eth = valueToStrep(Corvid::IntfId(Zel::String8("Ethernet7")));
  // Combines Ethernet7 and VLAN 12 into one interface id. The checks that follow take it apart
  // again and must get back exactly these two texts.
  Zel::String8 const pw = call("intfIdFromIntfIdVlan", {eth, "12"});
  EXPECT_EQ(call("isPseudowireIntfId", {pw}), Zel::valueToStrep(true));
  EXPECT_EQ(call("vlanId", {pw}), "12");
  EXPECT_EQ(call("parentIntfId", {pw}), eth);
  EXPECT_EQ(call("isPortPseudowireIntfId", {call("portIntfIdFromIntfId", {pw})}), Zel::valueToStrep(true));
  // The result of the call by name is compared with that of the direct C++ call. The text has to
  // be parsed into an IntfId first, because the direct function takes the value itself.
  EXPECT_EQ(call("pseudowireIntfId", {pw}),
            Zel::valueToStrep(Corvid::PseudowireIntfId::pseudowireIntfId(Zel::strepToValue<Corvid::IntfId>(pw))));
  EXPECT_EQ(r.call("Corvid::PortChannelIntfId", "isPortChannelIntfId", nullptr, {eth}), Zel::valueToStrep(false));

  // A broken precondition, a wrong count and an unreadable argument each raise a framework error.
  EXPECT_THROW(call("vlanId", {eth}), Zel::AssertionException);
  // Here the argument is readable as a number but outside the allowed range, which raises a
  // different exception from the broken precondition above.
  EXPECT_THROW(call("intfIdFromIntfIdVlan", {eth, "0"}), Zel::RangeException);
  try {
    call("vlanId", {});
    // Reached only if the call did not throw. FAIL also leaves the test function, so a missing
    // exception can't pass silently.
    FAIL();
  } catch (Zel::Exception const& e) {
    // The text is part of what is checked: it gives the qualified function name, the expected
    // count and the count received.
    EXPECT_STREQ(e.what(), "Corvid::PseudowireIntfId::vlanId takes 1 argument, 0 given");
  }
}

}  // namespace
