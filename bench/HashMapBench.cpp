// Zel::HashMap against std::unordered_map and, where it is installed, absl::flat_hash_map: insert,
// find and erase of 32-bit keys with a 32-bit value, side by side; every side's teardown is timed
// with its inserts. The first argument is the number of keys; the second the key pattern: 0 for a
// shuffled sequence 0..n-1, 1 for distinct keys spread over the whole 32-bit range. Operations go in
// an order unrelated to the insertion order, so that neither side is helped by the allocator laying
// nodes out in key order. For a quick run: --benchmark_filter=keys:1024/
#include <zel/Hash.h>
#include <zel/HashMap.h>

#include <benchmark/benchmark.h>

#if TOLVA_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include <algorithm>
#include <cstdint>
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
  if (pattern == 1)
    std::transform(keys.begin(), keys.end(), keys.begin(), scatter);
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
    for (std::uint32_t k : keys)
      side->insert(k, k);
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
  for (std::uint32_t k : keys)
    side.insert(k, k);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t k : probes)
      sum += *side.find(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(probes.size()));
}

// Lookups of absent keys: the whole chain of a bucket is walked.
template <class Side>
void BM_FindMiss(benchmark::State& state) {
  auto const keys = makeKeys(std::size_t(state.range(0)), int(state.range(1)));
  Side side;
  for (std::uint32_t k : keys)
    side.insert(k, k);
  std::vector<std::uint32_t> misses;
  std::mt19937 rng(5);
  while (misses.size() < keys.size())
    if (std::uint32_t k = rng(); !side.find(k))
      misses.push_back(k);
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::uint32_t k : misses)
      found += side.find(k) != nullptr;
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
    for (std::uint32_t k : keys)
      side->insert(k, k);
    state.ResumeTiming();
    std::size_t erased = 0;
    for (std::uint32_t k : victims)
      erased += side->erase(k);
    benchmark::DoNotOptimize(erased);
    state.PauseTiming();
    delete side;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(victims.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {std::int64_t(1) << 10, std::int64_t(1) << 20})
    for (std::int64_t pattern : {0, 1})
      b->Args({n, pattern});
  b->ArgNames({"keys", "random"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_Insert, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Insert, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Find, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Find, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindMiss, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindMiss, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Erase, ZelHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Erase, StdUnorderedMap)->Apply(sizes);
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_Insert, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Find, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_FindMiss, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Erase, AbslFlatHashMap)->Apply(sizes);
#endif

}  // namespace
