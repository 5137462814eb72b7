// Shared by the topology tests: interface ids by name, and observers that write one line per
// callback ("onTopoConfig('t1')") into a log the test reads back.
#pragma once

#include <corvid/IntfId.h>
#include <zel/Entity.h>
#include <zel/Exception.h>
#include <zel/Text.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TopologyTesting {

inline Corvid::IntfId intf(char const* name) { return Corvid::IntfId(Zel::String8(name)); }

struct Log {
  std::vector<std::string> lines;
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};
using Lines = std::vector<std::string>;

// Records into a log; a failed callback is recorded as "exception(<attribute id>)". While
// `throwing`, every callback throws after recording.
template <class Notifiee>
class Recorder : public Notifiee {
 public:
  explicit Recorder(Log& log) : log_(log) {}
  bool throwing = false;
  void onNotificationException(Zel::AttributeId id) override {
    log_.lines.push_back("exception(" + std::to_string(id) + ")");
  }
  void onZeroReferences() override { record("onZeroReferences()"); }

 protected:
  void record(std::string line) {
    log_.lines.push_back(std::move(line));
    if (throwing) throw std::runtime_error("observer failure");
  }
  template <class Key>
  void record(char const* callback, Key const& key) {
    using Zel::valueToStrep;
    record(std::string(callback) + "(" + valueToStrep(key).string() + ")");
  }

 private:
  Log& log_;
};

// The text of the framework error a call raises, or "" when it raises none.
inline std::string errorOf(std::function<void()> const& call) {
  try {
    call();
  } catch (Zel::Exception const& e) {
    return e.what();
  }
  return "";
}

}  // namespace TopologyTesting
