// The setter rule the interface library's bases share with generated entities: an equal value
// changes nothing; otherwise store, count a version and tell the observers of class N.
#pragma once

#include <zel/Entity.h>

namespace Interface::Detail {

template <class N, class T, class V, class Callback>
void setAttribute(Zel::Entity& entity, T& slot, V const& value, Zel::AttributeId id, Callback callback) {
  if (slot == value) return;
  slot = value;
  entity.versionInc();
  entity.notify<N>(id, callback);
}

}  // namespace Interface::Detail
