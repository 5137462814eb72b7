// The cost of a setter's notification pass with 0, 1 and 8 observers, beside a plain virtual call
// to the same number of listeners (the peer) and a plain struct store (the no-observer peer).
#include <zel/Entity.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Each accepted change stores the level, bumps the version and then notifies, so an onLevel
// handler runs after both are updated.
class Knob : public Zel::Entity {
 public:
  class NotifieeConst : public Zel::Entity::NotifieeConst {
   public:
    virtual void onLevel() {}
  };
  Knob() : Entity("knob") {}
  void levelIs(int v) {
    // An unchanged value returns before the version bump and the notification. The benchmark
    // therefore passes ++v: the first call brings 1 against the initial 0, and each later one
    // differs from the level before it.
    if (v == level_) return;
    level_ = v;
    versionInc();
    notify<NotifieeConst>(258, [](NotifieeConst& n) { n.onLevel(); });
  }

 private:
  int level_ = 0;
};

struct Counter : Knob::NotifieeConst {
  // Passing the new count to DoNotOptimize keeps the increment from being dropped, since nothing
  // reads calls afterwards.
  void onLevel() override { benchmark::DoNotOptimize(++calls); }
  long calls = 0;
};

void BM_NotifyPass(benchmark::State& state) {
  Zel::Ptr<Knob> knob = new Knob;
  std::vector<Zel::Ptr<Counter>> observers;
  for (int i = 0; i < state.range(0); ++i) {
    observers.push_back(new Counter);
    // Registration happens before the timed loop, so only levelIs is measured.
    observers.back()->notifierIs(knob);
  }
  int v = 0;
  for (auto _ : state) knob->levelIs(++v);
}
BENCHMARK(BM_NotifyPass)->Arg(0)->Arg(1)->Arg(8);

struct Listener {
  virtual ~Listener() = default;
  virtual void onLevel() = 0;
};
struct PlainCounter : Listener {
  void onLevel() override { benchmark::DoNotOptimize(++calls); }
  long calls = 0;
};
struct PlainKnob {
  int level = 0;
  std::uint64_t version = 0;
  // These pointers own nothing; in BM_PeerVirtualCalls the vector of unique_ptr keeps the
  // listeners alive for as long as levelIs runs.
  std::vector<Listener*> listeners;
  void levelIs(int v) {
    if (v == level) return;
    level = v;
    ++version;
    for (auto* l : listeners) l->onLevel();
  }
};

void BM_PeerVirtualCalls(benchmark::State& state) {
  PlainKnob knob;
  std::vector<std::unique_ptr<PlainCounter>> listeners;
  for (int i = 0; i < state.range(0); ++i) {
    listeners.push_back(std::make_unique<PlainCounter>());
    knob.listeners.push_back(listeners.back().get());
  }
  int v = 0;
  for (auto _ : state) {
    knob.levelIs(++v);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PeerVirtualCalls)->Arg(0)->Arg(1)->Arg(8);

}  // namespace
