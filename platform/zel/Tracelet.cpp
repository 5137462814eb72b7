#include <zel/Tracelet.h>

#include <algorithm>

namespace Zel {

Tracelet::Tracelet(std::size_t capacity)
    : capacity_(capacity ? capacity : 1), slots_(new Slot[capacity_]) {}

Tracelet::~Tracelet() = default;

Tracelet& Tracelet::process() {
  // Never destroyed: trace points may run during static destruction of other libraries.
  static Tracelet* t = new Tracelet;
  return *t;
}

void Tracelet::record(char const* sourceTag, int line, char const* text) noexcept {
  std::uint64_t const n = next_.fetch_add(1, std::memory_order_acq_rel) + 1;
  Slot& s = slots_[(n - 1) % capacity_];
  // A sequence lock per slot: readers take the record only when the number they saw before and
  // after reading it is the same, non-zero one.
  s.sequence.store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  s.sourceTag.store(sourceTag, std::memory_order_relaxed);
  s.line.store(line, std::memory_order_relaxed);
  s.text.store(text, std::memory_order_relaxed);
  s.sequence.store(n, std::memory_order_release);
}

std::vector<TraceletRecord> Tracelet::records() const { return recordsSince(0); }

std::vector<TraceletRecord> Tracelet::recordsSince(std::uint64_t after) const {
  after = std::max(after, clearedUpTo_.load(std::memory_order_acquire));
  std::vector<TraceletRecord> out;
  for (std::size_t i = 0; i < capacity_; ++i) {
    Slot const& s = slots_[i];
    std::uint64_t const before = s.sequence.load(std::memory_order_acquire);
    if (before <= after) continue;
    TraceletRecord r{s.sourceTag.load(std::memory_order_relaxed), s.line.load(std::memory_order_relaxed),
                     s.text.load(std::memory_order_relaxed), before};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.sequence.load(std::memory_order_relaxed) != before) continue;
    out.push_back(r);
  }
  std::sort(out.begin(), out.end(),
            [](TraceletRecord const& a, TraceletRecord const& b) { return a.sequence < b.sequence; });
  return out;
}

void Tracelet::clear() noexcept { clearedUpTo_.store(next_.load(std::memory_order_acquire), std::memory_order_release); }

}  // namespace Zel
