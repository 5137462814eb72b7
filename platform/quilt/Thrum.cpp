/*
 * Maps each accepted counter name to one 64-bit cell, whose address write() hands out so that
 * later counting needs neither lock nor lookup. The mutex guards the map and the deque, not the
 * values in the cells.
 */
#include <quilt/Pavo.h>
#include <quilt/Thrum.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Thrum {

namespace {
bool validChar(char c) {
  // ASCII letters and digits, whatever the process's locale.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case ':':
    case '_':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}
}  // namespace

// A name of exactly maxLength passes, and so does an empty one, as the loop then has nothing to
// reject.
CounterKey::CounterKey(Zel::String8 const& name) : name_(name) {
  if (name.size() > maxLength) throw Pavo::AssertException("Thrum::CounterKey name exceeds character limit");
  for (char c : name.view())
    if (!validChar(c)) throw Pavo::AssertException(name + " is not a valid counter name");
}

struct Counters::Impl {
  mutable std::mutex mutex;
  std::unordered_map<std::string, std::uint64_t*> byName;
  std::deque<std::uint64_t> cells;  // a deque never moves what it holds
};

Counters::Counters() : impl_(std::make_unique<Impl>()) {}
Counters::~Counters() = default;

std::uint64_t* Counters::write(CounterKey const& name, std::uint64_t initialValue) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto [it, added] = impl_->byName.try_emplace(name.name().string(), nullptr);
  // Only the first call for a name sets the value: after 5, a second call with 9 returns the same
  // cell, still starting from 5.
  if (added) it->second = &impl_->cells.emplace_back(initialValue);
  return it->second;
}

std::optional<std::uint64_t> Counters::read(Zel::String8 const& name) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->byName.find(name.string());
  if (it == impl_->byName.end()) return std::nullopt;
  // Holders of the cell's address don't take the mutex, so the load must be atomic; relaxed order
  // means the value says nothing about other memory.
  return std::atomic_ref<std::uint64_t>(*it->second).load(std::memory_order_relaxed);
}

Counters& writer() {
  static Counters* const counters = new Counters;  // never destroyed: cells outlive every static
  return *counters;
}

}  // namespace Thrum
