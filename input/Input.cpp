// The hand-written functions of the source inputs.
#include <tolva/input/Input.h>

#include <cstdlib>

namespace Bridging::Input {

void Config::doCreateVlan(VlanId vlanId) {
  if (vlanConfig(vlanId)) return;
  // A VLAN id read raw (from the attribute log, say) can lie outside the range. The checked
  // constructor refuses it before anything is created, so a failed call leaves the input as it was.
  static_cast<void>(VlanId(vlanId.value()));
  // An observer of the new VLAN may drop the last reference to this input before the FDB entry is
  // made.
  Zel::KeepAlive const hold(*this);
  // Both through the virtual table, so that a derived input sees these uses too.
  vlanConfigIs(vlanId);
  fdbConfigIs(vlanId);
}

// The owner names each VLAN input by its VLAN id, so the number is read back from the name the way
// strtol reads it; a name that is not a number reads as 0.
Zel::String8 VlanConfig::defaultName() const {
  long const number = std::strtol(name().c_str(), nullptr, 10);
  if (number == 1) return "default";
  return Zel::format("VLAN%04ld", number);
}

void FdbConfig::doCreateConfiguredHost(Corvid::EthAddr const& address, Corvid::IntfId intf, EntryType entryType) {
  ConfiguredHost host;
  host.addressIs(address);
  host.intfIs(intf);
  host.entryTypeIs(entryType);
  configuredHostIs(host);
}

}  // namespace Bridging::Input
