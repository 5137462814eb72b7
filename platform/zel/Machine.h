// Hand-written state machines: what every machine shares, written once.
//
// A machine is a counted framework object (Machine, a PtrInterface), nameless and not replicated.
// It watches entities through nested observers (MachineNotifiee), each holding a counted reference
// to the entity it watches and a raw back pointer to its machine. The machine holds its observers
// and the machines it owns in parts, members that link themselves into the machine in declaration
// order:
//
//   NestedObserver<Obs>                     one nested observer (an attribute such as `status`)
//   WatcherCollection<Key, Obs, Ordered>    keyed nested observers that follow a watched collection
//   MachineCollection<Key, M, Ordered>      machines owned by this one
//
// A machine's parts are declared in a schema unit (see platform/zelc/README.md, Machines): zelc
// writes a base class holding them with the operations named after them, each one call into these
// templates, and the machine's own class derives from it and holds its handlers.
//
// Deletion mark. zelDoZombieReactors(mark) does nothing for an unchanged mark; otherwise it hands
// the mark to every part that takes it (nested observers, watcher collections, and machine
// collections built with MarkPolicy::pass), in declaration order, and then stores it. A nested
// observer switches its notifications off (mark) or back on (unmark), runs its onZombieReactors
// hook and stores the mark; while marked it forwards no callback.
//
// Notification switch. hasNotificationActiveIs(on) does nothing for an unchanged value; otherwise
// it stores the value and hands it to every part. A nested observer switched off remembers whether
// it was registered with its entity and unregisters; switched on, it registers again if it was.
// An observer is registered with its entity only while it wants to be (registeredIs), its switch is
// on and it is not marked, whatever order the switch and the mark change in: unmarking an observer
// whose machine is switched off leaves it silent until the machine is switched on again.
//
// Lifetime. When the last reference to a machine goes, while the object is still whole, the machine
// marks itself (zelDoZombieReactors(true), so its observers fall silent and withdraw what they
// published), clears every back pointer that points at it (its observers' and its owned machines'
// parent pointers), then empties its parts, the last declared first. A callback forwarded to the
// machine holds a reference to it for its length, so a handler may drop the machine's last outside
// reference (from inside its own callback) and go on safely: the machine goes when the handler
// returns. No exception leaves this teardown: whatever a step throws is reported through the trace
// (facility "ZelMachine") and the teardown goes on.
//
// Construction goes through a static `<Type>Is(...)` that constructs the machine and then switches
// its notifications on; the exported factory calls it. makeMachine() does both steps.
#pragma once

#include <zel/Collection.h>
#include <zel/Entity.h>
#include <zel/Export.h>
#include <zel/Ptr.h>
#include <zel/String8.h>
#include <zel/TypeRegistry.h>

#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Zel {

class Machine;

// Holds a reference to a counted object for its lifetime; an object that no Ptr holds (a machine
// still inside its constructor, a member object) is left alone, since releasing a reference taken
// on it would delete it.
template <class T>
class Keep {
 public:
  explicit Keep(T* p) noexcept : p_(p), counted_(p && p->references() > 0) {
    if (counted_) p_->newRef();
  }
  Keep(Keep const&) = delete;
  Keep& operator=(Keep const&) = delete;
  ~Keep() {
    if (counted_) p_->deleteRef();
  }

 private:
  T* p_;
  bool counted_;
};

namespace Detail {
// Reports the exception being handled, met in step `what` of tearing down an object of dynamic type
// `owner`: through the trace, never out of a destructor.
ZEL_EXPORT void reportTeardownException(std::type_info const& owner, char const* what) noexcept;
// Runs f; whatever it throws is reported as above.
template <class F>
void teardownStep(std::type_info const& owner, char const* what, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    reportTeardownException(owner, what);
  }
}
}  // namespace Detail

// What a machine hands its mark and its notification switch to. A part links itself into its
// machine when constructed and unlinks when destroyed.
class ZEL_EXPORT MachinePart {
 public:
  MachinePart(MachinePart const&) = delete;
  MachinePart& operator=(MachinePart const&) = delete;

 protected:
  MachinePart(Machine& machine, bool takesMark) noexcept;
  virtual ~MachinePart();

  virtual void partMarkIs(bool mark) = 0;
  virtual void partNotificationActiveIs(bool on) = 0;
  // The machine is going: clear every back pointer to it. Must not throw.
  virtual void partDetach() noexcept = 0;
  // Then let go of everything held.
  virtual void partClear() = 0;

 private:
  friend class Machine;
  Machine& partOf_;
  MachinePart* prev_ = nullptr;
  MachinePart* next_ = nullptr;
  bool const takesMark_;
};

class ZEL_EXPORT Machine : public PtrInterface {
 public:
  Machine(Machine const&) = delete;
  Machine& operator=(Machine const&) = delete;
  ~Machine() override;

  bool hasNotificationActive() const noexcept { return notificationActive_; }
  virtual void hasNotificationActiveIs(bool on);
  // The deletion mark.
  bool zelZombieReactors() const noexcept { return zombie_; }
  virtual void zelDoZombieReactors(bool mark);
  // The qualified name of the dynamic type, under which the machine's type is registered.
  virtual String8 fwkType() const;
  // A machine runs on no activity of its own.
  PtrInterface* zelFwkActivity() const noexcept { return nullptr; }

  // The machine that owns this one through a MachineCollection, or null (never set, or cleared when
  // the owner let it go or went itself). Derived classes give it their own name and type:
  //   Tolva::DynVlanIntfReactor* parent() const { return zelParent<Tolva::DynVlanIntfReactor>(); }
  Machine* zelParent() const noexcept { return parent_; }
  template <class P>
  P* zelParent() const noexcept {
    return static_cast<P*>(parent_);
  }
  void zelParentIs(Machine* parent) noexcept { parent_ = parent; }

 protected:
  Machine() noexcept = default;
  // Runs the teardown described above; a derived class that overrides it calls this one last.
  void onLastReference() noexcept override;

 private:
  friend class MachinePart;
  MachinePart* head_ = nullptr;
  MachinePart* tail_ = nullptr;
  Machine* parent_ = nullptr;
  bool notificationActive_ = false;
  bool zombie_ = false;
};

// Constructs a machine and switches its notifications on: the body of every `<Type>Is`. An
// exception from the constructor frees what was built and leaves.
template <class M, class... Args>
Ptr<M> makeMachine(Args&&... args) {
  Ptr<M> m = new M(std::forward<Args>(args)...);
  m->hasNotificationActiveIs(true);
  return m;
}

// A machine's flag set to the value: whether it changed.
inline bool flagIs(bool& flag, bool value) noexcept {
  if (flag == value) return false;
  flag = value;
  return true;
}

// The range error "null _<attr> parameter to mutator for <Class>::<attr> not allowed" is
// throwNullMutatorParameter (Collection.h). This is the name-in-use error of a machine collection
// whose member under a key was made with another constructor argument: "Reinstantiating the pointer
// interface where constructor parameter attribute _<attr> has a different value of <requested> than
// the current value of <stored> not allowed".
[[noreturn]] ZEL_EXPORT void throwMachineParameterInUse(char const* attr, String8 const& requested,
                                                        String8 const& stored);
// Raises that error when the entity a machine was made with is not the one requested again.
ZEL_EXPORT void checkMachineParameter(char const* attr, Entity const* requested, Entity const* stored);

// ---- nested observers ----

// The base of a machine's nested observer class. Base is the watched type's observer class
// (`Bridging::Status::NotifieeConst`), M the machine, Watched the type of the counted reference the
// observer holds (`Bridging::Status const`, or `Zel::Dir` when the machine writes to what it
// watches). The derived class names its callbacks' forwards, each one line:
//
//   void onFdbStatus(Bridging::Fid fid) override { forward([&](WriterFdbStatusSm& m) { m.onStatusFid(fid); }); }
//
// and, where the machine needs them, the hooks onNotifierIs() and onZombieReactors(mark).
template <class Base, class M, class Watched>
class MachineNotifiee : public Base {
  static_assert(std::is_base_of_v<Entity::NotifieeConst, Base>, "a nested observer derives from an observer class");

 public:
  using MachineType = M;
  using WatchedType = Watched;

  // Observes `watched` (when not null) through the base class's attach: no hook runs.
  explicit MachineNotifiee(M* machine, Ptr<Watched> const& watched = nullptr) noexcept : machine_(machine) {
    if (watched) attach(watched);
  }
  // An observer held by a Ptr was marked when its last reference went; one that no Ptr held is
  // unlinked by the base without its hook, which can no longer run.
  ~MachineNotifiee() override = default;

  // The back pointer: the machine, or null once the machine dropped this observer or went.
  M* machine() const noexcept { return machine_; }
  void machineIs(M* machine) noexcept { machine_ = machine; }
  // The watched entity, or null.
  Ptr<Watched> const& watched() const noexcept { return watched_; }

  bool zelZombieReactors() const noexcept { return zombie_; }
  bool hasNotificationActive() const noexcept { return active_; }
  // Whether the observer wants to be registered with its entity; it is, while it also is switched
  // on and not marked. Use this rather than isRegisteredNotifieeIs, which bypasses the switch.
  void registeredIs(bool registered) noexcept {
    wantRegistered_ = registered;
    applyRegistration();
  }

  // Observe the entity given when it is a Watched (anything else counts as none). The same entity
  // again changes nothing. Otherwise the observation moves, keeping the counted reference; when the
  // observer then watches an entity, is not marked and has a machine, onNotifierIs() runs; last the
  // observer is registered.
  void notifierIs(Ptr<PtrInterface const> notifier) override {
    Ptr<Watched> w(const_cast<Watched*>(dynamic_cast<std::remove_const_t<Watched> const*>(notifier.ptr())));
    if (w == watched_) return;
    Keep<MachineNotifiee> self(this);
    attach(w);
    if (watched_ && !zombie_ && machine_) onNotifierIs();
    registeredIs(true);
  }

  virtual void hasNotificationActiveIs(bool on) {
    if (on == active_) return;
    // Switching off remembers the registration as it stands, even if it was changed directly.
    if (!on && !offByMark_) wantRegistered_ = this->isRegisteredNotifiee();
    active_ = on;
    applyRegistration();
  }

  virtual void zelDoZombieReactors(bool mark) {
    if (mark == zombie_) return;
    Keep<MachineNotifiee> self(this);
    offByMark_ = mark;
    applyRegistration();
    onZombieReactors(mark);
    zombie_ = mark;
  }

 protected:
  // Runs f(machine) unless the observer is marked or has no machine, holding the machine for the
  // length of the call.
  template <class F>
  void forward(F&& f) {
    if (zombie_ || !machine_) return;
    M* m = machine_;
    Keep<M> keep(m);
    f(*m);
  }
  // The observer was pointed at another entity (not through the constructor's quiet attach).
  virtual void onNotifierIs() {}
  // The mark is changing: notifications are already switched, the mark not yet stored. Runs in
  // either direction; machine() may be null.
  virtual void onZombieReactors(bool /*mark*/) {}

  // The last reference went: mark while the object is whole, so that the hook runs.
  void onLastReference() noexcept override {
    Detail::teardownStep(typeid(*this), "zelDoZombieReactors(true)", [&] { zelDoZombieReactors(true); });
    Base::onLastReference();
  }

 private:
  void attach(Ptr<Watched> const& w) {
    Ptr<Watched> old = std::move(watched_);
    watched_ = w;
    Base::notifierIs(Ptr<PtrInterface const>(w.ptr()));
    applyRegistration();
    // Last: the old entity may go with this reference and run its teardown.
    old = nullptr;
  }
  void applyRegistration() noexcept { this->isRegisteredNotifieeIs(wantRegistered_ && active_ && !offByMark_); }

  M* machine_;
  Ptr<Watched> watched_;
  bool wantRegistered_ = true;
  bool active_ = true;
  bool offByMark_ = false;
  bool zombie_ = false;
};

// How a setter that finds no observer creates one.
enum class CreateThen {
  pointAt,  // an observer watching nothing, then pointed at the entity (its onNotifierIs runs)
  attach,   // an observer made watching the entity (no hook runs)
};

// One nested observer of a machine: the operations the machine names after the attribute
// (`newStatus`, `statusIs`, `statusDel`, `status`). Obs derives from MachineNotifiee and has the
// constructor Obs(M*, Ptr<Watched> const&).
template <class Obs>
class NestedObserver final : public MachinePart {
 public:
  using M = typename Obs::MachineType;
  using Watched = typename Obs::WatchedType;

  // The machine may be a base of M (a generated base naming the parts): it is taken as an M only
  // once it is whole, when an observer is made.
  explicit NestedObserver(Machine& machine, CreateThen create = CreateThen::pointAt) noexcept
      : MachinePart(machine, true), machine_(machine), create_(create) {}
  ~NestedObserver() override {
    partDetach();
    clear();
  }

  Obs* observer() const noexcept { return observer_.ptr(); }
  // The watched entity, or null.
  Ptr<Watched> get() const noexcept { return observer_ ? observer_->watched() : nullptr; }

  // newX: an observer made watching the entity, stored, then switched on.
  Ptr<Obs> add(Ptr<Watched> const& entity) {
    Ptr<Obs> o = new Obs(static_cast<M*>(&machine_), entity);
    Ptr<Obs> old = std::exchange(observer_, o);
    if (old) dropped(old);
    o->hasNotificationActiveIs(true);
    return o;
  }

  // xIs: the same entity, or none while there is no observer: nothing. None: the observer is
  // dropped. Another entity: the observer is pointed at it, or one is created (as the slot's
  // CreateThen says). An observer that remains gets the machine's mark.
  void set(Ptr<Watched> const& entity) {
    if (observer_ && observer_->watched() == entity) return;
    if (!entity) {
      if (observer_) del();
      return;
    }
    Ptr<Obs> o = observer_;
    if (o) {
      o->notifierIs(Ptr<PtrInterface const>(entity.ptr()));
    } else if (create_ == CreateThen::attach) {
      o = add(entity);
    } else {
      o = new Obs(static_cast<M*>(&machine_), nullptr);
      observer_ = o;
      o->notifierIs(Ptr<PtrInterface const>(entity.ptr()));
    }
    o->zelDoZombieReactors(machine_.zelZombieReactors());
  }

  // xDel: the observer leaves the machine (marked, back pointer cleared, switched off); returns the
  // entity it watched, or null when there was none.
  Ptr<Watched> del() {
    Ptr<Obs> o = std::move(observer_);
    if (!o) return nullptr;
    Ptr<Watched> w = o->watched();
    dropped(o);
    return w;
  }

 private:
  static void dropped(Ptr<Obs> const& o) {
    o->zelDoZombieReactors(true);
    o->machineIs(nullptr);
    o->hasNotificationActiveIs(false);
  }
  void partMarkIs(bool mark) override {
    if (Ptr<Obs> o = observer_) o->zelDoZombieReactors(mark);
  }
  void partNotificationActiveIs(bool on) override {
    if (Ptr<Obs> o = observer_) o->hasNotificationActiveIs(on);
  }
  void partDetach() noexcept override {
    if (observer_) observer_->machineIs(nullptr);
  }
  void partClear() override { clear(); }
  void clear() noexcept { observer_ = nullptr; }

  Machine& machine_;
  CreateThen const create_;
  Ptr<Obs> observer_;
};

// ---- collections ----

namespace Detail {

template <class Key, class Member, bool Ordered>
using MachineEntry = KeyedMemberEntry<Key, Member, Ordered>;

// Calls f(Ptr<Member>) for every member in iteration order, holding the member for the call. The
// walk steps on from the entry it stands on, so f may remove that member or others, and add some.
template <class Map, class F>
void forEachMember(Map& map, F&& f) {
  // A live iterator whose entry is removed moves on to the next one, and its ++ stays there.
  for (auto it = map.begin(); it != map.end(); ++it) {
    auto member = it->member();
    f(member);
  }
}

// What both machine collections share: the reading side of a collection, and the changes to the map
// that their writing sides are made of.
template <class Key, class Member, bool Ordered>
class MachineMap : public MemberCollectionReader<MachineEntry<Key, Member, Ordered>, Member, Ordered> {
  using Base = MemberCollectionReader<MachineEntry<Key, Member, Ordered>, Member, Ordered>;

 public:
  using Entry = MachineEntry<Key, Member, Ordered>;
  using typename Base::Iterator;
  using typename Base::Map;

  // f(Ptr<Member>) for every member, tolerating changes (see forEachMember).
  template <class F>
  void forEach(F&& f) {
    forEachMember(this->map_, f);
  }

 protected:
  Ptr<Member> insert(Key const& key, Ptr<Member> const& member) {
    auto r = map_.insert(typename Map::Owned(new Entry(key, member)));
    return r.inserted ? member : r.position->member();
  }
  Ptr<Member> remove(Key const& key) {
    auto e = map_.remove(key);
    return e ? e->takeMember() : nullptr;
  }
  Ptr<Member> remove(Iterator& it) {
    if (it == map_.end()) return nullptr;
    auto e = map_.remove(it);
    return e ? e->takeMember() : nullptr;
  }
  template <class F>
  void delAllWith(F&& delIter) {
    delAllOneByOne(map_, delIter);
  }
  void releaseAll() noexcept {
    // Members are released after the map is empty: their teardown may look at it.
    std::vector<Ptr<Member>> members;
    map_.clear([&](typename Map::Owned e) { members.push_back(e->takeMember()); });
  }

  using Base::map_;
};

}  // namespace Detail

// A machine's collection of nested observers that follows a watched collection (the FDB writer's
// `fdbStatus`, the reactor's `preIntfListSm`): find-or-create finds the watcher of the key, points it
// at another entity under the same key (only the observation moves) or creates it; deletion marks
// the watcher and drops it. Obs derives from MachineNotifiee and has the constructor
// Obs(M*, Ptr<Watched> const&), which may run the watcher's start-up handler.
template <class Key, class Obs, bool Ordered = false>
class WatcherCollection final : public MachinePart, public Detail::MachineMap<Key, Obs, Ordered> {
  using Base = Detail::MachineMap<Key, Obs, Ordered>;

 public:
  using M = typename Obs::MachineType;
  using Watched = typename Obs::WatchedType;
  using typename Base::Iterator;

  // attr and qualifiedClass name the null-argument error of set().
  // attr and qualifiedClass name the null-argument error of set(). The machine may be a base of M,
  // as for NestedObserver.
  WatcherCollection(Machine& machine, char const* attr, char const* qualifiedClass) noexcept
      : MachinePart(machine, true), machine_(machine), attr_(attr), class_(qualifiedClass) {}
  ~WatcherCollection() override {
    partDetach();
    this->releaseAll();
  }

  // The entity the watcher under the key watches, or null.
  Ptr<Watched> watched(Key const& key) const {
    Ptr<Obs> w = this->find(key);
    return w ? w->watched() : nullptr;
  }

  // xIs: keyOf(Watched&) gives the key. A null entity raises the range error of the attribute.
  template <class KeyOf>
  Ptr<Obs> set(Ptr<Watched> const& entity, KeyOf&& keyOf) {
    if (!entity) throwNullMutatorParameter(attr_, class_);
    Key const key = keyOf(*entity);
    Ptr<Obs> w = this->find(key);
    if (w && w->watched() == entity) return w;
    if (w)
      w->notifierIs(Ptr<PtrInterface const>(entity.ptr()));
    else
      w = add(key, entity);
    w->zelDoZombieReactors(machine_.zelZombieReactors());
    return w;
  }

  // newX: a watcher made for the entity (its constructor runs), switched on, then stored under the
  // key. Should the key have been taken meanwhile (by the watcher's own start-up), the watcher
  // stored there stays and the new one is dropped.
  Ptr<Obs> add(Key const& key, Ptr<Watched> const& entity) {
    Ptr<Obs> w = new Obs(static_cast<M*>(&machine_), entity);
    w->hasNotificationActiveIs(true);
    Ptr<Obs> stored = this->insert(key, w);
    if (stored != w) dropped(w);
    return stored;
  }

  // xDel: the watcher leaves the collection, is marked (withdrawing what it published), loses its
  // back pointer and is switched off; returns the entity it watched, or null for an absent key.
  Ptr<Watched> del(Key const& key) { return dropped(this->remove(key)); }
  Ptr<Watched> del(Iterator& it) { return dropped(this->remove(it)); }
  void delAll() {
    this->delAllWith([this](Iterator& it) { del(it); });
  }

 private:
  static Ptr<Watched> dropped(Ptr<Obs> const& w) {
    if (!w) return nullptr;
    Ptr<Watched> entity = w->watched();
    w->zelDoZombieReactors(true);
    w->machineIs(nullptr);
    w->hasNotificationActiveIs(false);
    return entity;
  }
  void partMarkIs(bool mark) override {
    this->forEach([mark](Ptr<Obs> const& w) { w->zelDoZombieReactors(mark); });
  }
  void partNotificationActiveIs(bool on) override {
    this->forEach([on](Ptr<Obs> const& w) { w->hasNotificationActiveIs(on); });
  }
  void partDetach() noexcept override {
    for (auto& e : this->map_) e.member()->machineIs(nullptr);
  }
  void partClear() override { this->releaseAll(); }

  Machine& machine_;
  char const* const attr_;
  char const* const class_;
};

// Whether a collection of owned machines hands its owner's deletion mark to them.
enum class MarkPolicy { keep, pass };

// Machines owned by a machine (the reactor's configuration machines and priority watchers): they
// get their owner's notification switch, and its mark when the policy says so; their zelParent is
// the owner while they stand in the collection. Deletion takes a machine out and applies neither a
// mark nor a clean-up: callers run what they need first.
template <class Key, class Member, bool Ordered = false>
class MachineCollection final : public MachinePart, public Detail::MachineMap<Key, Member, Ordered> {
  using Base = Detail::MachineMap<Key, Member, Ordered>;

 public:
  using typename Base::Iterator;

  // The member type may still be incomplete where the collection is declared (a generated base
  // names the machines it holds before their classes).
  explicit MachineCollection(Machine& owner, MarkPolicy marks = MarkPolicy::keep) noexcept
      : MachinePart(owner, marks == MarkPolicy::pass), owner_(owner) {
    static_assert(std::is_base_of_v<Machine, Member>, "a machine collection holds machines");
  }
  ~MachineCollection() override {
    partDetach();
    this->releaseAll();
  }

  // xIs: the machine under the key is returned after hit(Member&), which raises when the member
  // was made with other constructor arguments (throwMachineParameterInUse); an absent one is made
  // by make() (the member's `<Type>Is`), stored, and switched on.
  template <class Hit, class Make>
  Ptr<Member> findOrCreate(Key const& key, Hit&& hit, Make&& make) {
    if (Ptr<Member> m = this->find(key)) {
      hit(*m);
      return m;
    }
    Ptr<Member> m = add(key, make());
    m->hasNotificationActiveIs(true);
    return m;
  }
  // newX: stores a machine made elsewhere under the key, its zelParent set to the owner. A key
  // taken meanwhile keeps its machine, which is returned.
  Ptr<Member> add(Key const& key, Ptr<Member> const& member) {
    if (!member) throwNullValidPtr();
    Ptr<Member> stored = this->insert(key, member);
    stored->zelParentIs(&owner_);
    return stored;
  }
  // newX of a machine made for the key by its `<Type>Is`: stored as add() does; should the key have
  // been taken meanwhile (by the new machine's own start-up), the new one is marked and the one
  // stored is returned. onAdded(key) runs when the new one was stored.
  template <class OnAdded = void (*)(Key const&)>
  Ptr<Member> adopt(
      Key const& key, Ptr<Member> const& made, OnAdded&& onAdded = [](Key const&) {}) {
    Ptr<Member> stored = add(key, made);
    if (stored == made)
      onAdded(key);
    else
      made->zelDoZombieReactors(true);
    return stored;
  }
  // xDel of a machine that leaves marked: out of the collection, onRemoved(key), then marked; null
  // for an absent key.
  template <class OnRemoved = void (*)(Key const&)>
  Ptr<Member> drop(
      Key const& key, OnRemoved&& onRemoved = [](Key const&) {}) {
    Ptr<Member> m = del(key);
    if (m) {
      onRemoved(key);
      m->zelDoZombieReactors(true);
    }
    return m;
  }
  template <class OnRemoved = void (*)(Key const&)>
  Ptr<Member> drop(
      Iterator& it, OnRemoved&& onRemoved = [](Key const&) {}) {
    if (it == this->end()) return nullptr;
    Key const key = it->key();
    Ptr<Member> m = del(it);
    if (m) {
      onRemoved(key);
      m->zelDoZombieReactors(true);
    }
    return m;
  }

  // xDel: out of the collection, its zelParent cleared; null for an absent key.
  Ptr<Member> del(Key const& key) { return released(this->remove(key)); }
  Ptr<Member> del(Iterator& it) { return released(this->remove(it)); }
  void delAll() {
    this->delAllWith([this](Iterator& it) { del(it); });
  }

 private:
  static Ptr<Member> released(Ptr<Member> m) noexcept {
    if (m) m->zelParentIs(nullptr);
    return m;
  }
  void partMarkIs(bool mark) override {
    this->forEach([mark](Ptr<Member> const& m) { m->zelDoZombieReactors(mark); });
  }
  void partNotificationActiveIs(bool on) override {
    this->forEach([on](Ptr<Member> const& m) { m->hasNotificationActiveIs(on); });
  }
  void partDetach() noexcept override {
    for (auto& e : this->map_) e.member()->zelParentIs(nullptr);
  }
  void partClear() override { this->releaseAll(); }

  Machine& owner_;
};

// ---- the type registry ----

// The registry's record of a machine type: its attributes (function attributes flagged
// AttributeInfo::function) under the machine's qualified name. Machines are made by their
// factories, with entity arguments, so the record has no factory of texts.
//
// Calling a machine's handlers by name waits for the registry's generic call of function
// attributes: once it exists, a machine's function attributes get their call adaptor here, taking a
// Machine& where an entity's take an Entity&, and machineType() is how a caller finds them.
ZEL_EXPORT TypeInfo machineTypeInfo(char const* name, char const* baseName, std::vector<AttributeInfo> attributes);
// The record of a machine's handler (a function attribute returning nothing), callable by name.
ZEL_EXPORT AttributeInfo machineHandler(char const* name, AttributeId id, FunctionCall call);
// The registered type of a machine (looked up by its fwkType()), or null.
ZEL_EXPORT TypeInfo const* machineType(Machine const& machine);

}  // namespace Zel
