// An agent that joins a device to per-VLAN endpoints through the VLAN tag multiplexer, passes a
// few frames each way and prints, per VLAN, the frames received and sent.
//
//   vlan_mux_agent            makes a network namespace of its own with a veth pair, runs the
//                             multiplexer on one end and a peer on the other (needs CAP_NET_ADMIN;
//                             without it the agent says so and exits with 77, "skipped", unless CI
//                             is set)
//   vlan_mux_agent <device>   runs the multiplexer on that device for a second and sends one frame
//                             out of each VLAN
#include <tolva/muxdemux/VlanMuxDemux.h>

#include <pam/EthDevPam.h>
#include <pam/test/Netns.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Corvid::Pkt;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t nativeVlan = 10;
constexpr std::uint32_t vlans[] = {10, 20, 30};

// An IPv4-typed frame from a locally administered address, tagged when vlan is not 0.
Bytes frame(std::uint16_t vlan, std::uint8_t n) {
  // Written in place into a frame of its final size (46 payload bytes of n).
  Bytes f(vlan ? 64 : 60, n);
  std::uint8_t const addrs[12] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x00, 0x00, 0x00, 0x00, n};
  std::copy(std::begin(addrs), std::end(addrs), f.begin());
  std::size_t at = 12;
  if (vlan) {
    f[12] = 0x81;
    f[13] = 0x00;
    f[14] = std::uint8_t(vlan >> 8);
    f[15] = std::uint8_t(vlan);
    at = 16;
  }
  f[at] = 0x08;
  f[at + 1] = 0x00;
  return f;
}

// Reads an endpoint until `done` says so or `limit` has passed.
template <class Done>
void pump(Corvid::Pam& dev, std::chrono::milliseconds limit, Done done) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    if (dev.readable(10ms)) dev.poll();
}

struct Agent {
  explicit Agent(std::string const& device)
      : mux(Tolva::vlanMuxDemuxFactory(nullptr, device, Bridging::VlanIdOrNone(nativeVlan), false)) {
    for (std::uint32_t vlan : vlans)
      mux->manyPamIs(vlan)->receiverIs([this, vlan](Zel::Ptr<Pkt> const&) { ++received[vlan]; });
  }
  std::size_t receivedTotal() const {
    std::size_t n = 0;
    for (auto const& [vlan, count] : received) n += count;
    return n;
  }
  void sendOnePerVlan() {
    for (std::uint32_t vlan : vlans) mux->manyPam(vlan)->send(Pkt::copyOf(frame(0, std::uint8_t(vlan))));
  }
  void print() const {
    std::printf("device %s, native VLAN %u\n", mux->deviceName().c_str(), unsigned(mux->nativeVlanId().value()));
    std::printf("%6s %10s %10s\n", "VLAN", "received", "sent");
    for (std::uint32_t vlan : vlans) {
      auto const& c = mux->manyPam(vlan)->counters();
      std::printf("%6u %10llu %10llu\n", vlan, static_cast<unsigned long long>(c.framesReceived),
                  static_cast<unsigned long long>(c.framesSent));
    }
    Tolva::VlanMuxDemux::Drops const d = mux->drops();
    auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf(
        "dropped: no VLAN endpoint %llu, VLAN 4095 %llu, short %llu, receive queue full %llu, cut short %llu, "
        "refused by the device %llu\n",
        n(d.noManyPam), n(d.reservedVlan), n(d.shortFrame), n(d.queueFull), n(d.truncated), n(d.sendErrors));
  }
  Zel::Ptr<Tolva::VlanMuxDemux> mux;
  std::map<std::uint32_t, std::size_t> received;
};

int onDevice(std::string const& device) {
  Agent agent(device);
  agent.sendOnePerVlan();
  pump(*agent.mux->onePam(), 1000ms, [] { return false; });
  agent.print();
  return 0;
}

// Both ends in a namespace of the agent's own: the peer on the far end sends frames for each VLAN,
// untagged ones, one for a VLAN nobody listens to and one with VLAN id 4095, and counts the tagged
// frames the agent's VLANs send back.
int inOwnNamespace() {
  std::string const why = PamNetns::enter();
  if (!why.empty()) {
    std::printf("skipped: %s\n", why.c_str());
    char const* ci = std::getenv("CI");
    return ci && *ci ? 1 : 77;
  }
  PamNetns::vethPairIs(PamNetns::devA, PamNetns::devB);
  Agent agent(PamNetns::devA);
  Zel::Ptr<Corvid::EthDevPam> peer(new Corvid::EthDevPam(PamNetns::devB));
  std::map<std::uint32_t, std::size_t> peerHeard;
  peer->receiverIs([&](Zel::Ptr<Pkt> const& p) {
    if (p->len() >= 16 && p->data()[12] == 0x81 && p->data()[13] == 0x00)
      ++peerHeard[std::uint32_t(p->data()[14] << 8 | p->data()[15]) & 0x0fff];
  });

  std::vector<Bytes> const toAgent = {frame(20, 1), frame(20, 2), frame(20, 3), frame(30, 4),
                                      frame(0, 5),  frame(0, 6),  frame(99, 7), frame(4095, 8)};
  for (Bytes const& f : toAgent) peer->send(Pkt::copyOf(f));
  pump(*agent.mux->onePam(), 2000ms, [&] { return agent.receivedTotal() == 6 && agent.mux->drops().noManyPam == 1; });
  agent.sendOnePerVlan();
  pump(*peer, 2000ms, [&] { return peerHeard.size() == 3; });

  agent.print();
  std::printf("the peer heard:");
  for (auto const& [vlan, count] : peerHeard) std::printf(" VLAN %u: %zu", vlan, count);
  std::printf("\n");

  std::map<std::uint32_t, std::size_t> const expected = {{10, 2}, {20, 3}, {30, 1}};
  std::map<std::uint32_t, std::size_t> const expectedAtPeer = {{10, 1}, {20, 1}, {30, 1}};
  bool const ok = agent.received == expected && peerHeard == expectedAtPeer && agent.mux->drops().noManyPam == 1 &&
                  agent.mux->drops().reservedVlan == 1;
  if (!ok) std::printf("unexpected counts\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return argc > 1 ? onDevice(argv[1]) : inOwnNamespace();
  } catch (std::exception const& e) {
    std::fprintf(stderr, "vlan_mux_agent: %s\n", e.what());
    return 1;
  }
}
