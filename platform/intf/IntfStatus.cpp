// The counter cache of an interface status: the pointer, and whether it hung in a counter tree
// when it was cached.
#include <intf/IntfCounter.h>
#include <intf/IntfStatus.h>

namespace Interface {

Zel::Ptr<IntfCounter> IntfStatus::cachedCounter() const { return counter_.ptr; }

void IntfStatus::counterIs(Zel::Ptr<IntfCounter> const& counter) {
  counter_.mark = counter && counter->inCounterTree();
  counter_.ptr = counter;
}

bool IntfStatus::cachedCounterLeftTree() const { return counter_.mark && !counter_.ptr->inCounterTree(); }

}  // namespace Interface
