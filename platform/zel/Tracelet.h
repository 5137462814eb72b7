// The ring-buffer trace: a fixed number of argument-free records, kept in memory, that a test or a
// debugger reads back after the fact.
//
// A record is three static pointers and two numbers (source tag, line, text such as
// "WriterFdbStatusSm::handleInitialized()", and a sequence number), so writing one copies no text
// and allocates nothing. The pointers must outlive the process's use of the ring: string literals.
// When the ring is full the oldest record is overwritten. The capacity is rounded up to a power of
// two, so that a record costs one atomic add and four stores, inline.
//
//   ZEL_TRACELET("FdbStatusSm", 22, "WriterFdbStatusSm::handleInitialized()");
//   for (auto const& r : Zel::Tracelet::process().records()) ...
//
// Writers and readers may be on different threads: writing takes no lock, and a reader copies
// only records that were whole while it read them (a slot being rewritten is left out).
#pragma once

#include <zel/Export.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zel {

struct TraceletRecord {
  char const* sourceTag;
  int line;
  char const* text;
  // 1 for the first record written to the ring, and one more for each after it.
  std::uint64_t sequence;
};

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
  std::uint64_t written() const noexcept { return next_.load(std::memory_order_acquire); }

  void record(char const* sourceTag, int line, char const* text) noexcept {
    std::uint64_t const n = next_.fetch_add(1, std::memory_order_acq_rel) + 1;
    Slot& s = slots_[(n - 1) & mask_];
    // A sequence lock per slot: readers take the record only when the number they saw before and
    // after reading it is the same, non-zero one.
    s.sequence.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.sourceTag.store(sourceTag, std::memory_order_relaxed);
    s.line.store(line, std::memory_order_relaxed);
    s.text.store(text, std::memory_order_relaxed);
    s.sequence.store(n, std::memory_order_release);
  }
  // The records still in the ring, oldest first.
  std::vector<TraceletRecord> records() const;
  // The records with a sequence number above `after`, oldest first: what was written since a
  // reader last looked at written().
  std::vector<TraceletRecord> recordsSince(std::uint64_t after) const;
  // Forgets every record; sequence numbers go on from where they were.
  void clear() noexcept;

 private:
  struct Slot {
    // 0: empty or being written; otherwise the sequence number of the record it holds.
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<char const*> sourceTag{nullptr};
    std::atomic<int> line{0};
    std::atomic<char const*> text{nullptr};
  };
  static Tracelet* const processRing_;
  std::size_t const capacity_;
  std::size_t const mask_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> clearedUpTo_{0};
};

}  // namespace Zel

#define ZEL_TRACELET(sourceTag, line, text) ::Zel::Tracelet::process().record((sourceTag), (line), (text))
