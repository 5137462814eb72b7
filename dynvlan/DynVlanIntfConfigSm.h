// The configuration machine of one source at one priority: it arbitrates each VLAN interface that
// its source's configuration directory holds against the interface's live owner in the reactor's
// list, hands interfaces over when its source withdraws them, and writes its source's rejection
// reports. The reactor (DynVlanIntfReactor.h) owns it, keyed by its source priority pair.
#pragma once

#include <tolva/Export.h>
#include <tolva/dynvlan/DynVlanIntfList.h>
#include <tolva/intf/VlanIntf.h>

#include <corvid/IntfId.h>
#include <zel/Machine.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

namespace Tolva {

class DynVlanIntfReactor;

class TOLVA_EXPORT DynVlanIntfConfigSm : public Zel::Machine {
 public:
  // Watches the source's configuration directory. The machine writes the configurations it holds,
  // so the reference is not const.
  class TOLVA_EXPORT ZelDynVlanConfig
      : public Zel::MachineNotifiee<Interface::VlanIntfConfigDir::Notifiee, DynVlanIntfConfigSm,
                                    Interface::VlanIntfConfigDir> {
   public:
    using MachineNotifiee::MachineNotifiee;
    DynVlanIntfConfigSm* dynVlanIntfConfigSm() const noexcept { return machine(); }
    void dynVlanIntfConfigSmIs(DynVlanIntfConfigSm* m) noexcept { machineIs(m); }

    void onIntfConfig(Corvid::IntfId intfId) override;
    void onIntfConfigzelImmediate() override;

   protected:
    void onNotifierIs() override;
  };

  // Constructs the machine (which runs its whole pass), then switches its notifications on.
  static Zel::Ptr<DynVlanIntfConfigSm> DynVlanIntfConfigSmIs(SourcePriorityPair const& sourcePriority,
                                                             Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                                                             DynVlanIntfReactor* parent);
  ~DynVlanIntfConfigSm() override;

  SourcePriorityPair const& sourcePriority() const noexcept { return sourcePriority_; }
  Zel::Ptr<Interface::VlanIntfConfigDir> dynVlanConfig() const noexcept { return dynVlanConfig_.get(); }
  ZelDynVlanConfig* dynVlanConfigObserver() const noexcept { return dynVlanConfig_.observer(); }
  Zel::Ptr<ZelDynVlanConfig> newDynVlanConfig(Zel::Ptr<Interface::VlanIntfConfigDir> const& dir) {
    return dynVlanConfig_.add(dir);
  }
  // Another directory: the observer moves to it and the machine runs its whole pass there.
  void dynVlanConfigIs(Zel::Ptr<Interface::VlanIntfConfigDir> const& dir) { dynVlanConfig_.set(dir); }
  Zel::Ptr<Interface::VlanIntfConfigDir> dynVlanConfigDel() { return dynVlanConfig_.del(); }
  // The owning reactor, or null once it let the machine go.
  DynVlanIntfReactor* parent() const noexcept { return zelParent<DynVlanIntfReactor>(); }
  bool initialized() const noexcept { return initialized_; }
  void initializedIs(bool initialized) noexcept { initialized_ = initialized; }

  // Handlers, also reachable by name through the type registry.
  void handleInitialized();
  void handleDynVlanConfig(Corvid::IntfId intfId);
  void handleDynVlanConfig();
  void setAlternateInput(SourcePriorityPair const& skip, Corvid::IntfId intfId, bool prevError);
  void addOrDeleteIntfConfigError(Zel::Name source, Corvid::IntfId intfId, bool add);
  void cleanup();

  Zel::String8 fwkType() const override;

 protected:
  DynVlanIntfConfigSm(SourcePriorityPair const& sourcePriority,
                      Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig, DynVlanIntfReactor* parent);

 private:
  template <class M, class... Args>
  friend Zel::Ptr<M> Zel::makeMachine(Args&&...);

  // Whether the reactor marks configurations and writes reports now.
  bool active() const;
  // Hands over the interface this machine owns and no longer configures.
  void withdraw(Corvid::IntfId intfId);

  SourcePriorityPair const sourcePriority_;
  Zel::NestedObserver<ZelDynVlanConfig> dynVlanConfig_{*this};
  bool initialized_ = false;
};

TOLVA_EXPORT Zel::Ptr<DynVlanIntfConfigSm> dynVlanIntfConfigSmFactory(
    SourcePriorityPair const& sourcePriority, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
    DynVlanIntfReactor* parent);

}  // namespace Tolva
