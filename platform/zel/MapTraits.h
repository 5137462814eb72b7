// What the keyed containers (HashMap, RbTreeMap) need to know about an entry, and the cursor list
// that keeps their iterators valid while entries come and go.
//
// Both containers are intrusive: an entry is an object of the caller's class that derives from the
// container's link class (HashMapLink, RbTreeMapLink). The container owns the entries it holds and
// gets rid of them through Traits::dispose; it reads an entry's key through Traits::key, so an entry
// may compute its key (from an entity it refers to, say) instead of storing one.
//
// The default traits, MapTraits<Entry>, read the key with `entry.key()` (by value or by reference)
// and dispose with `delete`. Write a traits class of your own with the same two static functions to
// change either; a HashMap also uses `Traits::hash(key)` when the traits have one (see HashMap.h).
//
// Detail also holds what the two containers share of their interface and iterators (MapBase), so
// that they behave alike by construction.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace Zel {

template <class Entry>
struct MapTraits {
  static decltype(auto) key(Entry const& entry) noexcept(noexcept(entry.key())) { return entry.key(); }
  static void dispose(Entry* entry) noexcept { delete entry; }
};

namespace Detail {

// The key type a traits class gives for an entry type.
template <class Entry, class Traits>
using MapKey = std::remove_cvref_t<decltype(Traits::key(std::declval<Entry const&>()))>;

// Iterators of a container are linked into a list held by the container, so that removing an entry,
// growing the table or destroying the container can move or detach the iterators that point there.
// Only iterators that point at an entry are linked: an end iterator costs nothing.
template <class Cursor>
struct CursorHook {
  Cursor* cursorPrev = nullptr;
  Cursor* cursorNext = nullptr;
};

template <class Cursor>
class CursorList {
 public:
  CursorList() noexcept = default;
  CursorList(CursorList const&) = delete;
  CursorList& operator=(CursorList const&) = delete;

  bool empty() const noexcept { return head_ == nullptr; }

  // Iterators are mostly locals, so the list holds addresses of locals by design; each one leaves
  // the list in its destructor.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  void attach(Cursor* c) noexcept {
    c->cursorPrev = nullptr;
    c->cursorNext = head_;
    if (head_) head_->cursorPrev = c;
    head_ = c;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

  void detach(Cursor* c) noexcept {
    if (c->cursorPrev)
      c->cursorPrev->cursorNext = c->cursorNext;
    else
      head_ = c->cursorNext;
    if (c->cursorNext) c->cursorNext->cursorPrev = c->cursorPrev;
    c->cursorPrev = c->cursorNext = nullptr;
  }

  // f may detach the cursor it is given.
  template <class F>
  void forEach(F&& f) noexcept {
    for (Cursor* c = head_; c;) {
      Cursor* next = c->cursorNext;
      f(c);
      c = next;
    }
  }

  // The map has let go of every entry: its cursors become end cursors.
  void entriesCleared() noexcept {
    this->forEach([](Cursor* c) { c->moveTo({}); });
  }

  // Hands every cursor over to `to` (which must be empty).
  void moveTo(CursorList& to) noexcept {
    to.head_ = head_;
    head_ = nullptr;
  }

 private:
  Cursor* head_ = nullptr;
};

// The types a keyed map names in its interface.
template <class Entry, class Traits>
struct MapTypes {
  using Key = MapKey<Entry, Traits>;

  struct Disposer {
    void operator()(Entry* entry) const noexcept { Traits::dispose(entry); }
  };
  using Owned = std::unique_ptr<Entry, Disposer>;

  // What insert did: `position` is the entry stored under the key afterwards; when the key was
  // already present, `inserted` is false and `entry` gives the rejected entry back.
  struct InsertResult {
    Entry* position;
    bool inserted;
    Owned entry;
  };
};

// For a map that needs nothing but the entry to step on from it.
struct NoPlace {};

// An iterator's position: the entry, and `place`, whatever else its map needs to step on from there
// (a HashMap's bucket).
template <class Link, class Place>
struct MapPosition {
  Link* link;
  [[no_unique_address]] Place place;
};

// The part of a map's iterator that the map can see and move. It is in the map's cursor list exactly
// while it is on an entry. The map befriends it: it uses the map's cursors_ and
// successor(Link*, Place), which gives the MapPosition after an entry ({nullptr, ...} at the end).
template <class Map, class Link, class Place>
struct MapCursor : CursorHook<MapCursor<Map, Link, Place>> {
  using Position = MapPosition<Link, Place>;

  Map* map = nullptr;
  Link* pos = nullptr;
  [[no_unique_address]] Place place{};
  // The entry under the iterator was removed and pos already names the one after it.
  bool pending = false;

  MapCursor() noexcept = default;
  MapCursor(Map* m, Position p) noexcept : map(m), pos(p.link), place(p.place) {
    if (pos) map->cursors_.attach(this);
  }
  MapCursor(MapCursor const& o) noexcept : map(o.map), pos(o.pos), place(o.place), pending(o.pending) {
    if (pos) map->cursors_.attach(this);
  }
  MapCursor& operator=(MapCursor const& o) noexcept {
    if (this != &o) {
      if (pos) map->cursors_.detach(this);
      map = o.map;
      pos = o.pos;
      place = o.place;
      pending = o.pending;
      if (pos) map->cursors_.attach(this);
    }
    return *this;
  }
  ~MapCursor() {
    if (pos) map->cursors_.detach(this);
  }

  void moveTo(Position p) noexcept {
    if (!p.link) {
      if (pos) map->cursors_.detach(this);
      pending = false;
    } else if (!pos) {
      map->cursors_.attach(this);
    }
    pos = p.link;
    place = p.place;
  }

  void step() noexcept {
    if (!pos) return;
    if (pending) {
      pending = false;
      return;
    }
    moveTo(map->successor(pos, place));
  }
};

// A map's list of cursors, with what the map does to them when entries change.
template <class Cursor>
class MapCursorList : public CursorList<Cursor> {
 public:
  using Position = typename Cursor::Position;

  // The cursors on `removed` move on to `next`, the entry that followed it; their next step stays
  // there.
  template <class Link>
  void entryRemoved(Link const* removed, Position next) noexcept {
    this->forEach([&](Cursor* c) {
      if (c->pos == removed) {
        c->moveTo(next);
        c->pending = next.link != nullptr;
      }
    });
  }

  // The cursors on `old` go over to `replacement`, which has taken its place.
  template <class Link>
  void entryReplaced(Link const* old, Link* replacement) noexcept {
    this->forEach([&](Cursor* c) {
      if (c->pos == old) c->pos = replacement;
    });
  }

  // Hands every cursor over to `to` (which must be empty), the list of `map`, which now holds their
  // entries.
  template <class Map>
  void handOver(MapCursorList& to, Map* map) noexcept {
    this->forEach([map](Cursor* c) { c->map = map; });
    this->moveTo(to);
  }
};

// The iterator of a keyed map, a forward iterator over its entries.
template <class Map, class Cursor, bool Const>
class MapIterator : Cursor {
  using Entry = typename Map::EntryType;

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = std::conditional_t<Const, Entry const*, Entry*>;
  using reference = std::conditional_t<Const, Entry const&, Entry&>;

  MapIterator() noexcept = default;
  operator MapIterator<Map, Cursor, true>() const noexcept requires(!Const) {
    return MapIterator<Map, Cursor, true>(static_cast<Cursor const&>(*this));
  }

  reference operator*() const noexcept { return *static_cast<Entry*>(this->pos); }
  pointer operator->() const noexcept { return static_cast<Entry*>(this->pos); }
  MapIterator& operator++() noexcept {
    this->step();
    return *this;
  }
  MapIterator operator++(int) noexcept {
    MapIterator before = *this;
    this->step();
    return before;
  }
  template <bool C>
  bool operator==(MapIterator<Map, Cursor, C> const& o) const noexcept {
    return this->pos == static_cast<Cursor const&>(o).pos;
  }

 private:
  friend Map;
  template <class, class, class, class, class>
  friend class MapBase;
  template <class, class, bool>
  friend class MapIterator;
  explicit MapIterator(Cursor const& c) noexcept : Cursor(c) {}
  MapIterator(Map const* m, typename Cursor::Position p) noexcept : Cursor(const_cast<Map*>(m), p) {}
};

// The public surface both keyed maps share, written once over each map's primitives: its `size_`,
// findLink(key) (the link stored under the key, or null), first() (the position of the first entry)
// and entryOf(link), which the map lets its base see. The map derives from it as
// `MapBase<Map, Entry, Traits, Link, Place>` and names its iterators' cursor `Cursor`.
template <class Map, class Entry, class Traits, class Link, class Place>
class MapBase {
  using Types = MapTypes<Entry, Traits>;

 public:
  using Key = typename Types::Key;
  using EntryType = Entry;
  using TraitsType = Traits;
  using Disposer = typename Types::Disposer;
  using Owned = typename Types::Owned;
  using InsertResult = typename Types::InsertResult;

  using Cursor = MapCursor<Map, Link, Place>;
  using Iterator = MapIterator<Map, Cursor, false>;
  using IteratorConst = MapIterator<Map, Cursor, true>;
  using iterator = Iterator;
  using const_iterator = IteratorConst;

  std::size_t size() const noexcept { return map().size_; }
  bool empty() const noexcept { return map().size_ == 0; }

  Entry* find(Key const& key) { return Map::entryOf(map().findLink(key)); }
  Entry const* find(Key const& key) const { return Map::entryOf(map().findLink(key)); }
  bool contains(Key const& key) const { return map().findLink(key) != nullptr; }

  Iterator begin() noexcept { return Iterator(&map(), map().first()); }
  IteratorConst begin() const noexcept { return IteratorConst(&map(), map().first()); }
  IteratorConst cbegin() const noexcept { return begin(); }
  Iterator end() noexcept { return Iterator(); }
  IteratorConst end() const noexcept { return IteratorConst(); }
  IteratorConst cend() const noexcept { return IteratorConst(); }

 private:
  friend Map;
  MapBase() noexcept = default;

  Map& map() noexcept { return static_cast<Map&>(*this); }
  Map const& map() const noexcept { return static_cast<Map const&>(*this); }
};

}  // namespace Detail
}  // namespace Zel
