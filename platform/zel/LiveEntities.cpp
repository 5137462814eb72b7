/*
 * Keeps a mutex-guarded list of raw entity pointers, which entries extend and shrink and lookups
 * scan by name.
 */
#include <zel/Entity.h>
#include <zel/LiveEntities.h>

#include <algorithm>

namespace Zel {

LiveEntities::Entry::Entry(LiveEntities& live, Entity* entity) : live_(live), entity_(entity) {
  std::lock_guard lock(live_.mutex_);
  live_.list_.push_back(entity_);
}

LiveEntities::Entry::~Entry() {
  std::lock_guard lock(live_.mutex_);
  live_.list_.erase(std::remove(live_.list_.begin(), live_.list_.end(), entity_), live_.list_.end());
}

Entity* LiveEntities::find(String8 const& name) const noexcept {
  std::lock_guard lock(mutex_);
  // Scans from the back: with A listed, then B under the same name, B is returned.
  for (auto it = list_.rbegin(); it != list_.rend(); ++it)
    if ((*it)->name() == name) return *it;
  return nullptr;
}

}  // namespace Zel
