// The arbitration order of source priority pairs: the higher priority first, then the smaller
// source name. The reactor's map of configuration machines, isLowerPriority and the ordering
// operators all use this one order.
#include <tolva/dynvlan/DynVlanIntfList.h>

namespace Tolva {

bool SourcePriorityPair::operator<(SourcePriorityPair const& o) const {
  if (priority_ != o.priority_) return priority_ > o.priority_;
  return source_ < o.source_;
}

bool SourcePriorityPair::isLowerPriority(SourcePriorityPair const& other) const { return other < *this; }

bool SourcePriorityPair::operator!() const { return *this == SourcePriorityPair(); }

}  // namespace Tolva
