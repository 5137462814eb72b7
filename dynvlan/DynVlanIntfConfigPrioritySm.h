// The priority watcher of one source: when the priority of the source's configuration directory
// changes, it has the reactor re-key the source's configuration machine under the new priority.
#pragma once

#include <tolva/Export.h>
#include <tolva/intf/VlanIntf.h>

#include <zel/Machine.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

namespace Tolva {

class DynVlanIntfReactor;

class TOLVA_EXPORT DynVlanIntfConfigPrioritySm : public Zel::Machine {
 public:
  class TOLVA_EXPORT ZelDynVlanConfig
      : public Zel::MachineNotifiee<Interface::VlanIntfConfigDir::Notifiee, DynVlanIntfConfigPrioritySm,
                                    Interface::VlanIntfConfigDir> {
   public:
    using MachineNotifiee::MachineNotifiee;
    DynVlanIntfConfigPrioritySm* dynVlanIntfConfigPrioritySm() const noexcept { return machine(); }
    void dynVlanIntfConfigPrioritySmIs(DynVlanIntfConfigPrioritySm* m) noexcept { machineIs(m); }

    void onConfigPriority() override;

   protected:
    void onNotifierIs() override;
  };

  // Constructs the watcher, then switches its notifications on; it runs nothing at construction.
  static Zel::Ptr<DynVlanIntfConfigPrioritySm> DynVlanIntfConfigPrioritySmIs(
      Zel::Name source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig, DynVlanIntfReactor* parent);
  ~DynVlanIntfConfigPrioritySm() override;

  Zel::Name const& source() const noexcept { return source_; }
  Zel::Ptr<Interface::VlanIntfConfigDir> dynVlanConfig() const noexcept { return dynVlanConfig_.get(); }
  ZelDynVlanConfig* dynVlanConfigObserver() const noexcept { return dynVlanConfig_.observer(); }
  Zel::Ptr<ZelDynVlanConfig> newDynVlanConfig(Zel::Ptr<Interface::VlanIntfConfigDir> const& dir) {
    return dynVlanConfig_.add(dir);
  }
  // Another directory: the observer moves to it and the watcher checks the priority there.
  void dynVlanConfigIs(Zel::Ptr<Interface::VlanIntfConfigDir> const& dir) { dynVlanConfig_.set(dir); }
  Zel::Ptr<Interface::VlanIntfConfigDir> dynVlanConfigDel() { return dynVlanConfig_.del(); }
  DynVlanIntfReactor* parent() const noexcept { return zelParent<DynVlanIntfReactor>(); }

  void handleConfigPriority();

  Zel::String8 fwkType() const override;

 protected:
  DynVlanIntfConfigPrioritySm(Zel::Name source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                              DynVlanIntfReactor* parent);

 private:
  template <class M, class... Args>
  friend Zel::Ptr<M> Zel::makeMachine(Args&&...);

  Zel::Name const source_;
  Zel::NestedObserver<ZelDynVlanConfig> dynVlanConfig_{*this};
};

TOLVA_EXPORT Zel::Ptr<DynVlanIntfConfigPrioritySm> dynVlanIntfConfigPrioritySmFactory(
    Zel::Name source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig, DynVlanIntfReactor* parent);

}  // namespace Tolva
