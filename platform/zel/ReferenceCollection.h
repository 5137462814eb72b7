// The reference collection of a generated entity: counted pointers to entities owned elsewhere.
// Adding or removing a reference never touches the referenced entity's parent.
//
// Keyed by an attribute of the referenced entity, the generated entry class defines key() from the
// member and the setter takes the pointer alone: null raises "null _x parameter to mutator for
// <Class>::x not allowed", the pointer already stored changes nothing, another one replaces it.
// Keyed explicitly, the setter takes the key and the pointer, and null removes the entry.
#pragma once

#include <zel/Collection.h>
#include <zel/Ptr.h>

namespace Zel {

// Base of an entry keyed by the referenced entity; the generated class adds `Key key() const`.
template <class Member, bool Ordered>
class ReferenceEntry : public CollectionLink<Ordered> {
 public:
  using MemberType = Member;
  static constexpr bool ordered = Ordered;
  static constexpr bool keyedByMember = true;

  explicit ReferenceEntry(Ptr<Member> member) noexcept : member_(std::move(member)) {}
  Ptr<Member> const& member() const noexcept { return member_; }
  void memberIs(Ptr<Member> m) noexcept { member_ = std::move(m); }

 private:
  Ptr<Member> member_;
};

// An entry that holds its key beside the pointer.
template <class Key, class Member, bool Ordered>
class KeyedReferenceEntry : public KeyedMemberEntry<Key, Member, Ordered> {
 public:
  using MemberType = Member;
  static constexpr bool ordered = Ordered;
  static constexpr bool keyedByMember = false;

  KeyedReferenceEntry(Key const& key, Ptr<Member> member) noexcept
      : KeyedMemberEntry<Key, Member, Ordered>(key, std::move(member)) {}
};

template <class Entry>
class ReferenceCollection
    : public EntityCollection<ReferenceCollection<Entry>,
                              MemberCollectionReader<Entry, typename Entry::MemberType, Entry::ordered>> {
  using Base =
      EntityCollection<ReferenceCollection, MemberCollectionReader<Entry, typename Entry::MemberType, Entry::ordered>>;
  friend Base;
  using Base::map_;

 public:
  using Member = typename Entry::MemberType;
  using typename Base::Iterator;
  using typename Base::Key;
  using typename Base::Map;

  // newX: insert, or replace the pointer stored under the key; nothing counted, nobody told.
  Entry* add(Ptr<Member> const& member) requires(Entry::keyedByMember) {
    if (!member) return nullptr;
    return place(
        Entry(member).key(), [&] { return new Entry(member); }, member);
  }
  Entry* add(Key const& key, Ptr<Member> const& member) requires(!Entry::keyedByMember) {
    if (!member) return nullptr;
    return place(
        key, [&] { return new Entry(key, member); }, member);
  }

  // xIs(pointer): notify(key) after a change.
  template <class Notify>
  void set(Entity& owner, Ptr<Member> const& member, char const* attr, char const* qualifiedClass,
           Notify&& notify) requires(Entry::keyedByMember) {
    if (!member) throwNullMutatorParameter(attr, qualifiedClass);
    KeepAlive const hold(owner);  // the replaced pointer's release may drop the owner
    Key const key = Entry(member).key();
    if (!change(
            key, [&] { return new Entry(member); }, member))
      return;
    owner.versionInc();
    notify(key);
  }

  // xIs(key, pointer): a null pointer removes the entry as xDel(key) does.
  template <class Notify>
  void set(Entity& owner, Key const& key, Ptr<Member> const& member, Notify&& notify) requires(!Entry::keyedByMember) {
    if (!member) {
      this->del(owner, key, notify);
      return;
    }
    KeepAlive const hold(owner);  // the replaced pointer's release may drop the owner
    if (!change(
            key, [&] { return new Entry(key, member); }, member))
      return;
    owner.versionInc();
    notify(key);
  }

  // Takes the entry under the key (or the iterator) out without counting or telling anybody, for
  // holders that are no entities (a machine's collection); returns the pointer it held, or null.
  Ptr<Member> take(Key const& key) { return taken(map_.remove(key)); }
  Ptr<Member> take(Iterator& it) { return it == map_.end() ? nullptr : taken(map_.remove(it)); }

 private:
  template <class Make>
  Entry* place(Key const& key, Make&& make, Ptr<Member> const& member) {
    if (Entry* e = map_.find(key)) {
      e->memberIs(member);
      return e;
    }
    return map_.insert(typename Map::Owned(make())).position;
  }
  // Returns whether the collection changed.
  template <class Make>
  bool change(Key const& key, Make&& make, Ptr<Member> const& member) {
    if (Entry* e = map_.find(key)) {
      if (e->member() == member) return false;
      e->memberIs(member);
      return true;
    }
    map_.insert(typename Map::Owned(make()));
    return true;
  }
  static Ptr<Member> taken(typename Map::Owned entry) noexcept { return entry ? entry->member() : nullptr; }
  // What del() (see EntityCollection) takes from the entry it removes.
  static Ptr<Member> taken(Entry& e) noexcept { return e.member(); }
};

}  // namespace Zel
