// The interface-addressed operations of the allowed-VLAN table.
#include <tolva/input/TrunkGroup.h>

namespace Bridging::Input {

// The table is keyed by the first word of an interface id alone: ids that differ only in the
// second word (a port-channel and its sub-interfaces) share one entry.
namespace {
std::uint32_t tableKey(Corvid::IntfId intfId) { return intfId.firstWord(); }
}  // namespace

Zel::String8 AllowedVlans::vlansByIntfId(Corvid::IntfId intfId) const { return vlans(tableKey(intfId)); }

void AllowedVlans::vlansByIntfIdIs(Corvid::IntfId intfId, Zel::String8 text) { vlansIs(tableKey(intfId), text); }

void AllowedVlans::vlansByIntfIdDel(Corvid::IntfId intfId) { vlansDel(tableKey(intfId)); }

}  // namespace Bridging::Input
