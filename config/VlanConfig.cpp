// The hand-written function attribute of Bridging::VlanConfig.
#include <tolva/config/VlanConfig.h>

namespace Bridging {

// A VLAN can serve as a primary VLAN only when it is normal, is no one's secondary, and was not
// allocated internally. The type and the primary VLAN are read through their accessors, so they
// count as accesses; the flag is a constructor parameter and is read directly.
bool VlanConfig::eligibleToBePrimary() const {
  if (vlanType() != normal) return false;
  if (primaryVlan() != VlanIdOrNone(0)) return false;
  return !internal_;
}

}  // namespace Bridging
