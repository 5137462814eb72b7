// Shared by the configuration tests: short ways to make keys, and an event log that recording
// observers write to, one line per callback ("onVlanConfig(100)").
#pragma once

#include <corvid/EthAddr.h>
#include <corvid/IntfId.h>
#include <zel/Entity.h>
#include <zel/Text.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ConfigTesting {

inline Corvid::EthAddr mac(std::uint8_t last) { return Corvid::EthAddr(0x00, 0x1c, 0x73, 0x00, 0x00, last); }
inline Corvid::IntfId intf(char const* name) { return Corvid::IntfId(Zel::String8(name)); }

using Events = std::vector<std::string>;

template <class Key>
std::string event(char const* callback, Key const& key) {
  using Zel::valueToStrep;
  return std::string(callback) + "(" + valueToStrep(key).string() + ")";
}
inline std::string event(char const* callback) { return std::string(callback) + "()"; }

// An observer that records its callbacks into a shared log, and reports a failed pass there as
// "exception(<attribute id>)".
template <class Notifiee>
class Recorder : public Notifiee {
 public:
  explicit Recorder(Events& events) : events_(events) {}
  void onNotificationException(Zel::AttributeId id) override {
    events_.push_back("exception(" + std::to_string(id) + ")");
  }

  // While set, every callback throws after recording, so that the pass reports the attribute id.
  bool throwing = false;

 protected:
  void record(std::string e) {
    events_.push_back(std::move(e));
    if (throwing) throw std::runtime_error("observer failure");
  }

 private:
  Events& events_;
};

}  // namespace ConfigTesting
