// The counter lookup, and whether a counter still hangs in a counter tree.
#include <intf/IntfCounter.h>

#include <zel/Trace.h>

namespace Interface {

namespace {

ZEL_TRACE_FACILITY(counterTrace, "Counter")

}  // namespace

// Climbs two parents: the counter's parent must be an interface directory and that directory's
// parent a root. The null test comes first because dir->parent() is called on the result.
bool IntfCounter::inCounterTree() const {
  Zel::Entity const* dir = parent();
  return dir && dynamic_cast<IntfCounterDirBase const*>(dir) &&
         dynamic_cast<IntfCounterDirDirBase const*>(dir->parent());
}

// ---- the lookup ----

Zel::Ptr<IntfCounter> counterLookup(Zel::Ptr<IntfStatus const> const& status) {
  return status ? counterLookup(*status) : nullptr;
}

Zel::Ptr<IntfCounter> counterLookup(IntfStatus const& status) {
  Corvid::IntfId const intfId = status.intfId();
  auto const* statusDir = dynamic_cast<IntfStatusDirBase const*>(status.parent());
  if (!statusDir) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", intfId << " is in no status directory");
    return nullptr;
  }
  // Tested before the tree is searched, so the flag wins even when counterDirPath names a live
  // tree.
  if (statusDir->dropCounterDirPath()) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", statusDir->name() << " drops its counters");
    return nullptr;
  }
  IntfCounterDirDirBase* root = IntfCounterDirDirBase::root(statusDir->counterDirPath());
  if (!root) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", "no counter tree " << statusDir->counterDirPath());
    return nullptr;
  }
  // The hooks answer through an out pointer. Starting from null makes a hook that writes nothing
  // count as a miss.
  IntfCounterDirBase* dir = nullptr;
  root->doGetIntfCounterDir(intfId, &dir);
  if (!dir) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", "no counter directory for " << intfId);
    return nullptr;
  }
  IntfCounter* counter = nullptr;
  // The counter comes from the directory just found, so a miss at one level never reaches the next
  // hook.
  dir->doGetIntfCounter(currentCounterName, &counter);
  if (!counter) ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", "no current counter for " << intfId);
  return counter;
}

}  // namespace Interface
