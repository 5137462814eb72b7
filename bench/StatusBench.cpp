// Learned hosts of one FDB status against std::unordered_map (and absl::flat_hash_map, where it is
// installed) keyed by the host's address: inserting
// new hosts, re-publishing unchanged hosts (what the FDB table reader does on every pass) and
// looking hosts up, on a million hosts; and the heap bytes each container spends per host.
#include <tolva/status/Status.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#if TOLVA_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Heap bytes in use, malloc's own overhead per block included. A sanitizer's allocator reports
// nothing here, so under ASan both figures read 0.
static std::size_t heapInUse() {
  struct mallinfo2 const m = mallinfo2();
  return m.uordblks + m.hblkhd;  // small blocks and the large ones malloc maps on their own
}

namespace {

constexpr std::size_t hostCount = 1'000'000;

using PeerMap = std::unordered_map<Corvid::EthAddr, Bridging::LearnedHost>;

std::vector<Bridging::LearnedHost> const& hosts() {
  static std::vector<Bridging::LearnedHost> const all = [] {
    std::vector<Bridging::LearnedHost> v;
    v.reserve(hostCount);
    Corvid::IntfId const intf(Zel::String8("Ethernet1"));
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < hostCount; ++i) {
      x += 0x9e3779b97f4a7c15ull;  // distinct 48-bit addresses in no particular order
      std::uint64_t const a = (x ^ (x >> 29)) & 0xffffffffffffull;
      Bridging::LearnedHost h;
      h.addressIs(Corvid::EthAddr(std::uint8_t(a >> 40), std::uint8_t(a >> 32), std::uint8_t(a >> 24),
                                  std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)));
      h.intfIs(intf);
      h.movesIs(std::uint32_t(i));
      h.lastMoveTimeIs(double(i));
      v.push_back(h);
    }
    return v;
  }();
  return all;
}

#if TOLVA_HAVE_ABSL
using AbslMap = absl::flat_hash_map<Corvid::EthAddr, Bridging::LearnedHost, std::hash<Corvid::EthAddr>>;
#endif

// The peer does what learnedHostIs does: insert, overwrite when different, or nothing.
template <class Map>
void peerHostIs(Map& map, Bridging::LearnedHost const& h) {
  auto [it, inserted] = map.try_emplace(h.address(), h);
  if (!inserted && it->second != h) it->second = h;
}

template <class Map>
Bridging::LearnedHost peerHost(Map const& map, Corvid::EthAddr const& addr) {
  auto it = map.find(addr);
  return it == map.end() ? Bridging::LearnedHost() : it->second;
}

// One full FdbStatus and one full peer map, built once for the benchmarks that only read or
// re-publish, with the heap bytes each took while being filled.
struct Filled {
  Zel::Ptr<Bridging::Status> status = Bridging::statusFactory("status");
  Zel::Ptr<Bridging::FdbStatus> fdb = status->fdbStatusIs(Bridging::Fid(1));
  PeerMap map;
  double fdbBytesPerHost = 0;
  double mapBytesPerHost = 0;

  Filled() {
    hosts();
    std::size_t const before = heapInUse();
    for (auto const& h : hosts()) fdb->learnedHostIs(h);
    std::size_t const between = heapInUse();
    for (auto const& h : hosts()) peerHostIs(map, h);
    fdbBytesPerHost = double(between - before) / hostCount;
    mapBytesPerHost = double(heapInUse() - between) / hostCount;
  }
};

Filled& filled() {
  static Filled f;
  return f;
}

void setItems(benchmark::State& state) {
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(hostCount));
}

void BM_LearnedHostIs_New(benchmark::State& state) {
  hosts();
  for (auto _ : state) {
    state.PauseTiming();
    auto status = Bridging::statusFactory("status");
    auto fdb = status->fdbStatusIs(Bridging::Fid(1));
    state.ResumeTiming();
    for (auto const& h : hosts()) fdb->learnedHostIs(h);
    state.PauseTiming();
    fdb = nullptr;
    status = nullptr;
    state.ResumeTiming();
  }
  setItems(state);
}

template <class Map>
void BM_Peer_New(benchmark::State& state) {
  hosts();
  for (auto _ : state) {
    state.PauseTiming();
    auto map = std::make_unique<Map>();
    state.ResumeTiming();
    for (auto const& h : hosts()) peerHostIs(*map, h);
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  setItems(state);
}

void BM_LearnedHostIs_Unchanged(benchmark::State& state) {
  auto& fdb = filled().fdb;
  for (auto _ : state)
    for (auto const& h : hosts()) fdb->learnedHostIs(h);
  setItems(state);
}

template <class Map>
Map& filledPeer() {
  if constexpr (std::is_same_v<Map, PeerMap>) {
    return filled().map;
  } else {
    static Map map = [] {
      Map m;
      for (auto const& h : hosts()) peerHostIs(m, h);
      return m;
    }();
    return map;
  }
}

template <class Map>
void BM_Peer_Unchanged(benchmark::State& state) {
  auto& map = filledPeer<Map>();
  for (auto _ : state)
    for (auto const& h : hosts()) peerHostIs(map, h);
  setItems(state);
}

void BM_LearnedHost_Lookup(benchmark::State& state) {
  auto const& fdb = filled().fdb;
  for (auto _ : state)
    for (auto const& h : hosts()) benchmark::DoNotOptimize(fdb->learnedHost(h.address()));
  setItems(state);
}

template <class Map>
void BM_Peer_Lookup(benchmark::State& state) {
  auto const& map = filledPeer<Map>();
  for (auto _ : state)
    for (auto const& h : hosts()) benchmark::DoNotOptimize(peerHost(map, h.address()));
  setItems(state);
}

// Heap bytes per stored host, entries and bucket table together, as the two were filled.
void BM_BytesPerHost(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(filled());
  state.counters["fdbStatusBytesPerHost"] = filled().fdbBytesPerHost;
  state.counters["unorderedMapBytesPerHost"] = filled().mapBytesPerHost;
}

}  // namespace

// One pass of a million inserts takes about the default minimum time, so a single sample would
// decide the ratio; a longer minimum averages several.
BENCHMARK(BM_LearnedHostIs_New)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_Peer_New, PeerMap)->Name("BM_UnorderedMap_New")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LearnedHostIs_Unchanged)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Peer_Unchanged, PeerMap)->Name("BM_UnorderedMap_Unchanged")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LearnedHost_Lookup)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Peer_Lookup, PeerMap)->Name("BM_UnorderedMap_Lookup")->Unit(benchmark::kMillisecond);
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_Peer_New, AbslMap)->Name("BM_AbslFlatHashMap_New")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_Peer_Unchanged, AbslMap)->Name("BM_AbslFlatHashMap_Unchanged")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Peer_Lookup, AbslMap)->Name("BM_AbslFlatHashMap_Lookup")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_BytesPerHost)->Iterations(1);
