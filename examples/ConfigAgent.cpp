// A first agent: it creates the merged bridging configuration, watches it, changes a few things
// and prints every notification it hears with the canonical text of the value concerned.
//
// Every change goes through a setter or a collection operation (hostAgingTimeIs, vlanConfigIs,
// vidToFidMapIs, ...). The setter stores the value, counts a version and calls the observers before
// it returns, so the lines below appear in the order of the changes.
#include <tolva/config/Config.h>

#include <iostream>

namespace {

using Zel::valueToStrep;

// Observes a Bridging::Config: each callback names the attribute that changed. The observer reads
// the new value back from the configuration it watches.
class ConfigPrinter : public Bridging::Config::Notifiee {
 public:
  void onHostAgingTime() override { print("hostAgingTime", valueToStrep(config().hostAgingTime())); }
  void onInternalVlanRange() override { print("internalVlanRange", valueToStrep(config().internalVlanRange())); }
  // Collection callbacks carry the key; the member is present after a creation and gone after a
  // removal.
  void onVlanConfig(Bridging::VlanId vlan) override {
    auto member = config().vlanConfig(vlan);
    print("vlanConfig[" + valueToStrep(vlan) + "]",
          member ? "present, named " + valueToStrep(member->name()) : Zel::String8("removed"));
  }
  void onVidToFidMap(Bridging::VlanId vlan) override {
    print("vidToFidMap[" + valueToStrep(vlan) + "]", valueToStrep(config().vidToFidMap(vlan)));
  }
  void onSwitchIntfConfig(Corvid::IntfId intf) override {
    auto member = config().switchIntfConfig(intf);
    print("switchIntfConfig[" + valueToStrep(intf) + "]",
          member ? valueToStrep(member->switchportModeAndNativeVlan()) : Zel::String8("removed"));
  }

 private:
  Bridging::Config const& config() const { return *notifier(); }
  static void print(Zel::String8 const& what, Zel::String8 const& text) {
    std::cout << "  notified: " << what << " = " << text << "\n";
  }
};

}  // namespace

int main() {
  auto config = Bridging::configFactory(Zel::Name("bridging"));
  std::cout << "created Bridging::Config " << valueToStrep(config->name()) << "\n"
            << "  hostAgingTime = " << valueToStrep(config->hostAgingTime()) << "\n"
            << "  internalVlanRange = " << valueToStrep(config->internalVlanRange()) << "\n";

  // Observers are counted objects too; notifierIs attaches this one to the configuration.
  Zel::Ptr<ConfigPrinter> printer = new ConfigPrinter;
  printer->notifierIs(config);

  std::cout << "hostAgingTimeIs(600)\n";
  config->hostAgingTimeIs(600.0);
  std::cout << "hostAgingTimeIs(600) again: an equal value changes nothing\n";
  config->hostAgingTimeIs(600.0);

  std::cout << "internalVlanRangeIs(2000 .. 2999)\n";
  Bridging::InternalVlanRange range;
  range.vlanBeginIs(Bridging::VlanId(2000));
  range.vlanEndIs(Bridging::VlanId(2999));
  config->internalVlanRangeIs(range);

  std::cout << "vlanConfigIs(100): creates the VLAN's configuration\n";
  auto vlan = config->vlanConfigIs(Bridging::VlanId(100), false);
  std::cout << "vlanConfigIs(100) again: finds it, no notification\n";
  config->vlanConfigIs(Bridging::VlanId(100), false);
  std::cout << "  eligibleToBePrimary = " << valueToStrep(vlan->eligibleToBePrimary()) << "\n";

  std::cout << "vidToFidMapIs(100, 10)\n";
  config->vidToFidMapIs(Bridging::VlanId(100), Bridging::Fid(10));

  std::cout << "switchIntfConfigIs(Ethernet1, trunk with native VLAN 100)\n";
  Bridging::SwitchportModeAndNativeVlan trunk;
  trunk.switchportModeIs(Bridging::trunk);
  trunk.nativeVlanIs(Bridging::VlanIdOrNone(100));
  config->switchIntfConfigIs(Corvid::IntfId(Zel::String8("Ethernet1")), trunk);

  std::cout << "vlanConfigIs(100, internal): refused, the flag is fixed at creation\n";
  try {
    config->vlanConfigIs(Bridging::VlanId(100), true);
  } catch (Zel::NameInUseException const& e) {
    std::cout << "  error: " << e.what() << "\n";
  }

  std::cout << "vlanConfigDel(100)\n";
  config->vlanConfigDel(Bridging::VlanId(100));

  std::cout << "releasing the configuration: its members are removed, each with a notification\n";
  config = nullptr;
  return 0;
}
