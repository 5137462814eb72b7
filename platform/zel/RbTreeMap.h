// Zel::RbTreeMap: an intrusive red-black tree of caller-defined entries, ascending by key.
//
// It has the interface of Zel::HashMap (see HashMap.h; both share Detail::MapBase), so that one
// collection template can take either: entries derive from Zel::RbTreeMapLink, are owned by the map
// from insert on and disposed of through Traits::dispose unless handed back as Owned pointers; keys
// are read through Traits::key(entry) and ordered by `<` (two keys are the same key when neither is
// less).
// Besides, lowerBound(key) and upperBound(key) give the first entry whose key is not less than, or
// is greater than, the key.
//
// Iteration is in ascending key order, and iterators stay valid whatever happens to the map, as in
// HashMap: an iterator whose entry is removed moves on to the following entry and its next ++ stays
// there; remove(it) leaves `it` on the following entry; insertOrReplace() moves iterators to the new
// entry; every entry present throughout an iteration is visited exactly once, and one inserted
// during it is visited when its key is greater than the iterator's; clear and destruction turn
// iterators into end iterators, a move carries them into the new map. Rebalancing never moves an
// entry in memory, so it never disturbs an iterator. As with HashMap, use the map and its iterators
// from one thread at a time, even for reading.
#pragma once

#include <zel/MapTraits.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Zel {

template <class Entry, class Traits>
class RbTreeMap;

// Base of every RbTreeMap entry. A copy of an entry is a new, unlinked entry.
class RbTreeMapLink {
 public:
  RbTreeMapLink() noexcept = default;
  RbTreeMapLink(RbTreeMapLink const&) noexcept {}
  RbTreeMapLink& operator=(RbTreeMapLink const&) noexcept { return *this; }

 protected:
  ~RbTreeMapLink() = default;

 private:
  template <class, class>
  friend class RbTreeMap;
  RbTreeMapLink* zelParent_ = nullptr;
  RbTreeMapLink* zelLeft_ = nullptr;
  RbTreeMapLink* zelRight_ = nullptr;
  bool zelRed_ = false;
};

template <class Entry, class Traits = MapTraits<Entry>>
class RbTreeMap : public Detail::MapBase<RbTreeMap<Entry, Traits>, Entry, Traits, RbTreeMapLink, Detail::NoPlace> {
  static_assert(std::is_base_of_v<RbTreeMapLink, Entry>, "an RbTreeMap entry derives from Zel::RbTreeMapLink");
  using Link = RbTreeMapLink;
  using Base = Detail::MapBase<RbTreeMap, Entry, Traits, Link, Detail::NoPlace>;
  using Cursor = typename Base::Cursor;
  using Position = typename Cursor::Position;
  friend Base;
  friend Cursor;

 public:
  using typename Base::InsertResult;
  using typename Base::Iterator;
  using typename Base::IteratorConst;
  using typename Base::Key;
  using typename Base::Owned;

  RbTreeMap() noexcept = default;
  RbTreeMap(RbTreeMap const&) = delete;
  RbTreeMap& operator=(RbTreeMap const&) = delete;
  RbTreeMap(RbTreeMap&& other) noexcept { take(other); }
  RbTreeMap& operator=(RbTreeMap&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~RbTreeMap() {
    // Disposing of an entry may run code that inserts into this map again; keep going until empty.
    while (root_) clear();
  }

  // Stores the entry unless its key is present (then the map is unchanged and the entry comes back
  // in the result). A null entry is ignored.
  InsertResult insert(Owned entry) {
    if (!entry) return {nullptr, false, nullptr};
    decltype(auto) key = Traits::key(*entry);
    Link* parent = nullptr;
    Link** at = &root_;
    while (*at) {
      parent = *at;
      decltype(auto) k = keyOf(parent);
      if (key < k)
        at = &parent->zelLeft_;
      else if (k < key)
        at = &parent->zelRight_;
      else
        return {entryOf(parent), false, std::move(entry)};
    }
    Link* l = entry.release();
    link(l, parent, at);
    return {entryOf(l), true, nullptr};
  }

  // Stores the entry, taking the place (and the iteration position) of any entry under the same
  // key; returns that displaced entry, or null. A null entry is ignored.
  Owned insertOrReplace(Owned entry) {
    if (!entry) return nullptr;
    Link* old = findLink(Traits::key(*entry));
    if (!old) {
      insert(std::move(entry));
      return nullptr;
    }
    Link* l = entry.release();
    l->zelParent_ = old->zelParent_;
    l->zelLeft_ = old->zelLeft_;
    l->zelRight_ = old->zelRight_;
    l->zelRed_ = old->zelRed_;
    childSlot(old) = l;
    if (l->zelLeft_) l->zelLeft_->zelParent_ = l;
    if (l->zelRight_) l->zelRight_->zelParent_ = l;
    old->zelParent_ = old->zelLeft_ = old->zelRight_ = nullptr;
    old->zelRed_ = false;
    cursors_.entryReplaced(old, l);
    return Owned(entryOf(old));
  }

  // Takes the entry under the key out of the map and hands it over; null when the key is absent.
  Owned remove(Key const& key) {
    Link* l = findLink(key);
    return l ? unlink(l) : nullptr;
  }

  // Takes this very entry out; null when it is not in this map.
  Owned remove(Entry& entry) {
    Link* l = &entry;
    Link* top = l;
    while (top->zelParent_) top = top->zelParent_;
    return top == root_ && root_ ? unlink(l) : nullptr;
  }

  // Takes out the entry under the iterator, which moves on to the following entry (no ++ needed);
  // null for an end iterator or one of another map.
  Owned remove(Iterator& it) {
    Cursor& c = it;
    if (!c.pos || c.map != this) return nullptr;
    Owned out = unlink(c.pos);
    c.pending = false;
    return out;
  }

  // Empties the map without disposing of anything itself: f receives every entry, as an Owned
  // pointer, in ascending key order. The map is already empty when f runs, so f may use it. Should
  // f throw, the remaining entries are disposed of and the exception goes on.
  template <class F>
  void clear(F&& f) {
    Link* root = root_;
    root_ = nullptr;
    size_ = 0;
    cursors_.entriesCleared();
    // Thread the entries into a list through zelLeft_ first: an entry's left link is never read
    // again once the in-order walk has passed it.
    Link* list = nullptr;
    Link** tail = &list;
    for (Link* l = root ? leftmost(root) : nullptr; l; l = successor(l)) {
      *tail = l;
      tail = &l->zelLeft_;
    }
    *tail = nullptr;
    Link* l = list;
    try {
      while (l) {
        Link* current = l;
        l = l->zelLeft_;
        current->zelParent_ = current->zelLeft_ = current->zelRight_ = nullptr;
        current->zelRed_ = false;
        f(Owned(entryOf(current)));
      }
    } catch (...) {
      while (l) {
        Link* current = l;
        l = l->zelLeft_;
        current->zelParent_ = current->zelLeft_ = current->zelRight_ = nullptr;
        Traits::dispose(entryOf(current));
      }
      throw;
    }
  }

  // Empties the map, disposing of every entry.
  void clear() noexcept {
    clear([](Owned) noexcept {});
  }

  // The first entry whose key is not less than `key`.
  Iterator lowerBound(Key const& key) { return Iterator(this, {bound<false>(key), {}}); }
  IteratorConst lowerBound(Key const& key) const { return IteratorConst(this, {bound<false>(key), {}}); }
  // The first entry whose key is greater than `key`.
  Iterator upperBound(Key const& key) { return Iterator(this, {bound<true>(key), {}}); }
  IteratorConst upperBound(Key const& key) const { return IteratorConst(this, {bound<true>(key), {}}); }

 private:
  static Entry* entryOf(Link* l) noexcept { return static_cast<Entry*>(l); }
  static Entry const* entryOf(Link const* l) noexcept { return static_cast<Entry const*>(l); }
  static decltype(auto) keyOf(Link const* l) { return Traits::key(*entryOf(l)); }

  static Link* leftmost(Link* l) noexcept {
    while (l->zelLeft_) l = l->zelLeft_;
    return l;
  }
  static Link* successor(Link* l) noexcept {
    if (l->zelRight_) return leftmost(l->zelRight_);
    Link* p = l->zelParent_;
    while (p && l == p->zelRight_) {
      l = p;
      p = p->zelParent_;
    }
    return p;
  }
  // What the iterators step with.
  static Position successor(Link* l, Detail::NoPlace) noexcept { return {successor(l), {}}; }
  Position first() const noexcept { return {root_ ? leftmost(root_) : nullptr, {}}; }

  Link* findLink(Key const& key) const {
    Link* l = root_;
    while (l) {
      decltype(auto) k = keyOf(l);
      if (key < k)
        l = l->zelLeft_;
      else if (k < key)
        l = l->zelRight_;
      else
        return l;
    }
    return nullptr;
  }

  // Upper: first key > key; otherwise first key >= key.
  template <bool Upper>
  Link* bound(Key const& key) const {
    Link* found = nullptr;
    for (Link* l = root_; l;) {
      bool const goLeft = Upper ? key < keyOf(l) : !(keyOf(l) < key);
      if (goLeft) {
        found = l;
        l = l->zelLeft_;
      } else {
        l = l->zelRight_;
      }
    }
    return found;
  }

  // The pointer that holds l: its parent's child link, or the root.
  Link*& childSlot(Link* l) noexcept {
    Link* p = l->zelParent_;
    if (!p) return root_;
    return p->zelLeft_ == l ? p->zelLeft_ : p->zelRight_;
  }

  void rotateLeft(Link* x) noexcept {
    Link* y = x->zelRight_;
    x->zelRight_ = y->zelLeft_;
    if (y->zelLeft_) y->zelLeft_->zelParent_ = x;
    childSlot(x) = y;
    y->zelParent_ = x->zelParent_;
    y->zelLeft_ = x;
    x->zelParent_ = y;
  }

  void rotateRight(Link* x) noexcept {
    Link* y = x->zelLeft_;
    x->zelLeft_ = y->zelRight_;
    if (y->zelRight_) y->zelRight_->zelParent_ = x;
    childSlot(x) = y;
    y->zelParent_ = x->zelParent_;
    y->zelRight_ = x;
    x->zelParent_ = y;
  }

  static bool isRed(Link const* l) noexcept { return l && l->zelRed_; }

  void link(Link* z, Link* parent, Link** at) noexcept {
    z->zelParent_ = parent;
    z->zelLeft_ = z->zelRight_ = nullptr;
    z->zelRed_ = true;
    *at = z;
    ++size_;
    while (isRed(z->zelParent_)) {
      Link* p = z->zelParent_;
      Link* g = p->zelParent_;  // p is red, so it is not the root
      if (p == g->zelLeft_) {
        Link* u = g->zelRight_;
        if (isRed(u)) {
          p->zelRed_ = u->zelRed_ = false;
          g->zelRed_ = true;
          z = g;
          continue;
        }
        if (z == p->zelRight_) {
          rotateLeft(p);
          z = p;
          p = z->zelParent_;
        }
        p->zelRed_ = false;
        g->zelRed_ = true;
        rotateRight(g);
      } else {
        Link* u = g->zelLeft_;
        if (isRed(u)) {
          p->zelRed_ = u->zelRed_ = false;
          g->zelRed_ = true;
          z = g;
          continue;
        }
        if (z == p->zelLeft_) {
          rotateRight(p);
          z = p;
          p = z->zelParent_;
        }
        p->zelRed_ = false;
        g->zelRed_ = true;
        rotateLeft(g);
      }
    }
    root_->zelRed_ = false;
  }

  // Puts v (possibly null) where u is.
  void transplant(Link* u, Link* v) noexcept {
    childSlot(u) = v;
    if (v) v->zelParent_ = u->zelParent_;
  }

  Owned unlink(Link* z) noexcept {
    if (!cursors_.empty()) {
      cursors_.entryRemoved(z, successor(z, {}));
    }
    Link* x;
    Link* xParent;
    bool removedRed = z->zelRed_;
    if (!z->zelLeft_) {
      x = z->zelRight_;
      xParent = z->zelParent_;
      transplant(z, x);
    } else if (!z->zelRight_) {
      x = z->zelLeft_;
      xParent = z->zelParent_;
      transplant(z, x);
    } else {
      // Two children: the successor y, which has no left child, takes z's place and colour.
      Link* y = leftmost(z->zelRight_);
      removedRed = y->zelRed_;
      x = y->zelRight_;
      if (y->zelParent_ == z) {
        xParent = y;
      } else {
        xParent = y->zelParent_;
        transplant(y, x);
        y->zelRight_ = z->zelRight_;
        y->zelRight_->zelParent_ = y;
      }
      transplant(z, y);
      y->zelLeft_ = z->zelLeft_;
      y->zelLeft_->zelParent_ = y;
      y->zelRed_ = z->zelRed_;
    }
    if (!removedRed) rebalanceAfterRemoval(x, xParent);
    z->zelParent_ = z->zelLeft_ = z->zelRight_ = nullptr;
    z->zelRed_ = false;
    --size_;
    return Owned(entryOf(z));
  }

  // x (possibly null, child of parent) carries an extra black.
  void rebalanceAfterRemoval(Link* x, Link* parent) noexcept {
    while (x != root_ && !isRed(x)) {
      if (x == parent->zelLeft_) {
        Link* w = parent->zelRight_;  // not null: its side is at least one black deeper
        if (w->zelRed_) {
          w->zelRed_ = false;
          parent->zelRed_ = true;
          rotateLeft(parent);
          w = parent->zelRight_;
        }
        if (!isRed(w->zelLeft_) && !isRed(w->zelRight_)) {
          w->zelRed_ = true;
          x = parent;
          parent = x->zelParent_;
        } else {
          if (!isRed(w->zelRight_)) {
            w->zelLeft_->zelRed_ = false;
            w->zelRed_ = true;
            rotateRight(w);
            w = parent->zelRight_;
          }
          w->zelRed_ = parent->zelRed_;
          parent->zelRed_ = false;
          w->zelRight_->zelRed_ = false;
          rotateLeft(parent);
          x = root_;
        }
      } else {
        Link* w = parent->zelLeft_;
        if (w->zelRed_) {
          w->zelRed_ = false;
          parent->zelRed_ = true;
          rotateRight(parent);
          w = parent->zelLeft_;
        }
        if (!isRed(w->zelLeft_) && !isRed(w->zelRight_)) {
          w->zelRed_ = true;
          x = parent;
          parent = x->zelParent_;
        } else {
          if (!isRed(w->zelLeft_)) {
            w->zelRight_->zelRed_ = false;
            w->zelRed_ = true;
            rotateLeft(w);
            w = parent->zelLeft_;
          }
          w->zelRed_ = parent->zelRed_;
          parent->zelRed_ = false;
          w->zelLeft_->zelRed_ = false;
          rotateRight(parent);
          x = root_;
        }
      }
    }
    if (x) x->zelRed_ = false;
  }

  void take(RbTreeMap& other) noexcept {
    root_ = std::exchange(other.root_, nullptr);
    size_ = std::exchange(other.size_, 0);
    other.cursors_.handOver(cursors_, this);
  }

  Link* root_ = nullptr;
  std::size_t size_ = 0;
  mutable Detail::MapCursorList<Cursor> cursors_;
};

}  // namespace Zel
