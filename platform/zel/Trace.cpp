/*
 * Keeps one process-wide table of facilities by name, each with a 32-bit word of enabled levels. A
 * handle holds a pointer to its facility, so a trace point tests its level without a lock or a
 * lookup; the mutex guards the map and the sink. Text that passes the test goes to traceHelper,
 * which hands it to the sink or prints it.
 */
#include <zel/Text.h>
#include <zel/Trace.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace Zel {

namespace Detail {
struct TraceFacility {
  String8 name;
  std::atomic<std::uint32_t> levels{0};
};
std::atomic<bool> traceCoverage{false};
}  // namespace Detail

namespace {

struct TraceTable {
  std::mutex mutex;
  std::map<String8, std::unique_ptr<Detail::TraceFacility>> facilities;
  TraceSink sink;

  // Finds or makes the facility. Entries are never erased, so the pointer stays good after the
  // lock is released. The mutex is not recursive: do not call this while holding it.
  Detail::TraceFacility* facility(String8 const& name) {
    std::lock_guard lock(mutex);
    auto& f = facilities[name];
    if (!f) {
      f = std::make_unique<Detail::TraceFacility>();
      f->name = name;
    }
    return f.get();
  }
};

// Never destroyed: trace points may run during static destruction of other libraries.
TraceTable& table() {
  static TraceTable* t = new TraceTable;
  return *t;
}

}  // namespace

TraceHandle::TraceHandle(String8 const& name, bool enableAll)
    : facility_(table().facility(name)), levels_(&facility_->levels) {
  if (enableAll) facility_->levels.store(~0u, std::memory_order_relaxed);
}

String8 const& TraceHandle::name() const noexcept { return facility_->name; }

void traceLevelEnabledIs(String8 const& facility, unsigned level, bool enabled) {
  // A shift by 32 or more would be undefined. Level 5 is bit 0x20.
  if (level >= 32) return;
  auto& levels = table().facility(facility)->levels;
  if (enabled)
    levels.fetch_or(1u << level, std::memory_order_relaxed);
  else
    levels.fetch_and(~(1u << level), std::memory_order_relaxed);
}

// Asking about an unknown name adds it to the table, with every level off.
bool traceLevelEnabled(String8 const& facility, unsigned level) {
  return level < 32 && (table().facility(facility)->levels.load(std::memory_order_relaxed) >> level & 1u);
}

void traceAllDisabledIs() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  for (auto& [name, f] : t.facilities) f->levels.store(0, std::memory_order_relaxed);
}

void traceCoverageActiveIs(bool active) noexcept { Detail::traceCoverage.store(active, std::memory_order_relaxed); }

void traceSinkIs(TraceSink sink) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t.sink = std::move(sink);
}

void traceHelper(char const* context, unsigned level, char const* sourceTag, int line, char const* function,
                 String8 const& text, TraceHandle const* facility) {
  TraceLine l{facility ? facility->name() : String8(), context, level, sourceTag, line, function, text};
  TraceSink sink;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // Copied so that the sink runs without the lock and may itself trace or call traceSinkIs; a
    // sink just replaced can still receive a line.
    sink = t.sink;
  }
  if (sink) {
    sink(l);
    return;
  }
  std::fprintf(stderr, "%s %s %u %s:%d %s: %s\n", l.facility.c_str(), l.context.c_str(), level, l.sourceTag.c_str(),
               line, l.function.c_str(), l.text.c_str());
}

String8 entityText(Entity const* entity) {
  if (!entity) return "null";
  return entity->fwkType() + "(" + valueToStrep(entity->name()) + ")" + format("@%p", static_cast<void const*>(entity));
}

}  // namespace Zel
