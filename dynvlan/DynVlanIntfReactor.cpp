/*
 * Decides which configuration source owns each VLAN interface and keeps the interface list in step
 * with that decision. Directory and list notifications become events that run one after another;
 * an event that concerns a source creates, moves or retires that source's machines, and these hand
 * interfaces over through the indexes kept at the end. Those indexes record owners by interface,
 * interfaces by owner, candidates by interface and machines by source, and the list is corrected
 * to match them. Event handlers return without acting until handleInitialized has set
 * initialized_, and again after cleanup has cleared it.
 */
#include <tolva/dynvlan/DynVlanIntfReactor.h>

#include "DynVlanIntfDetail.h"

#include <zel/Collection.h>
#include <zel/Exception.h>

#include <algorithm>
#include <typeinfo>

namespace Tolva {

namespace Detail {

Zel::TraceHandle& dynVlanIntfTrace() {
  // Being local to the function, the handle is constructed on the first call, even if a static
  // initialiser of another unit traces first.
  static Zel::TraceHandle handle("TolvaDynVlanIntf", false);
  return handle;
}

void removeDirEntry(Zel::Dir& dir, Zel::Name const& name) {
  dir.entityDel(name);
  dir.entryDel(name);
  dir.subdirDel(name);
}

}  // namespace Detail

namespace {

using Reactor = DynVlanIntfReactor;
using Keep = Zel::Keep<DynVlanIntfReactor>;

// Keeps the vector ordered and free of duplicates, so its front is the highest-ranking pair.
// Inserting (a,5) into {(b,5),(a,3)} gives {(a,5),(b,5),(a,3)}: priority decides first, then the
// smaller name. Inserting (a,5) again changes nothing.
template <class Pairs>
void insertSorted(Pairs& pairs, SourcePriorityPair const& pair) {
  auto pos = std::lower_bound(pairs.begin(), pairs.end(), pair);
  if (pos == pairs.end() || *pos != pair) pairs.insert(pos, pair);
}

// The list's owner of the interface: none for the default pair.
void writeOwner(DynVlanIntfList& list, Corvid::IntfId intf, SourcePriorityPair const& owner) {
  if (!owner)
    list.sourcePriorityDel(intf);
  else
    list.sourcePriorityIs(intf, owner);
}

// An absent pair is ignored, so callers need not check first. The remaining pairs keep their
// order, which the callers rely on.
template <class Pairs>
void eraseFrom(Pairs& pairs, SourcePriorityPair const& pair) {
  auto pos = std::find(pairs.begin(), pairs.end(), pair);
  if (pos != pairs.end()) pairs.erase(pos);
}

}  // namespace

// ---- events ----

// Run by the outermost event once it is done; what these events set off waits in turn.
void Reactor::handleWaiting() {
  // The loop reads handling_ and waiting_ again after each event, so the reactor has to outlive
  // whatever an event releases.
  Keep self(this);
  while (handling_ == 0 && !waiting_.empty()) {
    // Taken off the queue before it runs: an event that appends to waiting_ or re-enters this
    // method does not meet itself at the front.
    std::function<void()> event = std::move(waiting_.front());
    waiting_.pop_front();
    // The guard lasts for one iteration. handling_ has to be back at zero when the loop condition
    // is tested, otherwise the events behind the first would stay queued.
    Handling h(handling_);
    event();
  }
}

// ---- nested observers ----

void Reactor::ZelDynVlanIntfDir::onEntityPtr(Zel::Name name) {
  // The inner lambda copies the name because a dispatched event may run after this callback has
  // returned.
  forward([&](Reactor& r) { r.dispatch([&r, name] { r.handleDynVlanIntfDir(name); }); });
}
void Reactor::ZelDynVlanIntfDir::onEntityPtrzelImmediate() {
  forward([](Reactor& r) { r.dispatch([&r] { r.handleDynVlanIntfDir(); }); });
}
void Reactor::ZelDynVlanIntfDir::onNotifierIs() {
  // Another directory object has been put in place, so single names no longer describe the change
  // and the whole pass runs. The handler opens its own event.
  forward([](Reactor& r) { r.handleDynVlanIntfDir(); });
}

void Reactor::ZelDynVlanIntfList::onIntfConfigError(Corvid::IntfId intf) {
  forward([&](Reactor& r) { r.dispatch([&r, intf] { r.handleIntfConfigError(intf); }); });
}

// ---- the pre-listed interface machine ----

Zel::String8 Reactor::ZelPreIntfListSm::fwkType() const { return "Tolva::DynVlanIntfReactor::ZelPreIntfListSm"; }

// Gives the default id when nothing is watched.
Corvid::IntfId Reactor::ZelPreIntfListSm::intfId() const { return watched() ? watched()->intfId() : Corvid::IntfId(); }

Corvid::IntfId Reactor::ZelPreIntfListSm::fwkKey() const { return intfId(); }

void Reactor::ZelPreIntfListSm::handleInitialized() {
  TOLVA_DYNVLAN_TRACE(8, "handleInitialized", "void Tolva::DynVlanIntfReactor::ZelPreIntfListSm::handleInitialized()");
  if (Reactor* r = machine()) {
    if (r->dynVlanIntfList() && !r->hasOwner(intfId()))
      TOLVA_DYNVLAN_TRACE(8, "handleInitialized", "no owner for intf " << intfId() << ": treated as unowned");
  }
  // Set before the evaluation below, which returns at once while the flag is false.
  initialized_ = true;
  handleIntfConfigDynamicOrSource();
}

void Reactor::ZelPreIntfListSm::handleIntfConfigDynamicOrSource() {
  Corvid::IntfId const intf = intfId();
  TOLVA_DYNVLAN_TRACE(8, "handleIntfConfigDynamicOrSource",
                      "void Tolva::DynVlanIntfReactor::ZelPreIntfListSm::handleIntfConfigDynamicOrSource()"
                          << " initialized:" << initialized_ << " intf " << intf);
  if (!initialized_) return;
  // Held in a local pointer, so that the comparison and the listing below work on one and the same
  // object.
  Zel::Ptr<Interface::VlanIntfConfig const> config = watched();
  Reactor* r = machine();
  if (!config || !r) return;
  Zel::Ptr<DynVlanIntfList> list = r->dynVlanIntfList();
  if (!list) return;
  // Both conditions must hold: a dynamic configuration whose source is "cli" takes the other
  // branch and is withdrawn if it was listed.
  if (config->dynamic() && config->source() != "cli") {
    TOLVA_DYNVLAN_TRACE(8, "handleIntfConfigDynamicOrSource",
                        "adding prelisted intf " << intf << " to dynVlanIntfList");
    // Another writer of the list may have taken the owner away: an interface without one is not listed.
    if (!r->hasOwner(intf)) {
      TOLVA_DYNVLAN_TRACE(8, "handleIntfConfigDynamicOrSource", "no owner for intf " << intf << ": not listed");
      return;
    }
    list->intfConfigIs(r->preIntfList(intf));
  } else if (list->intfConfig(intf) == config) {
    // Listing follows the configuration back: no longer dynamic, or from "cli".
    TOLVA_DYNVLAN_TRACE(8, "handleIntfConfigDynamicOrSource",
                        "withdrawing prelisted intf " << intf << " from dynVlanIntfList");
    // Reached only when the listed object is this very configuration. A different object listed
    // under the same id stays.
    list->intfConfigDel(intf);
  }
}

void Reactor::ZelPreIntfListSm::cleanup() {
  TOLVA_DYNVLAN_TRACE(8, "cleanup", "void Tolva::DynVlanIntfReactor::ZelPreIntfListSm::cleanup()");
  // Before initialisation this machine has listed nothing, so there is nothing to take back.
  if (!initialized_) return;
  TOLVA_DYNVLAN_TRACE(8, "cleanup", "removing prelisted intf " << intfId());
  if (Reactor* r = machine())
    if (Zel::Ptr<DynVlanIntfList> list = r->dynVlanIntfList()) list->intfConfigDel(intfId());
}

void Reactor::ZelPreIntfListSm::onZombieReactors(bool) {
  if (machine()) cleanup();
}

// ---- construction ----

Reactor::DynVlanIntfReactor(Zel::Ptr<Zel::Dir> const& dynVlanIntfDir, Zel::Ptr<Zel::Dir> const& dynVlanIntfErrorDir,
                            Zel::Ptr<DynVlanIntfList> const& dynVlanIntfList, bool standbyMode) {
  // A caller's mistake, refused before anything is built or watched.
  if (!dynVlanIntfList) Zel::throwNullMutatorParameter("dynVlanIntfList", "Tolva::DynVlanIntfReactor");
  standbyMode_ = standbyMode;
  // Remembered from construction: without an error directory, handleStandbyMode does nothing when
  // standby ends.
  launchedByTolva_ = bool(dynVlanIntfErrorDir);
  if (dynVlanIntfDir) newDynVlanIntfDir(dynVlanIntfDir);
  if (dynVlanIntfErrorDir) newDynVlanIntfErrorDir(dynVlanIntfErrorDir);
  newDynVlanIntfList(dynVlanIntfList);
  // Comes last, when the flags, the directories and the list are in place. Handlers triggered
  // while these were being attached returned early because initialized_ was still false, and this
  // pass covers what they skipped.
  handleInitialized();
}

Zel::Ptr<Reactor> Reactor::DynVlanIntfReactorIs(Zel::Ptr<Zel::Dir> const& dynVlanIntfDir,
                                                Zel::Ptr<Zel::Dir> const& dynVlanIntfErrorDir,
                                                Zel::Ptr<DynVlanIntfList> const& dynVlanIntfList, bool standbyMode) {
  return Zel::makeMachine<Reactor>(dynVlanIntfDir, dynVlanIntfErrorDir, dynVlanIntfList, standbyMode);
}

Zel::Ptr<Reactor> dynVlanIntfReactorFactory(Zel::Ptr<Zel::Dir> const& dynVlanIntfDir,
                                            Zel::Ptr<Zel::Dir> const& dynVlanIntfErrorDir,
                                            Zel::Ptr<DynVlanIntfList> const& dynVlanIntfList, bool standbyMode) {
  return Reactor::DynVlanIntfReactorIs(dynVlanIntfDir, dynVlanIntfErrorDir, dynVlanIntfList, standbyMode);
}

Reactor::~DynVlanIntfReactor() = default;

void Reactor::onLastReference() noexcept {
  std::type_info const& type = typeid(*this);
  // The machines it owns fall silent first: none acts on what the withdrawals below set off (an
  // observer of the list changing a source), nor calls back once it lost its parent.
  Zel::Detail::teardownStep(type, "marking its machines", [&] {
    dynVlanIntfConfigSm_.forEach([](Zel::Ptr<DynVlanIntfConfigSm> const& m) { m->zelDoZombieReactors(true); });
    dynVlanIntfConfigPrioritySm_.forEach(
        [](Zel::Ptr<DynVlanIntfConfigPrioritySm> const& m) { m->zelDoZombieReactors(true); });
  });
  // With true, the override below just notes that events may be missed; it starts no catch-up pass
  // during teardown.
  Zel::Detail::teardownStep(type, "zelDoZombieReactors(true)", [&] { zelDoZombieReactors(true); });
  Machine::onLastReference();
}

Zel::String8 Reactor::fwkType() const { return "Tolva::DynVlanIntfReactor"; }

// ---- flags and framework operations ----

void Reactor::hasNotificationActiveIs(bool on) {
  if (on == hasNotificationActive()) return;
  Keep self(this);
  // The base flag changes first because catchUp tests it; the other way round, switching on would
  // never run the pass.
  Machine::hasNotificationActiveIs(on);
  if (!on)
    missedEvents_ = true;
  else
    catchUp();
}

void Reactor::zelDoZombieReactors(bool mark) {
  if (mark == zelZombieReactors()) return;
  Keep self(this);
  // Same order as above: catchUp reads the mark that this call changes.
  Machine::zelDoZombieReactors(mark);
  if (mark)
    missedEvents_ = true;
  else
    catchUp();
}

// Both switches must allow events before the missed ones are made up. If notifications are off and
// the zombie mark is set, lifting the mark calls this, finds notifications inactive and leaves
// missedEvents_ set; switching notifications on calls it again, and now the whole pass runs and
// clears the flag.
void Reactor::catchUp() {
  if (missedEvents_ && initialized_ && hasNotificationActive() && !zelZombieReactors()) handleDynVlanIntfDir();
}

// ---- machines ----

void Reactor::machinesOfIs(SourcePriorityPair const& key, bool added) {
  if (added) {
    insertSorted(machinesOf_[key.source()], key);
  } else if (auto it = machinesOf_.find(key.source()); it != machinesOf_.end()) {
    eraseFrom(it->second, key);
    // A source without machines has no entry at all. The whole-directory pass depends on this when
    // it takes the keys of machinesOf_ as the sources that still have machines.
    if (it->second.empty()) machinesOf_.erase(it);
  }
}

void Reactor::zel_handlePreIntfListSm(Zel::Ptr<ZelPreIntfListSm> const& machine) {
  if (machine) machine->cleanup();
}

// ---- handlers ----

void Reactor::handleInitialized() {
  asOneEvent([&] {
    TOLVA_DYNVLAN_TRACE(8, "handleInitialized",
                        "void Tolva::DynVlanIntfReactor::handleInitialized()"
                            << " launched by Tolva? : " << launchedByTolva_);
    ZEL_ASSERT(dynVlanIntfList());
    // Set before the pass, which would otherwise return at its first check.
    initialized_ = true;
    handleDynVlanIntfDir();
  });
}

// The whole-directory pass. It runs after events may have been missed, so it first lets go of the
// sources that left, then rebuilds the listing: new sources get their machines, replaced directory
// objects move their source's machines, and every machine that was already there handles its
// interfaces again, each against the live owner, so that no new low-priority source takes an
// interface from an existing higher one. Owners that nothing backs then are dropped.
void Reactor::handleDynVlanIntfDir() {
  asOneEvent([&] {
    TOLVA_DYNVLAN_TRACE(8, "handleDynVlanIntfDir", "void Tolva::DynVlanIntfReactor::handleDynVlanIntfDir()");
    if (!initialized_) return;
    Keep self(this);
    // Cleared before the work, not after it, so that events missed while the pass is running set
    // it again and are not forgotten.
    missedEvents_ = false;

    // Names are collected first because removing a source changes the two containers being walked
    // here.
    std::vector<Zel::Name> gone;
    for (auto const& [source, pairs] : machinesOf_)
      if (!sourceDir(source)) gone.push_back(source);
    // A source can have a priority watcher and no machine, so the watchers are checked too. The
    // search keeps a source found in both containers from being listed twice.
    for (auto const& w : dynVlanIntfConfigPrioritySm_)
      if (!sourceDir(w.key()) && std::find(gone.begin(), gone.end(), w.key()) == gone.end()) gone.push_back(w.key());
    // Makes the order of the withdrawals independent of the order in which the containers are
    // walked.
    std::sort(gone.begin(), gone.end());
    for (Zel::Name const& source : gone) handleDynVlanIntfDir(source);

    preIntfListDelAll();
    if (Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList()) list->intfConfigDelAll();

    // Taken before the sources are settled: a machine created below runs its pass during
    // construction and need not run it again.
    std::vector<Zel::Ptr<DynVlanIntfConfigSm>> existing;
    dynVlanIntfConfigSm_.forEach([&](Zel::Ptr<DynVlanIntfConfigSm> const& m) { existing.push_back(m); });
    if (Zel::Ptr<Zel::Dir> dir = dynVlanIntfDir()) {
      for (auto it = dir->entryIterator(); it != dir->entryIteratorEnd(); ++it) {
        // An entry without an entity is no source; machines left from an earlier entity of that
        // name went with the departed sources above.
        if (!it->entity()) continue;
        Zel::Name const source = it->name();
        handleDynVlanIntfDir(source);
      }
    }
    // A machine retired in the loop above is still in this snapshot but no longer belongs to the
    // reactor. If source s went from priority 5 to 7, (s,5) is skipped here, and (s,7) has already
    // run its pass.
    for (auto const& m : existing)
      if (m->parent() == this) m->handleDynVlanConfig();
    // Recorded owners that no machine backs now name an interface that nobody configures: the
    // rebuilt list has no owner for it. What the list records beside them (left by a destroyed
    // reactor or written by another agent) is put right.
    if (Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList()) {
      // The ids are copied because ownerIs and ownerRepair write to the containers they come from.
      // The second loop adds just the ids that have no record, so an interface is treated once.
      std::vector<Corvid::IntfId> intfs;
      for (auto const& [intf, owner] : ownerOf_) intfs.push_back(intf);
      for (auto it = list->sourcePriorityIteratorConst(); it != list->sourcePriorityIteratorConstEnd(); ++it)
        if (!ownerOf_.count(it->key())) intfs.push_back(it->key());
      for (Corvid::IntfId intf : intfs) {
        SourcePriorityPair const owner = recordedOwner(intf);
        if (!!owner && !liveMachine(owner, intf)) {
          TOLVA_DYNVLAN_TRACE(8, "handleDynVlanIntfDir", "stale owner " << owner << " of intf " << intf);
          ownerIs(intf, SourcePriorityPair());
        }
        ownerRepair(intf);
      }
    }

    // In standby the error directory is left untouched; handleStandbyMode sweeps it when standby
    // ends.
    if (dynVlanIntfErrorDir() && !standbyMode_) staleEntrySweep();
  });
}

void Reactor::handleDynVlanIntfDir(Zel::Name source) {
  asOneEvent([&] {
    TOLVA_DYNVLAN_TRACE(8, "handleDynVlanIntfDir",
                        "void Tolva::DynVlanIntfReactor::handleDynVlanIntfDir(Zel::Name)"
                            << " source " << source);
    if (!initialized_) return;
    Keep self(this);
    // The directory's present state decides, not the kind of notification. Arrival, replacement
    // and departure share this handler, and an event that waited in the queue still acts on what
    // is there now.
    if (Zel::Ptr<Interface::VlanIntfConfigDir> dir = sourceDir(source)) {
      TOLVA_DYNVLAN_TRACE(6, "handleDynVlanIntfDir", " add source " << source << " priority " << dir->configPriority());
      // A new source's watcher comes first, so that a priority change made from inside its machine's
      // first pass is heard.
      if (!dynVlanIntfConfigPrioritySm_.find(source)) dynVlanIntfConfigPrioritySmIs(source, dir);
      settleSource(source, dir);
      // Looked up after settling, because the machine passes run by settleSource may have set off
      // changes to the watchers.
      Zel::Ptr<DynVlanIntfConfigPrioritySm> w = dynVlanIntfConfigPrioritySm_.find(source);
      if (w && w->dynVlanConfig() != dir) w->dynVlanConfigIs(dir);
    } else {
      TOLVA_DYNVLAN_TRACE(6, "handleDynVlanIntfDir", "remove source " << source);
      removeSource(source);
    }
  });
}

void Reactor::handleStandbyMode() {
  asOneEvent([&] {
    TOLVA_DYNVLAN_TRACE(8, "handleStandbyMode",
                        "void Tolva::DynVlanIntfReactor::handleStandbyMode()"
                            << " standbyMode " << standbyMode_);
    if (!initialized_ || standbyMode_ || !launchedByTolva_) return;
    Keep self(this);
    // The machines go through their interfaces again because what they mark and report depends on
    // the reactor's mode, which has just changed.
    dynVlanIntfConfigSm_.forEach([](Zel::Ptr<DynVlanIntfConfigSm> const& m) { m->handleDynVlanConfig(); });
    if (dynVlanIntfErrorDir()) staleEntrySweep();
  });
}

void Reactor::handleIntfConfigError(Corvid::IntfId intf) {
  asOneEvent([&] {
    TOLVA_DYNVLAN_TRACE(8, "handleIntfConfigError",
                        "void Tolva::DynVlanIntfReactor::handleIntfConfigError(Corvid::IntfId)"
                            << " intf  " << intf);
    if (!initialized_) return;
    Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList();
    if (!list) return;
    Keep self(this);
    bool const err = list->intfConfigError(intf);
    // The reactor's own record is used, not the owner in the list, which another writer may have
    // changed.
    SourcePriorityPair const owner = recordedOwner(intf);
    if (Zel::Ptr<DynVlanIntfConfigSm> m = liveMachine(owner, intf))
      m->addOrDeleteIntfConfigError(owner.source(), intf, err);
    else
      TOLVA_DYNVLAN_TRACE(8, "handleIntfConfigError", "no live owner for intf " << intf << ": treated as unowned");
    ownerRepair(intf);
  });
}

void Reactor::cleanup() {
  asOneEvent([&] {
    if (!initialized_) return;
    TOLVA_DYNVLAN_TRACE(8, "cleanup", "void Tolva::DynVlanIntfReactor::cleanup()");
    Keep self(this);
    // Watchers go first, so that a priority change set off by the hand-overs below creates no new
    // machines.
    dynVlanIntfConfigPrioritySmDelAll();
    // Each machine hands what it owns down the key order; the first is always the next one left.
    while (dynVlanIntfConfigSm_.size() != 0) {
      auto first = dynVlanIntfConfigSm_.begin();
      // Key and machine are copied out of the entry, because the deletion below removes that entry
      // while both are still needed. The next round starts again from begin(), so no iterator
      // outlives a change to the collection.
      SourcePriorityPair const key = first->key();
      Zel::Ptr<DynVlanIntfConfigSm> m = first->member();
      m->cleanup();
      dynVlanIntfConfigSmDel(key);
    }
    preIntfListDelAll();
    if (Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList()) list->intfConfigDelAll();
    // Cleared last, so events set off by the hand-overs above still find an initialised reactor. A
    // second call then returns at once.
    initialized_ = false;
  });
}

// ---- sources ----

Zel::Ptr<Interface::VlanIntfConfigDir> Reactor::sourceDir(Zel::Name const& source) const {
  // Null if there is no directory or if the entity is not a VlanIntfConfigDir. Callers take null
  // to mean that the source has left.
  Zel::Ptr<Zel::Dir> dir = dynVlanIntfDir();
  return dir ? Zel::dynamicPtrCast<Interface::VlanIntfConfigDir>(dir->entityPtr(source)) : nullptr;
}

// Brings a source to a single machine, at its directory's current priority. The new machine is
// created before the old ones are retired, so that it can already take over their interfaces. If s
// goes from 5 to 7, (s,7) is created and runs its pass, the copy without it holds {(s,5)}, and
// that machine is cleaned up and deleted. In the opposite order, interfaces could pass to another
// source for a moment or lose their owner.
void Reactor::settleSource(Zel::Name const& source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dir) {
  SourcePriorityPair const key(source, dir->configPriority());
  Zel::Ptr<DynVlanIntfConfigSm> m = dynVlanIntfConfigSm_.find(key);
  if (!m)
    dynVlanIntfConfigSmIs(key, dir);
  else if (m->dynVlanConfig() != dir)
    m->dynVlanConfigIs(dir);
  auto it = machinesOf_.find(source);
  if (it == machinesOf_.end()) return;
  // A copy, since deleting a machine updates the vector in machinesOf_ and may remove its entry.
  Pairs others = it->second;
  eraseFrom(others, key);
  for (SourcePriorityPair const& pair : others) {
    if (Zel::Ptr<DynVlanIntfConfigSm> old = dynVlanIntfConfigSm_.find(pair)) {
      old->cleanup();
      dynVlanIntfConfigSmDel(pair);
    }
  }
}

void Reactor::removeSource(Zel::Name const& source) {
  // The watcher goes before the machines, so that it cannot react to a priority change while they
  // hand over.
  dynVlanIntfConfigPrioritySmDel(source);
  auto it = machinesOf_.find(source);
  if (it == machinesOf_.end()) return;
  Pairs const pairs = it->second;
  for (SourcePriorityPair const& pair : pairs) {
    if (Zel::Ptr<DynVlanIntfConfigSm> m = dynVlanIntfConfigSm_.find(pair)) {
      // Hand-over comes before deletion: the machine needs its parent to find the next owner.
      m->cleanup();
      dynVlanIntfConfigSmDel(pair);
    }
  }
}

void Reactor::staleEntrySweep() {
  Zel::Ptr<Zel::Dir> errDir = dynVlanIntfErrorDir();
  if (!errDir) return;
  // Collected first and removed afterwards, so that the directory does not change under its
  // iterator.
  std::vector<Zel::Name> stale;
  for (auto it = errDir->entryIteratorConst(); it != errDir->entryIteratorConstEnd(); ++it)
    if (it->entity() && !sourceDir(it->name())) stale.push_back(it->name());
  for (Zel::Name const& name : stale) Detail::removeDirEntry(*errDir, name);
}

// ---- indexes ----

Zel::Ptr<DynVlanIntfConfigSm> Reactor::liveMachine(SourcePriorityPair const& pair, Corvid::IntfId intf,
                                                   Zel::Ptr<Interface::VlanIntfConfig>* config) const {
  // A machine is live for an interface if the pair is not the default one, the machine exists and
  // is initialised, and its directory still holds the interface. The config argument is written
  // only on success, so a failed call leaves the caller's pointer alone.
  if (!pair) return nullptr;
  Zel::Ptr<DynVlanIntfConfigSm> m = dynVlanIntfConfigSm_.find(pair);
  if (!m || !m->initialized()) return nullptr;
  Zel::Ptr<Interface::VlanIntfConfigDir> dir = m->dynVlanConfig();
  Zel::Ptr<Interface::VlanIntfConfig> c = dir ? dir->intfConfig(intf) : nullptr;
  if (!c) return nullptr;
  if (config) *config = c;
  return m;
}

// Returns the highest-ranking live candidate other than skip, and tidies the index on the way.
// With candidates {(a,9),(b,5),(c,5)}, skip (a,9) and b no longer configuring the interface: k=0
// is passed over, k=1 is erased, (c,5) moves into position 1 and is returned. This is why k does
// not advance after an erase.
Zel::Ptr<DynVlanIntfConfigSm> Reactor::bestMachine(Corvid::IntfId intf, SourcePriorityPair const& skip,
                                                   Zel::Ptr<Interface::VlanIntfConfig>* config) {
  auto it = candidates_.find(intf);
  if (it == candidates_.end()) return nullptr;
  Pairs& pairs = it->second;
  for (std::size_t k = 0; k < pairs.size();) {
    if (pairs[k] == skip) {
      // The skipped pair is passed over without a check and stays in the index; the caller
      // excludes it for this search alone.
      ++k;
      continue;
    }
    if (Zel::Ptr<DynVlanIntfConfigSm> m = liveMachine(pairs[k], intf, config)) return m;
    // Gone, cleaned up, or no longer configuring the interface: out of the index.
    pairs.erase(pairs.begin() + std::ptrdiff_t(k));
  }
  if (pairs.empty()) candidates_.erase(it);
  return nullptr;
}

// Repeating a call is harmless in both directions: an insertion ignores duplicates and a removal
// ignores a missing pair or interface.
void Reactor::configuresIs(Corvid::IntfId intf, SourcePriorityPair const& pair, bool configures) {
  if (configures) {
    insertSorted(candidates_[intf], pair);
    return;
  }
  auto it = candidates_.find(intf);
  if (it == candidates_.end()) return;
  eraseFrom(it->second, pair);
  if (it->second.empty()) candidates_.erase(it);
}

SourcePriorityPair Reactor::recordedOwner(Corvid::IntfId intf) const {
  auto it = ownerOf_.find(intf);
  return it == ownerOf_.end() ? SourcePriorityPair() : it->second;
}

// Either the record or the list is enough, so an owner that another writer put in the list counts
// as well.
bool Reactor::hasOwner(Corvid::IntfId intf) const {
  if (ownerOf_.count(intf)) return true;
  Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList();
  return list && !!list->sourcePriority(intf);
}

void Reactor::ownerIs(Corvid::IntfId intf, SourcePriorityPair const& owner) {
  // The record first: the list's observers, called from inside the write, may re-enter.
  auto it = ownerOf_.find(intf);
  // Moving an interface from (a,5) to (b,7) takes it out of the set of (a,5), drops that set if it
  // is now empty, and then enters it under (b,7). The default pair stops after the removal. The
  // two maps thus remain inverses of each other.
  if (it != ownerOf_.end() && it->second != owner) {
    if (auto o = owned_.find(it->second); o != owned_.end()) {
      o->second.erase(intf);
      if (o->second.empty()) owned_.erase(o);
    }
    ownerOf_.erase(it);
    // The erase invalidated the iterator; end() also tells the next test that a new owner may be
    // entered.
    it = ownerOf_.end();
  }
  if (!!owner && it == ownerOf_.end()) {
    ownerOf_.emplace(intf, owner);
    owned_[owner].insert(intf);
  }
  // Written even if the record did not change, which restores an entry that another writer
  // altered.
  if (Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList()) writeOwner(*list, intf, owner);
}

void Reactor::ownerRepair(Corvid::IntfId intf) {
  Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList();
  if (!list) return;
  SourcePriorityPair const listed = list->sourcePriority(intf);
  SourcePriorityPair const owner = recordedOwner(intf);
  // Writes only when the list differs and the record can be relied on. If (a,5) is recorded and
  // live but the list says (x,9), the list gets (a,5); with no record, the entry (x,9) is deleted.
  // If the recorded owner is no longer live, the list is left as it is, because the record itself
  // is out of date.
  if (listed == owner || (!!owner && !liveMachine(owner, intf))) return;
  TOLVA_DYNVLAN_TRACE(8, "ownerRepair", "owner " << listed << " of intf " << intf << " replaced by " << owner);
  writeOwner(*list, intf, owner);
}

// Returns a copy, so a caller can change owners while walking the result, although ownerIs edits
// the underlying set.
std::vector<Corvid::IntfId> Reactor::ownedBy(SourcePriorityPair const& pair) const {
  auto it = owned_.find(pair);
  if (it == owned_.end()) return {};
  return std::vector<Corvid::IntfId>(it->second.begin(), it->second.end());
}

Zel::Ptr<DynVlanIntfConfigSm> Reactor::firstMachineOf(Zel::Name const& source) const {
  auto it = machinesOf_.find(source);
  // The pairs of one source differ in priority alone, so the front is its machine with the highest
  // priority.
  return it == machinesOf_.end() || it->second.empty() ? nullptr : dynVlanIntfConfigSm_.find(it->second.front());
}

// True while a source has a machine at another priority, as in settleSource: with (s,7) and (s,5)
// both present, each has a sibling. The pair asked about need not be in the index itself.
bool Reactor::hasSibling(SourcePriorityPair const& pair) const {
  auto it = machinesOf_.find(pair.source());
  if (it == machinesOf_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](SourcePriorityPair const& p) { return p != pair; });
}

// Works the opposite way to ownerRepair: the record is discarded and the list is taken as the
// truth. Without a list, both maps stay empty.
void Reactor::ownerIndexRebuild() {
  ownerOf_.clear();
  owned_.clear();
  Zel::Ptr<DynVlanIntfList> list = dynVlanIntfList();
  if (!list) return;
  for (auto it = list->sourcePriorityIteratorConst(); it != list->sourcePriorityIteratorConstEnd(); ++it) {
    // The default pair means no owner and must not enter the maps, where the presence of a key
    // counts as ownership.
    if (!it->value()) continue;
    ownerOf_.emplace(it->key(), it->value());
    owned_[it->value()].insert(it->key());
  }
}

}  // namespace Tolva
