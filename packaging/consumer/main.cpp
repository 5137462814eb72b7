// A consumer of an installed libTolva: compiles against the installed headers, links the
// installed libraries and runs.
#include <tolva/Tolva.h>

#include <iostream>

int main() {
  Corvid::IntfId intf(Zel::String8("Ethernet3/1"));
  Zel::String8 text = valueToStrep(intf);
  if (Zel::strepToValue<Corvid::IntfId>(text) != intf) {
    std::cerr << "interface id text does not read back: " << text.c_str() << "\n";
    return 1;
  }
  std::cout << intf << "\n";
  return 0;
}
