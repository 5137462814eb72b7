// The setter of a stored attribute, once for every generated entity.
//
// A generated setter is one inline call:
//   inline void Config::hostAgingTimeIs(double const& v) {
//     Zel::setAttribute<&NotifieeConst::onHostAgingTime>(*this, 264, hostAgingTime_, v);
//   }
// The fast path (compare, store, count a version, test for observers) is inline; telling the
// observers is an out-of-line cold function, so a setter with no observer costs about a plain
// store. Policies, from the attribute's flags:
//   compare      an equal value changes nothing; otherwise store, count a version, notify
//   alwaysCount  store, count a version and notify even for an equal value
//   noCompare    store and notify, counting no version
// The callback is the observer class's member for the attribute (onHostAgingTime); nullptr for a
// type without observers.
#pragma once

#include <zel/Entity.h>

#include <cstddef>
#include <type_traits>

namespace Zel {

enum class SetPolicy { compare, alwaysCount, noCompare };

namespace Detail {
template <class>
struct CallbackOf;
template <class N>
struct CallbackOf<void (N::*)()> {
  using Notifiee = N;
};

// Small trivially copyable values travel in registers.
template <class T>
using SetterArg = std::conditional_t<std::is_trivially_copyable_v<T> && sizeof(T) <= 2 * sizeof(void*), T, T const&>;

// Out of line, so that the setter's inline part stays small; not marked cold, which would have the
// compiler optimise the pass itself for size.
template <auto callback>
[[gnu::noinline]] void notifyAttributeSlow(Entity const& entity, AttributeId id) {
  using N = typename CallbackOf<decltype(callback)>::Notifiee;
  entity.notify<N>(id, [](N& n) { (n.*callback)(); });
}
}  // namespace Detail

// Tells the observers of the callback's class, when there are any.
template <auto callback>
inline void notifyAttribute(Entity const& entity, AttributeId id) {
  if constexpr (!std::is_same_v<decltype(callback), std::nullptr_t>) {
    if (entity.hasNotifiee()) [[unlikely]]
      Detail::notifyAttributeSlow<callback>(entity, id);
  }
}

template <auto callback, SetPolicy policy = SetPolicy::compare, class T>
inline void setAttribute(Entity& entity, AttributeId id, T& field, std::type_identity_t<Detail::SetterArg<T>> value) {
  if constexpr (policy == SetPolicy::compare) {
    if (field == value) return;
  }
  field = value;
  if constexpr (policy != SetPolicy::noCompare) entity.versionInc();
  notifyAttribute<callback>(entity, id);
}

}  // namespace Zel
