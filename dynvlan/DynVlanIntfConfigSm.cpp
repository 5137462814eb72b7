/*
 * Decides, for one source at one priority, which dynamic VLAN interfaces it gets, and keeps the
 * reports of rejected ones. Directory events reach handleDynVlanConfig, which takes the interface,
 * yields to a live owner of higher rank, or gives it up when its configuration is gone. An
 * interface given up goes through setAlternateInput to the best remaining machine. Owners and the
 * interface list belong to the reactor, which the machines share. The work needs initialized_, set
 * once the parent is known and cleared at the end of cleanup.
 */
#include <tolva/dynvlan/DynVlanIntfConfigSm.h>
#include <tolva/dynvlan/DynVlanIntfReactor.h>

#include "DynVlanIntfDetail.h"

#include <zel/Exception.h>

#include <vector>

namespace Tolva {

namespace {

using Sm = DynVlanIntfConfigSm;
using Interface::VlanIntfConfigErrorDir;

constexpr char arbitrationText[] = "void Tolva::DynVlanIntfConfigSm::handleDynVlanConfig(Corvid::IntfId)";
constexpr char reportText[] =
    "void Tolva::DynVlanIntfConfigSm::addOrDeleteIntfConfigError(Zel::Name, Corvid::IntfId, bool)";

// The source's entry of the error directory, made when `make` says so; null when there is none or it
// holds something else than reports (which another agent may have put there). An entry counts when
// its entity or its subdirectory is there, however it was made.
bool hasErrorEntry(Zel::Dir const& errDir, Zel::Name const& source) {
  return errDir.entityPtr(source) || errDir.subdir(source);
}

// Each of the three parts (subdirectory, entry, entity) is made only where the step before has not
// already produced it. A directory that refuses any of them yields null, so a failed report does
// not stop the arbitration that asked for it.
Zel::Ptr<VlanIntfConfigErrorDir> errorEntry(Zel::Dir& errDir, Zel::Name const& source, bool make) {
  if (!hasErrorEntry(errDir, source)) {
    if (!make) return nullptr;
    try {
      errDir.subdirIs(source);
      if (!errDir.entry(source)) errDir.entryIs(source, "Interface::VlanIntfConfigErrorDir");
      if (!errDir.entityPtr(source)) errDir.entityRef(source);
    } catch (Zel::Exception const& e) {
      TOLVA_DYNVLAN_TRACE(8, "addOrDeleteIntfConfigError", "no report entry for " << source << ": " << e.what());
      return nullptr;
    }
  }
  // The cast gives null for an entity of another type, and the callers then leave that entry
  // alone.
  return Zel::dynamicPtrCast<VlanIntfConfigErrorDir>(errDir.entityPtr(source));
}

}  // namespace

void Sm::ZelDynVlanConfig::onIntfConfig(Corvid::IntfId intfId) {
  forward([&](Sm& m) { DynVlanIntfReactor::dispatchFor(m, [intfId](Sm& sm) { sm.handleDynVlanConfig(intfId); }); });
}
// A notification without an interface id leads to a pass over the whole directory.
void Sm::ZelDynVlanConfig::onIntfConfigzelImmediate() {
  forward([](Sm& m) { DynVlanIntfReactor::dispatchFor(m, [](Sm& sm) { sm.handleDynVlanConfig(); }); });
}

Sm::DynVlanIntfConfigSm(SourcePriorityPair const& sourcePriority,
                        Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig, DynVlanIntfReactor* parent)
    : DynVlanIntfConfigSmBase(sourcePriority) {
  if (dynVlanConfig) newDynVlanConfig(dynVlanConfig);
  zelParentIs(parent);
  // Has to come after zelParentIs, since it asserts the parent and starts the first pass, which
  // works through the reactor.
  handleInitialized();
}

Sm::~DynVlanIntfConfigSm() = default;

Zel::Ptr<Sm> Sm::DynVlanIntfConfigSmIs(SourcePriorityPair const& sourcePriority,
                                       Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                                       DynVlanIntfReactor* parent) {
  return Zel::makeMachine<Sm>(sourcePriority, dynVlanConfig, parent);
}

Zel::Ptr<Sm> dynVlanIntfConfigSmFactory(SourcePriorityPair const& sourcePriority,
                                        Zel::Ptr<Interface::VlanIntfConfigDir> const& dynVlanConfig,
                                        DynVlanIntfReactor* parent) {
  return Sm::DynVlanIntfConfigSmIs(sourcePriority, dynVlanConfig, parent);
}

Zel::String8 Sm::fwkType() const { return "Tolva::DynVlanIntfConfigSm"; }

bool Sm::active() const {
  DynVlanIntfReactor* r = parent();
  return r && r->active();
}

void Sm::handleInitialized() {
  TOLVA_DYNVLAN_TRACE(8, "handleInitialized",
                      "void Tolva::DynVlanIntfConfigSm::handleInitialized()"
                          << " source: " << sourcePriority_);
  ZEL_ASSERT(parent());
  // Set before the pass, which would otherwise return at its own check of the flag.
  initialized_ = true;
  handleDynVlanConfig();
}

// The arbitration of one interface: the source takes it unless a live owner ranks above it.
void Sm::handleDynVlanConfig(Corvid::IntfId intfId) {
  TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig",
                      arbitrationText << " sourcePriority " << sourcePriority_ << " intf: " << intfId);
  if (!initialized_) return;
  DynVlanIntfReactor* r = parent();
  if (!r) return;
  // The calls below change the reactor's list and owners; holding both objects keeps them valid
  // until the method returns.
  Zel::Keep<DynVlanIntfReactor> keepReactor(r);
  Zel::Keep<Sm> keepSelf(this);
  Zel::Ptr<DynVlanIntfList> list = r->dynVlanIntfList();
  if (!list) return;
  Zel::Name const source = sourcePriority_.source();
  Zel::Ptr<Interface::VlanIntfConfigDir> dir = dynVlanConfig();
  Zel::Ptr<Interface::VlanIntfConfig> cfg = dir ? dir->intfConfig(intfId) : nullptr;
  // Recorded before any of the returns below, with false when the configuration is gone, so the
  // reactor knows of a source's claim even if the source loses.
  r->configuresIs(intfId, sourcePriority_, bool(cfg));

  if (!cfg) {
    // Only the recorded owner withdraws. A source that had lost the interface just drops its
    // report.
    if (r->recordedOwner(intfId) == sourcePriority_) withdraw(intfId);
    addOrDeleteIntfConfigError(source, intfId, false);
    r->ownerRepair(intfId);
    return;
  }

  // Marked before the arbitration: a losing source's configuration is marked as well.
  if (r->active()) {
    cfg->dynamicIs(true);
    cfg->sourceIs(source);
  }
  // The owner this reactor recorded, which counts only while it is live (what another writer of
  // the list put there counts for nothing).
  SourcePriorityPair const prev = r->recordedOwner(intfId);
  bool const prevLive = bool(r->liveMachine(prev, intfId));
  if (prevLive) {
    // The present owner stays only if this source ranks strictly lower; otherwise the interface is
    // taken over, also when this machine already owns it and its configuration has changed.
    bool const lower = sourcePriority_.isLowerPriority(prev);
    TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig",
                        " prevPri " << prev << " myPri " << sourcePriority_ << "myPri < prevPri? " << lower);
    if (lower) {
      addOrDeleteIntfConfigError(source, intfId, true);
      TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig", arbitrationText << " keep prev config ");
      r->ownerRepair(intfId);
      return;
    }
    TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig", arbitrationText << " replace prev config ");
  } else if (!!prev) {
    TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig",
                        " prevPri " << prev << " is not live: intf " << intfId << " treated as unowned");
  }
  // Read before the removal, because it describes the entry that is about to leave the list.
  bool const err = list->intfConfigError(intfId);
  r->preIntfListDel(intfId);
  r->ownerIs(intfId, SourcePriorityPair());
  addOrDeleteIntfConfigError(source, intfId, err);
  // If B takes an interface from live owner A, A gets a rejection report, and B gets one only if
  // the old entry had an error. The name check keeps a source from being reported as rejected in
  // favour of itself, as on a re-key.
  if (prevLive && prev.source() != source) addOrDeleteIntfConfigError(prev.source(), intfId, true);
  TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig", " add config " << cfg);
  // The owner is recorded before the configuration is listed, and on removal the list goes first.
  // Thus what this class puts in the list has a recorded owner for as long as it is there.
  r->ownerIs(intfId, sourcePriority_);
  r->preIntfListIs(cfg);
}

// Relies on handleDynVlanConfig having checked the reactor and the list, and on the references
// held there.
void Sm::withdraw(Corvid::IntfId intfId) {
  DynVlanIntfReactor* r = parent();
  Zel::Ptr<DynVlanIntfList> list = r->dynVlanIntfList();
  TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig", " del config for intf:" << intfId);
  bool const err = list->intfConfigError(intfId);
  r->preIntfListDel(intfId);
  r->ownerIs(intfId, SourcePriorityPair());
  // Passes its own key as the one to skip, so that the interface cannot come straight back to this
  // machine.
  setAlternateInput(sourcePriority_, intfId, err);
}

void Sm::handleDynVlanConfig() {
  TOLVA_DYNVLAN_TRACE(8, "handleDynVlanConfig",
                      "void Tolva::DynVlanIntfConfigSm::handleDynVlanConfig()"
                          << " sourcePriority: " << sourcePriority_);
  if (!initialized_) return;
  DynVlanIntfReactor* r = parent();
  Zel::Ptr<Interface::VlanIntfConfigDir> dir = dynVlanConfig();
  if (!r || !dir) return;
  Zel::Keep<DynVlanIntfReactor> keepReactor(r);
  Zel::Keep<Sm> keepSelf(this);
  Zel::Name const source = sourcePriority_.source();

  // Reports for interfaces the source no longer configures go first.
  Zel::Ptr<Zel::Dir> errDir = r->dynVlanIntfErrorDir();
  if (errDir && !r->standbyMode()) {
    if (Zel::Ptr<VlanIntfConfigErrorDir> entry = errorEntry(*errDir, source, false)) {
      // Collected first and deleted afterwards, so that the deletions do not disturb the iterator.
      std::vector<Corvid::IntfId> stale;
      for (auto it = entry->vlanIntfConfigErrorIteratorConst(); it != entry->vlanIntfConfigErrorIteratorConstEnd();
           ++it)
        if (!dir->intfConfig(it->key())) stale.push_back(it->key());
      for (Corvid::IntfId intf : stale) entry->vlanIntfConfigErrorDel(intf);
      if (entry->vlanIntfConfigErrorCount() == 0) Detail::removeDirEntry(*errDir, source);
    }
  }
  for (auto it = dir->intfConfigIterator(); it != dir->intfConfigIteratorEnd(); ++it) {
    Corvid::IntfId const intf = it->key();
    handleDynVlanConfig(intf);
  }
  // What it owns without configuring it now (a new directory object, events missed): handed over.
  for (Corvid::IntfId intf : r->ownedBy(sourcePriority_))
    if (!dir->intfConfig(intf)) handleDynVlanConfig(intf);
}

void Sm::setAlternateInput(SourcePriorityPair const& skip, Corvid::IntfId intfId, bool prevError) {
  TOLVA_DYNVLAN_TRACE(
      8, "setAlternateInput",
      "void Tolva::DynVlanIntfConfigSm::setAlternateInput(const Tolva::SourcePriorityPair&, Corvid::IntfId, bool)"
          << " skip: " << skip << "intf " << intfId);
  DynVlanIntfReactor* r = parent();
  if (!r) return;
  Zel::Ptr<DynVlanIntfList> list = r->dynVlanIntfList();
  if (!list) return;
  Zel::Ptr<Interface::VlanIntfConfig> alt;
  Zel::Ptr<Sm> m = r->bestMachine(intfId, skip, &alt);
  // With no other machine to take it, the interface stays unlisted and without an owner.
  if (!m) return;
  TOLVA_DYNVLAN_TRACE(8, "setAlternateInput", "found alternate cfg " << alt);
  r->ownerIs(intfId, m->sourcePriority());
  r->preIntfListIs(alt);
  // The new owner had usually lost before and may still carry a report. With prevError false that
  // report is removed; with true the error state moves on with the interface.
  addOrDeleteIntfConfigError(m->sourcePriority().source(), intfId, prevError);
}

void Sm::addOrDeleteIntfConfigError(Zel::Name source, Corvid::IntfId intfId, bool add) {
  TOLVA_DYNVLAN_TRACE(8, "addOrDeleteIntfConfigError", reportText << " intf  " << intfId);
  if (!initialized_) return;
  DynVlanIntfReactor* r = parent();
  if (!r) return;
  if (r->standbyMode()) {
    TOLVA_DYNVLAN_TRACE(8, "addOrDeleteIntfConfigError", reportText << " standbyMode: " << 1);
    return;
  }
  Zel::Ptr<Zel::Dir> errDir = r->dynVlanIntfErrorDir();
  if (!errDir) {
    TOLVA_DYNVLAN_TRACE(8, "addOrDeleteIntfConfigError", reportText << " return no err dir intf  " << intfId);
    return;
  }
  // Passing `add` as `make` means that a removal does not create an entry merely to find it empty.
  Zel::Ptr<VlanIntfConfigErrorDir> entry = errorEntry(*errDir, source, add);
  if (!entry) return;
  if (add) {
    TOLVA_DYNVLAN_TRACE(8, "addOrDeleteIntfConfigError",
                        reportText << " add report for " << source << ", intf " << intfId);
    entry->vlanIntfConfigErrorIs(intfId, Detail::rejectedText);
    return;
  }
  TOLVA_DYNVLAN_TRACE(8, "addOrDeleteIntfConfigError",
                      reportText << " del report for " << source << ", intf " << intfId);
  if (!entry->vlanIntfConfigError(intfId).empty()) entry->vlanIntfConfigErrorDel(intfId);
  // The source's entry goes with its last report, so an entry this method leaves behind holds at
  // least one.
  if (entry->vlanIntfConfigErrorCount() == 0) Detail::removeDirEntry(*errDir, source);
}

// Hands over every interface that the reactor recorded as this machine's, listed or not (whatever
// another writer of the list put in its place), walking a snapshot of them so that the walk ends
// whatever the hand-overs change.
void Sm::cleanup() {
  TOLVA_DYNVLAN_TRACE(8, "cleanup",
                      "void Tolva::DynVlanIntfConfigSm::cleanup()"
                          << " source: " << sourcePriority_);
  if (!initialized_) return;
  DynVlanIntfReactor* r = parent();
  // Without a reactor there is no list, owner or error directory to hand over, so clearing the
  // flag is all that is left.
  if (!r) {
    initialized_ = false;
    return;
  }
  Zel::Keep<DynVlanIntfReactor> keepReactor(r);
  Zel::Keep<Sm> keepSelf(this);
  if (Zel::Ptr<DynVlanIntfList> list = r->dynVlanIntfList()) {
    for (Corvid::IntfId intf : r->ownedBy(sourcePriority_)) {
      // An earlier hand-over in this walk may have changed the owner of a later interface in the
      // snapshot; such an interface is no longer this machine's to remove.
      if (r->recordedOwner(intf) != sourcePriority_) continue;
      bool const err = list->intfConfigError(intf);
      r->preIntfListDel(intf);
      r->ownerIs(intf, SourcePriorityPair());
      setAlternateInput(sourcePriority_, intf, err);
    }
  }
  // Withdraws the source's claims under this key. During the hand-overs above, the skip argument
  // already keeps this machine from being chosen.
  if (Zel::Ptr<Interface::VlanIntfConfigDir> dir = dynVlanConfig())
    for (auto it = dir->intfConfigIteratorConst(); it != dir->intfConfigIteratorConstEnd(); ++it)
      r->configuresIs(it->key(), sourcePriority_, false);
  // The source's reports go with it, unless another machine of the source (a re-key) goes on.
  Zel::Ptr<Zel::Dir> errDir = r->dynVlanIntfErrorDir();
  Zel::Name const source = sourcePriority_.source();
  if (errDir && !r->standbyMode() && hasErrorEntry(*errDir, source) && !r->hasSibling(sourcePriority_))
    Detail::removeDirEntry(*errDir, source);
  // Cleared last, since addOrDeleteIntfConfigError, called by the hand-overs, does nothing without
  // it and the new owners would keep outdated reports. Once it is cleared, later events and a
  // second cleanup have no effect.
  initialized_ = false;
}

}  // namespace Tolva
