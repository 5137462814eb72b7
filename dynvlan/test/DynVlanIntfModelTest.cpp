// The reactor against a model: random sequences of events, and after every event the state the
// rules give, computed from the inputs alone: each interface's live owner (the highest priority,
// then the smaller name), what is listed (the owner's configuration while it is dynamic and not from
// "cli"), the marks the active reactor puts on the configurations it handles, and each source's
// reports (frozen in standby).
//
// A failure names its seed; TOLVA_DYNVLAN_SEED=<seed> replays that sequence alone.
#include "DynVlanSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace DynVlanTest;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr int sequences = sanitized ? 300 : 2000;
constexpr int eventsPerSequence = 50;
constexpr int interfaces = 5;
char const* const names[] = {"alpha", "beta", "cli", "delta", "gamma"};

struct ModelConfig {
  Zel::Ptr<Interface::VlanIntfConfig> object;
  bool dynamic = false;
  std::string source = "cli";
};

struct ModelSource {
  Zel::Ptr<Interface::VlanIntfConfigDir> dir;
  VlanIntfConfigPriority priority = lo;
  std::map<int, ModelConfig> configs;
};

class Sequence {
 public:
  explicit Sequence(unsigned seed) : rng_(seed) {
    int const count = 3 + int(rng_() % 3);
    std::vector<std::string> pool(std::begin(names), std::end(names));
    std::shuffle(pool.begin(), pool.end(), rng_);
    pool.resize(std::size_t(count));
    // "cli" among them half of the time, so that its configurations are never listed.
    names_ = pool;
  }

  // Runs the sequence; returns "" or what went wrong, with the events that led there.
  std::string run() {
    for (auto const& n : names_)
      if (rng_() % 2) addSource(n, false);
    standby_ = rng_() % 4 == 0;
    w_.start(standby_);
    if (!standby_) markAll();
    log("start" + std::string(standby_ ? " in standby" : ""));
    if (auto e = check(); !e.empty()) return e;
    for (int k = 0; k < eventsPerSequence; ++k) {
      step();
      if (auto e = check(); !e.empty()) return e;
    }
    w_.reactor = nullptr;
    return "";
  }

 private:
  bool active() const { return !standby_; }

  void log(std::string s) { events_ += "\n  " + s; }

  std::string pick() { return names_[rng_() % names_.size()]; }
  int pickIntf() { return 1 + int(rng_() % interfaces); }
  VlanIntfConfigPriority pickPriority() { return VlanIntfConfigPriority(rng_() % 3); }

  Zel::Ptr<Interface::VlanIntfConfigDir> makeDir(std::string const& name, ModelSource& s) {
    s.dir = Interface::vlanIntfConfigDirFactory(Zel::Name(name));
    s.priority = pickPriority();
    s.dir->configPriorityIs(s.priority);
    for (int i = 1; i <= interfaces; ++i)
      if (rng_() % 2) s.configs[i].object = s.dir->intfConfigIs(vlan(i));
    return s.dir;
  }
  // What the active reactor does to every configuration it handles.
  void mark(std::string const& name, ModelConfig& c) {
    c.dynamic = true;
    c.source = name;
  }
  void markSource(std::string const& name) {
    if (!active()) return;
    for (auto& [i, c] : sources_[name].configs) mark(name, c);
  }
  void markAll() {
    for (auto& [n, s] : sources_) markSource(n);
  }

  void addSource(std::string const& name, bool markIt) {
    ModelSource& s = sources_[name];
    s = ModelSource();
    w_.sources->entityPtrIs(Zel::Name(name), makeDir(name, s));
    if (markIt) markSource(name);
  }

  void step() {
    std::string const name = pick();
    bool const present = sources_.count(name) != 0;
    switch (rng_() % 13) {
      case 0:
        if (present) {
          log("withdraw " + name);
          w_.withdrawSource(name.c_str());
          sources_.erase(name);
        } else {
          log("add " + name);
          addSource(name, true);
        }
        break;
      case 1:
        if (!present) break;
        log("replace " + name);
        addSource(name, true);
        break;
      case 2:
      case 3:
        if (present) {
          ModelSource& s = sources_[name];
          VlanIntfConfigPriority const p = pickPriority();
          log("priority " + name + " " + std::to_string(p));
          s.dir->configPriorityIs(p);
          if (p != s.priority) markSource(name);
          s.priority = p;
        }
        break;
      case 4:
      case 5:
        if (present) {
          ModelSource& s = sources_[name];
          int const i = pickIntf();
          if (s.configs.count(i)) {
            log("del config " + name + " " + std::to_string(i));
            s.configs.erase(i);
            s.dir->intfConfigDel(vlan(i));
          } else {
            log("add config " + name + " " + std::to_string(i));
            ModelConfig& c = s.configs[i];
            c.object = s.dir->intfConfigIs(vlan(i));
            if (active()) mark(name, c);
          }
        }
        break;
      case 6:
      case 7:
        if (present) {
          ModelSource& s = sources_[name];
          if (s.configs.empty()) break;
          auto it = s.configs.begin();
          std::advance(it, rng_() % s.configs.size());
          ModelConfig& c = it->second;
          if (rng_() % 2) {
            c.dynamic = !c.dynamic;
            log("dynamic " + name + " " + std::to_string(it->first) + " " + std::to_string(c.dynamic));
            c.object->dynamicIs(c.dynamic);
          } else {
            c.source = rng_() % 2 ? std::string("cli") : pick();
            log("source " + name + " " + std::to_string(it->first) + " " + c.source);
            c.object->sourceIs(Zel::Name(c.source));
          }
        }
        break;
      case 8:
      case 9: {
        int const i = pickIntf();
        int const what = int(rng_() % 3);
        log("flag " + std::to_string(i) + " " + std::to_string(what));
        if (what == 2) {
          flags_.erase(i);
          w_.list->intfConfigErrorDel(vlan(i));
        } else {
          flags_[i] = what == 1;
          w_.list->intfConfigErrorIs(vlan(i), what == 1);
        }
        break;
      }
      case 12:
        switch (rng_() % 3) {
          case 0: restart(); break;
          case 1: rebuild(); break;
          default: pause(); break;
        }
        break;
      case 10:
      case 11:
        if (rng_() % 3) break;
        standby_ = !standby_;
        log(standby_ ? "standby on" : "standby off");
        if (standby_) frozen_ = w_.reports();
        w_.reactor->standbyModeIs(standby_);
        if (!standby_) markAll();
        break;
    }
  }

  // The reactor goes (leaving its owners, marks and reports behind), the sources change while
  // nobody listens, and a new reactor starts over the same list: what the old one left is stale.
  void rebuild() {
    log("rebuild");
    w_.reactor = nullptr;
    std::string const name = pick();
    if (sources_.count(name)) {
      if (rng_() % 2) {
        log("  withdraw " + name);
        w_.withdrawSource(name.c_str());
        sources_.erase(name);
      } else {
        ModelSource& s = sources_[name];
        s.priority = pickPriority();
        log("  priority " + name + " " + std::to_string(s.priority));
        s.dir->configPriorityIs(s.priority);
      }
    }
    standby_ = rng_() % 4 == 0;
    if (standby_) frozen_ = w_.reports();
    w_.start(standby_);
    markAll();
  }
  // The reactor stops listening (switched off, or marked for deletion) while sources change, and
  // catches up when it listens again.
  void pause() {
    bool const byMark = rng_() % 2;
    log(byMark ? "mark" : "switch off");
    if (byMark)
      w_.reactor->zelDoZombieReactors(true);
    else
      w_.reactor->hasNotificationActiveIs(false);
    for (int n = 1 + int(rng_() % 3); n > 0; --n) {
      std::string const name = pick();
      bool const present = sources_.count(name) != 0;
      int const i = pickIntf();
      if (!present) {
        log("  add " + name);
        addSource(name, false);
      } else if (rng_() % 3 == 0) {
        log("  withdraw " + name);
        w_.withdrawSource(name.c_str());
        sources_.erase(name);
      } else if (sources_[name].configs.count(i)) {
        log("  del config " + name + " " + std::to_string(i));
        sources_[name].configs.erase(i);
        sources_[name].dir->intfConfigDel(vlan(i));
      } else {
        log("  add config " + name + " " + std::to_string(i));
        sources_[name].configs[i].object = sources_[name].dir->intfConfigIs(vlan(i));
      }
    }
    log(byMark ? "unmark" : "switch on");
    if (byMark)
      w_.reactor->zelDoZombieReactors(false);
    else
      w_.reactor->hasNotificationActiveIs(true);
    markAll();
  }
  // The reactor's own cleanup, and a start again through handleInitialized.
  void restart() {
    log("cleanup and handleInitialized");
    w_.reactor->cleanup();
    w_.reactor->handleInitialized();
    markAll();
  }

  // The live owner by the rule: the highest priority, then the smaller name.
  std::optional<std::string> ownerOf(int i) const {
    std::optional<std::string> best;
    for (auto const& [n, s] : sources_) {
      if (!s.configs.count(i)) continue;
      if (!best) {
        best = n;
        continue;
      }
      auto const& b = sources_.at(*best);
      if (s.priority > b.priority || (s.priority == b.priority && n < *best)) best = n;
    }
    return best;
  }

  std::string check() {
    std::ostringstream bad;
    Reports expected;
    std::uint32_t listedCount = 0;
    for (int i = 1; i <= interfaces; ++i) {
      std::optional<std::string> const owner = ownerOf(i);
      Tolva::SourcePriorityPair const want =
          owner ? Tolva::SourcePriorityPair(Zel::Name(*owner), sources_.at(*owner).priority) : Tolva::SourcePriorityPair();
      if (w_.list->sourcePriority(vlan(i)) != want)
        bad << "Vlan" << i << " owner " << w_.list->sourcePriority(vlan(i)) << ", expected " << want << "\n";
      Zel::Ptr<Interface::VlanIntfConfig> listed;
      if (owner) {
        ModelConfig const& c = sources_.at(*owner).configs.at(i);
        if (c.dynamic && c.source != "cli") listed = c.object;
      }
      if (listed) ++listedCount;
      if (w_.list->intfConfig(vlan(i)) != listed)
        bad << "Vlan" << i << " lists " << w_.list->intfConfig(vlan(i)) << ", expected " << listed << "\n";
      for (auto const& [n, s] : sources_) {
        bool const configures = s.configs.count(i) != 0;
        bool const owns = owner && *owner == n;
        if ((configures && !owns) || (owns && flags_.count(i) && flags_.at(i)))
          expected.emplace(n, "Vlan" + std::to_string(i));
      }
    }
    if (w_.list->intfConfigCount() != listedCount) bad << "listings beyond the interfaces\n";
    for (auto const& [n, s] : sources_)
      for (auto const& [i, c] : s.configs) {
        if (c.object->dynamic() != c.dynamic)
          bad << n << " Vlan" << i << " dynamic " << c.object->dynamic() << ", expected " << c.dynamic << "\n";
        if (std::string(c.object->source().c_str()) != c.source)
          bad << n << " Vlan" << i << " source " << c.object->source() << ", expected " << c.source << "\n";
      }
    Reports const actual = w_.reports();
    Reports const& want = standby_ ? frozen_ : expected;
    if (actual != want) {
      bad << "reports:";
      for (auto const& r : actual) bad << " " << r.first << "/" << r.second;
      bad << "\nexpected" << (standby_ ? " (frozen)" : "") << ":";
      for (auto const& r : want) bad << " " << r.first << "/" << r.second;
      bad << "\n";
    }
    if (!standby_) {
      // No empty entry is left behind.
      for (auto it = w_.errors->entryIteratorConst(); it != w_.errors->entryIteratorConstEnd(); ++it) {
        auto e = Zel::dynamicPtrCast<Interface::VlanIntfConfigErrorDir>(it->entity());
        if (e && e->vlanIntfConfigErrorCount() == 0) bad << "empty report entry " << it->name() << "\n";
      }
    }
    // One machine per source, under its pair, and one watcher.
    std::size_t machines = 0;
    for (auto const& [n, s] : sources_) {
      auto m = w_.reactor->dynVlanIntfConfigSm(Tolva::SourcePriorityPair(Zel::Name(n), s.priority));
      if (!m || m->dynVlanConfig() != s.dir) bad << "no machine for " << n << "\n";
      if (!w_.reactor->dynVlanIntfConfigPrioritySm(Zel::Name(n))) bad << "no priority watcher for " << n << "\n";
      ++machines;
    }
    if (w_.reactor->dynVlanIntfConfigSmCount() != machines) bad << "stray machines\n";
    if (w_.reactor->preIntfListCount() != w_.reactor->preIntfListSmCount()) bad << "pre-list and machines differ\n";
    std::string const b = bad.str();
    return b.empty() ? b : b + "events:" + events_;
  }

  std::mt19937 rng_;
  std::vector<std::string> names_;
  World w_;
  std::map<std::string, ModelSource> sources_;
  std::map<int, bool> flags_;
  bool standby_ = false;
  Reports frozen_;
  std::string events_;
};

// The seeds run in shards, so that CTest runs them side by side.
constexpr int shards = 4;
class DynVlanIntfModel : public ::testing::TestWithParam<int> {};

TEST_P(DynVlanIntfModel, RandomSequencesFollowTheRules) {
  unsigned first = unsigned(GetParam() * sequences / shards + 1), last = unsigned((GetParam() + 1) * sequences / shards);
  if (char const* one = std::getenv("TOLVA_DYNVLAN_SEED")) {
    if (GetParam() != 0) GTEST_SKIP();
    first = last = unsigned(std::strtoul(one, nullptr, 10));
    // A replay shows the reactor's trace on standard error.
    Zel::traceLevelEnabledIs("TolvaDynVlanIntf", 6, true);
    Zel::traceLevelEnabledIs("TolvaDynVlanIntf", 8, true);
  }
  for (unsigned seed = first; seed <= last; ++seed) {
    std::string const error = Sequence(seed).run();
    if (!error.empty()) {
      ADD_FAILURE() << "seed " << seed << " (replay with TOLVA_DYNVLAN_SEED=" << seed << "):\n" << error;
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DynVlanIntfModel, ::testing::Range(0, shards));

}  // namespace
