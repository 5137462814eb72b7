// The configuration machine of one source at one priority: it arbitrates each VLAN interface that
// its source's configuration directory holds against the interface's live owner in the reactor's
// list, hands interfaces over when its source withdraws them, and writes its source's rejection
// reports. The reactor (DynVlanIntfReactor.h) owns it, keyed by its source priority pair.
#pragma once

#include <tolva/Export.h>
#include <tolva/dynvlan/DynVlanIntfMachines.h>

#include <corvid/IntfId.h>
#include <zel/Machine.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

namespace Tolva {

// Its parts (the source priority pair, the observer of its directory, the parent, the flag) are
// declared in DynVlanIntfMachines.zel.
class TOLVA_EXPORT DynVlanIntfConfigSm : public DynVlanIntfConfigSmBase {
 public:
  // Constructs the machine (which runs its whole pass), then switches its notifications on.
  static Zel::Ptr<DynVlanIntfConfigSm> DynVlanIntfConfigSmIs(
      SourcePriorityPair const& sourcePriority, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
      DynVlanIntfReactor* parent);
  ~DynVlanIntfConfigSm() override;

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
};

TOLVA_EXPORT Zel::Ptr<DynVlanIntfConfigSm> dynVlanIntfConfigSmFactory(
    SourcePriorityPair const& sourcePriority, Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
    DynVlanIntfReactor* parent);

}  // namespace Tolva
