// A consumer of an installed libTolva: compiles against the installed headers, links the
// installed libraries, and creates and reads back an entity through an exported factory.
#include <tolva/Tolva.h>

#include <iostream>

int main() {
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory(Zel::Name("bridging"));
  config->vlanConfigIs(Bridging::VlanId(100), false);
  Zel::String8 text = valueToStrep(Bridging::VlanId(100));
  if (!config->vlanConfig(Zel::strepToValue<Bridging::VlanId>(text))) {
    std::cerr << "VLAN " << text.c_str() << " was not found again\n";
    return 1;
  }
  std::cout << config->name().c_str() << " holds VLAN " << text.c_str() << "\n";
  return 0;
}
