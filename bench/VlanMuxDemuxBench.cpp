// The VLAN tag multiplexer beside the least work that can do the same.
//
// Tag and untag in place, per packet: doEncapsulate and decapsulate against growing (or shrinking)
// the same packet at its head, moving the 12 address bytes and writing (or dropping) the 4 tag
// bytes by hand, with the same trace gate (tested once per call, as the multiplexer does) and the
// same Tracelet records. Both sides restore the packet after each step in the same way.
//
// Frames per second over a veth pair in a network namespace of the process's own, in closed loops
// of bursts: out of a VLAN endpoint through the device endpoint to a plain packet socket at the
// far end, and back in from the far end to a VLAN endpoint; against the same loop with a plain
// packet socket in place of the multiplexer, making the same system calls. Without the privilege
// to make the namespace these are skipped with the reason.
#include <tolva/muxdemux/VlanMuxDemux.h>

#include <pam/test/Frames.h>
#include <pam/test/Netns.h>

#include <zel/Trace.h>
#include <zel/Tracelet.h>

#include <benchmark/benchmark.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Corvid::Pkt;
using PamFrames::Bytes;
using PamFrames::frame;

constexpr char const* encText = "virtual void Tolva::VlanMuxDemux::doEncapsulate(const Ptr&, U32)";
constexpr char const* decText = "virtual U32 Tolva::VlanMuxDemux::decapsulate(const Ptr&)";

// Made before the benchmarks run, as the multiplexer's own is made when its library is loaded.
Zel::TraceHandle const peerHandle("VlanMuxDemux");
Zel::TraceHandle const& peerTrace() { return peerHandle; }

// A point gated and recorded on its own: the way of a call that finds its level on or its thread's
// Tracelet ring not yet made.
[[gnu::noinline]] void peerTracePoint(int line, char const* text, std::uint32_t arg) {
  ZEL_TRACE_AT(peerTrace(), 8, "VlanMuxDemux", line, "peer", text << arg);
  ZEL_TRACELET("VlanMuxDemux", line, text);
}

// The gate as the multiplexer tests it: once per call, the level, the coverage stream and the
// thread's ring together; while all is quiet the call's points are plain records into that ring.
inline Zel::Detail::TraceletRing* peerQuietRing() {
  if (peerTrace().enabled(8) || Zel::traceCoverageActive()) return nullptr;
  return Zel::Tracelet::processRingAtHand();
}

// The record's number in the ring, which the call's next point takes as `previous`, as the
// multiplexer's exit point does; 0 when it went the gated way.
inline std::uint64_t peerPoint(Zel::Detail::TraceletRing* ring, int line, char const* text, std::uint32_t arg,
                               std::uint64_t previous = 0) {
  if (!ring) [[unlikely]] {
    peerTracePoint(line, text, arg);
    return 0;
  }
  return previous ? Zel::Tracelet::recordAfter(*ring, previous, "VlanMuxDemux", line, text)
                  : Zel::Tracelet::recordInto(*ring, "VlanMuxDemux", line, text);
}

// One 4-byte store, kept apart from its neighbours as the multiplexer keeps its own: the compiler
// would merge them into one wider store, which the next round's narrower reads cannot take their
// bytes from.
inline void peerStoreWord(std::uint8_t* to, std::uint8_t const* from) {
  std::memcpy(to, from, 4);
  asm("" ::: "memory");
}

Zel::Ptr<Tolva::VlanMuxDemux> muxWithoutDevice() {
  return Tolva::vlanMuxDemuxFactory(nullptr, "", Bridging::VlanIdOrNone(10), false);
}

void BM_TagInPlace(benchmark::State& state) {
  auto mux = muxWithoutDevice();
  Zel::Ptr<Pkt> pkt = Pkt::copyOf(frame({0x0800}, 60));
  for (auto _ : state) {
    mux->doEncapsulate(pkt, 100);
    benchmark::DoNotOptimize(pkt->data());
    pkt->delSharedHeadData(4);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TagInPlacePeer(benchmark::State& state) {
  Zel::Ptr<Pkt> pkt = Pkt::copyOf(frame({0x0800}, 60));
  std::uint32_t from = 100;
  for (auto _ : state) {
    benchmark::DoNotOptimize(from);
    peerPoint(peerQuietRing(), 31, encText, from);
    std::uint8_t* const head = pkt->newSharedHeadData(4);
    // The addresses a word at a time, front first: each word is read before the one before it is
    // overwritten. (A call to memmove, or wider words over the narrower ones the last round stored,
    // would cost more than the move.)
    for (std::size_t i = 0; i < 12; i += 4) peerStoreWord(head + i, head + 4 + i);
    std::uint8_t const tag[4] = {0x81, 0x00, std::uint8_t(from >> 8 & 0x0f), std::uint8_t(from)};
    peerStoreWord(head + 12, tag);
    benchmark::DoNotOptimize(pkt->data());
    pkt->delSharedHeadData(4);
  }
  state.SetItemsProcessed(state.iterations());
}

// What the trace gate and the Tracelet record alone cost: the floor under both of the above.
void BM_TracePointOnly(benchmark::State& state) {
  std::uint32_t from = 100;
  for (auto _ : state) {
    benchmark::DoNotOptimize(from);
    peerPoint(peerQuietRing(), 31, encText, from);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UntagInPlace(benchmark::State& state) {
  auto mux = muxWithoutDevice();
  Bytes const tagged = frame({0x8100, 0x0064, 0x0800}, 64);
  Zel::Ptr<Pkt> pkt = Pkt::copyOf(tagged);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mux->decapsulate(pkt));
    std::memcpy(pkt->newSharedHeadData(4), tagged.data(), 18);  // the tag back for the next round
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UntagInPlacePeer(benchmark::State& state) {
  Bytes const tagged = frame({0x8100, 0x0064, 0x0800}, 64);
  Zel::Ptr<Pkt> pkt = Pkt::copyOf(tagged);
  for (auto _ : state) {
    Zel::Detail::TraceletRing* const ring = peerQuietRing();
    std::uint64_t const entry = peerPoint(ring, 65, decText, 0);
    std::uint8_t* const data = pkt->data();
    std::uint32_t const vlan = (data[14] << 8 | data[15]) & 0x0fff;
    for (std::size_t i = 12; i > 0; i -= 4) peerStoreWord(data + i, data + i - 4);  // back first
    pkt->delSharedHeadData(4);
    peerPoint(ring, 92, decText, vlan, entry);
    benchmark::DoNotOptimize(vlan);
    std::memcpy(pkt->newSharedHeadData(4), tagged.data(), 18);
  }
  state.SetItemsProcessed(state.iterations());
}

// --- over a veth pair ---

constexpr std::size_t burst = 32;

// The namespace and pair, made once for the process; "" when ready, else why not.
std::string const& netns() {
  static std::string const why = [] {
    std::string w = PamNetns::enter();
    if (!w.empty()) return w;
    try {
      PamNetns::vethPairIs(PamNetns::devA, PamNetns::devB);
    } catch (std::exception const& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  return why;
}

bool waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 1000) > 0;
}

// Reads `count` frames at the far end; false when they did not all come within a second each.
bool farReads(PamNetns::RawSocket& far, std::vector<std::uint8_t>& buf, std::size_t count) {
  for (std::size_t got = 0; got < count;) {
    if (!far.receive(buf).empty())
      ++got;
    else if (!waitReadable(far.fd()))
      return false;
  }
  return true;
}

void BM_FramesOut(benchmark::State& state) {
  if (!netns().empty()) return state.SkipWithError(netns().c_str());
  auto mux = Tolva::vlanMuxDemuxFactory(nullptr, PamNetns::devA, Bridging::VlanIdOrNone(10), false);
  auto vlan = mux->manyPamIs(100);
  PamNetns::RawSocket far(PamNetns::devB);
  Bytes const f = frame({0x0800}, 60);
  std::vector<std::uint8_t> buf(2048);
  for (auto _ : state) {
    for (std::size_t i = 0; i < burst; ++i) vlan->send(Pkt::copyOf(f));
    if (!farReads(far, buf, burst)) return state.SkipWithError("frames lost");
  }
  state.SetItemsProcessed(state.iterations() * burst);
}

void BM_FramesOutPeer(benchmark::State& state) {
  if (!netns().empty()) return state.SkipWithError(netns().c_str());
  PamNetns::RawSocket near(PamNetns::devA), far(PamNetns::devB);
  Bytes const f = frame({0x0800}, 60);
  std::vector<std::uint8_t> out(64), buf(2048);
  for (auto _ : state) {
    for (std::size_t i = 0; i < burst; ++i) {
      std::memcpy(out.data(), f.data(), 12);
      std::uint8_t const tag[4] = {0x81, 0x00, 0x00, 100};
      std::memcpy(out.data() + 12, tag, 4);
      std::memcpy(out.data() + 16, f.data() + 12, f.size() - 12);
      near.send(out);
    }
    if (!farReads(far, buf, burst)) return state.SkipWithError("frames lost");
  }
  state.SetItemsProcessed(state.iterations() * burst);
}

void BM_FramesIn(benchmark::State& state) {
  if (!netns().empty()) return state.SkipWithError(netns().c_str());
  auto mux = Tolva::vlanMuxDemuxFactory(nullptr, PamNetns::devA, Bridging::VlanIdOrNone(10), false);
  std::size_t heard = 0;
  mux->manyPamIs(100)->receiverIs([&](Zel::Ptr<Pkt> const&) { ++heard; });
  PamNetns::RawSocket far(PamNetns::devB);
  Bytes const f = frame({0x8100, 0x0064, 0x0800}, 64);
  Corvid::EthDevPam& dev = *mux->ethPam();
  for (auto _ : state) {
    for (std::size_t i = 0; i < burst; ++i) far.send(f);
    heard = 0;
    while (heard < burst) {
      if (dev.poll(64) == 0 && !waitReadable(dev.fd())) return state.SkipWithError("frames lost");
    }
  }
  state.SetItemsProcessed(state.iterations() * burst);
}

void BM_FramesInPeer(benchmark::State& state) {
  if (!netns().empty()) return state.SkipWithError(netns().c_str());
  PamNetns::RawSocket near(PamNetns::devA), far(PamNetns::devB);
  Bytes const f = frame({0x8100, 0x0064, 0x0800}, 64);
  std::vector<std::uint8_t> buf(2048);
  for (auto _ : state) {
    for (std::size_t i = 0; i < burst; ++i) far.send(f);
    for (std::size_t got = 0; got < burst;) {
      std::span<std::uint8_t> const in = near.receive(buf);
      if (in.empty()) {
        if (!waitReadable(near.fd())) return state.SkipWithError("frames lost");
        continue;
      }
      std::memmove(in.data() + 4, in.data(), 12);  // untag
      benchmark::DoNotOptimize(in.data());
      ++got;
    }
  }
  state.SetItemsProcessed(state.iterations() * burst);
}

}  // namespace

BENCHMARK(BM_TagInPlace);
BENCHMARK(BM_TagInPlacePeer);
BENCHMARK(BM_TracePointOnly);
BENCHMARK(BM_UntagInPlace);
BENCHMARK(BM_UntagInPlacePeer);
BENCHMARK(BM_FramesOut)->UseRealTime();
BENCHMARK(BM_FramesOutPeer)->UseRealTime();
BENCHMARK(BM_FramesIn)->UseRealTime();
BENCHMARK(BM_FramesInPeer)->UseRealTime();
