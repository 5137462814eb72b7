// The ring-buffer trace: a fixed number of argument-free records, kept in memory, that a test or a
// debugger reads back after the fact.
//
// A record is three static pointers and two numbers (source tag, line, text such as
// "WriterFdbStatusSm::handleInitialized()", and a sequence number), so writing one copies no text
// and allocates nothing. The pointers must outlive the process's use of the ring: string literals.
//
//   ZEL_TRACELET("FdbStatusSm", 22, "WriterFdbStatusSm::handleInitialized()");
//   for (auto const& r : Zel::Tracelet::process().records()) ...
//
// Writing is inline and takes no lock and no atomic read-modify-write: each thread writes into a
// ring of its own (made on its first record, `capacity` records rounded up to a power of two), and
// stamps each record from a clock word that it reads and writes back with plain stores. The reader
// merges the threads' rings into one list, oldest first, ordered by those stamps, and numbers the
// records process-wide: 1 for the first record written, and one more for each after it, so that
// the last record's number is written(). It keeps the newest `capacity` records of all threads,
// the oldest being overwritten as before. A record that happens before another (the same thread,
// or across threads through a lock or a join) comes before it and has the lower number; records
// written at the same moment on different threads may come in either order, and while they are
// being written the numbers of the records just before them may still move up by the ones that
// land in between.
//
// Writers and readers may be on different threads: a reader copies only records that were whole
// while it read them (a slot being rewritten is left out). The ring of a thread that has ended is
// taken over by the next thread that starts writing to the process's ring.
#pragma once

#include <zel/Export.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zel {

struct TraceletRecord {
  char const* sourceTag;
  int line;
  char const* text;
  // 1 for the first record written to the ring, and one more for each after it.
  std::uint64_t sequence;
};

namespace Detail {

struct TraceletSlot {
  // A sequence lock: 0 while being written, else the number of the record in its thread's ring.
  std::atomic<std::uint64_t> local{0};
  std::atomic<std::uint64_t> stamp{0};
  std::atomic<char const*> sourceTag{nullptr};
  std::atomic<char const*> text{nullptr};
  std::atomic<int> line{0};
};

// One thread's ring. Only its owner writes count, lastStamp and the slots.
struct alignas(64) TraceletRing {
  std::atomic<std::uint64_t> count{0};  // records written to this ring
  std::uint64_t lastStamp = 0;          // the stamp of the last one, so that stamps only grow
  TraceletSlot* slots = nullptr;
  std::atomic<std::uint64_t> owner{0};        // the owning thread's token; 0 when free to take over
  std::atomic<std::uint64_t> clearedUpTo{0};  // count at the last clear()
  std::uint32_t index = 0;                    // in the order the rings were made
  TraceletRing* next = nullptr;
};

// The ring the calling thread last wrote to, and the id of the Tracelet it belongs to. Reached
// in the static TLS block, so that a record from another library costs a load relative to the
// thread pointer rather than a call to find the block (libZel's few thread-locals fit in the room
// the loader keeps for a library opened later).
struct TraceletThreadRing {
  std::uint64_t tracelet;
  TraceletRing* ring;
};
ZEL_EXPORT extern constinit thread_local TraceletThreadRing traceletThreadRing [[gnu::tls_model("initial-exec")]];

}  // namespace Detail

class ZEL_EXPORT Tracelet {
 public:
  static constexpr std::size_t defaultCapacity = 4096;

  explicit Tracelet(std::size_t capacity = defaultCapacity);
  Tracelet(Tracelet const&) = delete;
  Tracelet& operator=(Tracelet const&) = delete;
  ~Tracelet();

  // The ring the ZEL_TRACELET points of the process write to. Never destroyed.
  static Tracelet& process() noexcept { return *processRing_; }

  std::size_t capacity() const noexcept { return capacity_; }
  // Records written so far, overwritten ones included (the last record's sequence number).
  std::uint64_t written() const noexcept;

  void record(char const* sourceTag, int line, char const* text) noexcept {
    Detail::TraceletRing* r = ringAtHand();
    if (!r) [[unlikely]] {
      r = threadRing();
      if (!r) return;  // no memory for a ring: the record is dropped
    }
    recordInto(*r, sourceTag, line, text);
  }
  // record() in two halves, for a path that is to make no call when all is ready: the calling
  // thread's ring when it has one at hand (null before its first record(), which finds or makes
  // it), and a record written into that ring.
  Detail::TraceletRing* ringAtHand() const noexcept {
    Detail::TraceletThreadRing const cached = Detail::traceletThreadRing;
    return cached.tracelet == id_ ? cached.ring : nullptr;
  }
  void recordInto(Detail::TraceletRing& r, char const* sourceTag, int line, char const* text) noexcept {
    std::uint64_t const n = r.count.load(std::memory_order_relaxed) + 1;
    std::uint64_t const stamp = std::max(clock_.load(std::memory_order_relaxed), r.lastStamp) + 1;
    clock_.store(stamp, std::memory_order_relaxed);
    r.lastStamp = stamp;
    Detail::TraceletSlot& s = r.slots[(n - 1) & mask_];
    s.local.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.stamp.store(stamp, std::memory_order_relaxed);
    s.sourceTag.store(sourceTag, std::memory_order_relaxed);
    s.text.store(text, std::memory_order_relaxed);
    s.line.store(line, std::memory_order_relaxed);
    s.local.store(n, std::memory_order_release);
    r.count.store(n, std::memory_order_release);
  }
  // The records still in the ring, oldest first.
  std::vector<TraceletRecord> records() const;
  // The records with a sequence number above `after`, oldest first: what was written since a
  // reader last looked at written().
  std::vector<TraceletRecord> recordsSince(std::uint64_t after) const;
  // Forgets every record; sequence numbers go on from where they were.
  void clear() noexcept;

 private:
  // The calling thread's ring, found, taken over or made; null when none can be made.
  Detail::TraceletRing* threadRing() noexcept;
  void releaseThreadRings(std::uint64_t token) noexcept;

  static Tracelet* const processRing_;
  std::uint64_t const id_;
  std::size_t const capacity_;
  std::size_t const mask_;
  std::atomic<Detail::TraceletRing*> rings_{nullptr};
  std::atomic<std::uint32_t> ringCount_{0};
  // The stamp clock, on a line of its own: written by every record.
  alignas(64) std::atomic<std::uint64_t> clock_{0};
};

}  // namespace Zel

#define ZEL_TRACELET(sourceTag, line, text) ::Zel::Tracelet::process().record((sourceTag), (line), (text))
