// A world for the reactor's tests: the directory of sources, the error directory and the list, with
// helpers that read back what the reactor produced.
#pragma once

#include <tolva/dynvlan/DynVlanIntfReactor.h>

#include <corvid/IntfId.h>
#include <zel/Dir.h>
#include <zel/Trace.h>

#include <map>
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
        r.emplace(it->name().c_str(), rep->key().name().c_str() + (rep->value() == rejected ? "" : "(" + std::string(rep->value().c_str()) + ")"));
    }
    return r;
  }
};

}  // namespace DynVlanTest
