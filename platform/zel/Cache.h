// What a `cache` attribute of an entity holds: a pointer the entity keeps for itself rather than
// publishes. Setting it counts no version and tells no observer, it has no text form and is not
// replicated; `mark` is one word its owner keeps on the pointer (whether it was valid when cached,
// say). The owner's hand-written operations read and write it.
#pragma once

#include <zel/Ptr.h>

namespace Zel {

template <class E>
struct Cache {
  Ptr<E> ptr;
  bool mark = false;
};

}  // namespace Zel
