#include <zel/EntryPool.h>

#include <sys/mman.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

// Blocks come from slabs of 64 KiB, aligned to their size so that a block's slab is found from its
// address. A slab serves one size class of one heap; each thread that allocates has a heap of its
// own. Within a heap, each class keeps a list of its slabs that have room, and allocates from the
// first until it is full, so the entries of a new map lie together on few slabs rather than in the
// holes that an older map left everywhere.
//
// A block freed by its slab's own thread goes onto the slab's free list. One freed on another thread
// (entries are counted and die wherever their last reference goes) is pushed onto the slab's remote
// list, an atomic word; the first block on an empty remote list also queues the slab on the owner's
// heap, and the owner takes the queued slabs' blocks back when it runs out of room. The owner does
// not read a slab's remote list before taking the slab from that queue, and the count of a slab's
// blocks in use includes the blocks on its remote list, so a slab is never given up while a remote
// free is still on its way.
//
// A slab whose blocks have all come back is empty: its heap keeps a couple for its next slabs and
// hands the others to a process-wide source, which keeps up to 16 MiB of them ready and gives the
// pages of any further ones back to the system, a huge page's worth of slabs at a time. When a
// thread ends, its heap, with whatever slabs still hold blocks, waits for the next new thread to
// take it over; blocks freed meanwhile queue up as remote frees. A thread allocating while it ends
// (from the destructor of a thread-local object) uses one heap shared under a lock.

namespace Zel::Detail {

namespace {

constexpr std::size_t largePageBytes = std::size_t(2) << 20;

// Zeroed pages aligned to `align` (a power of two, at least a page); bytes is a multiple of a page.
void* mapAligned(std::size_t bytes, std::size_t align) {
  std::size_t const span = bytes + align;
  void* const m = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  auto* const base = static_cast<char*>(m);
  std::size_t const lead = (align - (reinterpret_cast<std::uintptr_t>(base) & (align - 1))) & (align - 1);
  if (lead) ::munmap(base, lead);
  if (std::size_t const tail = span - lead - bytes) ::munmap(base + lead + bytes, tail);
  return base + lead;
}

void adviseHuge(void* p, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  if (bytes) ::madvise(p, bytes, MADV_HUGEPAGE);  // only advice: without it the pages are small ones
#else
  (void)p;
  (void)bytes;
#endif
}

constexpr std::size_t grain = 8;
constexpr std::size_t classes = entryPoolMaxSize / grain;
constexpr std::size_t slabBytes = std::size_t(64) << 10;
constexpr std::size_t regionBytes = std::size_t(32) << 20;                // the source maps slabs this many at a time
constexpr std::size_t heapKeeps = 2;                                      // empty slabs a heap keeps for itself
constexpr std::size_t sourceKeeps = (std::size_t(16) << 20) / slabBytes;  // empty slabs kept with pages
constexpr std::size_t slabsPerChunk = largePageBytes / slabBytes;
constexpr std::size_t chunksPerRegion = regionBytes / largePageBytes;

struct Block {
  Block* next;
};

struct Heap;

// The header at the start of every slab.
struct Slab {
  // Used by the thread of the owning heap only.
  Block* free;
  char* fresh;         // the first block never handed out
  char* end;           // past the last whole block
  std::uint32_t used;  // blocks handed out and not yet back on `free`
  std::uint32_t size;
  Slab* prev;  // in the heap's list of the class's slabs with room, or the source's lists
  Slab* next;
  bool listed;
  // Set while the slab serves a heap; read by any thread that frees into it.
  Heap* owner;
  // Blocks freed on other threads. The slab is queued on its heap exactly while the list is not empty.
  std::atomic<Block*> remote;
  Slab* queuedNext;
};
constexpr std::size_t headerBytes = (sizeof(Slab) + 15) & ~std::size_t(15);

Slab* slabOf(void* p) noexcept {
  auto* const c = static_cast<char*>(p);
  return reinterpret_cast<Slab*>(c - (reinterpret_cast<std::uintptr_t>(c) & (slabBytes - 1)));
}

struct Heap {
  struct Rooms {
    Slab* first = nullptr;
    Slab* last = nullptr;
  };
  Rooms rooms[classes];
  Slab* empty = nullptr;
  std::size_t emptyCount = 0;
  std::atomic<Slab*> queued{nullptr};
  Heap* nextIdle = nullptr;
};

// What the source knows of a region, kept in the region's first slab, which is never handed out: how
// many slabs of each chunk (a huge page) it holds, and which chunks have their pages given back.
struct Region {
  Region* next;
  std::uint32_t bare;  // a bit per chunk
  std::uint8_t idle[chunksPerRegion];
};
static_assert(sizeof(Region) <= slabBytes && chunksPerRegion <= 32 && slabsPerChunk <= 255);

// Where slabs come from and go back to. Their pages go back to the system a whole chunk at a time,
// once all its slabs are here: giving back part of a huge page would split it into small pages for
// good. The first chunk of a region, which holds the region's record, keeps its pages.
struct Source {
  std::mutex mutex;
  Slab* ready = nullptr;  // empty, pages kept (linked both ways)
  std::size_t readyCount = 0;
  Region* regions = nullptr;
  char* next = nullptr;  // the part of the newest region not yet carved
  char* end = nullptr;

  static Region* regionOf(void* p) noexcept {
    auto* const c = static_cast<char*>(p);
    return reinterpret_cast<Region*>(c - (reinterpret_cast<std::uintptr_t>(c) & (regionBytes - 1)));
  }
  static std::size_t chunkIndex(void* p) noexcept {
    return (reinterpret_cast<std::uintptr_t>(p) & (regionBytes - 1)) / largePageBytes;
  }
  static Slab* slabAt(Region* r, std::size_t chunk, std::size_t i) noexcept {
    return reinterpret_cast<Slab*>(reinterpret_cast<char*>(r) + chunk * largePageBytes + i * slabBytes);
  }

  Slab* get() {
    std::lock_guard const lock(mutex);
    if (Slab* s = ready) {
      unready(s);
      --regionOf(s)->idle[chunkIndex(s)];
      return s;
    }
    for (Region* r = regions; r; r = r->next) {
      if (!r->bare) continue;
      auto const chunk = static_cast<std::size_t>(__builtin_ctz(r->bare));
      r->bare &= r->bare - 1;
      // The chunk's other slabs wait as ready ones: writing their headers brings its pages back.
      for (std::size_t i = 1; i < slabsPerChunk; ++i) link(slabAt(r, chunk, i));
      r->idle[chunk] = slabsPerChunk - 1;
      return slabAt(r, chunk, 0);
    }
    if (next == end) map();
    auto* s = reinterpret_cast<Slab*>(next);
    next += slabBytes;
    return s;
  }

  void put(Slab* s) noexcept {
    std::lock_guard const lock(mutex);
    link(s);
    Region* const r = regionOf(s);
    std::size_t const chunk = chunkIndex(s);
    if (++r->idle[chunk] < slabsPerChunk || readyCount <= sourceKeeps) return;
    for (std::size_t i = 0; i < slabsPerChunk; ++i) unready(slabAt(r, chunk, i));
    r->idle[chunk] = 0;
    r->bare |= std::uint32_t(1) << chunk;
    ::madvise(slabAt(r, chunk, 0), largePageBytes, MADV_DONTNEED);
  }

  // A new region (under the lock). Past the first chunk of the first region, which is all a small
  // process needs, the pages are huge ones where the system gives them: a map of a million entries
  // spread over 4 KiB pages spends more on page walks than on reading the entries.
  void map() {
    auto* const base = static_cast<char*>(mapAligned(regionBytes, regionBytes));
    std::size_t const small = regions ? 0 : largePageBytes;
    adviseHuge(base + small, regionBytes - small);
    auto* const r = reinterpret_cast<Region*>(base);
    r->next = regions;
    regions = r;
    next = base + slabBytes;
    end = base + regionBytes;
  }

 private:
  void link(Slab* s) noexcept {
    s->prev = nullptr;
    s->next = ready;
    if (ready) ready->prev = s;
    ready = s;
    ++readyCount;
  }
  void unready(Slab* s) noexcept {
    (s->prev ? s->prev->next : ready) = s->next;
    if (s->next) s->next->prev = s->prev;
    --readyCount;
  }
};

// Heaps of threads that ended, for new threads to take over; and the heap of threads that are ending.
struct Heaps {
  std::mutex mutex;
  Heap* idle = nullptr;
  std::mutex sharedMutex;
  Heap* shared = nullptr;
};

// Plain data with constant initialisation and trivial destruction: usable at any point of the
// process's and the threads' lives.
constinit Source source;
constinit Heaps heaps;
[[gnu::tls_model("initial-exec")]] constinit thread_local Heap* mine = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local bool ended = false;

void unlist(Heap::Rooms& r, Slab* s) noexcept {
  (s->prev ? s->prev->next : r.first) = s->next;
  (s->next ? s->next->prev : r.last) = s->prev;
  s->listed = false;
}

void listLast(Heap::Rooms& r, Slab* s) noexcept {
  s->prev = r.last;
  s->next = nullptr;
  (r.last ? r.last->next : r.first) = s;
  r.last = s;
  s->listed = true;
}

std::size_t classOf(std::size_t size) noexcept { return (size + grain - 1) / grain - 1; }

// A slab whose blocks are all back.
void release(Heap& h, Slab* s) noexcept {
  if (s->listed) unlist(h.rooms[classOf(s->size)], s);
  s->owner = nullptr;
  if (h.emptyCount < heapKeeps) {
    s->next = h.empty;
    h.empty = s;
    ++h.emptyCount;
    return;
  }
  source.put(s);
}

// Blocks of the slab are back on its free list.
void returned(Heap& h, Slab* s, std::uint32_t count) noexcept {
  s->used -= count;
  if (s->used == 0)
    release(h, s);
  else if (!s->listed)
    listLast(h.rooms[classOf(s->size)], s);
}

// Takes back what other threads freed into the heap's slabs.
void collect(Heap& h) noexcept {
  for (Slab* s = h.queued.exchange(nullptr, std::memory_order_acquire); s;) {
    // Read before the remote list is taken: from then on another thread may queue the slab again.
    Slab* const next = s->queuedNext;
    Block* b = s->remote.exchange(nullptr, std::memory_order_acq_rel);
    std::uint32_t count = 0;
    while (b) {
      Block* const n = b->next;
      b->next = s->free;
      s->free = b;
      b = n;
      ++count;
    }
    returned(h, s, count);
    s = next;
  }
}

void* take(Slab* s) noexcept {
  if (Block* b = s->free) {
    s->free = b->next;
    ++s->used;
    return b;
  }
  if (s->fresh != s->end) {
    void* p = s->fresh;
    s->fresh += s->size;
    ++s->used;
    return p;
  }
  return nullptr;
}

Slab* newSlab(Heap& h, std::size_t c) {
  Slab* s = h.empty;
  if (s) {
    h.empty = s->next;
    --h.emptyCount;
  } else {
    s = source.get();
  }
  std::size_t const size = (c + 1) * grain;
  s->free = nullptr;
  s->fresh = reinterpret_cast<char*>(s) + headerBytes;
  s->end = s->fresh + (slabBytes - headerBytes) / size * size;
  s->used = 0;
  s->size = static_cast<std::uint32_t>(size);
  s->owner = &h;
  s->remote.store(nullptr, std::memory_order_relaxed);
  s->queuedNext = nullptr;
  listLast(h.rooms[c], s);
  return s;
}

void* allocateFrom(Heap& h, std::size_t c) {
  Heap::Rooms& r = h.rooms[c];
  // Slabs after the first always have room; the first may have just run out.
  while (Slab* s = r.first) {
    if (void* p = take(s)) return p;
    unlist(r, s);
  }
  collect(h);
  if (Slab* s = r.first) return take(s);
  return take(newSlab(h, c));
}

void lockAll() noexcept {
  heaps.mutex.lock();
  heaps.sharedMutex.lock();
  source.mutex.lock();
}
void unlockAll() noexcept {
  source.mutex.unlock();
  heaps.sharedMutex.unlock();
  heaps.mutex.unlock();
}

// Hands the thread's heap over when the thread ends.
struct ThreadEnd {
  bool armed = false;
  ~ThreadEnd() {
    Heap* h = mine;
    mine = nullptr;
    ended = true;
    if (!h) return;
    while (Slab* s = h->empty) {
      h->empty = s->next;
      source.put(s);
    }
    h->emptyCount = 0;
    std::lock_guard const lock(heaps.mutex);
    h->nextIdle = heaps.idle;
    heaps.idle = h;
  }
};
thread_local ThreadEnd threadEnd;

Heap* adopt() {
  // A child process inherits the locks as the forking thread saw them: none is held across a fork.
  [[maybe_unused]] static int const forkSafe = ::pthread_atfork(lockAll, unlockAll, unlockAll);
  Heap* h = nullptr;
  {
    std::lock_guard const lock(heaps.mutex);
    if ((h = heaps.idle)) heaps.idle = h->nextIdle;
  }
  if (!h) h = new Heap;
  threadEnd.armed = true;  // the first use of the thread-local object has its end run
  mine = h;
  return h;
}

[[gnu::noinline]] void* allocateSlow(std::size_t c) {
  if (Heap* h = mine) return allocateFrom(*h, c);
  if (!ended) return allocateFrom(*adopt(), c);
  std::lock_guard const lock(heaps.sharedMutex);
  if (!heaps.shared) heaps.shared = new Heap;
  return allocateFrom(*heaps.shared, c);
}

void freeRemote(Slab* s, Block* b) noexcept {
  Block* old = s->remote.load(std::memory_order_relaxed);
  do b->next = old;
  while (!s->remote.compare_exchange_weak(old, b, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (old) return;  // already queued
  // The first block since the owner last took the list queues the slab. Until it is queued its owner
  // cannot take the block, so the slab stays.
  Heap* const h = s->owner;
  Slab* head = h->queued.load(std::memory_order_relaxed);
  do s->queuedNext = head;
  while (!h->queued.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
}

// What a table of its own mapping takes: whole huge pages.
std::size_t tableMapBytes(std::size_t bytes) noexcept { return (bytes + largePageBytes - 1) & ~(largePageBytes - 1); }

}  // namespace

void* tableAllocate(std::size_t bytes) {
  if (bytes < tableLargeBytes) {
    void* p = ::operator new(bytes);
    std::memset(p, 0, bytes);
    return p;
  }
  std::size_t const rounded = tableMapBytes(bytes);
  void* p = mapAligned(rounded, largePageBytes);
  adviseHuge(p, rounded);
  return p;
}

void tableFree(void* table, std::size_t bytes) noexcept {
  if (!table) return;
  if (bytes < tableLargeBytes) {
    ::operator delete(table);
    return;
  }
  ::munmap(table, tableMapBytes(bytes));
}

void* entryAllocate(std::size_t size) {
  std::size_t const c = classOf(size);
  if (Heap* h = mine) [[likely]] {
    if (Slab* s = h->rooms[c].first) [[likely]] {
      if (void* p = take(s)) [[likely]]
        return p;
    }
  }
  return allocateSlow(c);
}

void entryFree(void* block) noexcept {
  if (!block) return;
  Slab* const s = slabOf(block);
  auto* const b = static_cast<Block*>(block);
  Heap* const h = mine;
  if (s->owner == h) [[likely]] {
    b->next = s->free;
    s->free = b;
    if (--s->used == 0)
      release(*h, s);
    else if (!s->listed)
      listLast(h->rooms[classOf(s->size)], s);
    return;
  }
  freeRemote(s, b);
}

}  // namespace Zel::Detail
