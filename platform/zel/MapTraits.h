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
#pragma once

#include <cstddef>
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
    if (head_)
      head_->cursorPrev = c;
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
    if (c->cursorNext)
      c->cursorNext->cursorPrev = c->cursorPrev;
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

  // Hands every cursor over to `to` (which must be empty).
  void moveTo(CursorList& to) noexcept {
    to.head_ = head_;
    head_ = nullptr;
  }

 private:
  Cursor* head_ = nullptr;
};

}  // namespace Detail
}  // namespace Zel
