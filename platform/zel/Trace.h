// Trace facilities.
//
// A facility is known by name and has levels 0 to 31, each enabled or not; all start disabled.
// Settings live in a process-wide table, so a facility can be enabled before any TraceHandle for
// it exists. A trace point checks its level inline and builds its text only when the level is
// enabled or the coverage stream is active:
//
//   ZEL_TRACE_FACILITY(th, "FdbStatusSm")   // a unit's handle, made on first use
//   ZEL_TRACE(th(), 5, "FdbStatusSm", "handleFdbStatus", "fid " << fid << " done " << done);
//   ZEL_TRACE_AT(th(), 5, "FdbStatusSm", 21, "handleInitialized", "...");  // a fixed line number
//
// The text is streamed into a std::ostream, so booleans come out as 1 and 0, String8 and Name as
// their bare text, enumerations and interface ids through their own operator<< (bare names), and
// an entity pointer as entityText gives it. Nothing of the text, its arguments included, is
// evaluated while the point is off. traceIf is the same gate for a builder written as a lambda.
//
// Lines go to the sink set with traceSinkIs; without one they are written to standard error.
#pragma once

#include <zel/Entity.h>
#include <zel/Export.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <type_traits>

namespace Zel {

namespace Detail {
struct TraceFacility;
// Read inline by every trace point that is off; set through traceCoverageActiveIs.
ZEL_EXPORT extern std::atomic<bool> traceCoverage;
}  // namespace Detail

class ZEL_EXPORT TraceHandle {
 public:
  // enableAll: enable every level of the facility now (otherwise its settings are left as they are).
  explicit TraceHandle(String8 const& name, bool enableAll = false);
  TraceHandle(TraceHandle const&) = delete;
  TraceHandle& operator=(TraceHandle const&) = delete;

  String8 const& name() const noexcept;
  bool enabled(unsigned level) const noexcept {
    return level < 32 && (levels_->load(std::memory_order_relaxed) >> level & 1u);
  }

 private:
  Detail::TraceFacility* facility_;
  std::atomic<std::uint32_t> const* levels_;
};

ZEL_EXPORT void traceLevelEnabledIs(String8 const& facility, unsigned level, bool enabled);
ZEL_EXPORT bool traceLevelEnabled(String8 const& facility, unsigned level);
// Disables every level of every facility.
ZEL_EXPORT void traceAllDisabledIs();

// The coverage stream: while active, every trace point builds and emits its line.
ZEL_EXPORT void traceCoverageActiveIs(bool active) noexcept;
inline bool traceCoverageActive() noexcept { return Detail::traceCoverage.load(std::memory_order_relaxed); }

struct TraceLine {
  String8 facility;  // "" when the caller named none
  String8 context;
  unsigned level;
  String8 sourceTag;
  int line;
  String8 function;
  String8 text;
};
using TraceSink = std::function<void(TraceLine const&)>;
// Replaces the sink; an empty function restores the standard-error sink.
ZEL_EXPORT void traceSinkIs(TraceSink sink);

ZEL_EXPORT void traceHelper(char const* context, unsigned level, char const* sourceTag, int line, char const* function,
                            String8 const& text, TraceHandle const* facility = nullptr);

namespace Detail {
// The text of a point that is on, built out of line so that the test before it stays small
// enough to inline into every trace point.
template <class Build>
[[gnu::noinline, gnu::cold]] void traceBuilt(TraceHandle const& handle, unsigned level, char const* sourceTag, int line,
                                             char const* function, Build& build) {
  std::ostringstream text;
  build(static_cast<std::ostream&>(text));
  traceHelper("<unknown>", level, sourceTag, line, function, String8(text.str()), &handle);
}
}  // namespace Detail

// Runs build(std::ostream&) and hands the text to traceHelper only when the point is on.
template <class Build>
[[gnu::always_inline]] inline void traceIf(TraceHandle const& handle, unsigned level, char const* sourceTag, int line,
                                           char const* function, Build&& build) {
  if (!handle.enabled(level) && !traceCoverageActive()) [[likely]]
    return;
  Detail::traceBuilt(handle, level, sourceTag, line, function, build);
}

// The framework's text of an entity in traces and messages: its type and quoted name followed by
// its address, which tells apart two entities of one name ("Zel::Dir('alpha')@0x5581..."); "null"
// for none.
ZEL_EXPORT String8 entityText(Entity const* entity);

template <class T>
requires std::is_base_of_v<Entity, T> std::ostream& operator<<(std::ostream& os, Ptr<T> const& entity) {
  return os << entityText(entity.ptr());
}

}  // namespace Zel

// Defines `static Zel::TraceHandle& name()` in the current scope: the handle of `facility`, made on
// first use and kept until the process exits. Inline, so that a trace point that is off costs the
// test of the handle's guard and of its level, without a call.
#define ZEL_TRACE_FACILITY(name, facility)                          \
  [[gnu::always_inline]] static inline ::Zel::TraceHandle& name() { \
    static ::Zel::TraceHandle h((facility), false);                 \
    return h;                                                       \
  }

#define ZEL_TRACE_AT(handle, level, sourceTag, line, function, streamed) \
  ::Zel::traceIf((handle), (level), (sourceTag), (line), (function),     \
                 [&](std::ostream& zelTraceText_) { zelTraceText_ << streamed; })
#define ZEL_TRACE(handle, level, sourceTag, function, streamed) \
  ZEL_TRACE_AT(handle, level, sourceTag, __LINE__, function, streamed)
