// The replica side of replication, given arbitrary bytes: each record is applied or refused with a
// framework error, and a refused record leaves the replica's state exactly as it was.
#include "FuzzCheck.h"

#include <tolva/input/Input.h>

#include <zel/Replication.h>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// A source input with a member of each kind, so that records can reach below the root.
Zel::Ptr<Bridging::Input::CliConfig> replicaRoot() {
  Zel::Ptr<Bridging::Input::CliConfig> c = Bridging::Input::cliConfigFactory("cli");
  c->doCreateVlan(Bridging::VlanId(1));
  c->switchIntfConfigIs(Corvid::IntfId(Zel::String8("Ethernet1")), Bridging::Input::trunk);
  c->fdbConfig(Bridging::VlanId(1))->ethGroupIs(Corvid::EthAddr(1, 0, 0x5e, 0, 0, 1));
  c->sviMappingIs(Bridging::VlanId(1));
  return c;
}

// The replica's state as the writer would send it: a refused record may not change even the order
// in which its collections iterate.
std::vector<std::uint8_t> state(Zel::Entity const& root) {
  Zel::Ptr<Zel::NboAttrLog::Out> log = new Zel::NboAttrLog::Out;
  root.zelNboAttrLogSa(log, Zel::AttrLogPath());
  return log->bytes();
}

std::string sizeText(std::vector<std::uint8_t> const& state) { return std::to_string(state.size()) + " bytes"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static std::vector<std::uint8_t> const fresh = state(*replicaRoot());
  Zel::Ptr<Bridging::Input::CliConfig> root = replicaRoot();
  Zel::AttrLogReplica replica(root);
  std::vector<std::uint8_t> before = fresh;
  for (std::size_t pos = 0; pos < size;) {
    std::size_t const whole = Zel::AttrLogReplica::recordSize(data + pos, size - pos);
    std::size_t const length = whole ? whole : size - pos;  // an incomplete record must be refused
    try {
      replica.apply(data + pos, length);
      if (!whole) FuzzCheck::fail("a record cut short was applied", sizeText(before), "");
      before = state(*root);
    } catch (Zel::Exception const&) {
      auto const after = state(*root);
      if (after != before) FuzzCheck::fail("a refused record changed the replica", sizeText(before), sizeText(after));
    } catch (std::exception const& e) {
      FuzzCheck::fail("a record raised an error of another kind", e.what(), "");
    }
    if (!whole) break;
    pos += whole;
  }
  return 0;
}
