// The framework's deferred delivery of collection changes to an observer.
//
// An observer class generated for a collection marked `deferred` holds one DeferredSlot per such
// collection. Pending a change remembers its key and counts it; delivering the slot calls the
// per-key callback with the remembered key when exactly one change is pending, and the callback of
// the whole collection when more are, then empties the slot. So a burst of changes costs the
// observer one call, and it re-reads the collection only when it cannot know which key changed.
//
// The entity's own mutators never pend: they call every observer's per-key callback at once.
// Pending is for the framework's callers that gather changes first (a replica applying a block of
// log records, say), which pend into each observer and deliver when the block is done. The
// generated delivery holds the observer while it runs, so a callback may let go of the last
// reference to it.
#pragma once

#include <zel/Entity.h>

#include <cstdint>
#include <limits>

namespace Zel {

template <class Key>
class DeferredSlot {
 public:
  // Nothing pending; the remembered key is the key type's default.
  DeferredSlot() = default;

  // The count stops at its maximum: past one, only "more than one" matters.
  void pend(Key const& key) {
    key_ = key;
    if (count_ < std::numeric_limits<std::uint8_t>::max()) ++count_;
  }
  std::uint8_t pending() const noexcept { return count_; }
  Key const& key() const noexcept { return key_; }

  // Empties the slot first, so a callback may pend again; its exception goes to the observer's
  // onNotificationException(id), as in a notification pass.
  template <class PerKey, class Whole>
  void deliver(Entity::NotifieeConst& observer, AttributeId id, PerKey&& perKey, Whole&& whole) {
    if (count_ == 0) return;
    bool const one = count_ == 1;
    count_ = 0;
    Key const key = key_;
    Expect::run(
        [&] {
          if (one)
            perKey(key);
          else
            whole();
        },
        [&] { observer.onNotificationException(id); });
  }

 private:
  Key key_{};
  std::uint8_t count_ = 0;
};

}  // namespace Zel
