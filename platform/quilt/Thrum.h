// Named counters.
//
// A process has one counter writer, Thrum::writer(). write(name, initial) registers a 64-bit counter
// under the name and returns its cell, which the caller increments in place for as long as the
// process lives; cells never move. Registering a name again returns the same cell and leaves its
// value alone (the initial value counts only the first time). read(name) gives a counter's value,
// or nothing for a name never registered, a name that no counter can have among them.
//
// Registration is thread-safe. A cell is incremented with plain additions by the one thread that
// owns it; read() from another thread sees some recent value.
#pragma once

#include <quilt/Export.h>
#include <zel/String8.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace Thrum {

// A counter's name: at most 39 characters, each a letter, a digit or one of - : _ [ ] { }.
class QUILT_EXPORT CounterKey {
 public:
  static constexpr std::size_t maxLength = 39;
  // Raises Pavo::AssertException for a name that breaks the rules above.
  CounterKey(Zel::String8 const& name);
  CounterKey(char const* name) : CounterKey(Zel::String8(name)) {}
  Zel::String8 const& name() const noexcept { return name_; }

 private:
  Zel::String8 name_;
};

class QUILT_EXPORT Counters {
 public:
  Counters();
  Counters(Counters const&) = delete;
  Counters& operator=(Counters const&) = delete;
  ~Counters();

  std::uint64_t* write(CounterKey const& name, std::uint64_t initialValue);
  // By name, not CounterKey: asking for a name that breaks the rules is answered, not raised.
  std::optional<std::uint64_t> read(Zel::String8 const& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's counter writer.
QUILT_EXPORT Counters& writer();

}  // namespace Thrum
