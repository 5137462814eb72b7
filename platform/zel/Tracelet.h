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
// ring of its own (made on its first record, `capacity` records rounded up to a power of two, at
// most 2^31), and stamps each record past both its ring's last stamp and its Tracelet's clock
// word, which it reads and writes back with plain stores. The reader merges the threads' rings
// into one list, oldest first, ordered by those stamps, and numbers the records process-wide: 1
// for the first record written, and one more for each after it, so that the last record's number
// is written(). It keeps the newest `capacity` records of all threads, the oldest being
// overwritten as before. A record that happens before another (the same thread, or across threads
// through a lock or a join) comes before it and has the lower number; records written at the same
// moment on different threads may come in either order, and while they are being written the
// numbers of the records just before them may still move up by the ones that land in between.
//
// Writers and readers may be on different threads: a reader copies only records that were whole
// while it read them (a record being written, or a slot being rewritten, is left out). The ring of
// a thread that has ended is taken over by the next thread that starts writing to the process's
// ring.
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

// One record in a thread's ring: 32 bytes, so that a slot never straddles two cache lines.
struct alignas(32) TraceletSlot {
  // The low 32 bits of the record's number in its thread's ring above its line: a record is whole
  // once this names it (written last, with release order).
  std::atomic<std::uint64_t> numberAndLine{0};
  std::atomic<std::uint64_t> stamp{0};
  std::atomic<char const*> sourceTag{nullptr};
  std::atomic<char const*> text{nullptr};
};

// One thread's ring. Only its owner writes count, stampOffset and the slots. A record counts itself
// in before it writes its slot: a reader that saw any of a rewritten slot's new words sees the
// count that tells it so.
struct alignas(64) TraceletRing {
  std::atomic<std::uint64_t> count{0};  // records begun in this ring
  std::uint64_t stampOffset = 0;        // the last record's stamp less its count: stamps only grow
  TraceletSlot* slots = nullptr;
  std::uint64_t mask = 0;                       // the Tracelet's capacity less one
  std::atomic<std::uint64_t>* clock = nullptr;  // the Tracelet's clock word
  std::atomic<std::uint64_t> owner{0};          // the owning thread's token; 0 when free to take over
  std::atomic<std::uint64_t> clearedUpTo{0};    // count at the last clear()
  std::uint32_t index = 0;                      // in the order the rings were made
  TraceletRing* next = nullptr;
};

// The ring the calling thread last wrote to, and the id of the Tracelet it belongs to; and its ring
// of the process's Tracelet, once it has one. Reached in the static TLS block, so that a record from
// another library costs a load relative to the thread pointer rather than a call to find the block
// (libZel's few thread-locals fit in the room the loader keeps for a library opened later).
struct TraceletThreadRing {
  std::uint64_t tracelet;
  TraceletRing* ring;
};
ZEL_EXPORT extern constinit thread_local TraceletThreadRing traceletThreadRing [[gnu::tls_model("initial-exec")]];
ZEL_EXPORT extern constinit thread_local TraceletRing* traceletProcessRing [[gnu::tls_model("initial-exec")]];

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
  // ringAtHand() of process(), in one load.
  static Detail::TraceletRing* processRingAtHand() noexcept { return Detail::traceletProcessRing; }
  // Returns the record's number in the ring, which a call that writes more than one record hands
  // to recordAfter() for the next: that one is written without reading the ring's count back.
  // Nothing may be written to the ring in between.
  static std::uint64_t recordInto(Detail::TraceletRing& r, char const* sourceTag, int line, char const* text) noexcept {
    return recordAt(r, r.count.load(std::memory_order_relaxed) + 1, sourceTag, line, text);
  }
  static std::uint64_t recordAfter(Detail::TraceletRing& r, std::uint64_t previous, char const* sourceTag, int line,
                                   char const* text) noexcept {
    return recordAt(r, previous + 1, sourceTag, line, text);
  }
  // The records still in the ring, oldest first.
  std::vector<TraceletRecord> records() const;
  // The records with a sequence number above `after`, oldest first: what was written since a
  // reader last looked at written().
  std::vector<TraceletRecord> recordsSince(std::uint64_t after) const;
  // Forgets every record; sequence numbers go on from where they were.
  void clear() noexcept;

 private:
  // Record n of the ring. The stamp follows the count while no other thread has moved the clock
  // past it, so that it waits only on the count: the clock's value decides a branch, not the stamp.
  static std::uint64_t recordAt(Detail::TraceletRing& r, std::uint64_t n, char const* sourceTag, int line,
                                char const* text) noexcept {
    std::uint64_t stamp = n + r.stampOffset;
    std::uint64_t const clock = r.clock->load(std::memory_order_relaxed);
    if (clock >= stamp) [[unlikely]] {
      stamp = clock + 1;
      r.stampOffset = stamp - n;
    }
    r.clock->store(stamp, std::memory_order_relaxed);
    r.count.store(n, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Detail::TraceletSlot& s = r.slots[(n - 1) & r.mask];
    s.stamp.store(stamp, std::memory_order_relaxed);
    s.sourceTag.store(sourceTag, std::memory_order_relaxed);
    s.text.store(text, std::memory_order_relaxed);
    s.numberAndLine.store(n << 32 | std::uint32_t(line), std::memory_order_release);
    return n;
  }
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
