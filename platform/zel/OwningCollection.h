// The owning keyed collection of a generated entity: members are entities whose parent is the owner.
//
//   newX(key, args)   add():          parent attribute id, insert (replacing), parent; nothing counted
//   xIs(key, args)    findOrCreate(): a hit checks or applies the constructor parameters and counts
//                                     a version; a miss makes the member, counts and notifies
//   xDel(key / it)    del():          remove, count, clear the parent, notify, return the member
//   xDelAll()         delAll():       the iterator form for every member, in iteration order
//
// Notifications are the generated notify operation, passed in, so that a virtual one is honoured.
#pragma once

#include <zel/Collection.h>
#include <zel/Ptr.h>

namespace Zel {

template <class Key, class Member, bool Ordered>
class OwningEntry : public KeyedMemberEntry<Key, Member, Ordered> {
 public:
  OwningEntry(Key const& key, Ptr<Member> member) noexcept
      : KeyedMemberEntry<Key, Member, Ordered>(key, std::move(member)) {}
  OwningEntry(OwningEntry const&) = delete;
  OwningEntry& operator=(OwningEntry const&) = delete;
  // A member dropped without being removed (the owner's storage freed) is left parentless.
  ~OwningEntry() {
    if (this->member()) this->member()->parentIs(nullptr);
  }
};

template <class Key, class Member, bool Ordered = false>
class OwningCollection
    : public EntityCollection<OwningCollection<Key, Member, Ordered>,
                              MemberCollectionReader<OwningEntry<Key, Member, Ordered>, Member, Ordered>> {
  using Base =
      EntityCollection<OwningCollection, MemberCollectionReader<OwningEntry<Key, Member, Ordered>, Member, Ordered>>;
  friend Base;
  using Base::map_;

 public:
  using Entry = OwningEntry<Key, Member, Ordered>;
  using typename Base::Map;

  // Stores a new member under the key, taking the place of any member stored there (which becomes
  // parentless), and makes the owner its parent. No version change, no notification.
  Ptr<Member> add(Entity& owner, AttributeId id, Key const& key, Ptr<Member> member) {
    if (!member) throwNullValidPtr();
    member->parentAttrIdIs(id);
    typename Map::Owned displaced = map_.insertOrReplace(typename Map::Owned(new Entry(key, member)));
    member->parentIs(&owner);
    // Last: releasing the displaced member may run its teardown and observers, which may replace
    // this one in turn (and so clear its parent).
    displaced.reset();
    return member;
  }

  // Adds a member under a key that must be free: a present key raises NameInUseException with the
  // key's value text and changes nothing. Otherwise as add(), then notify(); no version counted.
  template <class Make, class Notify>
  Ptr<Member> addNew(Entity& owner, AttributeId id, Key const& key, Make&& make, Notify&& notify) {
    if (map_.find(key)) {
      using Zel::valueToStrep;
      throwNameInUseException(valueToStrep(key));
    }
    Ptr<Member> member = add(owner, id, key, make());
    notify();
    return member;
  }

  // hit(Member&) checks the immutable constructor parameters (raising before anything changes) and
  // applies the mutable ones; make() creates the member as newX does; notify() tells the observers.
  template <class Hit, class Make, class Notify>
  Ptr<Member> findOrCreate(Entity& owner, Key const& key, Hit&& hit, Make&& make, Notify&& notify) {
    // The member's setters and observers run before the owner counts: one of them may drop the last
    // reference to the owner.
    KeepAlive const hold(owner);
    if (Entry* e = map_.find(key)) {
      Ptr<Member> member = e->member();
      hit(*member);
      owner.versionInc();
      return member;
    }
    Ptr<Member> member = make();
    owner.versionInc();
    notify();
    if (!member) throwNullValidPtr();
    return member;
  }

 private:
  // del() (see EntityCollection) notifies after the member is out and parentless.
  static Ptr<Member> taken(Entry& e) noexcept { return e.takeMember(); }
  static void released(Ptr<Member> const& member) { member->parentIs(nullptr); }
};

}  // namespace Zel
