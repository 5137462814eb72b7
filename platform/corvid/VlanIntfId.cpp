/*
 * Reads a routed VLAN's id after checking the interface id's kind.
 */
#include <corvid/VlanIntfId.h>

#include <zel/Exception.h>

namespace Corvid {

std::uint16_t VlanIntfId::vlanId(IntfId intfId) {
  ZEL_ASSERT(isVlanIntfId( intfId ));
  return static_cast<std::uint16_t>(part(intfId, 1));
}

}  // namespace Corvid
