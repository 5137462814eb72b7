// The counter bases of the interface library (generated from IntfTypes.zel) and the counter lookup
// of an interface status.
//
// A counter tree has three levels: a root (IntfCounterDirDirBase, found by its name) holds one
// directory per interface id (IntfCounterDirBase), which holds that interface's counters
// (IntfCounter) by name. The lookup reaches them only through the two hooks that the derived
// directories implement. See <intf/Intf.h> for where the lookup searches.
#pragma once

#include <intf/Export.h>
#include <intf/IntfStatus.h>
#include <intf/IntfTypes.h>

#include <zel/Ptr.h>

namespace Interface {

// The name under which an interface directory holds the counter the lookup gives.
inline constexpr char const* currentCounterName = "current";

// The counter of an interface status: in the counter tree that the status's directory names
// (counterDirPath of its IntfStatusDirBase parent), the interface directory of the status's
// intfId, and in it the counter named "current". Null when any step finds nothing. Traces each
// miss to the facility "Counter" at level 8.
INTF_EXPORT Zel::Ptr<IntfCounter> counterLookup(IntfStatus const& status);
INTF_EXPORT Zel::Ptr<IntfCounter> counterLookup(Zel::Ptr<IntfStatus const> const& status);

// The same, as a counter of kind T (null when the counter found is of another kind). The form
// taking a reference serves a status that looks up its own counter, counted or not.
template <class T>
Zel::Ptr<T> counterCommon(Zel::Ptr<IntfStatus const> status) {
  return Zel::dynamicPtrCast<T>(counterLookup(status));
}
template <class T>
Zel::Ptr<T> counterCommon(IntfStatus const& status) {
  return Zel::dynamicPtrCast<T>(counterLookup(status));
}

}  // namespace Interface
