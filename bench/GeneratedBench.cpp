// Generated code beside its plain peers: a setter with no and with one observer against a store into
// a struct field, and a value collection's setter and keyed accessor against std::unordered_map,
// each on one million entries.
#include <platform/zelc/test/Model.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kEntries = 1000000;

std::vector<std::uint32_t> const& keys() {
  static std::vector<std::uint32_t> const k = [] {
    std::mt19937 rng(42);
    std::vector<std::uint32_t> v(kEntries);
    for (auto& x : v) x = rng();
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }();
  return k;
}

struct Plain {
  double agingTime = 300.0;
};

void BM_PlainFieldStore(benchmark::State& state) {
  Plain p;
  double v = 0;
  for (auto _ : state) {
    p.agingTime = v;
    benchmark::DoNotOptimize(p);
    v += 1.0;
  }
}
BENCHMARK(BM_PlainFieldStore);

void BM_GeneratedSetter(benchmark::State& state) {
  Zel::Ptr<ZelcTest::Root> root = ZelcTest::rootFactory("bench");
  Zel::Ptr<ZelcTest::Root::Notifiee> observer;
  if (state.range(0)) {
    observer = new ZelcTest::Root::Notifiee;
    observer->notifierIs(root);
  }
  double v = 0;
  for (auto _ : state) {
    root->agingTimeIs(v);
    v += 1.0;
  }
}
BENCHMARK(BM_GeneratedSetter)->Arg(0)->Arg(1)->ArgName("observers");

void BM_UnorderedMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::uint32_t, std::uint32_t> m;
    for (std::uint32_t k : keys()) m[k] = k;
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * keys().size()));
}
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);

void BM_ValueCollectionIs(benchmark::State& state) {
  for (auto _ : state) {
    Zel::Ptr<ZelcTest::Root> root = ZelcTest::rootFactory("bench");
    for (std::uint32_t k : keys()) root->countsIs(k, k);
    benchmark::DoNotOptimize(root->countsCount());
    state.PauseTiming();
    root = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * keys().size()));
}
BENCHMARK(BM_ValueCollectionIs)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::uint32_t, std::uint32_t> m;
  for (std::uint32_t k : keys()) m[k] = k;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t k : keys()) {
      auto it = m.find(k);
      sum += it == m.end() ? 0 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * keys().size()));
}
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

void BM_ValueCollectionAccessor(benchmark::State& state) {
  Zel::Ptr<ZelcTest::Root> root = ZelcTest::rootFactory("bench");
  for (std::uint32_t k : keys()) root->countsIs(k, k);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t k : keys()) sum += root->counts(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * keys().size()));
}
BENCHMARK(BM_ValueCollectionAccessor)->Unit(benchmark::kMillisecond);

}  // namespace
