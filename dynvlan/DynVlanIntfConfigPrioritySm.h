// The priority watcher of one source: when the priority of the source's configuration directory
// changes, it has the reactor re-key the source's configuration machine under the new priority.
#pragma once

#include <tolva/Export.h>
#include <tolva/dynvlan/DynVlanIntfMachines.h>

#include <zel/Machine.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

namespace Tolva {

// Its parts (the source, the observer of its directory, the parent) are declared in
// DynVlanIntfMachines.zel.
class TOLVA_EXPORT DynVlanIntfConfigPrioritySm : public DynVlanIntfConfigPrioritySmBase {
 public:
  // Constructs the watcher, then switches its notifications on; it runs nothing at construction.
  static Zel::Ptr<DynVlanIntfConfigPrioritySm> DynVlanIntfConfigPrioritySmIs(
      Zel::Name source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig, DynVlanIntfReactor* parent);
  ~DynVlanIntfConfigPrioritySm() override;

  void handleConfigPriority();

  Zel::String8 fwkType() const override;

 protected:
  DynVlanIntfConfigPrioritySm(Zel::Name source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                              DynVlanIntfReactor* parent);

 private:
  template <class M, class... Args>
  friend Zel::Ptr<M> Zel::makeMachine(Args&&...);
};

TOLVA_EXPORT Zel::Ptr<DynVlanIntfConfigPrioritySm> dynVlanIntfConfigPrioritySmFactory(
    Zel::Name source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig, DynVlanIntfReactor* parent);

}  // namespace Tolva
