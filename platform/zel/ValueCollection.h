// The value collection of a generated entity: a map from a key to a plain value (a set maps to bool,
// and false is a stored value like true).
//
//   x(key)          get():  a copy, or the value type's default when absent
//   newX(key, v)    add():  insert or overwrite; nothing counted, nobody told
//   xIs(key, v)     set():  equal value: nothing (unless the setter always counts); otherwise
//                           overwrite or insert, count a version, notify with the key
//   xDel(key / it)  del():  remove, count, notify; the removed value, or the default when absent
//
// With CheckKeys, add() and set() first refuse a key over its limits (its zelCheck() raises), so a
// key that a reader made without checks is never stored, nor replicated to peers that would refuse it.
//
// The entry classes are generated (Bridging::Config::ZelVidToFidMap) on ValueEntry, or on
// FieldValueEntry when the key is a field of the value. A generated entry that is also a
// PtrInterface is counted (see CollectionTraits): add() gives it out to be held by Ptr, a value set
// later is written into the same entry, and a removed entry lives on while a Ptr holds it.
#pragma once

#include <zel/Collection.h>

namespace Zel {

template <class Key, class Value, bool Ordered>
class ValueEntry : public CollectionLink<Ordered> {
 public:
  using KeyType = Key;
  using ValueType = Value;
  static constexpr bool ordered = Ordered;

  ValueEntry(Key const& key, Value const& value) : key_(key), value_(value) {}
  Key const& key() const noexcept { return key_; }
  Value const& value() const noexcept { return value_; }
  void valueIs(Value const& v) { value_ = v; }

 private:
  Key key_;
  Value value_;
};

// An entry whose key is read from its value: `Field` is the value's accessor of the key field.
template <class Value, auto Field, bool Ordered>
class FieldValueEntry : public CollectionLink<Ordered> {
 public:
  using KeyType = std::remove_cvref_t<decltype((std::declval<Value const&>().*Field)())>;
  using ValueType = Value;
  static constexpr bool ordered = Ordered;

  FieldValueEntry(KeyType const&, Value const& value) : value_(value) {}
  KeyType key() const noexcept { return (value_.*Field)(); }
  Value const& value() const noexcept { return value_; }
  void valueIs(Value const& v) { value_ = v; }

 private:
  Value value_;
};

template <class Entry, bool CheckKeys = false>
class ValueCollection
    : public EntityCollection<ValueCollection<Entry, CheckKeys>, CollectionReader<Entry, Entry::ordered>> {
  using Base = EntityCollection<ValueCollection, CollectionReader<Entry, Entry::ordered>>;
  friend Base;
  using Base::map_;

 public:
  using Key = typename Entry::KeyType;
  using Value = typename Entry::ValueType;
  using typename Base::Map;

  Value get(Key const& key) const {
    Entry const* e = map_.find(key);
    return e ? e->value() : Value();
  }

  // Drops every entry; nothing counted, nobody told.
  void clear() noexcept { map_.clear(); }

  Entry* add(Key const& key, Value const& value) {
    if constexpr (CheckKeys) key.zelCheck();
    if (Entry* e = map_.find(key)) {
      e->valueIs(value);
      return e;
    }
    return map_.insert(newCollectionEntry<Map, Entry>(key, value)).position;
  }

  // Returns whether anything changed.
  template <class Notify>
  bool set(Entity& owner, Key const& key, Value const& value, Notify&& notify, bool alwaysCount = false) {
    if constexpr (CheckKeys) key.zelCheck();
    if constexpr (requires { map_.findOrPlace(key, [] { return typename Map::Owned(); }); }) {
      // One walk finds the entry or places the new one.
      auto const [e, inserted] = map_.findOrPlace(key, [&] { return newCollectionEntry<Map, Entry>(key, value); });
      if (!inserted) {
        if (!alwaysCount && e->value() == value) return false;
        e->valueIs(value);
      }
    } else {
      if (Entry* e = map_.find(key)) {
        if (!alwaysCount && e->value() == value) return false;
        e->valueIs(value);
      } else {
        map_.insert(newCollectionEntry<Map, Entry>(key, value));
      }
    }
    owner.versionInc();
    notify();
    return true;
  }

 private:
  // What del() (see EntityCollection) takes from the entry it removes.
  static Value taken(Entry const& e) { return e.value(); }
};

}  // namespace Zel
