// What the collection behaviours of generated entities share: the choice of map, the traits of
// collection entries, the reading side (find, size, iteration), the deletion of all members one at a
// time, and the errors of collections.
//
// A generated collection is a member of one of the behaviour templates (OwningCollection.h,
// ValueCollection.h, ReferenceCollection.h, Singleton.h, CollectionLinkQueue.h); the generated
// operations bind the owner, the attribute id and the notify operation to them, so that the rules
// of find-or-create, deletion and notification are written once, here.
#pragma once

#include <zel/Entity.h>
#include <zel/Exception.h>
#include <zel/Export.h>
#include <zel/HashMap.h>
#include <zel/Ptr.h>
#include <zel/RbTreeMap.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace Zel {

// The 32-bit hash by which a hash collection places a key: an enumeration or a number by its own
// value (a 64-bit number folded), anything else by its hash().
template <class Key>
std::uint32_t collectionKeyHash(Key const& key) noexcept(noexcept(KeyHash<Key>::hash(key)) || std::is_scalar_v<Key>) {
  if constexpr (std::is_enum_v<Key>)
    return static_cast<std::uint32_t>(key);
  else if constexpr (std::is_integral_v<Key> && sizeof(Key) > 4)
    return static_cast<std::uint32_t>(key ^ (key >> 32));
  else if constexpr (std::is_integral_v<Key>)
    return static_cast<std::uint32_t>(key);
  else
    return KeyHash<Key>::hash(key);
}

// Traits of every collection entry: the entry gives its key, the map disposes of it with the
// entry's own release (which, for entries that hold members, clears the member's parent). A
// counted entry (one that is also a PtrInterface) is held by the map through one reference, so an
// entry handed out by counted pointer outlives its removal; entries never move while stored.
template <class Entry>
struct CollectionTraits {
  static constexpr bool counted = std::is_base_of_v<PtrInterface, Entry>;
  static decltype(auto) key(Entry const& entry) noexcept(noexcept(entry.key())) { return entry.key(); }
  template <class Key>
  static std::uint32_t hash(Key const& key) {
    return collectionKeyHash(key);
  }
  static void dispose(Entry* entry) noexcept {
    if constexpr (counted)
      entry->deleteRef();
    else
      delete entry;
  }
};

// A new entry as the map takes it: a counted entry starts with the map's reference.
template <class Map, class Entry, class... Args>
typename Map::Owned newCollectionEntry(Args&&... args) {
  Entry* entry = new Entry(std::forward<Args>(args)...);
  if constexpr (CollectionTraits<Entry>::counted) entry->newRef();
  return typename Map::Owned(entry);
}

template <bool Ordered>
using CollectionLink = std::conditional_t<Ordered, RbTreeMapLink, HashMapLink>;

template <class Entry, bool Ordered>
using CollectionMap =
    std::conditional_t<Ordered, RbTreeMap<Entry, CollectionTraits<Entry>>, HashMap<Entry, CollectionTraits<Entry>>>;

// An entry that holds its key beside a counted pointer to its member.
template <class Key, class Member, bool Ordered>
class KeyedMemberEntry : public CollectionLink<Ordered> {
 public:
  KeyedMemberEntry(Key const& key, Ptr<Member> member) noexcept : key_(key), member_(std::move(member)) {}
  Key const& key() const noexcept { return key_; }
  Ptr<Member> const& member() const noexcept { return member_; }
  void memberIs(Ptr<Member> m) noexcept { member_ = std::move(m); }
  Ptr<Member> takeMember() noexcept { return std::move(member_); }

 private:
  Key key_;
  Ptr<Member> member_;
};

// The reading side of every keyed collection (the entity collections and the machines' ones): the
// map of its entries, what it holds and its iteration. The behaviour templates derive from it and
// add their writing side over map_.
template <class Entry, bool Ordered>
class CollectionReader {
 public:
  using Map = CollectionMap<Entry, Ordered>;
  using Key = typename Map::Key;
  using Iterator = typename Map::Iterator;
  using IteratorConst = typename Map::IteratorConst;

  bool contains(Key const& key) const { return map_.contains(key); }
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }
  Iterator begin() noexcept { return map_.begin(); }
  IteratorConst begin() const noexcept { return map_.begin(); }
  Iterator end() noexcept { return map_.end(); }
  IteratorConst end() const noexcept { return map_.end(); }

 protected:
  Map map_;
};

// The same for entries that hold a member by counted pointer (`member()`): find() gives the member
// stored under the key, or null.
template <class Entry, class Member, bool Ordered>
class MemberCollectionReader : public CollectionReader<Entry, Ordered> {
 public:
  using typename CollectionReader<Entry, Ordered>::Key;

  Ptr<Member> find(Key const& key) const {
    Entry const* e = this->map_.find(key);
    return e ? e->member() : nullptr;
  }
};

// Removes every entry one at a time through `delIter(iterator&)`, in iteration order: ascending keys
// in an ordered map, hash order otherwise. The walk relies on the maps' live iterators, never on
// entry addresses (an entry an observer adds may reuse a freed one): `here` stays on the entry
// delIter is given, so when that entry goes, by iterator or by key, `here` is moved to the entry
// after it and its next ++ stays there; when delIter keeps it (an override), ++ steps past it.
// Whatever the observers add or remove meanwhile, each entry present throughout is handed to
// delIter once, and the walk ends.
template <class Map, class DelIter>
void delAllOneByOne(Map& map, DelIter&& delIter) {
  for (auto it = map.begin(); it != map.end();) {
    auto here = it;
    delIter(it);
    ++here;
    it = here;
  }
}

// The same for a collection of an entity, which is held meanwhile: an observer may drop the last
// reference to it, and the walk still reads the map.
template <class Map, class DelIter>
void delAllOneByOne(Entity& owner, Map& map, DelIter&& delIter) {
  KeepAlive const hold(owner);
  delAllOneByOne(map, delIter);
}

// Deletion as the collections of an entity have it, over a reading side `Reader`: the entry under
// the key (or the iterator) leaves the map, the owner counts a version, and notify(key) runs last;
// del() returns what `Derived::taken(Entry&)` took from the entry, or its default for an absent key,
// and nothing changes. A Derived::released(taken) runs between the count and the notification.
template <class Derived, class Reader>
class EntityCollection : public Reader {
 public:
  using typename Reader::Iterator;
  using typename Reader::Key;
  using typename Reader::Map;

  template <class Notify>
  auto del(Entity& owner, Key const& key, Notify&& notify) {
    return detach(owner, this->map_.remove(key), notify);
  }
  template <class Notify>
  auto del(Entity& owner, Iterator& it, Notify&& notify) {
    return detach(owner, this->map_.remove(it), notify);
  }
  // Deletes every entry as del(iterator) does, through delIter(iterator&), in iteration order.
  template <class DelIter>
  void delAll(Entity& owner, DelIter&& delIter) {
    delAllOneByOne(owner, this->map_, delIter);
  }

 private:
  template <class Notify>
  static auto detach(Entity& owner, typename Map::Owned entry, Notify& notify) {
    using Taken = decltype(Derived::taken(*entry));
    if (!entry) return Taken();
    Key const key = entry->key();
    Taken taken = Derived::taken(*entry);
    entry.reset();
    owner.versionInc();
    if constexpr (requires { Derived::released(taken); }) Derived::released(taken);
    notify(key);
    return taken;
  }
};

// "null ValidPtr": a find-or-create that produced no member.
[[noreturn]] ZEL_EXPORT void throwNullValidPtr();

// The range error of a reference collection given a null pointer: "null _<attr> parameter to
// mutator for <Class>::<attr> not allowed".
[[noreturn]] ZEL_EXPORT void throwNullMutatorParameter(char const* attr, char const* qualifiedClass);

namespace Detail {
[[noreturn]] ZEL_EXPORT void throwParameterInUse(Entity const& member, char const* attr, String8 const& requested,
                                                 String8 const& stored);
}  // namespace Detail

// A find-or-create hit whose immutable constructor parameter differs from the stored one: raises
// NameInUseException "Reinstantiating the entity with name <name> where constructor parameter
// attribute _<attr> has a different value of <requested> than the current value of <stored> not
// allowed". The texts are made in the order stored, requested, name.
template <class T>
[[noreturn]] void throwParameterInUse(Entity const& member, char const* attr, T const& stored, T const& requested) {
  using Zel::valueToStrep;
  String8 storedText = valueToStrep(stored);
  String8 requestedText = valueToStrep(requested);
  Detail::throwParameterInUse(member, attr, requestedText, storedText);
}

}  // namespace Zel
