// Zel::HashMap against std::unordered_map and, where it is installed, absl::flat_hash_map: insert,
// find and erase of 32-bit keys with a 32-bit value, side by side; every side's teardown is timed
// with its inserts. The first argument is the number of keys; the second the key pattern: 0 for a
// shuffled sequence 0..n-1, 1 for distinct keys spread over the whole 32-bit range. Operations go in
// an order unrelated to the insertion order, so that neither side is helped by the allocator laying
// nodes out in key order. For a quick run: --benchmark_filter=keys:1024/
//
// The same for the learned hosts of an FDB status (BM_Host*): filling a new status through
// learnedHostIs and dropping it again, against maps from the address to the host that do what the
// setter does; found and missed lookups of hosts by address.
//
// Each ratio of lookups is also measured head to head (BM_*Vs): ours and one peer hold the same keys
// and take turns at the same probes, so that both meet the same machine; on a shared one, two runs
// taken a second apart can differ by half. Their counters give each side's time per lookup and the
// ratio, ours over the peer's, as medians of the turns.
#include <zel/Hash.h>
#include <zel/HashMap.h>

#include <tolva/status/Status.h>

#include <benchmark/benchmark.h>

#if TOLVA_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct Node : Zel::HashMapLink {
  Node(std::uint32_t k, std::uint32_t v) : key_(k), value(v) {}
  std::uint32_t key() const noexcept { return key_; }
  std::uint32_t key_;
  std::uint32_t value;
};

struct ZelHashMap {
  using Map = Zel::HashMap<Node>;
  Map map;
  void insert(std::uint32_t k, std::uint32_t v) { map.insert(Map::Owned(new Node(k, v))); }
  std::uint32_t const* find(std::uint32_t k) const {
    Node const* n = map.find(k);
    return n ? &n->value : nullptr;
  }
  bool erase(std::uint32_t k) { return map.remove(k) != nullptr; }
};

struct StdUnorderedMap {
  std::unordered_map<std::uint32_t, std::uint32_t> map;
  void insert(std::uint32_t k, std::uint32_t v) { map.emplace(k, v); }
  std::uint32_t const* find(std::uint32_t k) const {
    auto it = map.find(k);
    return it == map.end() ? nullptr : &it->second;
  }
  bool erase(std::uint32_t k) { return map.erase(k) != 0; }
};

#if TOLVA_HAVE_ABSL
struct AbslFlatHashMap {
  absl::flat_hash_map<std::uint32_t, std::uint32_t> map;
  void insert(std::uint32_t k, std::uint32_t v) { map.emplace(k, v); }
  std::uint32_t const* find(std::uint32_t k) const {
    auto it = map.find(k);
    return it == map.end() ? nullptr : &it->second;
  }
  bool erase(std::uint32_t k) { return map.erase(k) != 0; }
};
#endif

// MurmurHash3's finaliser (with no length folded in) is a bijection of 32-bit numbers: distinct
// inputs give distinct keys.
std::uint32_t scatter(std::uint32_t h) { return Zel::Hash::finish(h, 0); }

std::vector<std::uint32_t> makeKeys(std::size_t n, int pattern) {
  std::vector<std::uint32_t> keys(n);
  std::iota(keys.begin(), keys.end(), 0u);
  if (pattern == 1) std::transform(keys.begin(), keys.end(), keys.begin(), scatter);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  return keys;
}

std::vector<std::uint32_t> reshuffled(std::vector<std::uint32_t> keys) {
  std::shuffle(keys.begin(), keys.end(), std::mt19937(99));
  return keys;
}

template <class Side>
void BM_Insert(benchmark::State& state) {
  auto const keys = makeKeys(std::size_t(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    auto* side = new Side;
    for (std::uint32_t k : keys) side->insert(k, k);
    benchmark::DoNotOptimize(side);
    delete side;
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(keys.size()));
}

template <class Side>
void BM_Find(benchmark::State& state) {
  auto const keys = makeKeys(std::size_t(state.range(0)), int(state.range(1)));
  auto const probes = reshuffled(keys);
  Side side;
  for (std::uint32_t k : keys) side.insert(k, k);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t k : probes) sum += *side.find(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(probes.size()));
}

// Lookups of absent keys: the whole chain of a bucket is walked.
template <class Side>
void BM_FindMiss(benchmark::State& state) {
  auto const keys = makeKeys(std::size_t(state.range(0)), int(state.range(1)));
  Side side;
  for (std::uint32_t k : keys) side.insert(k, k);
  std::vector<std::uint32_t> misses;
  std::mt19937 rng(5);
  while (misses.size() < keys.size())
    if (std::uint32_t k = rng(); !side.find(k)) misses.push_back(k);
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::uint32_t k : misses) found += side.find(k) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(misses.size()));
}

template <class Side>
void BM_Erase(benchmark::State& state) {
  auto const keys = makeKeys(std::size_t(state.range(0)), int(state.range(1)));
  auto const victims = reshuffled(keys);
  for (auto _ : state) {
    state.PauseTiming();
    auto* side = new Side;
    for (std::uint32_t k : keys) side->insert(k, k);
    state.ResumeTiming();
    std::size_t erased = 0;
    for (std::uint32_t k : victims) erased += side->erase(k);
    benchmark::DoNotOptimize(erased);
    state.PauseTiming();
    delete side;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(victims.size()));
}

// Every iteration runs `look` over all the probes on each side in turn, the one to go first
// alternating; each turn starts with a pass over some of the probes that is not timed, so that a side
// finds the caches as it would have them alone, not as the other side left them. The counters are
// medians over the iterations.
template <class Ours, class Peer, class Probe, class Look>
void headToHead(benchmark::State& state, Ours const& ours, Peer const& peer, std::vector<Probe> const& probes,
                Look look) {
  using Clock = std::chrono::steady_clock;
  std::size_t const warm = std::min(probes.size(), std::size_t(1) << 17);
  auto pass = [&](auto const& side, std::size_t count) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += look(side, probes[i]);
    benchmark::DoNotOptimize(sum);
  };
  auto turn = [&](auto const& side) {
    pass(side, warm);
    auto const start = Clock::now();
    pass(side, probes.size());
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  };
  std::vector<double> oursNs, peerNs, ratios;
  for (auto _ : state) {
    double o = 0, p = 0;
    if (oursNs.size() & 1) {
      o = turn(ours);
      p = turn(peer);
    } else {
      p = turn(peer);
      o = turn(ours);
    }
    state.SetIterationTime((o + p) * 1e-9);
    oursNs.push_back(o / double(probes.size()));
    peerNs.push_back(p / double(probes.size()));
    ratios.push_back(o / p);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  state.counters["ours_ns"] = median(oursNs);
  state.counters["peer_ns"] = median(peerNs);
  state.counters["ratio"] = median(ratios);
}

// Ours and a peer holding the same keys, each mapped to itself.
template <class Peer>
struct BothFilled {
  ZelHashMap ours;
  Peer peer;
  explicit BothFilled(std::vector<std::uint32_t> const& keys) {
    for (std::uint32_t k : keys) ours.insert(k, k), peer.insert(k, k);
  }
};

template <class Peer>
void BM_FindVs(benchmark::State& state) {
  auto const keys = makeKeys(std::size_t(state.range(0)), int(state.range(1)));
  BothFilled<Peer> const maps(keys);
  headToHead(state, maps.ours, maps.peer, reshuffled(keys),
             [](auto const& side, std::uint32_t k) { return *side.find(k); });
}

template <class Peer>
void BM_FindMissVs(benchmark::State& state) {
  auto const keys = makeKeys(std::size_t(state.range(0)), int(state.range(1)));
  BothFilled<Peer> const maps(keys);
  auto const& ours = maps.ours;
  auto const& peer = maps.peer;
  std::vector<std::uint32_t> misses;
  std::mt19937 rng(5);
  while (misses.size() < keys.size())
    if (std::uint32_t k = rng(); !ours.find(k)) misses.push_back(k);
  headToHead(state, ours, peer, misses,
             [](auto const& side, std::uint32_t k) { return std::size_t(side.find(k) != nullptr); });
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {std::int64_t(1) << 10, std::int64_t(1) << 15, std::int64_t(1) << 20})
    for (std::int64_t pattern : {0, 1}) b->Args({n, pattern});
  b->ArgNames({"keys", "random"})->Unit(benchmark::kMicrosecond);
}

// ---- learned hosts ----

// n hosts with distinct addresses in no particular order, and as many addresses that none has.
struct Hosts {
  std::vector<Bridging::LearnedHost> present;
  std::vector<Corvid::EthAddr> absent;
};

Corvid::EthAddr addressOf(std::uint64_t a) {
  return Corvid::EthAddr(std::uint8_t(a >> 40), std::uint8_t(a >> 32), std::uint8_t(a >> 24), std::uint8_t(a >> 16),
                         std::uint8_t(a >> 8), std::uint8_t(a));
}

Hosts const& hosts(std::size_t n) {
  static std::map<std::size_t, Hosts> cache;
  Hosts& h = cache[n];
  if (h.present.empty()) {
    Corvid::IntfId const intf(Zel::String8("Ethernet1"));
    // Odd and even steps of one bijection of 48-bit numbers: the two halves never meet.
    auto mix = [](std::uint64_t x) {
      x *= 0x9e3779b97f4a7c15ull;
      return (x ^ (x >> 29)) & 0xffffffffffffull;
    };
    std::vector<std::uint64_t> seen;
    for (std::size_t i = 0; h.present.size() < n; ++i) {
      Bridging::LearnedHost host;
      host.addressIs(addressOf(mix(2 * i + 1)));
      host.intfIs(intf);
      host.movesIs(std::uint32_t(i));
      host.lastMoveTimeIs(double(i));
      h.present.push_back(host);
    }
    std::unordered_map<Corvid::EthAddr, bool> taken;
    for (auto const& host : h.present) taken[host.address()] = true;
    for (std::size_t i = 0; h.absent.size() < n; ++i)
      if (Corvid::EthAddr a = addressOf(mix(2 * i + 2) ^ 0x5555); !taken.count(a)) h.absent.push_back(a);
    std::shuffle(h.absent.begin(), h.absent.end(), std::mt19937(3));
  }
  return h;
}

struct FdbStatusSide {
  Zel::Ptr<Bridging::Status> status = Bridging::statusFactory("status");
  Zel::Ptr<Bridging::FdbStatus> fdb = status->fdbStatusIs(Bridging::Fid(1));
  void hostIs(Bridging::LearnedHost const& h) { fdb->learnedHostIs(h); }
  bool has(Corvid::EthAddr const& a) const { return !!fdb->learnedHost(a); }
};

// What learnedHostIs does: insert, overwrite when different, or nothing.
template <class Map>
struct HostMapSide {
  Map map;
  void hostIs(Bridging::LearnedHost const& h) {
    auto [it, inserted] = map.try_emplace(h.address(), h);
    if (!inserted && it->second != h) it->second = h;
  }
  bool has(Corvid::EthAddr const& a) const {
    auto it = map.find(a);
    return !!(it == map.end() ? Bridging::LearnedHost() : it->second);
  }
};
using StdHostMap = HostMapSide<std::unordered_map<Corvid::EthAddr, Bridging::LearnedHost>>;
#if TOLVA_HAVE_ABSL
using AbslHostMap =
    HostMapSide<absl::flat_hash_map<Corvid::EthAddr, Bridging::LearnedHost, std::hash<Corvid::EthAddr>>>;
#endif

template <class Side>
void BM_HostFill(benchmark::State& state) {
  auto const& h = hosts(std::size_t(state.range(0)));
  for (auto _ : state) {
    auto* side = new Side;
    for (auto const& host : h.present) side->hostIs(host);
    benchmark::DoNotOptimize(side);
    delete side;
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(h.present.size()));
}

template <class Side>
void BM_HostFound(benchmark::State& state) {
  auto const& h = hosts(std::size_t(state.range(0)));
  Side side;
  for (auto const& host : h.present) side.hostIs(host);
  auto probes = h.present;
  std::shuffle(probes.begin(), probes.end(), std::mt19937(99));
  for (auto _ : state) {
    std::size_t found = 0;
    for (auto const& host : probes) found += side.has(host.address());
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(probes.size()));
}

template <class Side>
void BM_HostMissed(benchmark::State& state) {
  auto const& h = hosts(std::size_t(state.range(0)));
  Side side;
  for (auto const& host : h.present) side.hostIs(host);
  for (auto _ : state) {
    std::size_t found = 0;
    for (auto const& a : h.absent) found += side.has(a);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(h.absent.size()));
}

template <class Peer>
void BM_HostFoundVs(benchmark::State& state) {
  auto const& h = hosts(std::size_t(state.range(0)));
  FdbStatusSide ours;
  Peer peer;
  std::vector<Corvid::EthAddr> probes;
  for (auto const& host : h.present) ours.hostIs(host), peer.hostIs(host), probes.push_back(host.address());
  std::shuffle(probes.begin(), probes.end(), std::mt19937(99));
  headToHead(state, ours, peer, probes, [](auto const& side, Corvid::EthAddr const& a) { return side.has(a); });
}

template <class Peer>
void BM_HostMissedVs(benchmark::State& state) {
  auto const& h = hosts(std::size_t(state.range(0)));
  FdbStatusSide ours;
  Peer peer;
  for (auto const& host : h.present) ours.hostIs(host), peer.hostIs(host);
  headToHead(state, ours, peer, h.absent, [](auto const& side, Corvid::EthAddr const& a) { return side.has(a); });
}

void hostCounts(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {std::int64_t(1) << 10, std::int64_t(1) << 15, std::int64_t(1) << 20}) b->Arg(n);
  b->ArgName("hosts")->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_HostFill, FdbStatusSide)->Apply(hostCounts);
BENCHMARK_TEMPLATE(BM_HostFill, StdHostMap)->Apply(hostCounts);
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_HostFill, AbslHostMap)->Apply(hostCounts);
#endif
BENCHMARK_TEMPLATE(BM_HostFound, FdbStatusSide)->Apply(hostCounts);
BENCHMARK_TEMPLATE(BM_HostFound, StdHostMap)->Apply(hostCounts);
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_HostFound, AbslHostMap)->Apply(hostCounts);
#endif
BENCHMARK_TEMPLATE(BM_HostMissed, FdbStatusSide)->Apply(hostCounts);
BENCHMARK_TEMPLATE(BM_HostMissed, StdHostMap)->Apply(hostCounts);
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_HostMissed, AbslHostMap)->Apply(hostCounts);
#endif
BENCHMARK_TEMPLATE(BM_HostFoundVs, StdHostMap)->Apply(hostCounts)->UseManualTime();
BENCHMARK_TEMPLATE(BM_HostMissedVs, StdHostMap)->Apply(hostCounts)->UseManualTime();
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_HostFoundVs, AbslHostMap)->Apply(hostCounts)->UseManualTime();
BENCHMARK_TEMPLATE(BM_HostMissedVs, AbslHostMap)->Apply(hostCounts)->UseManualTime();
#endif

BENCHMARK_TEMPLATE(BM_Insert, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Insert, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Find, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Find, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindMiss, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindMiss, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Erase, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Erase, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindVs, StdUnorderedMap)->Apply(sizes)->UseManualTime();
BENCHMARK_TEMPLATE(BM_FindMissVs, StdUnorderedMap)->Apply(sizes)->UseManualTime();
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_Insert, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Find, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindMiss, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Erase, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindVs, AbslFlatHashMap)->Apply(sizes)->UseManualTime();
BENCHMARK_TEMPLATE(BM_FindMissVs, AbslFlatHashMap)->Apply(sizes)->UseManualTime();
#endif

}  // namespace
