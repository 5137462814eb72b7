// Small helpers shared by the interface model tests.
#pragma once

#include <corvid/IntfId.h>
#include <zel/Exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace IntfTest {

inline Corvid::IntfId intf(char const* name) { return Corvid::IntfId(Zel::String8(name)); }

// What observers heard, in order: "onX(key)" texts, "exception(id)" for onNotificationException.
struct Log {
  std::vector<std::string> events;
  void operator()(std::string event) { events.push_back(std::move(event)); }
  std::vector<std::string> take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

inline std::string text(Corvid::IntfId id) { return id.name().c_str(); }

// The text of the exception of type E a call raises, or "" when it raises none.
template <class E = Zel::RangeException>
std::string errorOf(std::function<void()> const& call) {
  try {
    call();
  } catch (E const& e) {
    return e.what();
  }
  return "";
}

}  // namespace IntfTest
