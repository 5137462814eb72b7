/*
 * Reacts to a new priority in a source's configuration directory. The directory's observer passes
 * the event through forward and DynVlanIntfReactor::dispatchFor to handleConfigPriority, which
 * compares the directory's priority with the one in the key of the source's first configuration
 * machine. If they differ, the reactor's settleSource does the re-keying. The watcher stores no
 * priority of its own here; the machine's key serves as the previous value.
 */
#include <tolva/dynvlan/DynVlanIntfConfigPrioritySm.h>
#include <tolva/dynvlan/DynVlanIntfReactor.h>

#include "DynVlanIntfDetail.h"

namespace Tolva {

using Watcher = DynVlanIntfConfigPrioritySm;

void Watcher::ZelDynVlanConfig::onConfigPriority() {
  forward([](Watcher& w) { DynVlanIntfReactor::dispatchFor(w, [](Watcher& m) { m.handleConfigPriority(); }); });
}

Watcher::DynVlanIntfConfigPrioritySm(Zel::Name source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                                     DynVlanIntfReactor* parent)
    : DynVlanIntfConfigPrioritySmBase(std::move(source)) {
  // Without a directory no observer is attached, and handleConfigPriority returns early.
  if (dynVlanConfig) newDynVlanConfig(dynVlanConfig);
  zelParentIs(parent);
}

Watcher::~DynVlanIntfConfigPrioritySm() = default;

Zel::Ptr<Watcher> Watcher::DynVlanIntfConfigPrioritySmIs(Zel::Name source,
                                                         Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                                                         DynVlanIntfReactor* parent) {
  return Zel::makeMachine<Watcher>(std::move(source), dynVlanConfig, parent);
}

Zel::Ptr<Watcher> dynVlanIntfConfigPrioritySmFactory(Zel::Name source,
                                                     Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                                                     DynVlanIntfReactor* parent) {
  return Watcher::DynVlanIntfConfigPrioritySmIs(std::move(source), dynVlanConfig, parent);
}

Zel::String8 Watcher::fwkType() const { return "Tolva::DynVlanIntfConfigPrioritySm"; }

// Re-keys the source under its directory's new priority: the new machine is made (and arbitrates
// against the owners the old one recorded), then the old one is cleaned up and dropped.
void Watcher::handleConfigPriority() {
  TOLVA_DYNVLAN_TRACE(8, "handleConfigPriority", "void Tolva::DynVlanIntfConfigPrioritySm::handleConfigPriority()");
  DynVlanIntfReactor* r = parent();
  Zel::Ptr<Interface::VlanIntfConfigDir> dir = dynVlanConfig();
  if (!r || !dir) return;
  Zel::Keep<DynVlanIntfReactor> keepReactor(r);
  // Reactor and watcher are both held to the end of the method, so that neither can be destroyed
  // under it by what settleSource sets off.
  Zel::Keep<Watcher> keepSelf(this);
  Zel::Ptr<DynVlanIntfConfigSm> m = r->firstMachineOf(source_);
  // With no machine for the source there is no key to replace.
  if (!m) return;
  Interface::VlanIntfConfigPriority const now = dir->configPriority();
  Interface::VlanIntfConfigPriority const old = m->sourcePriority().priority();
  // An equal priority needs no new machine, which would repeat the whole arbitration for nothing.
  if (now == old) {
    TOLVA_DYNVLAN_TRACE(8, "handleConfigPriority", " no change from previous priority " << now);
    return;
  }
  TOLVA_DYNVLAN_TRACE(8, "handleConfigPriority", " replace previous priority " << old << " with new priority " << now);
  r->settleSource(source_, dir);
}

}  // namespace Tolva
