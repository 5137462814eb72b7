// A world for the reactor's tests: the directory of sources, the error directory and the list, with
// helpers that read back what the reactor produced.
#pragma once

#include <tolva/dynvlan/DynVlanIntfReactor.h>

#include <corvid/IntfId.h>
#include <zel/Dir.h>
#include <zel/Trace.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace DynVlanTest {

using Interface::VlanIntfConfigPriority;
constexpr VlanIntfConfigPriority lo = Interface::vlanIntfConfigPriorityLo;
constexpr VlanIntfConfigPriority med = Interface::vlanIntfConfigPriorityMed;
constexpr VlanIntfConfigPriority hi = Interface::vlanIntfConfigPriorityHi;

inline Corvid::IntfId vlan(int v) { return Corvid::IntfId(Zel::String8("Vlan" + std::to_string(v))); }
inline Tolva::SourcePriorityPair pair(char const* source, VlanIntfConfigPriority p) {
  return Tolva::SourcePriorityPair(Zel::Name(source), p);
}

constexpr char rejected[] = "Rejected: Higher priority config found";

// Reports as (source, VLAN interface number) pairs.
using Reports = std::set<std::pair<std::string, std::string>>;

struct World {
  Zel::Ptr<Zel::Dir> sources = Zel::dirFactory("sources");
  Zel::Ptr<Zel::Dir> errors = Zel::dirFactory("errors");
  Zel::Ptr<Tolva::DynVlanIntfList> list = Tolva::dynVlanIntfListFactory("list");
  Zel::Ptr<Tolva::DynVlanIntfReactor> reactor;

  void start(bool standby = false, bool withErrors = true) {
    reactor = Tolva::DynVlanIntfReactor::DynVlanIntfReactorIs(sources, withErrors ? errors : nullptr, list, standby);
  }

  // A source's directory, published under its name, configuring the VLAN interfaces given.
  Zel::Ptr<Interface::VlanIntfConfigDir> source(char const* name, VlanIntfConfigPriority p,
                                                std::initializer_list<int> vlans = {}) {
    Zel::Ptr<Interface::VlanIntfConfigDir> d = makeDir(name, p, vlans);
    sources->entityPtrIs(name, d);
    return d;
  }
  static Zel::Ptr<Interface::VlanIntfConfigDir> makeDir(char const* name, VlanIntfConfigPriority p,
                                                        std::initializer_list<int> vlans = {}) {
    Zel::Ptr<Interface::VlanIntfConfigDir> d = Interface::vlanIntfConfigDirFactory(name);
    d->configPriorityIs(p);
    for (int v : vlans) d->intfConfigIs(vlan(v));
    return d;
  }
  Zel::Ptr<Interface::VlanIntfConfigDir> dir(char const* name) const {
    return Zel::dynamicPtrCast<Interface::VlanIntfConfigDir>(sources->entityPtr(name));
  }
  Zel::Ptr<Interface::VlanIntfConfig> config(char const* name, int v) const { return dir(name)->intfConfig(vlan(v)); }
  void withdrawSource(char const* name) {
    sources->entityDel(name);
    sources->entryDel(name);
    sources->subdirDel(name);
  }

  // The owner's source name, or "" for none.
  std::string owner(int v) const { return list->sourcePriority(vlan(v)).source().c_str(); }
  // The source whose configuration is listed, or "" when none is.
  std::string listed(int v) const {
    Zel::Ptr<Interface::VlanIntfConfig> c = list->intfConfig(vlan(v));
    if (!c) return "";
    for (auto it = sources->entryIteratorConst(); it != sources->entryIteratorConstEnd(); ++it)
      if (auto d = Zel::dynamicPtrCast<Interface::VlanIntfConfigDir>(it->entity()); d && d->intfConfig(vlan(v)) == c)
        return it->name().c_str();
    return "?";
  }
  Reports reports() const {
    Reports r;
    for (auto it = errors->entryIteratorConst(); it != errors->entryIteratorConstEnd(); ++it) {
      auto e = Zel::dynamicPtrCast<Interface::VlanIntfConfigErrorDir>(it->entity());
      if (!e) continue;
      for (auto rep = e->vlanIntfConfigErrorIteratorConst(); rep != e->vlanIntfConfigErrorIteratorConstEnd(); ++rep)
        r.emplace(it->name().c_str(),
                  rep->key().name().c_str() +
                      (rep->value() == rejected ? "" : "(" + std::string(rep->value().c_str()) + ")"));
    }
    return r;
  }
};

// A list observer that runs a hook of the test's from inside the list's callbacks, as a consumer
// of the list may re-enter the sources while the reactor is writing it.
struct Reenter : Tolva::DynVlanIntfList::Notifiee {
  std::function<void(Corvid::IntfId)> onListed;  // after an interface's listing changed
  void onIntfConfig(Corvid::IntfId intf) override {
    if (onListed) onListed(intf);
  }
  static Zel::Ptr<Reenter> on(Zel::Ptr<Tolva::DynVlanIntfList> const& list) {
    Zel::Ptr<Reenter> r = new Reenter;
    r->notifierIs(list);
    r->isRegisteredNotifieeIs(true);
    return r;
  }
};

// What a reactor produced, by VLAN: owners (source and priority), listings and reports.
struct Outcome {
  std::map<int, std::string> owner, listed;
  Reports reports;
  bool operator==(Outcome const&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, Outcome const& o) {
  for (auto const& [v, s] : o.owner) os << "Vlan" << v << " owner '" << s << "' listed '" << o.listed.at(v) << "'; ";
  for (auto const& [s, v] : o.reports) os << s << "/" << v << " ";
  return os;
}

inline Outcome outcomeOf(World const& w, std::initializer_list<int> vlans) {
  Outcome o;
  for (int v : vlans) {
    Tolva::SourcePriorityPair const owner = w.list->sourcePriority(vlan(v));
    o.owner[v] = !owner ? "" : w.owner(v) + "/" + std::to_string(int(owner.priority()));
    o.listed[v] = w.listed(v);
  }
  o.reports = w.reports();
  return o;
}

// What a reactor started afresh over the same sources (with a list and error directory of its own,
// the list holding the same flags) gives: the state the rules give, whatever the first reactor went
// through.
inline Outcome freshOutcome(World const& w, std::initializer_list<int> vlans) {
  World fresh;
  fresh.sources = w.sources;
  for (auto it = w.list->intfConfigErrorIteratorConst(); it != w.list->intfConfigErrorIteratorConstEnd(); ++it)
    fresh.list->intfConfigErrorIs(it->key(), it->value());
  fresh.start(w.reactor->standbyMode(), bool(w.reactor->dynVlanIntfErrorDir()));
  Outcome o = outcomeOf(fresh, vlans);
  fresh.reactor = nullptr;
  return o;
}

}  // namespace DynVlanTest
