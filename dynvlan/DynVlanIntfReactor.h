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
#include <tolva/dynvlan/DynVlanIntfMachines.h>

#include <corvid/IntfId.h>
#include <zel/Dir.h>
#include <zel/Machine.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <deque>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Tolva {

// Its parts (the observers of the two directories and the list, the flags, the machine maps, the
// pre-list and its machines) are declared in DynVlanIntfMachines.zel.
class TOLVA_EXPORT DynVlanIntfReactor : public DynVlanIntfReactorBase {
 public:
  // Constructs the reactor (which starts it: every source gets its machines), then switches its
  // notifications on. Without a list the reactor cannot run: Zel::RangeException "null
  // _dynVlanIntfList parameter to mutator for Tolva::DynVlanIntfReactor::dynVlanIntfList not
  // allowed", and nothing is left behind.
  static Zel::Ptr<DynVlanIntfReactor> DynVlanIntfReactorIs(Zel::Ptr<Zel::Dir> const& dynVlanIntfDir,
                                                           Zel::Ptr<Zel::Dir> const& dynVlanIntfErrorDir,
                                                           Zel::Ptr<DynVlanIntfList> const& dynVlanIntfList,
                                                           bool standbyMode);
  ~DynVlanIntfReactor() override;

  // Marking configurations and writing reports: an error directory given, not in standby.
  bool active() const noexcept { return launchedByTolva_ && !standbyMode_; }

  // The pre-listed machine going with its entry: it withdraws its interface.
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
  friend class DynVlanIntfReactorBase;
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

  // Keeps machinesOf_ as configuration machines are stored and taken out.
  void machinesOfIs(SourcePriorityPair const& key, bool added);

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
