// What the reactor and its machines share inside the library: the trace facility and the removal
// of a named entry of a directory.
#pragma once

#include <zel/Dir.h>
#include <zel/Trace.h>

namespace Tolva::Detail {

// "TolvaDynVlanIntf", made on first use and kept until the process exits.
Zel::TraceHandle& dynVlanIntfTrace();

// Removes the entry of that name with its entity and its subdirectory, in that order.
void removeDirEntry(Zel::Dir& dir, Zel::Name const& name);

inline constexpr char rejectedText[] = "Rejected: Higher priority config found";

}  // namespace Tolva::Detail

// A trace point of the unit: its text is built only when the level is on.
#define TOLVA_DYNVLAN_TRACE(level, function, streamed) \
  ZEL_TRACE(::Tolva::Detail::dynVlanIntfTrace(), (level), "VlanDynIntfSm", (function), streamed)
