// Replication across two processes: trees built at random, replicated from nothing and then changed
// at random, equal their originals after every change. Both sides are compared through the type
// registry's text of every attribute (a base's included) and through the generated accessors of
// every collection; a reference compares as the identity of the entity it points at, which on the
// replica must be the replica's own.
#include <tolva/input/Input.h>
#include <tolva/input/InputDir.h>
#include <tolva/intf/SubIntf.h>
#include <tolva/intf/VlanIntf.h>
#include <tolva/topology/TopoConfig.h>

#include <zel/Replication.h>
#include <zel/TypeRegistry.h>
#include <zel/test/ReplicaPipe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Roots = std::vector<Zel::Ptr<Zel::Entity>>;
using Lines = std::vector<std::string>;

// The registry's text of every attribute of the entity's type and of its bases. An attribute that
// holds an entity is left to the walk, which compares the entity's identity: its text names its
// address.
void attributes(Zel::Entity const& e, std::string const& at, Lines& out) {
  auto& registry = Zel::TypeRegistry::instance();
  auto holdsEntity = [&](Zel::AttributeInfo const& a) {
    Zel::TypeInfo const* t = registry.type(a.typeName);
    return t && t->kind != Zel::TypeInfo::Kind::value;
  };
  int levels = 0;
  for (Zel::TypeInfo const* t = registry.type(e.fwkType()); t && levels < 8; ++levels) {
    for (auto const& a : t->attributes)
      if (a.getText && !holdsEntity(a)) out.push_back(at + "." + a.name.c_str() + " = " + a.getText(e).c_str());
    t = t->baseName.empty() ? nullptr : registry.type(t->baseName);
  }
  EXPECT_GT(levels, 0) << e.fwkType() << " is not registered";
}

// Where an entity sits: its owners up to the top of its tree, by type, name and holding attribute.
std::string identity(Zel::Entity const* e) {
  if (!e) return "null";
  std::string const here = std::string(e->fwkType().c_str()) + "('" + e->name().c_str() + "')";
  Zel::Entity const* owner = e->parent();
  return owner ? identity(owner) + "/" + owner->attributeString(e->parentAttrId()).c_str() + "/" + here : here;
}

template <class T>
std::string text(T const& v) {
  using Zel::valueToStrep;
  return valueToStrep(v).c_str();
}

// Members of an owning collection, each under its key, walked with `member`.
template <class Begin, class End, class Member>
void members(std::string const& at, char const* name, Begin it, End end, Lines& out, Member&& member) {
  for (; it != end; ++it) {
    std::string const where = at + "/" + name + "[" + text(it->key()) + "]";
    attributes(*it->member(), where, out);
    member(*it->member(), where);
  }
}

// Entries of a reference collection: key and the identity of the entity referred to.
template <class Begin, class End>
void references(std::string const& at, char const* name, Begin it, End end, Lines& out) {
  for (; it != end; ++it)
    out.push_back(at + "/" + name + "[" + text(it->key()) + "] -> " + identity(it->member().ptr()));
}

struct Scenario {
  char const* what;
  std::function<Roots()> make;  // the same roots, by type and name, on both sides
  // While `building`, nothing that a reference holds is removed: an entity only a reference keeps
  // alive has left its tree, and a replica that starts after it left refuses the references to it.
  std::function<void(Roots const&, std::mt19937&, bool building)> change;
  std::function<void(Roots const&, Lines&)> walk;  // the collections, through their accessors
};

std::vector<std::uint8_t> bytesOf(Lines const& lines) {
  std::vector<std::uint8_t> b;
  for (auto const& l : lines) {
    b.insert(b.end(), l.begin(), l.end());
    b.push_back('\n');
  }
  return b;
}

Lines dump(Scenario const& s, Roots const& roots) {
  Lines out;
  for (auto const& r : roots) attributes(*r, identity(r.ptr()), out);
  s.walk(roots, out);
  std::sort(out.begin(), out.end());  // hash collections iterate in any order
  return out;
}

// The child builds its trees at random, starts its writers (the state from nothing) and changes the
// trees at random, sending after each step every writer's records and its own dump; the parent
// applies the records to replicas that share their roots and compares its dump.
void replicate(Scenario const& s, int built, int steps) {
  auto send = [&](int fd) {
    Roots roots = s.make();
    std::mt19937 rng(20261229);
    for (int i = 0; i < built; ++i) s.change(roots, rng, true);
    std::vector<std::unique_ptr<Zel::AttrLogWriter>> writers;
    for (auto const& r : roots) writers.push_back(std::make_unique<Zel::AttrLogWriter>(r));
    for (int i = 0; i <= steps; ++i) {
      if (i > 0) s.change(roots, rng, false);
      for (auto& w : writers) {
        if (!ZelTest::Pipe::send(fd, w->log()->bytes())) return 3;
        w->log()->clear();
      }
      if (!ZelTest::Pipe::send(fd, bytesOf(dump(s, roots)))) return 3;
    }
    return 0;
  };
  Roots replicas = s.make();
  Zel::Ptr<Zel::AttrLogRoots> shared = new Zel::AttrLogRoots;
  std::vector<std::unique_ptr<Zel::AttrLogReplica>> appliers;
  for (auto const& r : replicas) appliers.push_back(std::make_unique<Zel::AttrLogReplica>(r, shared));
  int step = 0;
  auto receive = [&](int fd) {
    std::vector<std::uint8_t> records, expected;
    for (; step <= steps; ++step) {
      for (auto& a : appliers) {
        if (!ZelTest::Pipe::receive(fd, records)) return;
        try {
          a->apply(records);
        } catch (std::exception const& e) {
          ADD_FAILURE() << s.what << " step " << step << ": " << e.what();
          return;
        }
      }
      if (!ZelTest::Pipe::receive(fd, expected)) return;
      std::vector<std::uint8_t> const got = bytesOf(dump(s, replicas));
      if (got != expected) {
        ADD_FAILURE() << s.what << ": the replica differs after step " << step << "\noriginal:\n"
                      << std::string(expected.begin(), expected.end()) << "replica:\n"
                      << std::string(got.begin(), got.end());
        return;
      }
    }
  };
  ZelTest::acrossProcesses(send, receive, s.what);
  EXPECT_EQ(step, steps + 1) << s.what;
  for (auto const& a : appliers) EXPECT_EQ(a->refusals(), 0u) << s.what;
}

Corvid::IntfId intfOf(char const* format, unsigned n) { return Corvid::IntfId(Zel::format(format, n)); }

template <class T>
T& at(Roots const& roots, std::size_t i) {
  return static_cast<T&>(*roots[i]);
}

Scenario topology() {
  using namespace Bridging::Topology;
  return {"topology", [] { return Roots{configFactory("topo")}; },
          [](Roots const& roots, std::mt19937& rng, bool building) {
            auto& c = at<Config>(roots, 0);
            auto pick = [&](unsigned n) { return unsigned(rng() % n); };
            unsigned const t = pick(3);
            Zel::Name const name(Zel::format("t%u", t));
            Bridging::VlanId const vlan(std::uint16_t(1 + pick(6)));
            Corvid::IntfId const port = intfOf("Ethernet%u", 1 + pick(3));
            switch (pick(9)) {
              case 0:
                c.agingTimeIs(pick(4) * 1.5);
                break;
              case 1:
                c.trapStpBpdusIs(pick(2));
                break;
              case 2:
                c.topoConfigIs(name, t, PortState(t % 4), t == 1);
                break;
              case 3:
                if (!building) c.topoConfigDel(name);  // a mapped topology lives on through its mappings
                break;
              case 4:
              case 5:
                c.vidToTopoMapIs(vlan, c.topoConfig(name));
                break;  // null for none: removes
              case 6:
                c.vidToTopoMapDel(vlan);
                break;
              default:
                if (auto topo = c.topoConfig(name)) {
                  auto p = topo->topoPortConfigIs(port, 7, PortState(pick(4)));
                  p->fdbFlushIs(pick(5));
                  p->lowerAgingTimeIs(pick(3));
                }
            }
          },
          [](Roots const& roots, Lines& out) {
            auto& c = at<Config>(roots, 0);
            std::string const top = identity(&c);
            references(top, "vidToTopoMap", c.vidToTopoMapIteratorConst(), c.vidToTopoMapIteratorConstEnd(), out);
            auto ports = [&](Zel::Entity const& e, std::string const& where) {
              auto& topo = static_cast<TopoConfig const&>(e);
              members(where, "topoPortConfig", topo.topoPortConfigIteratorConst(),
                      topo.topoPortConfigIteratorConstEnd(), out, [](Zel::Entity const&, std::string const&) {});
            };
            members(top, "topoConfig", c.topoConfigIteratorConst(), c.topoConfigIteratorConstEnd(), out, ports);
            // A topology only a mapping keeps alive, through the mapping.
            for (auto it = c.vidToTopoMapIteratorConst(); it != c.vidToTopoMapIteratorConstEnd(); ++it)
              if (!it->member()->parent()) {
                std::string const where = top + "/vidToTopoMap[" + text(it->key()) + "]";
                attributes(*it->member(), where, out);
                ports(*it->member(), where);
              }
          }};
}

Scenario interfaces() {
  using namespace Interface;
  return {"interfaces",
          [] {
            return Roots{vlanIntfConfigDirFactory("configs"),      subIntfConfigDirFactory("subConfigs"),
                         allVlanIntfCounterDirFactory("counters"), vlanIntfStatusDirFactory("statuses"),
                         vlanIntfStatusLocalDirFactory("locals"),  subIntfStatusDirFactory("subStatuses"),
                         subIntfStatusLocalDirFactory("subLocals")};
          },
          [](Roots const& roots, std::mt19937& rng, bool building) {
            auto pick = [&](unsigned n) { return unsigned(rng() % n); };
            auto& configs = at<VlanIntfConfigDir>(roots, 0);
            auto& subConfigs = at<SubIntfConfigDir>(roots, 1);
            auto& counters = at<AllVlanIntfCounterDir>(roots, 2);
            auto& statuses = at<VlanIntfStatusDir>(roots, 3);
            auto& locals = at<VlanIntfStatusLocalDir>(roots, 4);
            auto& subStatuses = at<SubIntfStatusDir>(roots, 5);
            auto& subLocals = at<SubIntfStatusLocalDir>(roots, 6);
            Corvid::IntfId const vlan = intfOf("Vlan%u", 1 + pick(3));
            Corvid::IntfId const sub = intfOf("Ethernet1.%u", 1 + pick(3));
            Corvid::EthAddr const mac(2, 0, 0, 0, 0, std::uint8_t(pick(3)));
            auto created = [](auto&& make) {
              try {
                make();
              } catch (Zel::NameInUseException const&) {
                // The status is there with another configuration: nothing changes.
              }
            };
            switch (pick(16)) {
              case 0:
                configs.intfConfigIs(vlan)->mtuIs(1500 + pick(3));
                break;
              case 1:
                configs.intfConfigIs(vlan)->descriptionIs(Zel::format("d%u", pick(3)));
                break;
              case 2:
                if (auto c = configs.intfConfig(vlan)) {
                  c->enabledIs(pick(2));
                  c->addrIs(mac);
                  c->autoStateIs(pick(2));
                }
                break;
              case 3:
                if (!building) configs.intfConfigDel(vlan);  // a status keeps its configuration
                break;
              case 4:
                subConfigs.intfConfigIs(sub)->mtuIs(9000 + pick(3));
                break;
              case 5: {
                auto dir = counters.intfCounterDirIs(vlan);
                auto c = dir->intfCounterIs("current");
                c->inOctetsIs(pick(100));
                c->linkStatusChangesIs(pick(3));
                c->statsUpdateTimeIs(pick(9));
                c->validIs(pick(2));
                c->vlanStatisticsIs(VlanIntfStatistics(pick(50), 0, pick(50), 0));
                break;
              }
              case 6:
                counters.statsUpdateIntervalIs(pick(4));
                break;
              case 7:
                created([&] { statuses.intfStatusIs(vlan, configs.intfConfig(vlan), 1, "agent"); });
                break;
              case 8:
                if (auto s = statuses.intfStatus(vlan)) {
                  s->operUpIs(pick(2));
                  s->burnedInAddrIs(mac);
                }
                break;
              case 9:
                statuses.intfStatusDel(vlan);
                break;
              case 10:
                statuses.genIdMarkerIs(pick(5));
                statuses.counterDirPathIs(pick(2) ? "counters" : "");
                statuses.dropCounterDirPathIs(pick(2));
                break;
              case 11:
                locals.intfStatusLocalIs(vlan, "agent")->activeIs(pick(2));
                break;
              case 12:
                created([&] { subStatuses.intfStatusIs(sub, subConfigs.intfConfig(sub), 2); });
                if (auto s = subStatuses.intfStatus(sub)) s->programInHwIs(pick(2));
                break;
              case 13:
                subLocals.intfStatusLocalIs(sub)->activeIs(pick(2));
                break;
              case 14:
                subStatuses.genIdMarkerIs(pick(5));
                break;
              default:
                if (!building) subConfigs.intfConfigDel(sub);
            }
          },
          [](Roots const& roots, Lines& out) {
            auto none = [](Zel::Entity const&, std::string const&) {};
            auto owned = [&](auto const& dir, char const* name, auto begin, auto end, auto&& member) {
              members(identity(&dir), name, begin, end, out, member);
            };
            auto& configs = at<VlanIntfConfigDir>(roots, 0);
            owned(configs, "intfConfig", configs.intfConfigIteratorConst(), configs.intfConfigIteratorConstEnd(), none);
            auto& subConfigs = at<SubIntfConfigDir>(roots, 1);
            owned(subConfigs, "intfConfig", subConfigs.intfConfigIteratorConst(),
                  subConfigs.intfConfigIteratorConstEnd(), none);
            auto& counters = at<AllVlanIntfCounterDir>(roots, 2);
            owned(counters, "intfCounterDir", counters.intfCounterDirIteratorConst(),
                  counters.intfCounterDirIteratorConstEnd(), [&](Zel::Entity const& e, std::string const& where) {
                    auto& d = static_cast<VlanIntfCounterDir const&>(e);
                    members(where, "intfCounter", d.intfCounterIteratorConst(), d.intfCounterIteratorConstEnd(), out,
                            none);
                  });
            // A status's configuration is a reference: its identity, the replica's own.
            auto status = [&](Zel::Entity const& e, std::string const& where) {
              out.push_back(where + ".defaultConfig -> " +
                            identity(static_cast<EthIntfStatus const&>(e).defaultConfig().ptr()));
            };
            auto& statuses = at<VlanIntfStatusDir>(roots, 3);
            owned(statuses, "intfStatus", statuses.intfStatusIteratorConst(), statuses.intfStatusIteratorConstEnd(),
                  status);
            auto& locals = at<VlanIntfStatusLocalDir>(roots, 4);
            owned(locals, "intfStatusLocal", locals.intfStatusLocalIteratorConst(),
                  locals.intfStatusLocalIteratorConstEnd(), none);
            auto& subStatuses = at<SubIntfStatusDir>(roots, 5);
            owned(subStatuses, "intfStatus", subStatuses.intfStatusIteratorConst(),
                  subStatuses.intfStatusIteratorConstEnd(), status);
            auto& subLocals = at<SubIntfStatusLocalDir>(roots, 6);
            owned(subLocals, "intfStatusLocal", subLocals.intfStatusLocalIteratorConst(),
                  subLocals.intfStatusLocalIteratorConstEnd(), none);
          }};
}

Scenario switchInterfaces() {
  using namespace Bridging;
  return {"switch interfaces",
          [] {
            return Roots{Input::configFactory("src"), switchIntfConfigDirFactory("dir")};
          },
          [](Roots const& roots, std::mt19937& rng, bool building) {
            auto pick = [&](unsigned n) { return unsigned(rng() % n); };
            auto& src = at<Input::Config>(roots, 0);
            auto& dir = at<SwitchIntfConfigDir>(roots, 1);
            Corvid::IntfId const intf = intfOf("Ethernet%u", 1 + pick(4));
            switch (pick(5)) {
              case 0:
                src.switchIntfConfigIs(intf, Input::SwitchportMode(pick(5)))
                    ->accessVlanIs(VlanId(std::uint16_t(1 + pick(9))));
                break;
              case 1:
                if (!building) src.switchIntfConfigDel(intf);  // the directory keeps its reference
                break;
              case 2:
              case 3:
                if (auto c = src.switchIntfConfig(intf)) dir.switchIntfConfigIs(c);
                break;
              default:
                dir.switchIntfConfigDel(intf);
            }
          },
          [](Roots const& roots, Lines& out) {
            auto& src = at<Input::Config>(roots, 0);
            auto& dir = at<SwitchIntfConfigDir>(roots, 1);
            members(identity(&src), "switchIntfConfig", src.switchIntfConfigIteratorConst(),
                    src.switchIntfConfigIteratorConstEnd(), out, [](Zel::Entity const&, std::string const&) {});
            references(identity(&dir), "switchIntfConfig", dir.switchIntfConfigIteratorConst(),
                       dir.switchIntfConfigIteratorConstEnd(), out);
          }};
}

TEST(ReplicationAcrossProcessesTest, RandomTreesAndTheirChangesEqualTheirOriginals) {
  for (Scenario const& s : {topology(), interfaces(), switchInterfaces()}) replicate(s, 40, 300);
}

// ---- Every registered type a factory makes, through the registry alone ----

// The attributes of a type and of its registered bases, the bases' first, each in declaration order.
std::vector<Zel::AttributeInfo const*> attributesOf(Zel::TypeInfo const& type) {
  std::vector<Zel::TypeInfo const*> levels;
  auto& registry = Zel::TypeRegistry::instance();
  for (Zel::TypeInfo const* t = &type; t && levels.size() < 8;)
    levels.push_back(std::exchange(t, t->baseName.empty() ? nullptr : registry.type(t->baseName)));
  std::vector<Zel::AttributeInfo const*> all;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level)
    for (auto const& a : (*level)->attributes) all.push_back(&a);
  return all;
}

bool isNumber(std::string const& type) { return type.starts_with("std::uint") || type.starts_with("std::int"); }

// A text of a value of the type named, or "" for a type whose texts the sweep does not make
// (records and enumerations: only the types' own tests know their values).
std::string someText(std::string const& type, std::mt19937& rng) {
  if (type == "bool") return rng() % 2 ? "True" : "False";
  if (isNumber(type)) return std::to_string(rng() % 7);
  if (type == "double" || type == "Zel::Seconds") return std::to_string(int(rng() % 9) - 2) + ".5";
  if (type == "Zel::String8" || type == "Zel::Name") return "'s" + std::to_string(rng() % 3) + "'";
  if (type == "Corvid::EthAddr") return "'02:00:00:00:00:0" + std::to_string(rng() % 3) + "'";
  if (type == "Corvid::IntfId") return "'Ethernet" + std::to_string(1 + rng() % 3) + "'";
  return "";
}

// The factory's arguments: a name, then a text for each key and constructor parameter; empty when
// one of them is of a type the sweep makes no texts of.
std::vector<std::vector<Zel::String8>> factoryArguments(Zel::TypeInfo const& type) {
  std::mt19937 rng(7);
  std::vector<Zel::String8> params;
  for (auto const* a : attributesOf(type))
    if (a->flags & (Zel::AttributeInfo::key | Zel::AttributeInfo::constructorParameter)) {
      std::string const t = someText(a->typeName.c_str(), rng);
      if (t.empty()) return {};
      params.push_back(Zel::String8(t));
    }
  std::vector<Zel::String8> named = {Zel::String8("'sweep'")};
  named.insert(named.end(), params.begin(), params.end());
  return {named, params};
}

Zel::Ptr<Zel::Entity> make(Zel::TypeInfo const& type, std::vector<Zel::String8> const& args) {
  Zel::Ptr<Zel::PtrInterface> made = type.factory(args);
  return Zel::Ptr<Zel::Entity>(dynamic_cast<Zel::Entity*>(made.ptr()));
}

TEST(ReplicationAcrossProcessesTest, EveryReplicatedTypeAFactoryMakesFollowsChangesOfItsAttributes) {
  auto& registry = Zel::TypeRegistry::instance();
  std::vector<std::string> replicated, skipped;
  for (auto const& name : registry.typeNames()) {
    Zel::TypeInfo const* type = registry.type(name);
    if (type->kind != Zel::TypeInfo::Kind::entity || !type->factory) continue;
    // The first argument list the factory takes.
    std::vector<Zel::String8> args;
    Zel::Ptr<Zel::Entity> probe;
    for (auto const& candidate : factoryArguments(*type)) {
      try {
        probe = make(*type, candidate);
        args = candidate;
        break;
      } catch (Zel::Exception const&) {
      }
    }
    if (!probe) {
      skipped.push_back(name.c_str());
      continue;
    }
    if (!probe->zelHasAttrLogInterface()) continue;  // a `local` type
    replicated.push_back(name.c_str());
    std::vector<Zel::AttributeInfo const*> settable;
    for (auto const* a : attributesOf(*type))
      if (a->setText && !someText(a->typeName.c_str(), *std::make_unique<std::mt19937>()).empty())
        settable.push_back(a);
    Scenario const s{name.c_str(), [type, args] { return Roots{make(*type, args)}; },
                     [settable](Roots const& roots, std::mt19937& rng, bool) {
                       if (settable.empty()) return;
                       Zel::AttributeInfo const& a = *settable[rng() % settable.size()];
                       try {
                         a.setText(*roots[0], Zel::String8(someText(a.typeName.c_str(), rng)));
                       } catch (Zel::Exception const&) {
                         // A value the setter refuses (a limit): nothing changes.
                       }
                     },
                     [](Roots const&, Lines&) {}};
    replicate(s, 10, 40);
  }
  // Every replicated type a factory makes is swept but those whose factory takes an enumeration:
  // the sweep makes no texts of one, and the scenarios above make them as members.
  EXPECT_GE(replicated.size(), 40u);
  std::vector<std::string> const unswept = {"Bridging::Topology::TopoConfig", "Bridging::Topology::TopoPortConfig",
                                            "Bridging::Input::SwitchIntfConfig"};
  for (auto const& n : skipped)
    EXPECT_NE(std::find(unswept.begin(), unswept.end(), n), unswept.end()) << n << " is not swept";
}

}  // namespace
