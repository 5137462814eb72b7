#include <zel/HashMap.h>

#include <mutex>
#include <new>

// Entry memory. Entries are small and made and dropped in great numbers (a table of a million hosts
// is filled and torn down as a whole), so each thread keeps free lists of blocks of its own, one per
// size class, carved from slabs: taking or giving back a block touches nothing but the block. A
// block freed on another thread joins that thread's list; the lists of a thread that ends go to a
// depot that the others draw from. Slabs are never given back: memory that held entries is kept for
// entries. Under a sanitizer every entry is an allocation of its own, so that its checks see each one.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEL_ENTRY_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEL_ENTRY_POOL 0
#endif
#endif
#ifndef ZEL_ENTRY_POOL
#define ZEL_ENTRY_POOL 1
#endif

namespace Zel::Detail {

#if ZEL_ENTRY_POOL

namespace {

constexpr std::size_t grain = 8;
constexpr std::size_t classes = 32;  // blocks of up to 256 bytes
constexpr std::size_t slabBytes = std::size_t(64) << 10;

struct FreeBlock {
  FreeBlock* next;
};

std::size_t classOf(std::size_t size) noexcept { return (size + grain - 1) / grain - 1; }

// The lists of threads that ended, and the blocks freed by a thread that is ending.
struct Depot {
  std::mutex mutex;
  FreeBlock* lists[classes] = {};
};
Depot depot;

// Plain data, so that it can still be used while the thread's other objects are torn down.
struct ThreadLists {
  FreeBlock* lists[classes];
  bool ended;
};
thread_local ThreadLists mine{};

// Hands the thread's lists to the depot when the thread ends; from then on it uses the depot.
struct ThreadEnd {
  bool made = false;
  ~ThreadEnd() {
    std::lock_guard const lock(depot.mutex);
    for (std::size_t c = 0; c < classes; ++c) {
      FreeBlock* l = mine.lists[c];
      if (!l)
        continue;
      FreeBlock* last = l;
      while (last->next)
        last = last->next;
      last->next = depot.lists[c];
      depot.lists[c] = l;
      mine.lists[c] = nullptr;
    }
    mine.ended = true;
  }
};
thread_local ThreadEnd threadEnd;

void push(FreeBlock*& list, void* p) noexcept {
  auto* b = static_cast<FreeBlock*>(p);
  b->next = list;
  list = b;
}

// A slab's blocks, linked so that they are taken in address order. A block lies at a multiple of its
// size from the slab's start, so it is aligned to whatever divides its size (up to the slab's 16),
// as is any type of that size.
FreeBlock* carve(std::size_t c) {
  std::size_t const size = (c + 1) * grain;
  char* const slab = static_cast<char*>(::operator new(slabBytes));
  std::size_t const count = slabBytes / size;
  FreeBlock* list = nullptr;
  for (std::size_t i = count; i-- > 0;)
    push(list, slab + i * size);
  return list;
}

void* refill(std::size_t c) {
  ThreadLists& t = mine;
  if (t.ended) {
    std::lock_guard const lock(depot.mutex);
    if (!depot.lists[c])
      depot.lists[c] = carve(c);
    FreeBlock* b = depot.lists[c];
    depot.lists[c] = b->next;
    return b;
  }
  threadEnd.made = true;  // made on the thread's first refill, so that its end is seen
  {
    std::lock_guard const lock(depot.mutex);
    t.lists[c] = std::exchange(depot.lists[c], nullptr);
  }
  if (!t.lists[c])
    t.lists[c] = carve(c);
  FreeBlock* b = t.lists[c];
  t.lists[c] = b->next;
  return b;
}

}  // namespace

void* entryAllocate(std::size_t size) {
  std::size_t const c = classOf(size);
  if (c >= classes)
    return ::operator new(size);
  ThreadLists& t = mine;
  if (FreeBlock* b = t.lists[c]) {
    t.lists[c] = b->next;
    // The next block is written by the next allocation of this size: fetch it meanwhile.
    if (b->next)
      __builtin_prefetch(b->next, 1);
    return b;
  }
  return refill(c);
}

void entryFree(void* p, std::size_t size) noexcept {
  if (!p)
    return;
  std::size_t const c = classOf(size);
  if (c >= classes) {
    ::operator delete(p);
    return;
  }
  ThreadLists& t = mine;
  if (t.ended) {
    std::lock_guard const lock(depot.mutex);
    push(depot.lists[c], p);
    return;
  }
  push(t.lists[c], p);
}

#else

void* entryAllocate(std::size_t size) { return ::operator new(size); }
void entryFree(void* p, std::size_t) noexcept { ::operator delete(p); }

#endif

}  // namespace Zel::Detail
