// The owned singleton of a generated entity: at most one member, made by name, whose parent is the
// owner while it is installed.
//
//   newX(name)  make():  construct, parent attribute id; not installed, nothing counted, no parent
//                        (nothing would clear it when the owner goes first)
//   xIs(name)   set():   the installed one of that name: count and return it, nobody told;
//                        another name: count, detach the old one, make and install the new one,
//                        count again and notify (so a replacement counts twice, one callback)
//   xDel()      del():   empty the slot, count, clear the parent, notify, return it
#pragma once

#include <zel/Collection.h>
#include <zel/Ptr.h>

namespace Zel {

template <class Member>
class Singleton {
 public:
  Singleton() noexcept = default;
  Singleton(Singleton const&) = delete;
  Singleton& operator=(Singleton const&) = delete;
  ~Singleton() {
    if (member_) member_->parentIs(nullptr);
  }

  Ptr<Member> const& get() const noexcept { return member_; }

  static Ptr<Member> make(Entity& /*owner*/, AttributeId id, Name const& name) {
    Ptr<Member> member = new Member(name);
    member->parentAttrIdIs(id);
    return member;
  }

  template <class Make, class Notify>
  Ptr<Member> set(Entity& owner, Name const& name, Make&& make, Notify&& notify) {
    KeepAlive const hold(owner);  // releasing the old member runs code that may drop the owner
    if (member_ && member_->name() == name) {
      owner.versionInc();
      return member_;
    }
    Ptr<Member> old = std::move(member_);
    if (old) {
      owner.versionInc();
      old->parentIs(nullptr);
    }
    Ptr<Member> made = make();
    member_ = made;
    if (made) made->parentIs(&owner);
    // Only once the new member is in place: releasing the old one may run its teardown and
    // observers, which may use the slot in turn.
    old = nullptr;
    owner.versionInc();
    notify();
    if (!made) throwNullValidPtr();
    return made;
  }

  template <class Notify>
  Ptr<Member> del(Entity& owner, Notify&& notify) {
    if (!member_) return nullptr;
    Ptr<Member> member = std::move(member_);
    owner.versionInc();
    member->parentIs(nullptr);
    notify();
    return member;
  }

 private:
  Ptr<Member> member_;
};

}  // namespace Zel
