// The dynamic VLAN interface reactor: cost per event with 10, 100 and 1,000 sources over 4,094
// VLAN interfaces, each interface configured by at most 3 sources. An event here is one source
// withdrawing or re-adding its configuration of an interface that it owns (the hand-over to the
// next source and back), or a consumer raising or clearing an interface's error flag. The peer is
// the least work the same arbitration can be: a plain map of each interface's candidates in
// priority order, with no list, no observers and no reports. What should hold: the reactor's cost
// per event stays about the same from 10 to 1,000 sources, as the peer's does.
#include <tolva/dynvlan/DynVlanIntfReactor.h>

#include <zel/Dir.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int interfaces = 4094;
constexpr int perInterface = 3;

// The interface ids, made once: the name codec stays out of the measured loops.
Corvid::IntfId vlan(int v) {
  static std::vector<Corvid::IntfId> const ids = [] {
    std::vector<Corvid::IntfId> all(interfaces + 1);
    for (int i = 1; i <= interfaces; ++i)
      all[std::size_t(i)] = Corvid::IntfId(Zel::String8("Vlan" + std::to_string(i)));
    return all;
  }();
  return ids[std::size_t(v)];
}

std::string sourceName(int k) { return "source" + std::to_string(k); }
Interface::VlanIntfConfigPriority priorityOf(int k) { return Interface::VlanIntfConfigPriority(k % 3); }
// The sources that configure interface v: three neighbours, fewer when there are fewer sources.
std::vector<int> sourcesOf(int v, int sources) {
  std::set<int> s;
  for (int j = 0; j < perInterface; ++j) s.insert((v * 7 + j) % sources);
  return {s.begin(), s.end()};
}

struct Setup {
  Zel::Ptr<Zel::Dir> dir = Zel::dirFactory("sources");
  Zel::Ptr<Zel::Dir> errors = Zel::dirFactory("errors");
  Zel::Ptr<Tolva::DynVlanIntfList> list = Tolva::dynVlanIntfListFactory("list");
  std::vector<Zel::Ptr<Interface::VlanIntfConfigDir>> sources;
  Zel::Ptr<Tolva::DynVlanIntfReactor> reactor;

  explicit Setup(int count) {
    for (int k = 0; k < count; ++k) {
      auto d = Interface::vlanIntfConfigDirFactory(Zel::Name(sourceName(k)));
      d->configPriorityIs(priorityOf(k));
      sources.push_back(d);
    }
    for (int v = 1; v <= interfaces; ++v)
      for (int k : sourcesOf(v, count)) sources[std::size_t(k)]->intfConfigIs(vlan(v));
    for (int k = 0; k < count; ++k) dir->entityPtrIs(Zel::Name(sourceName(k)), sources[std::size_t(k)]);
    reactor = Tolva::DynVlanIntfReactor::DynVlanIntfReactorIs(dir, errors, list, false);
    owners.resize(interfaces + 1);
    for (int v = 1; v <= interfaces; ++v) {
      std::string const name = list->sourcePriority(vlan(v)).source().c_str();
      owners[std::size_t(v)] = sources[std::size_t(std::stoi(name.substr(6)))];
    }
  }
  // The source that owns interface v (each measured step ends where it began).
  Interface::VlanIntfConfigDir& owner(int v) { return *owners[std::size_t(v)]; }
  std::vector<Zel::Ptr<Interface::VlanIntfConfigDir>> owners;
};

void BM_ReactorOwnerWithdrawsAndReturns(benchmark::State& state) {
  Setup s(int(state.range(0)));
  int v = 0;
  for (auto _ : state) {
    v = v % interfaces + 1;
    Interface::VlanIntfConfigDir& owner = s.owner(v);
    owner.intfConfigDel(vlan(v));  // handed over to the next source
    owner.intfConfigIs(vlan(v));   // and taken back
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["events"] =
      benchmark::Counter(double(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReactorErrorFlag(benchmark::State& state) {
  Setup s(int(state.range(0)));
  int v = 0;
  for (auto _ : state) {
    v = v % interfaces + 1;
    s.list->intfConfigErrorIs(vlan(v), true);
    s.list->intfConfigErrorIs(vlan(v), false);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["events"] =
      benchmark::Counter(double(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A priority change re-keys one source: its cost follows the interfaces that source configures
// (about 12,000 / sources), so the counter is per re-keyed interface.
void BM_ReactorPriorityChange(benchmark::State& state) {
  int const count = int(state.range(0));
  Setup s(count);
  int k = 0;
  std::size_t rekeyed = 0;
  for (auto _ : state) {
    k = (k + 1) % count;
    Interface::VlanIntfConfigDir& d = *s.sources[std::size_t(k)];
    d.configPriorityIs(Interface::VlanIntfConfigPriority((priorityOf(k) + 1) % 3));
    d.configPriorityIs(priorityOf(k));
    rekeyed += 2 * d.intfConfigCount();
  }
  state.counters["interfaces"] =
      benchmark::Counter(double(rekeyed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The peer: per interface, its candidates in priority order; an event updates them and reads the
// first. Sources by number, so that no name is compared.
struct PeerPair {
  int priority;
  int source;
  bool operator<(PeerPair const& o) const { return priority != o.priority ? priority > o.priority : source < o.source; }
};

void BM_PeerOwnerWithdrawsAndReturns(benchmark::State& state) {
  int const count = int(state.range(0));
  std::unordered_map<int, std::set<PeerPair>> candidates;
  std::unordered_map<int, PeerPair> owner;
  for (int v = 1; v <= interfaces; ++v) {
    for (int k : sourcesOf(v, count)) candidates[v].insert({int(priorityOf(k)), k});
    owner[v] = *candidates[v].begin();
  }
  int v = 0;
  for (auto _ : state) {
    v = v % interfaces + 1;
    auto& c = candidates[v];
    PeerPair const p = owner[v];
    c.erase(p);
    if (c.empty())
      owner.erase(v);
    else
      owner[v] = *c.begin();
    c.insert(p);
    owner[v] = *c.begin();
    benchmark::DoNotOptimize(owner[v]);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["events"] =
      benchmark::Counter(double(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ReactorOwnerWithdrawsAndReturns)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReactorErrorFlag)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReactorPriorityChange)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerOwnerWithdrawsAndReturns)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
