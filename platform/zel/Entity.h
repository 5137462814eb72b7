// The entity base, its observers and the notification pass.
//
// Two decisions shape everything here:
//
// 1. Observer links do not own. A NotifieeConst points at its entity with a raw pointer; it holds no
//    reference. An entity being torn down unlinks its observers and clears their notifier, so an
//    observer never points at a dead entity. Observers that must keep their entity alive (the nested
//    observers of hand-written machines) hold a counted reference of their own besides. As a
//    consequence an observer does not keep the count above zero, and zeroReferencesIs(true) fires
//    when the count reaches zero: at the start of teardown, before the collections are emptied.
//
// 2. Teardown runs before destruction. When the last reference is released, PtrInterface calls
//    onLastReference() with a guard reference held; Entity implements it as:
//      zeroReferencesIs(true)  - observers hear onZeroReferences() (errors reported with id 5);
//      zelTeardown()           - generated code overrides it: the most-derived type empties its
//                                owning collections, with notifications, and deletes its owned
//                                singletons, then calls its base's zelTeardown();
//      unlink every observer.
//    Then the guard is dropped and the object is deleted. So owning collections are emptied, with
//    notifications, while the whole object is still alive, which a C++ base destructor cannot give.
//    A reference taken and dropped during teardown does not destroy the object twice; one still
//    held afterwards keeps it alive, and its release deletes it without tearing down again. An
//    entity that is never held by a Ptr is not torn down: its destructor only unlinks its
//    observers. (Such an entity must not be handed to notifierIs: like any intrusive count, the
//    temporary Ptr made from a raw pointer to an uncounted object deletes it when it goes.)
//
// The notification pass (Entity::notify) calls, in list order, the registered observers that were
// in the list when it began, as over a snapshot. It holds the entity and no observer: an observer
// that leaves the list during the pass (detached, unregistered, moved, destroyed, or released for
// the last time, which unlinks it) is skipped from then on, and when the observer being called
// leaves, the pass holds it until its callback returns, so that its destruction waits till then. Each callback runs in
// its own exception scope (Zel::Expect): an exception goes to that observer's onNotificationException(id), and if that
// throws too the exception is dropped. Nothing an observer throws leaves a mutator. Only observers of the dynamic class
// N get the call, so a derived entity's own changes reach only observers of the derived observer class. With no
// registered observer, notify is one load and a branch.
//
// Observers should be allocated with new and held by Ptr. An observer with no reference at all
// (a member of a machine, say) is still called, but nothing keeps it alive during the pass: its
// owner must not destroy it from inside a callback of the same entity.
#pragma once

#include <zel/Export.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Zel {

using AttributeId = std::uint32_t;

namespace Detail {
class NotificationPass;
}
namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog
class AttrLogWriter;
struct AttrLogPath;

// The exception scope of one observer callback: runs `body`; whatever it throws is handed to
// `onException`, called from inside the catch so that it may inspect the exception, and whatever
// that throws in turn is dropped. Returns true when the body completed.
class Expect {
 public:
  template <class Body, class Handler>
  static bool run(Body&& body, Handler&& onException) noexcept {
    try {
      body();
      return true;
    } catch (...) {
      try {
        onException();
      } catch (...) {
      }
      return false;
    }
  }
};

class ZEL_EXPORT Entity : public PtrInterface {
 public:
  class NotifieeConst;

  // Ids below firstAttrId belong to the framework.
  static constexpr AttributeId attrIdName = 1;
  static constexpr AttributeId attrIdParent = 2;
  static constexpr AttributeId attrIdVersion = 3;
  static constexpr AttributeId attrIdAccessCount = 4;
  static constexpr AttributeId attrIdZeroReferences = 5;
  static constexpr AttributeId firstAttrId = 258;

  explicit Entity(Name name = Name()) noexcept : name_(std::move(name)) {}
  Entity(Entity const&) = delete;
  Entity& operator=(Entity const&) = delete;
  ~Entity() override;

  // Empty for a nameless entity.
  Name const& name() const noexcept { return name_; }

  // The owner, set by an owning collection: parentAttrIdIs before the insert, parentIs after,
  // parentIs(nullptr) on removal. Not a counted reference: the owner owns the member. A new parent
  // is passed on to handleParent.
  Entity* parent() const noexcept { return parent_; }
  AttributeId parentAttrId() const noexcept { return parentAttrId_; }
  void parentIs(Entity* parent) noexcept;
  void parentAttrIdIs(AttributeId id) noexcept { parentAttrId_ = id; }

  std::uint64_t version() const noexcept { return version_; }
  void versionInc() noexcept { ++version_; }
  // Counted by const accessors too.
  std::uint64_t accessCount() const noexcept { return accessCount_; }
  void accessCountInc() const noexcept { ++accessCount_; }

  // The name of an attribute id. The base names the framework's ids ("name", "parent", "version",
  // "accessCount", "zeroReferences") and gives "" for any other; generated types name their own
  // ids and hand the rest to their base.
  virtual String8 attributeString(AttributeId id) const;
  // The readable name of the dynamic type.
  virtual String8 fwkType() const;

  // Called at the start of teardown (see above). The base runs the onZeroReferences() pass over a
  // snapshot, reporting an exception with attrIdZeroReferences. The flag is not read.
  virtual void zeroReferencesIs(bool);

  // The entity has a new parent (null: none), set by parentIs. The base does nothing; an entity
  // whose state depends on where it sits (a shared-memory table named by its path) overrides it.
  // Called from parentIs, what it throws is traced on the facility "Zel" and dropped: an owning
  // collection cannot undo a move half made. An uncounted parent is lent for the call only.
  virtual void handleParent(Ptr<Entity> const& parent);

  bool hasNotifiee() const noexcept { return registeredCount_ != 0; }
  std::size_t notifieeCount() const noexcept { return registeredCount_; }
  // The observer list in order, registered or not (for inspection).
  NotifieeConst const* firstNotifiee() const noexcept { return head_; }

  // Calls callback(N&) on each registered observer of class N, as described above.
  template <class N, class F>
  void notify(AttributeId id, F&& callback) const;

  // Replication hooks (<zel/Replication.h>). A replicated type overrides all six, each a call into
  // the runtime with its attribute-log table; the base is not replicated: it writes nothing and
  // refuses every record addressed to it.
  // Writes the subtree's state as records addressed by `path`.
  virtual void zelNboAttrLogSa(Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const;
  virtual bool zelHasAttrLogInterface() const noexcept;
  // Links the subtree's replication adapters to `writer`.
  virtual void zelNboAttrLogSa(AttrLogWriter& writer, AttrLogPath const& path);
  // Writes the records of one change: attribute `id`, and for a collection the entry whose key the
  // bytes of `key` hold.
  virtual void zelNboAttrLogSaForMsgChannel(AttrLogWriter& writer, AttrLogPath const& path, AttributeId id,
                                            NboAttrLog::In* key) const;
  // Apply a set (or delete) record whose address, `depth` steps below this entity, starts at `in`.
  virtual void zelNboAttrLogSaIs(NboAttrLog::In* in, unsigned depth);
  virtual void zelNboAttrLogSaDel(NboAttrLog::In* in, unsigned depth);

 protected:
  // Overridden by generated code: empty the owning collections with notifications, delete owned
  // singletons, then call the base's zelTeardown().
  virtual void zelTeardown() {}
  void onLastReference() noexcept override;

 private:
  friend class NotifieeConst;
  friend class Detail::NotificationPass;
  void link(NotifieeConst* n) const noexcept;
  void unlink(NotifieeConst* n) const noexcept;
  void registeredIs(NotifieeConst* n, bool registered) const noexcept;
  void forgetInPasses(NotifieeConst* n) const noexcept;
  void unlinkAll() const noexcept;

  Name name_;
  Entity* parent_ = nullptr;
  AttributeId parentAttrId_ = 0;
  std::uint64_t version_ = 0;
  mutable std::uint64_t accessCount_ = 0;
  mutable NotifieeConst* head_ = nullptr;
  mutable NotifieeConst* tail_ = nullptr;
  mutable std::uint32_t registeredCount_ = 0;
  mutable std::uint32_t linkSeq_ = 0;  // numbers the links, so that a pass knows the later ones
  mutable Detail::NotificationPass* passes_ = nullptr;
};

// The observer base. Generated observer classes derive from it, add their typed callbacks and a
// notifierIs that accepts only their own entity type:
//   void notifierIs(Zel::Ptr<Zel::PtrInterface const> n) override {
//     notifierEntityIs(dynamic_cast<Config const*>(n.ptr()));
//   }
class ZEL_EXPORT Entity::NotifieeConst : public PtrInterface {
 public:
  NotifieeConst(NotifieeConst const&) = delete;
  NotifieeConst& operator=(NotifieeConst const&) = delete;
  // Unlinks from the observed entity.
  ~NotifieeConst() override;

  // The observed entity, or null.
  Entity const* notifier() const noexcept { return notifier_; }
  // Observe the entity given (any other object, or null, means none). The same entity again
  // changes nothing; otherwise leave the old entity's list and join the new one's.
  virtual void notifierIs(Ptr<PtrInterface const> notifier);

  // A registered observer is called; an unregistered one stays attached but hears nothing. An
  // observer starts registered. Unchanged flag: nothing; otherwise relink (replication adapters at
  // the head, others at the tail) or unlink.
  bool isRegisteredNotifiee() const noexcept { return registered_; }
  void isRegisteredNotifieeIs(bool registered) noexcept;

  bool isReplicationAdapter() const noexcept { return replicationAdapter_; }

  // The observed entity's name, or "" while observing none.
  Name name() const noexcept { return notifier_ ? notifier_->name() : Name(); }

  virtual void onNotificationException(AttributeId) {}
  virtual void onZeroReferences() {}
  // Delivers what the framework pended for the collections marked deferred (DeferredDelivery.h);
  // generated observer classes that have such collections override it.
  virtual void zelDeliverDeferred() {}

  NotifieeConst const* nextNotifiee() const noexcept { return next_; }

  // This observer as an N, or null: a dynamic_cast whose answer is remembered for the last two
  // classes it is and the last two it is not, since the pass asks the same question on every
  // change.
  template <class N>
  N* notifieeCast() noexcept;

 protected:
  explicit NotifieeConst(bool replicationAdapter = false) noexcept : replicationAdapter_(replicationAdapter) {}
  // Released for the last time while a pass of its entity runs: leave the list now, so that a pass
  // calling it holds it until the callback returns.
  void onLastReference() noexcept override;
  // The typed notifierIs of generated observers builds on this.
  void notifierEntityIs(Entity const* entity) noexcept;

 private:
  friend class Entity;
  friend class Detail::NotificationPass;
  Entity const* notifier_ = nullptr;
  NotifieeConst* prev_ = nullptr;
  NotifieeConst* next_ = nullptr;
  std::uint32_t linkSeq_ = 0;
  bool registered_ = true;
  bool const replicationAdapter_;
  // The last two observer classes this observer was found to be, and the last two it was not:
  // the pass asks one load and a compare for the class it asked last.
  std::uint8_t castIsNext_ = 0;
  std::uint8_t castIsNotNext_ = 0;
  void const* castIs_[2] = {nullptr, nullptr};
  void const* castIsNot_[2] = {nullptr, nullptr};
};

namespace Detail {
template <class N>
struct CastKey {
  static inline char const key = 0;
};
}  // namespace Detail

template <class N>
inline N* Entity::NotifieeConst::notifieeCast() noexcept {
  if constexpr (std::is_same_v<N, NotifieeConst>) {
    return this;
  } else {
    void const* key = &Detail::CastKey<N>::key;
    if (castIs_[0] == key || castIs_[1] == key) [[likely]]
      return static_cast<N*>(this);
    if (castIsNot_[0] == key || castIsNot_[1] == key) return nullptr;
    N* typed = dynamic_cast<N*>(this);
    if (typed) {
      castIs_[castIsNext_] = key;
      castIsNext_ ^= 1;
    } else {
      castIsNot_[castIsNotNext_] = key;
      castIsNotNext_ ^= 1;
    }
    return typed;
  }
}

namespace Detail {

// One run over an entity's observer list. The pass holds the entity and walks the list itself,
// taking no reference on any observer: it calls each registered observer that was linked when the
// pass began (link sequence numbers tell the later ones apart) and is still linked when the walk
// reaches it. The walk goes on from the observer it called, which is still linked unless it left
// during its callback: an unlink of any other observer mends that observer's next link, so nothing
// the walk will read is ever freed. When the observer being called leaves the list (it detaches,
// moves, or is released for the last time, which unlinks it first), the pass notes where the walk
// resumes and, for a counted observer, takes a reference to it until its callback is over, so its
// release is deferred to that point. The walk itself keeps the observer in hand in a register:
// memory is read back after a callback only when something left.
class ZEL_EXPORT NotificationPass {
 public:
  // A pass is a local by design: the entity's chain holds it exactly for its lifetime.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  explicit NotificationPass(Entity const& entity) noexcept
      : entity_(entity), outer_(entity.passes_), startSeq_(entity.linkSeq_), guarded_(entity.references() != 0) {
    // A counted entity is held for the length of the pass, so that an observer dropping the last
    // outside reference does not free it under our feet; an uncounted one belongs to its owner.
    if (guarded_) entity.newRef();
    entity.passes_ = this;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
  NotificationPass(NotificationPass const&) = delete;
  NotificationPass& operator=(NotificationPass const&) = delete;
  ~NotificationPass() {
    if (currentState_ & held) [[unlikely]]
      releaseCurrent();
    // Passes of one entity nest, so this one is first in the chain.
    entity_.passes_ = outer_;
    if (guarded_) entity_.deleteRef();  // last: may tear down and delete the entity
  }

  // The first observer to call, or null when there is none; `head` is the entity's first observer,
  // handed in by the entity, which has it at hand.
  Entity::NotifieeConst* first(Entity::NotifieeConst* head) noexcept { return callable(head); }
  // The observer to call after `n`, the one last returned, or null at the end of the pass.
  Entity::NotifieeConst* after(Entity::NotifieeConst* n) noexcept {
    if (currentState_ != 0) [[unlikely]]
      return afterLeaving();
    return callable(n->next_);
  }
  // Reports the exception being handled to the current observer, unless it left uncounted (and so
  // may be gone).
  void failed(AttributeId id) const noexcept;

 private:
  friend class Zel::Entity;
  // The first observer from `n` on that the pass calls, now the current one.
  Entity::NotifieeConst* callable(Entity::NotifieeConst* n) noexcept {
    for (; n; n = n->next_) {
      if (!n->registered_ || static_cast<std::int32_t>(n->linkSeq_ - startSeq_) > 0) continue;
      current_ = n;
      return n;
    }
    return nullptr;
  }
  // An observer is about to leave the entity's list.
  void leaving(Entity::NotifieeConst* n) noexcept;
  void releaseCurrent() noexcept;
  // The current observer left during its callback: the walk resumes where it was unlinked.
  Entity::NotifieeConst* afterLeaving() noexcept;

  Entity const& entity_;
  NotificationPass* outer_;
  Entity::NotifieeConst* current_ = nullptr;
  // Where the walk resumes once the current observer has left (set then, and kept up as observers
  // leave).
  Entity::NotifieeConst* resume_;
  std::uint32_t const startSeq_;
  // What became of the current observer during its callback: it left the list; the pass holds it.
  enum : std::uint8_t { left = 1, held = 2 };
  std::uint8_t currentState_ = 0;
  bool const guarded_;
};

}  // namespace Detail

template <class N, class F>
inline void Entity::notify(AttributeId id, F&& callback) const {
  static_assert(std::is_base_of_v<NotifieeConst, N>, "notify needs an observer class");
  if (registeredCount_ == 0) [[likely]]
    return;
  Detail::NotificationPass pass(*this);
  for (NotifieeConst* n = pass.first(head_); n; n = pass.after(n)) {
    N* typed = n->template notifieeCast<N>();
    if (!typed) continue;
    Expect::run([&] { callback(*typed); }, [&] { pass.failed(id); });
  }
}

}  // namespace Zel
