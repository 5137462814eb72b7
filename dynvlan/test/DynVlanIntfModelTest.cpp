// The reactor against a model: random sequences of events, and after every event the state the
// rules give, computed from the inputs alone: each interface's live owner (the highest priority,
// then the smaller name), what is listed (the owner's configuration while it is dynamic and not from
// "cli"), the marks the active reactor puts on the configurations it handles, and each source's
// reports (frozen in standby).
//
// Two kinds of event come from outside the reactor's own course. An observer of the list re-enters
// from inside the list's callbacks (withdraws a source, adds one again, changes a priority), often
// on the source that the event itself is adding. Another agent writes the list's `sourcePriority`:
// such an owner counts for nothing, and stands only until the reactor next handles the interface.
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
    reenter_ = Reenter::on(w_.list);
    reenter_->onListed = [this](Corvid::IntfId) { heardListing(); };
    for (auto const& n : names_)
      if (rng_() % 2) addSource(n, false);
    standby_ = rng_() % 4 == 0;
    log("start" + std::string(standby_ ? " in standby" : ""));
    arm("");
    w_.start(standby_);
    if (!standby_) markAll();
    handled_.clear();
    if (auto e = check(); !e.empty()) return e;
    for (int k = 0; k < eventsPerSequence; ++k) {
      step();
      handledAtEnd();
      if (auto e = check(); !e.empty()) return e;
    }
    armedAt_ = 0;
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
    if (!active() || !listening_) return;
    for (auto& [i, c] : sources_[name].configs) mark(name, c);
  }
  void markAll() {
    for (auto& [n, s] : sources_) markSource(n);
  }

  // The world's calls below run the reactor, whose writes to the list may run the re-entering
  // observer, which changes the sources (and the model) in turn: after a call the model is looked
  // up again, never held across it.
  bool current(std::string const& name, Zel::Ptr<Interface::VlanIntfConfigDir> const& dir) const {
    auto it = sources_.find(name);
    return it != sources_.end() && it->second.dir == dir;
  }

  void addSource(std::string const& name, bool markIt) {
    touchOwned(name);
    ModelSource& s = sources_[name];
    s = ModelSource();
    Zel::Ptr<Interface::VlanIntfConfigDir> const dir = makeDir(name, s);
    w_.sources->entityPtrIs(Zel::Name(name), dir);
    if (markIt && current(name, dir)) markSource(name);
    handled_.emplace_back(name, dir);
  }
  void withdraw(std::string const& name) {
    touchOwned(name);
    w_.withdrawSource(name.c_str());
    sources_.erase(name);
  }
  void priorityIs(std::string const& name, VlanIntfConfigPriority p) {
    Zel::Ptr<Interface::VlanIntfConfigDir> const dir = sources_.at(name).dir;
    bool const changed = p != sources_.at(name).priority;
    if (changed) touchOwned(name);
    sources_.at(name).priority = p;
    dir->configPriorityIs(p);
    if (changed && current(name, dir)) {
      markSource(name);
      handled_.emplace_back(name, dir);
    }
  }
  // The interfaces that the reactor handles when a source changes, and so the ones where another
  // agent's owner is put right: a source that goes (or changes) hands over what it owns, a source
  // that comes (or changes) handles what it configures.
  void touchOwned(std::string const& name) {
    for (int i = 1; i <= interfaces; ++i)
      if (ownerOf(i) == name) foreign_.erase(i);
  }
  void touchConfigured(std::string const& name) {
    auto it = sources_.find(name);
    if (it == sources_.end()) return;
    for (auto const& [i, c] : it->second.configs) foreign_.erase(i);
  }
  // A source that came or changed during an event is handled once the event is done, if it is
  // still there then.
  void handledAtEnd() {
    for (auto const& [name, dir] : handled_)
      if (current(name, dir) && w_.dir(name.c_str()) == dir) touchConfigured(name);
    handled_.clear();
  }

  // The re-entering observer: armed for an event, it acts at the n-th listing change the event
  // causes, once.
  void arm(std::string const& focus) {
    armedAt_ = rng_() % 3 == 0 ? 1 + int(rng_() % 3) : 0;
    heard_ = 0;
    focus_ = focus;
  }
  void heardListing() {
    if (armedAt_ == 0 || ++heard_ != armedAt_) return;
    armedAt_ = 0;
    std::string name = !focus_.empty() && rng_() % 2 ? focus_ : pick();
    switch (rng_() % 3) {
      case 0:
        if (!sources_.count(name)) break;
        log("  from inside: withdraw " + name);
        withdraw(name);
        break;
      case 1:
        log("  from inside: add " + name);
        addSource(name, true);
        break;
      default: {
        if (!sources_.count(name)) break;
        VlanIntfConfigPriority const p = pickPriority();
        log("  from inside: priority " + name + " " + std::to_string(p));
        priorityIs(name, p);
        break;
      }
    }
  }

  void step() {
    std::string const name = pick();
    bool const present = sources_.count(name) != 0;
    arm(name);
    switch (rng_() % 14) {
      case 0:
        if (present) {
          log("withdraw " + name);
          withdraw(name);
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
          VlanIntfConfigPriority const p = pickPriority();
          log("priority " + name + " " + std::to_string(p));
          priorityIs(name, p);
        }
        break;
      case 4:
      case 5:
        if (present) {
          Zel::Ptr<Interface::VlanIntfConfigDir> const dir = sources_[name].dir;
          int const i = pickIntf();
          foreign_.erase(i);
          if (sources_[name].configs.count(i)) {
            log("del config " + name + " " + std::to_string(i));
            sources_[name].configs.erase(i);
            dir->intfConfigDel(vlan(i));
          } else {
            log("add config " + name + " " + std::to_string(i));
            Zel::Ptr<Interface::VlanIntfConfig> const object = dir->intfConfigIs(vlan(i));
            if (current(name, dir)) {
              ModelConfig& c = sources_[name].configs[i];
              c.object = object;
              if (active()) mark(name, c);
            }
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
        bool const changes = what == 2 ? flags_.count(i) != 0 : !flags_.count(i) || flags_.at(i) != (what == 1);
        if (changes) foreign_.erase(i);
        if (what == 2) {
          flags_.erase(i);
          w_.list->intfConfigErrorDel(vlan(i));
        } else {
          flags_[i] = what == 1;
          w_.list->intfConfigErrorIs(vlan(i), what == 1);
        }
        break;
      }
      case 13: {
        // Another agent's owner: no source's, or a source's under any priority, or none.
        int const i = pickIntf();
        Tolva::SourcePriorityPair written;
        if (rng_() % 4 == 0) {
          w_.list->sourcePriorityDel(vlan(i));
        } else {
          written = Tolva::SourcePriorityPair(Zel::Name(rng_() % 2 ? "zeta" : pick().c_str()), pickPriority());
          w_.list->sourcePriorityIs(vlan(i), written);
        }
        log("foreign owner " + std::to_string(i) + " " + Tolva::valueToStrep(written).c_str());
        foreign_[i] = written;
        break;
      }
      case 12:
        switch (rng_() % 3) {
          case 0:
            restart();
            break;
          case 1:
            rebuild();
            break;
          default:
            pause();
            break;
        }
        break;
      case 10:
      case 11:
        if (rng_() % 3) break;
        standby_ = !standby_;
        log(standby_ ? "standby on" : "standby off");
        if (standby_) frozen_ = w_.reports();
        if (!standby_)
          for (auto const& [n, s] : sources_)
            for (auto const& [i, c] : s.configs) foreign_.erase(i);
        w_.reactor->standbyModeIs(standby_);
        if (!standby_) markAll();
        break;
    }
  }

  // The reactor goes (leaving its owners, marks and reports behind), the sources change while
  // nobody listens, and a new reactor starts over the same list: what the old one left is stale.
  void rebuild() {
    log("rebuild");
    listening_ = false;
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
    foreign_.clear();
    w_.start(standby_);
    listening_ = true;
    markAll();
  }
  // The reactor stops listening (switched off, or marked for deletion) while sources change, and
  // catches up when it listens again.
  void pause() {
    bool const byMark = rng_() % 2;
    log(byMark ? "mark" : "switch off");
    listening_ = false;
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
        withdraw(name);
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
    foreign_.clear();
    listening_ = true;
    if (byMark)
      w_.reactor->zelDoZombieReactors(false);
    else
      w_.reactor->hasNotificationActiveIs(true);
    markAll();
  }
  // The reactor's own cleanup, and a start again through handleInitialized.
  void restart() {
    log("cleanup and handleInitialized");
    foreign_.clear();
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
          owner ? Tolva::SourcePriorityPair(Zel::Name(*owner), sources_.at(*owner).priority)
                : Tolva::SourcePriorityPair();
      Tolva::SourcePriorityPair const recorded = w_.list->sourcePriority(vlan(i));
      bool const foreignStands = foreign_.count(i) && recorded == foreign_.at(i);
      if (recorded != want && !foreignStands)
        bad << "Vlan" << i << " owner " << recorded << ", expected " << want << "\n";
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
  Zel::Ptr<Reenter> reenter_;
  int armedAt_ = 0, heard_ = 0;
  std::string focus_;
  // Owners written by another agent, by interface, until the reactor handles the interface again.
  std::map<int, Tolva::SourcePriorityPair> foreign_;
  std::vector<std::pair<std::string, Zel::Ptr<Interface::VlanIntfConfigDir>>> handled_;
  std::map<std::string, ModelSource> sources_;
  std::map<int, bool> flags_;
  bool standby_ = false;
  // False while the reactor hears nothing (switched off, marked, or between two reactors): what
  // the re-entering observer changes then is marked when the reactor listens again.
  bool listening_ = true;
  Reports frozen_;
  std::string events_;
};

// The seeds run in shards, so that CTest runs them side by side.
constexpr int shards = 4;
class DynVlanIntfModel : public ::testing::TestWithParam<int> {};

TEST_P(DynVlanIntfModel, RandomSequencesFollowTheRules) {
  unsigned first = unsigned(GetParam() * sequences / shards + 1),
           last = unsigned((GetParam() + 1) * sequences / shards);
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
