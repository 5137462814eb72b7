#include <zel/Tracelet.h>

#include <algorithm>
#include <bit>

namespace Zel {

Tracelet::Tracelet(std::size_t capacity)
    : capacity_(std::bit_ceil(std::max<std::size_t>(capacity, 1))), mask_(capacity_ - 1), slots_(new Slot[capacity_]) {}

Tracelet::~Tracelet() = default;

// Never destroyed: trace points may run during static destruction of other libraries. Made when
// libZel is loaded, before any library that traces through it.
Tracelet* const Tracelet::processRing_ = new Tracelet;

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
