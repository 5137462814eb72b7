// Trace facilities.
//
// A facility is known by name and has levels 0 to 31, each enabled or not; all start disabled.
// Settings live in a process-wide table, so a facility can be enabled before any TraceHandle for
// it exists. A trace point checks its level inline and builds its text only when the level is
// enabled or the coverage stream is active:
//
//   static Zel::TraceHandle& th() { static Zel::TraceHandle h("FdbStatusSm", false); return h; }
//   ZEL_TRACE(th(), 5, "FdbStatusSm", "handleFdbStatus", "fid " << fid << " done " << done);
//
// Lines go to the sink set with traceSinkIs; without one they are written to standard error.
#pragma once

#include <zel/Export.h>
#include <zel/String8.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <sstream>

namespace Zel {

namespace Detail {
struct TraceFacility;
}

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
ZEL_EXPORT bool traceCoverageActive() noexcept;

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

ZEL_EXPORT void traceHelper(char const* context, unsigned level, char const* sourceTag, int line,
                            char const* function, String8 const& text,
                            TraceHandle const* facility = nullptr);

}  // namespace Zel

#define ZEL_TRACE(handle, level, sourceTag, function, streamed)                                 \
  do {                                                                                          \
    ::Zel::TraceHandle const& zelTraceHandle_ = (handle);                                       \
    if (zelTraceHandle_.enabled(level) || ::Zel::traceCoverageActive()) {                       \
      std::ostringstream zelTraceText_;                                                         \
      zelTraceText_ << streamed;                                                                \
      ::Zel::traceHelper("<unknown>", (level), (sourceTag), __LINE__, (function),               \
                         ::Zel::String8(zelTraceText_.str()), &zelTraceHandle_);                \
    }                                                                                           \
  } while (0)
