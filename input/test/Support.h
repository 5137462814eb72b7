// Shared by the input tests: an observer that records its callbacks, one line each, and can be set
// to throw from them so that a test sees the failure reported.
#pragma once

#include <zel/Entity.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Bridging::Input {

using Log = std::vector<std::string>;

template <class Notifiee>
struct RecordingObserver : Notifiee {
  Log log;
  std::vector<Zel::AttributeId> failures;
  // While set, every callback throws after recording.
  bool throwing = false;
  void note(std::string s) {
    log.push_back(std::move(s));
    if (throwing) throw std::runtime_error("observer failed");
  }
  void onNotificationException(Zel::AttributeId id) override { failures.push_back(id); }
};

}  // namespace Bridging::Input
