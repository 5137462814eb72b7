// ZelQuilt::Table<Key, Row>: a shared-memory table as an attribute of a generated entity.
//
// The entity's generated operations are one call each into this class, which holds what every
// table entity shares: the binding (ZelQuiltMap), the three named counters "<table>Is",
// "<table>Del" and "<table>Notify", and the place a removed row is copied to.
//
//   xIs(row)        count Is, store, count a version, notify the key (a row equal to the stored one
//                   still counts, writes and notifies)
//   xCommit(row)    the same for a row written in place in direct mode
//   xDel(key)       count Del; a removed row counts a version and notifies; gives the removed row
//                   (copied before the observers run) or the default row
//   xDel(cursor)    the same for the row under a cursor (counted once); none: the default row
//   xDelAll()       xDel(cursor) for every row of a walk, each counted and notified on its own
//   xNotify(key)    count Notify (also without observers); the entity then runs its observers
//
// Failures are the binding's (QuiltMap.h): corruption on a write, commit or remove is raised, and a
// walk that meets one ends; any other error passes through, a counter already counted stays so.
// Rows of a record with zelStore() (a packed table row) go out through it, so the bytes between
// members are zeros in shared memory rather than whatever the caller's stack held.
#pragma once

#include <quilt/Pavo.h>
#include <quilt/Thrum.h>
#include <quilt/ZelQuilt.h>
#include <zel/Entity.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace ZelQuilt {

template <class Key, class Row>
class Table {
 public:
  using Map = ZelQuiltMap<Key, Row>;
  using Cursor = typename Map::Cursor;

  // From the owner's constructor: registers the counters, then binds the table to the owner.
  template <class E, class M>
  Table(char const* tableName, E* owner, void (M::*perKey)(Key const&), void (M::*wholeTable)())
      : is_(counter(tableName, "Is")), del_(counter(tableName, "Del")), notify_(counter(tableName, "Notify")) {
    map_.entity(tableName, owner, perKey, wholeTable);
  }
  Table(Table const&) = delete;
  Table& operator=(Table const&) = delete;

  Map& binding() noexcept { return map_; }
  Map const& binding() const noexcept { return map_; }
  // Delivering other bindings' changes (QuiltMap::handleChanges, waitForChange) moves only this
  // binding's place in the change record and tells the owner's observers, which observe a const
  // entity: so a holder of the const table delivers too.
  std::size_t handleChanges(std::size_t max = SIZE_MAX) const { return map_.handleChanges(max); }
  bool waitForChange(std::chrono::nanoseconds timeout) const { return map_.waitForChange(timeout); }
  Row find(Key const& key) const { return map_.find(key); }
  Cursor cursor() const { return map_.cursor(); }
  CollectionControl control() const { return map_.control(); }

  // newX: stores the row, nothing else.
  Row const& add(Row const& row) {
    if constexpr (requires { row.zelStore(static_cast<void*>(nullptr)); }) {
      alignas(4) unsigned char bytes[sizeof(Row)];
      row.zelStore(bytes);
      static_cast<Quilt::QuiltMap&>(map_).safeWrite(bytes);
    } else {
      map_.safeWrite(row);
    }
    return row;
  }

  template <class Notify>
  void write(Zel::Entity& owner, Row const& row, Notify&& notify) {
    ++*is_;
    Key const key = keyOf(&row);
    add(row);
    owner.versionInc();
    notify(key);
  }

  template <class Notify>
  void commit(Zel::Entity& owner, Row const* row, Notify&& notify) {
    ++*is_;
    if (!row) throw Pavo::AssertException("QuiltMap::directCommit() given no row");
    Key const key = keyOf(row);
    if constexpr (requires { row->zelStore(static_cast<void*>(nullptr)); }) {
      // Packed into a copy: the caller's row is const, and may not be the binding's staging row.
      alignas(4) unsigned char bytes[sizeof(Row)];
      row->zelStore(bytes);
      static_cast<Quilt::QuiltMap&>(map_).directCommit(bytes);
    } else {
      map_.directCommit(row);
    }
    owner.versionInc();
    notify(key);
  }

  template <class Notify>
  Row del(Zel::Entity& owner, Key const& key, Notify&& notify) {
    ++*del_;
    return remove(owner, key, notify);
  }

  template <class Notify>
  Row del(Zel::Entity& owner, Cursor& cursor, Notify&& notify) {
    ++*del_;
    if (!cursor.holdsRow()) return Row();
    return remove(owner, cursor.key(), notify);
  }

  template <class DelCursor>
  void delAll(DelCursor&& delCursor) {
    Cursor c = map_.cursor();
    for (bool more = c.first(); more; more = c.next()) delCursor(c);
  }

  void countNotify() noexcept { ++*notify_; }

 private:
  static std::uint64_t* counter(char const* tableName, char const* what) {
    return Thrum::writer().write(Thrum::CounterKey(Zel::String8(tableName) + what), 0);
  }
  static Key keyOf(Row const* row) {
    Key key;
    std::memcpy(&key, static_cast<void const*>(row), sizeof(Key));
    return key;
  }
  template <class Notify>
  Row remove(Zel::Entity& owner, Key const& key, Notify& notify) {
    if (!map_.safeRemove(key, &removed_)) return Row();
    // Copied before the observers run: one that removes another row must not change the answer.
    Row const removed = removed_;
    owner.versionInc();
    notify(key);
    return removed;
  }

  std::uint64_t* const is_;
  std::uint64_t* const del_;
  std::uint64_t* const notify_;
  mutable Map map_;  // mutable for delivery alone
  Row removed_;
};

// The control's text, for the reflection.
inline Zel::String8 valueToStrep(CollectionControl const& c) {
  return Zel::String8("Value('ZelQuilt::CollectionControl', ** {'tableName': ") + Zel::valueToStrep(c.tableName) +
         ", 'shared': " + Zel::valueToStrep(c.shared) + ", 'rows': " + Zel::valueToStrep(c.rows) +
         ", 'capacity': " + Zel::valueToStrep(c.capacity) +
         ", 'corruptionReport': " + Zel::valueToStrep(Zel::String8(c.corruptionReport)) + "})";
}

}  // namespace ZelQuilt
