// Shared by the configuration tests: short ways to make keys, and an event log that recording
// observers write to, one line per callback ("onVlanConfig(100)").
#pragma once

#include <corvid/EthAddr.h>
#include <corvid/IntfId.h>
#include <zel/Text.h>

#include <cstdint>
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

}  // namespace ConfigTesting
