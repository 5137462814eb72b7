// The dynamic VLAN interface reactor: it merges the VLAN interface configurations of several
// configuration sources into one Tolva::DynVlanIntfList.
//
// Each source publishes an Interface::VlanIntfConfigDir under its name in the directory of sources.
// The reactor runs one configuration machine per source (DynVlanIntfConfigSm, keyed by the source's
// name and its directory's priority) and one priority watcher per source
// (DynVlanIntfConfigPrioritySm). Each interface is owned by the live source of the highest priority,
// ties going to the smaller name: the owner is recorded in the list's `sourcePriority`, and its
// configuration is pre-listed here with a watcher (ZelPreIntfListSm) that lists it in the list's
// `intfConfig` while it is `dynamic` and its `source` is not "cli".
//
// With an error directory (`launchedByTolva`) and out of standby, the reactor is active: the machines
// mark each configuration of their source `dynamic` with the source's name, and keep in the error
// directory, per source, the report "Rejected: Higher priority config found" for each interface
// that the source configures without owning it, and for the owner while the list flags the
// interface in `intfConfigError`. In standby the reports stay as they stand.
//
// The reactor decides on the owners it recorded itself, and a recorded owner counts only while it
// is live (its machine is in the map, started, and its directory configures the interface): the
// highest live source owns. A pair that another writer, a cleanup or a destroyed reactor left in
// the list blocks nobody, and is put right when the reactor next handles the interface (a
// whole-directory pass puts every interface right). Whatever ordinary input does to the list (any
// agent may write it) is traced and the interface treated as unowned; nothing stops the process.
//
// Observers of the list and the configurations may re-enter from inside the callbacks that the
// reactor's writes cause (withdraw a source while it is being added, change its priority, add it
// again). The reactor handles one event at a time: a change of the sources, of a source's
// configurations or priority, or of a flag that reaches it while it is handling another one waits
// until that one is done, and is then handled against the state as it stands.
//
// The reactor keeps indexes beside its maps (the machines that configure each interface, the
// interfaces each pair owns, the machines of each source), so that an event costs the same however
// many sources there are; every walk still visits machines in the map's order.
#pragma once

#include <tolva/Export.h>
#include <tolva/dynvlan/DynVlanIntfConfigPrioritySm.h>
#include <tolva/dynvlan/DynVlanIntfConfigSm.h>
#include <tolva/dynvlan/DynVlanIntfList.h>
#include <tolva/intf/VlanIntf.h>

#include <corvid/IntfId.h>
#include <zel/Dir.h>
#include <zel/Machine.h>
#include <zel/Ptr.h>
#include <zel/ReferenceCollection.h>
#include <zel/String8.h>

#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tolva {

class TOLVA_EXPORT DynVlanIntfReactor : public Zel::Machine {
 public:
  class TOLVA_EXPORT ZelDynVlanIntfDir
      : public Zel::MachineNotifiee<Zel::Dir::Notifiee, DynVlanIntfReactor, Zel::Dir> {
   public:
    using MachineNotifiee::MachineNotifiee;
    DynVlanIntfReactor* dynVlanIntfReactor() const noexcept { return machine(); }
    void dynVlanIntfReactorIs(DynVlanIntfReactor* r) noexcept { machineIs(r); }
    void onEntityPtr(Zel::Name name) override;
    void onEntityPtrzelImmediate() override;

   protected:
    void onNotifierIs() override;
  };

  // Held for the machines' reports; the reactor reacts to no change of it.
  class TOLVA_EXPORT ZelDynVlanIntfErrorDir
      : public Zel::MachineNotifiee<Zel::Dir::Notifiee, DynVlanIntfReactor, Zel::Dir> {
   public:
    using MachineNotifiee::MachineNotifiee;
    DynVlanIntfReactor* dynVlanIntfReactor() const noexcept { return machine(); }
    void dynVlanIntfReactorIs(DynVlanIntfReactor* r) noexcept { machineIs(r); }
  };

  class TOLVA_EXPORT ZelDynVlanIntfList
      : public Zel::MachineNotifiee<DynVlanIntfList::Notifiee, DynVlanIntfReactor, DynVlanIntfList> {
   public:
    using MachineNotifiee::MachineNotifiee;
    DynVlanIntfReactor* dynVlanIntfReactor() const noexcept { return machine(); }
    void dynVlanIntfReactorIs(DynVlanIntfReactor* r) noexcept { machineIs(r); }
    void onIntfConfigError(Corvid::IntfId intf) override;
    void onIntfConfigErrorzelImmediate() override {}

   protected:
    void onNotifierIs() override;
  };

  // An entry of the pre-list: the owning configuration of an interface.
  class TOLVA_EXPORT ZelPreIntfList : public Zel::ReferenceEntry<Interface::VlanIntfConfig, false> {
   public:
    using ReferenceEntry::ReferenceEntry;
    Corvid::IntfId key() const { return member()->intfId(); }
  };
  using PreIntfListIterator = Zel::ReferenceCollection<ZelPreIntfList>::Iterator;

  // The pre-listed interface machine: lists its configuration in the list's `intfConfig` while the
  // configuration is `dynamic` and its `source` is not "cli", and withdraws it when it goes.
  class TOLVA_EXPORT ZelPreIntfListSm
      : public Zel::MachineNotifiee<Interface::VlanIntfConfig::NotifieeConst, DynVlanIntfReactor,
                                    Interface::VlanIntfConfig const> {
   public:
    // Attaches quietly, then starts (handleInitialized).
    ZelPreIntfListSm(DynVlanIntfReactor* reactor, Zel::Ptr<Interface::VlanIntfConfig const> const& config);
    Zel::String8 fwkType() const;

    DynVlanIntfReactor* dynVlanIntfReactor() const noexcept { return machine(); }
    void dynVlanIntfReactorIs(DynVlanIntfReactor* r) noexcept { machineIs(r); }
    bool initialized() const noexcept { return initialized_; }
    void initializedIs(bool initialized) noexcept { initialized_ = initialized; }
    // The watched configuration's interface, or the empty id.
    Corvid::IntfId intfId() const;
    Corvid::IntfId fwkKey() const { return intfId(); }

    void handleInitialized();
    void handleIntfConfigDynamicOrSource();
    void cleanup();

    void onDynamic() override;
    void onSource() override;

   protected:
    void onNotifierIs() override;
    // Marked or unmarked, the machine withdraws its interface.
    void onZombieReactors(bool mark) override;

   private:
    bool initialized_ = false;
  };

  using DynVlanIntfConfigSmIterator = Zel::MachineCollection<SourcePriorityPair, DynVlanIntfConfigSm, true>::Iterator;
  using DynVlanIntfConfigSmIteratorConst =
      Zel::MachineCollection<SourcePriorityPair, DynVlanIntfConfigSm, true>::IteratorConst;
  using DynVlanIntfConfigPrioritySmIterator =
      Zel::MachineCollection<Zel::Name, DynVlanIntfConfigPrioritySm>::Iterator;
  using DynVlanIntfConfigPrioritySmIteratorConst =
      Zel::MachineCollection<Zel::Name, DynVlanIntfConfigPrioritySm>::IteratorConst;
  using PreIntfListIteratorConst = Zel::ReferenceCollection<ZelPreIntfList>::IteratorConst;
  using PreIntfListSmIterator = Zel::WatcherCollection<Corvid::IntfId, ZelPreIntfListSm>::Iterator;

  // Constructs the reactor (which starts it: every source gets its machines), then switches its
  // notifications on. Without a list the reactor cannot run: Zel::RangeException "null
  // _dynVlanIntfList parameter to mutator for Tolva::DynVlanIntfReactor::dynVlanIntfList not
  // allowed", and nothing is left behind.
  static Zel::Ptr<DynVlanIntfReactor> DynVlanIntfReactorIs(Zel::Ptr<Zel::Dir> const& dynVlanIntfDir,
                                                           Zel::Ptr<Zel::Dir> const& dynVlanIntfErrorDir,
                                                           Zel::Ptr<DynVlanIntfList> const& dynVlanIntfList,
                                                           bool standbyMode);
  ~DynVlanIntfReactor() override;

  // ---- watched entities (130 to 132) ----
  Zel::Ptr<Zel::Dir> dynVlanIntfDir() const noexcept { return dynVlanIntfDir_.get(); }
  Zel::Ptr<Zel::Dir> dynVlanIntfErrorDir() const noexcept { return dynVlanIntfErrorDir_.get(); }
  Zel::Ptr<DynVlanIntfList> dynVlanIntfList() const noexcept { return dynVlanIntfList_.get(); }
  ZelDynVlanIntfDir* dynVlanIntfDirObserver() const noexcept { return dynVlanIntfDir_.observer(); }
  ZelDynVlanIntfErrorDir* dynVlanIntfErrorDirObserver() const noexcept { return dynVlanIntfErrorDir_.observer(); }
  ZelDynVlanIntfList* dynVlanIntfListObserver() const noexcept { return dynVlanIntfList_.observer(); }
  Zel::Ptr<ZelDynVlanIntfDir> newDynVlanIntfDir(Zel::Ptr<Zel::Dir> const& dir) { return dynVlanIntfDir_.add(dir); }
  Zel::Ptr<ZelDynVlanIntfErrorDir> newDynVlanIntfErrorDir(Zel::Ptr<Zel::Dir> const& dir) {
    return dynVlanIntfErrorDir_.add(dir);
  }
  Zel::Ptr<ZelDynVlanIntfList> newDynVlanIntfList(Zel::Ptr<DynVlanIntfList> const& list) {
    return dynVlanIntfList_.add(list);
  }
  // Re-pointing the directory of sources runs the whole-directory pass.
  void dynVlanIntfDirIs(Zel::Ptr<Zel::Dir> const& dir) { dynVlanIntfDir_.set(dir); }
  void dynVlanIntfErrorDirIs(Zel::Ptr<Zel::Dir> const& dir) { dynVlanIntfErrorDir_.set(dir); }
  void dynVlanIntfListIs(Zel::Ptr<DynVlanIntfList> const& list) { dynVlanIntfList_.set(list); }
  Zel::Ptr<Zel::Dir> dynVlanIntfDirDel() { return dynVlanIntfDir_.del(); }
  Zel::Ptr<Zel::Dir> dynVlanIntfErrorDirDel() { return dynVlanIntfErrorDir_.del(); }
  Zel::Ptr<DynVlanIntfList> dynVlanIntfListDel() { return dynVlanIntfList_.del(); }

  // ---- flags (133, 135, 146) ----
  bool standbyMode() const noexcept { return standbyMode_; }
  void standbyModeIs(bool standbyMode);
  bool launchedByTolva() const noexcept { return launchedByTolva_; }
  void launchedByTolvaIs(bool launched) noexcept { launchedByTolva_ = launched; }
  bool initialized() const noexcept { return initialized_; }
  void initializedIs(bool initialized) noexcept { initialized_ = initialized; }
  // Marking configurations and writing reports: an error directory given, not in standby.
  bool active() const noexcept { return launchedByTolva_ && !standbyMode_; }

  // ---- configuration machines (136) ----
  Zel::Ptr<DynVlanIntfConfigSm> dynVlanIntfConfigSm(SourcePriorityPair const& key) const {
    return dynVlanIntfConfigSm_.find(key);
  }
  // Find-or-create: a machine under the pair watching another directory raises NameInUseException.
  Zel::Ptr<DynVlanIntfConfigSm> dynVlanIntfConfigSmIs(SourcePriorityPair const& key,
                                                      Zel::Ptr<Interface::VlanIntfConfigDir> const& dir);
  Zel::Ptr<DynVlanIntfConfigSm> newDynVlanIntfConfigSm(SourcePriorityPair const& key,
                                                       Zel::Ptr<Interface::VlanIntfConfigDir> const& dir);
  // Out of the map, marked and without its parent; no cleanup: callers run it first.
  Zel::Ptr<DynVlanIntfConfigSm> dynVlanIntfConfigSmDel(SourcePriorityPair const& key);
  Zel::Ptr<DynVlanIntfConfigSm> dynVlanIntfConfigSmDel(DynVlanIntfConfigSmIterator& it);
  void dynVlanIntfConfigSmDelAll();
  void dynVlanIntfConfigSmNotify(SourcePriorityPair const&) {}
  DynVlanIntfConfigSmIterator dynVlanIntfConfigSmIterator() noexcept { return dynVlanIntfConfigSm_.begin(); }
  DynVlanIntfConfigSmIterator dynVlanIntfConfigSmIteratorEnd() noexcept { return dynVlanIntfConfigSm_.end(); }
  DynVlanIntfConfigSmIteratorConst dynVlanIntfConfigSmIteratorConst() const noexcept {
    return dynVlanIntfConfigSm_.begin();
  }
  DynVlanIntfConfigSmIteratorConst dynVlanIntfConfigSmIteratorConstEnd() const noexcept {
    return dynVlanIntfConfigSm_.end();
  }
  std::size_t dynVlanIntfConfigSmCount() const noexcept { return dynVlanIntfConfigSm_.size(); }

  // ---- priority watchers (137) ----
  Zel::Ptr<DynVlanIntfConfigPrioritySm> dynVlanIntfConfigPrioritySm(Zel::Name const& source) const {
    return dynVlanIntfConfigPrioritySm_.find(source);
  }
  Zel::Ptr<DynVlanIntfConfigPrioritySm> dynVlanIntfConfigPrioritySmIs(
      Zel::Name const& source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dir);
  Zel::Ptr<DynVlanIntfConfigPrioritySm> newDynVlanIntfConfigPrioritySm(
      Zel::Name const& source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dir);
  Zel::Ptr<DynVlanIntfConfigPrioritySm> dynVlanIntfConfigPrioritySmDel(Zel::Name const& source);
  Zel::Ptr<DynVlanIntfConfigPrioritySm> dynVlanIntfConfigPrioritySmDel(DynVlanIntfConfigPrioritySmIterator& it);
  void dynVlanIntfConfigPrioritySmDelAll();
  void dynVlanIntfConfigPrioritySmNotify(Zel::Name const&) {}
  DynVlanIntfConfigPrioritySmIterator dynVlanIntfConfigPrioritySmIterator() noexcept {
    return dynVlanIntfConfigPrioritySm_.begin();
  }
  DynVlanIntfConfigPrioritySmIterator dynVlanIntfConfigPrioritySmIteratorEnd() noexcept {
    return dynVlanIntfConfigPrioritySm_.end();
  }
  DynVlanIntfConfigPrioritySmIteratorConst dynVlanIntfConfigPrioritySmIteratorConst() const noexcept {
    return dynVlanIntfConfigPrioritySm_.begin();
  }
  DynVlanIntfConfigPrioritySmIteratorConst dynVlanIntfConfigPrioritySmIteratorConstEnd() const noexcept {
    return dynVlanIntfConfigPrioritySm_.end();
  }
  std::size_t dynVlanIntfConfigPrioritySmCount() const noexcept { return dynVlanIntfConfigPrioritySm_.size(); }

  // ---- the pre-list (142) and its machines (143) ----
  Zel::Ptr<Interface::VlanIntfConfig> preIntfList(Corvid::IntfId intf) const { return preIntfList_.find(intf); }
  void preIntfListIs(Zel::Ptr<Interface::VlanIntfConfig> const& config);
  void newPreIntfList(Zel::Ptr<Interface::VlanIntfConfig> const& config);
  Zel::Ptr<Interface::VlanIntfConfig> preIntfListDel(Corvid::IntfId intf);
  Zel::Ptr<Interface::VlanIntfConfig> preIntfListDel(PreIntfListIterator& it);
  void preIntfListDelAll();
  void preIntfListNotify(Corvid::IntfId) {}
  PreIntfListIterator preIntfListIterator() noexcept { return preIntfList_.begin(); }
  PreIntfListIterator preIntfListIteratorEnd() noexcept { return preIntfList_.end(); }
  PreIntfListIteratorConst preIntfListIteratorConst() const noexcept { return preIntfList_.begin(); }
  PreIntfListIteratorConst preIntfListIteratorConstEnd() const noexcept { return preIntfList_.end(); }
  std::size_t preIntfListCount() const noexcept { return preIntfList_.size(); }

  Zel::Ptr<ZelPreIntfListSm> preIntfListSm(Corvid::IntfId intf) const { return preIntfListSm_.find(intf); }
  Zel::Ptr<ZelPreIntfListSm> preIntfListSmIs(Zel::Ptr<Interface::VlanIntfConfig const> const& config);
  Zel::Ptr<ZelPreIntfListSm> newPreIntfListSm(Zel::Ptr<Interface::VlanIntfConfig const> const& config);
  Zel::Ptr<Interface::VlanIntfConfig const> preIntfListSmDel(Corvid::IntfId intf) { return preIntfListSm_.del(intf); }
  Zel::Ptr<Interface::VlanIntfConfig const> preIntfListSmDel(PreIntfListSmIterator& it) {
    return preIntfListSm_.del(it);
  }
  void preIntfListSmDelAll() { preIntfListSm_.delAll(); }
  void preIntfListSmNotify(Corvid::IntfId) {}
  std::size_t preIntfListSmCount() const noexcept { return preIntfListSm_.size(); }
  void zel_handlePreIntfListSm(Zel::Ptr<ZelPreIntfListSm> const& machine);

  // ---- handlers (134, 138, 140, 145, 147), also reachable by name ----
  void handleInitialized();
  void handleDynVlanIntfDir();
  void handleDynVlanIntfDir(Zel::Name source);
  void handleStandbyMode();
  void handleIntfConfigError(Corvid::IntfId intf);
  void cleanup();

  // ---- framework operations ----
  // Switched on again (or unmarked), the reactor runs the whole-directory pass: it missed events.
  void hasNotificationActiveIs(bool on) override;
  void zelDoZombieReactors(bool mark) override;
  Zel::String8 fwkType() const override;

 protected:
  DynVlanIntfReactor(Zel::Ptr<Zel::Dir> const& dynVlanIntfDir, Zel::Ptr<Zel::Dir> const& dynVlanIntfErrorDir,
                     Zel::Ptr<DynVlanIntfList> const& dynVlanIntfList, bool standbyMode);
  // Marks every machine it owns before the base clears their back pointers and lets them go.
  void onLastReference() noexcept override;

 private:
  friend class DynVlanIntfConfigSm;
  friend class DynVlanIntfConfigPrioritySm;
  // Their observers, which the bases hold, dispatch events too.
  friend class DynVlanIntfConfigSmBase;
  friend class DynVlanIntfConfigPrioritySmBase;
  template <class M, class... Args>
  friend Zel::Ptr<M> Zel::makeMachine(Args&&...);

  using Pairs = std::vector<SourcePriorityPair>;

  // Events from outside. An event is handled at once, unless it comes while the reactor handles
  // another one: then it waits until that one is done, and the waiting ones are handled in the
  // order they came, each as an event of its own (they came while the reactor listened).
  bool handlingEvent() const noexcept { return handling_ != 0; }
  struct Handling {
    explicit Handling(unsigned& depth) noexcept : depth_(depth) { ++depth_; }
    ~Handling() { --depth_; }
    Handling(Handling const&) = delete;
    Handling& operator=(Handling const&) = delete;
    unsigned& depth_;
  };
  template <class F>
  void asOneEvent(F&& f) {
    Zel::Keep<DynVlanIntfReactor> self(this);
    {
      Handling h(handling_);
      f();
    }
    if (handling_ == 0 && !waiting_.empty()) handleWaiting();
  }
  void handleWaiting();
  template <class F>
  void dispatch(F&& event) {
    if (handlingEvent())
      waiting_.emplace_back(std::forward<F>(event));
    else
      asOneEvent(event);
  }
  // An event of one of its machines: handled by it at once, or, when the event has to wait, by the
  // machine under the same key then, if any.
  template <class M, class F>
  static void dispatchFor(M& machine, F f) {
    DynVlanIntfReactor* r = machine.parent();
    if (!r) {
      f(machine);
    } else if (!r->handlingEvent()) {
      r->asOneEvent([&] { f(machine); });
    } else {
      r->waiting_.emplace_back([r, key = keyOf(machine), f] {
        if (Zel::Ptr<M> m = r->machineUnder(key)) f(*m);
      });
    }
  }
  static SourcePriorityPair keyOf(DynVlanIntfConfigSm const& m) { return m.sourcePriority(); }
  static Zel::Name keyOf(DynVlanIntfConfigPrioritySm const& w) { return w.source(); }
  Zel::Ptr<DynVlanIntfConfigSm> machineUnder(SourcePriorityPair const& key) const {
    return dynVlanIntfConfigSm_.find(key);
  }
  Zel::Ptr<DynVlanIntfConfigPrioritySm> machineUnder(Zel::Name const& source) const {
    return dynVlanIntfConfigPrioritySm_.find(source);
  }

  // The source's directory in the directory of sources, or null (none, or another entity).
  Zel::Ptr<Interface::VlanIntfConfigDir> sourceDir(Zel::Name const& source) const;
  // Gives the source exactly one machine, under its directory's priority and watching it: a
  // machine is made or moved there (and runs its pass), then the source's other machines are
  // cleaned up and dropped, in map order.
  void settleSource(Zel::Name const& source, Zel::Ptr<Interface::VlanIntfConfigDir> const& dir);
  // The source left: its watcher goes, then each of its machines is cleaned up and dropped.
  void removeSource(Zel::Name const& source);
  void staleEntrySweep();
  // Runs the whole-directory pass when events were missed while switched off or marked.
  void catchUp();

  // The machine under the pair when it is live for the interface: in the map, started, and its
  // directory configures the interface. The configuration is returned through `config`.
  Zel::Ptr<DynVlanIntfConfigSm> liveMachine(SourcePriorityPair const& pair, Corvid::IntfId intf,
                                            Zel::Ptr<Interface::VlanIntfConfig>* config = nullptr) const;
  // The first live machine for the interface in map order, other than `skip`.
  Zel::Ptr<DynVlanIntfConfigSm> bestMachine(Corvid::IntfId intf, SourcePriorityPair const& skip,
                                            Zel::Ptr<Interface::VlanIntfConfig>* config);
  // Records whether the machine under the pair configures the interface.
  void configuresIs(Corvid::IntfId intf, SourcePriorityPair const& pair, bool configures);
  // The owner this reactor recorded for the interface (the default pair for none).
  SourcePriorityPair recordedOwner(Corvid::IntfId intf) const;
  // Records the owner (none for the default pair), then writes it to the list's `sourcePriority`.
  void ownerIs(Corvid::IntfId intf, SourcePriorityPair const& owner);
  // Puts the list's `sourcePriority` of the interface right when another writer changed it: the
  // recorded owner while it is live, none when there is no recorded owner.
  void ownerRepair(Corvid::IntfId intf);
  // Whether the interface has an owner, recorded here or in the list.
  bool hasOwner(Corvid::IntfId intf) const;
  // The interfaces recorded as owned by the pair, as they stand now.
  std::vector<Corvid::IntfId> ownedBy(SourcePriorityPair const& pair) const;
  // The source's first machine in map order, or null.
  Zel::Ptr<DynVlanIntfConfigSm> firstMachineOf(Zel::Name const& source) const;
  // Whether another machine of the pair's source is in the map.
  bool hasSibling(SourcePriorityPair const& pair) const;
  // Takes the owners the list records as this reactor's own (a list it was pointed at).
  void ownerIndexRebuild();

  // In declaration order: the parts that take the reactor's mark and switch.
  Zel::NestedObserver<ZelDynVlanIntfDir> dynVlanIntfDir_{*this};
  Zel::NestedObserver<ZelDynVlanIntfErrorDir> dynVlanIntfErrorDir_{*this};
  Zel::NestedObserver<ZelDynVlanIntfList> dynVlanIntfList_{*this};
  Zel::MachineCollection<SourcePriorityPair, DynVlanIntfConfigSm, true> dynVlanIntfConfigSm_{*this};
  Zel::MachineCollection<Zel::Name, DynVlanIntfConfigPrioritySm> dynVlanIntfConfigPrioritySm_{*this};
  Zel::WatcherCollection<Corvid::IntfId, ZelPreIntfListSm> preIntfListSm_{
      *this, "preIntfListSm", "Tolva::DynVlanIntfReactor"};
  Zel::ReferenceCollection<ZelPreIntfList> preIntfList_;

  bool standbyMode_;
  bool launchedByTolva_;
  bool initialized_ = false;
  bool missedEvents_ = false;
  unsigned handling_ = 0;
  std::deque<std::function<void()>> waiting_;

  // Indexes. candidates_: per interface, the pairs whose machine configured it when it last
  // handled it, in map order (checked against the machines when read). ownerOf_ and owned_: the
  // owners this reactor recorded, both ways. machinesOf_: per source, the pairs of its machines in
  // map order.
  std::unordered_map<Corvid::IntfId, Pairs> candidates_;
  std::unordered_map<Corvid::IntfId, SourcePriorityPair> ownerOf_;
  std::map<SourcePriorityPair, std::unordered_set<Corvid::IntfId>> owned_;
  std::unordered_map<Zel::Name, Pairs> machinesOf_;
};

TOLVA_EXPORT Zel::Ptr<DynVlanIntfReactor> dynVlanIntfReactorFactory(Zel::Ptr<Zel::Dir> const& dynVlanIntfDir,
                                                                    Zel::Ptr<Zel::Dir> const& dynVlanIntfErrorDir,
                                                                    Zel::Ptr<DynVlanIntfList> const& dynVlanIntfList,
                                                                    bool standbyMode);

}  // namespace Tolva
