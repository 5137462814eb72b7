// Small helpers shared by the status tests.
#pragma once

#include <corvid/EthAddr.h>
#include <corvid/IntfId.h>
#include <zel/Exception.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace StatusTest {

// A locally administered address whose last byte tells test addresses apart.
inline Corvid::EthAddr mac(std::uint8_t n) { return Corvid::EthAddr(0x02, 0, 0, 0, 0, n); }

inline Corvid::IntfId intf(char const* name) { return Corvid::IntfId(Zel::String8(name)); }

// What observers heard, in order: "onX(key)" texts, "exception(id)" for onNotificationException.
struct Log {
  std::vector<std::string> events;
  void operator()(std::string event) { events.push_back(std::move(event)); }
  std::vector<std::string> take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

// Walks a collection's iterator to its end, mapping each entry through f.
template <class It, class F>
auto collect(It it, F&& f) {
  std::vector<std::decay_t<decltype(f(*it))>> out;
  for (; it != It(); ++it) out.push_back(f(*it));
  return out;
}

// The text of the range error a call raises, or "" when it raises none.
inline std::string rangeError(std::function<void()> const& call) {
  try {
    call();
  } catch (Zel::RangeException const& e) {
    return e.what();
  }
  return "";
}

}  // namespace StatusTest
