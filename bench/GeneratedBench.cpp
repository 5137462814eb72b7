// Generated code beside its plain peers: a setter with no and with one observer against a store into
// a struct field, both fed from the same array of values; and a value collection (uint32 to uint32)
// against std::unordered_map and, where it is installed, absl::flat_hash_map, at 1e3 to 1e7 entries:
// filling a new collection and dropping it again (teardown timed on every side), teardown alone, and
// keyed lookups. Keys are distinct and spread over the 32-bit range, in no particular order.
#include <platform/zelc/test/Model.h>

#include <zel/Hash.h>

#include <benchmark/benchmark.h>

#if TOLVA_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// ---- setters ----

std::vector<double> const& setterValues() {
  static std::vector<double> const v = [] {
    std::vector<double> out(1024);
    std::mt19937 rng(7);
    for (auto& x : out) x = double(rng() % 100000) + 0.5;
    return out;
  }();
  return v;
}

struct Plain {
  double agingTime = 300.0;
};

void BM_PlainFieldStore(benchmark::State& state) {
  auto const& values = setterValues();
  Plain p;
  std::size_t i = 0;
  for (auto _ : state) {
    p.agingTime = values[i++ & 1023];
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_PlainFieldStore);

void BM_GeneratedSetter(benchmark::State& state) {
  auto const& values = setterValues();
  Zel::Ptr<ZelcTest::Root> root = ZelcTest::rootFactory("bench");
  Zel::Ptr<ZelcTest::Root::Notifiee> observer;
  if (state.range(0)) {
    observer = new ZelcTest::Root::Notifiee;
    observer->notifierIs(root);
  }
  ZelcTest::Root* r = root.ptr();
  std::size_t i = 0;
  for (auto _ : state) {
    r->agingTimeIs(values[i++ & 1023]);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GeneratedSetter)->Arg(0)->Arg(1)->ArgName("observers");

// ---- value collections ----

// n distinct keys over the 32-bit range (MurmurHash3's finaliser is a bijection), shuffled.
std::vector<std::uint32_t> const& keys(std::size_t n) {
  static std::map<std::size_t, std::vector<std::uint32_t>> cache;
  auto& k = cache[n];
  if (k.empty()) {
    k.resize(n);
    std::iota(k.begin(), k.end(), 0u);
    std::transform(k.begin(), k.end(), k.begin(), [](std::uint32_t x) { return Zel::Hash::finish(x, 0); });
    std::shuffle(k.begin(), k.end(), std::mt19937(42));
  }
  return k;
}

// The same keys in another order, for lookups.
std::vector<std::uint32_t> const& probes(std::size_t n) {
  static std::map<std::size_t, std::vector<std::uint32_t>> cache;
  auto& p = cache[n];
  if (p.empty()) {
    p = keys(n);
    std::shuffle(p.begin(), p.end(), std::mt19937(99));
  }
  return p;
}

struct Collection {
  Zel::Ptr<ZelcTest::Root> root = ZelcTest::rootFactory("bench");
  void set(std::uint32_t k, std::uint32_t v) { root->countsIs(k, v); }
  std::uint32_t get(std::uint32_t k) const { return root->counts(k); }
};

template <class M>
struct PeerMap {
  M map;
  // What countsIs does: insert, overwrite when different, or nothing.
  void set(std::uint32_t k, std::uint32_t v) {
    auto [it, inserted] = map.try_emplace(k, v);
    if (!inserted && it->second != v) it->second = v;
  }
  std::uint32_t get(std::uint32_t k) const {
    auto it = map.find(k);
    return it == map.end() ? 0 : it->second;
  }
};
using StdUnorderedMap = PeerMap<std::unordered_map<std::uint32_t, std::uint32_t>>;
#if TOLVA_HAVE_ABSL
using AbslFlatHashMap = PeerMap<absl::flat_hash_map<std::uint32_t, std::uint32_t>>;
#endif

void setItems(benchmark::State& state) { state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0)); }

// A new collection filled with n entries and dropped, all timed.
template <class Side>
void BM_Fill(benchmark::State& state) {
  auto const& k = keys(std::size_t(state.range(0)));
  for (auto _ : state) {
    auto side = std::make_unique<Side>();
    for (std::uint32_t x : k) side->set(x, x);
    benchmark::DoNotOptimize(side.get());
    side.reset();
  }
  setItems(state);
}

// Dropping a collection of n entries, alone. The filling is not timed, so the iterations are
// counted out: left to itself the library would fill a fast teardown's collection for ever.
template <class Side>
void BM_Teardown(benchmark::State& state) {
  auto const& k = keys(std::size_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<Side>();
    for (std::uint32_t x : k) side->set(x, x);
    state.ResumeTiming();
    side.reset();
  }
  setItems(state);
}

template <class Side>
void BM_Lookup(benchmark::State& state) {
  std::size_t const n = std::size_t(state.range(0));
  Side side;
  for (std::uint32_t x : keys(n)) side.set(x, x);
  auto const& p = probes(n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t x : p) sum += side.get(x);
    benchmark::DoNotOptimize(sum);
  }
  setItems(state);
}

constexpr benchmark::IterationCount teardownIterations = 5;

// 1e3 to 1e7 entries; the smoke run takes the smallest only.
void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= 10000000; n *= 10) b->Arg(n);
  b->ArgName("entries")->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_Fill, Collection)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Fill, StdUnorderedMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Teardown, Collection)->Apply(sizes)->Iterations(teardownIterations);
BENCHMARK_TEMPLATE(BM_Teardown, StdUnorderedMap)->Apply(sizes)->Iterations(teardownIterations);
BENCHMARK_TEMPLATE(BM_Lookup, Collection)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Lookup, StdUnorderedMap)->Apply(sizes);
#if TOLVA_HAVE_ABSL
BENCHMARK_TEMPLATE(BM_Fill, AbslFlatHashMap)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Teardown, AbslFlatHashMap)->Apply(sizes)->Iterations(teardownIterations);
BENCHMARK_TEMPLATE(BM_Lookup, AbslFlatHashMap)->Apply(sizes);
#endif

}  // namespace
