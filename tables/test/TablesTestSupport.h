// What the table tests share: hosts and rows made from small numbers, an observer that logs, a
// mount of the test's own (from the table service's tests: segment prefix per test and process,
// removed whatever happens) and its child processes.
#pragma once

#include "../../platform/quilt/test/QuiltTestSupport.h"

#include <quilt/Thrum.h>
#include <tolva/status/Status.h>
#include <tolva/tables/FdbTable.h>
#include <tolva/tables/ReaderFdbStatusSm.h>
#include <tolva/tables/VlanCounter.h>
#include <tolva/tables/WriterFdbStatusSm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TablesTest {

using QuiltTest::Child;
using QuiltTest::MountedTest;
using QuiltTest::scaled;

inline Corvid::EthAddr mac(std::uint32_t n) {
  return Corvid::EthAddr(0x02, 0, std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n));
}

inline Bridging::LearnedHost host(std::uint32_t n, std::uint32_t moves = 0, double time = 0.0,
                                  char const* intf = "Ethernet1") {
  return Bridging::LearnedHost(mac(n), Corvid::IntfId(Zel::String8(intf)), moves, time, Bridging::learnedSecureMac);
}

inline Bridging::HostKey key(std::uint16_t fid, std::uint32_t n) {
  return Bridging::HostKey(Bridging::Fid(fid), mac(n));
}

inline Quilt::Bridging::QuiltFdbStatus row(std::uint16_t fid, Bridging::LearnedHost const& h) {
  return Quilt::Bridging::QuiltFdbStatus(Bridging::HostKey(Bridging::Fid(fid), h.address()), h.intf(), h.moves(),
                                         h.lastMoveTime(), h.entryType());
}

inline std::uint64_t counter(char const* name) { return Thrum::writer().read(name).value_or(0); }

// The keys of a table, in walk order.
inline std::vector<Bridging::HostKey> rows(Quilt::Bridging::Status const& t) {
  std::vector<Bridging::HostKey> keys;
  auto c = t.quiltFdbStatusCursor();
  for (bool more = c.first(); more; more = c.next()) keys.push_back(c.key());
  return keys;
}

// Records every callback of a table entity, as text.
class TableLog : public Quilt::Bridging::Status::NotifieeConst {
 public:
  void onQuiltFdbStatus(Bridging::HostKey const& k) override {
    log.push_back("key " + Corvid::valueToStrep(k.addr()).string());
  }
  void onQuiltFdbStatuszelImmediate() override { log.push_back("whole"); }
  void onNotificationException(Zel::AttributeId id) override { log.push_back("exception " + std::to_string(id)); }
  std::vector<std::string> log;
};

// Order-independent digest of a status: hosts and every field of each.
struct Digest {
  std::uint64_t hosts = 0;
  std::uint64_t sum = 0;
  friend bool operator==(Digest const&, Digest const&) = default;
};

inline Digest digest(Bridging::Status const& s) {
  Digest d;
  for (auto f = s.fdbStatusIteratorConst(); f != s.fdbStatusIteratorConstEnd(); ++f) {
    Zel::Ptr<Bridging::FdbStatus> fdb = f->member();
    for (auto h = fdb->learnedHostIteratorConst(); h != fdb->learnedHostIteratorConstEnd(); ++h) {
      Bridging::LearnedHost const& v = h->value();
      std::uint64_t x = Bridging::HostKey(f->key(), v.address()).hash();
      x = x * 0x9E3779B97F4A7C15ull ^ v.intf().value();
      x = x * 0x9E3779B97F4A7C15ull ^ v.moves();
      x = x * 0x9E3779B97F4A7C15ull ^ std::uint64_t(v.lastMoveTime() * 1000);
      x = x * 0x9E3779B97F4A7C15ull ^ std::uint32_t(v.entryType());
      d.sum += x ^ (x >> 29);
      ++d.hosts;
    }
  }
  return d;
}

}  // namespace TablesTest
