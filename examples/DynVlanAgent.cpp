// An agent that merges dynamic VLAN interface configurations from three sources.
//
// Each source publishes its Interface::VlanIntfConfigDir under its name in a directory of sources.
// The reactor owns each VLAN interface for the source of the highest priority (the smaller name on
// a tie), records that owner in the list, lists the owner's configuration, and writes the report
// "Rejected: Higher priority config found" into the error directory of each source that loses.
// After each step the agent prints the list and the reports.
#include <tolva/dynvlan/DynVlanIntfReactor.h>

#include <zel/Dir.h>

#include <iostream>
#include <string>

namespace {

using Interface::VlanIntfConfigPriority;

Corvid::IntfId vlan(int v) { return Corvid::IntfId(Zel::String8("Vlan" + std::to_string(v))); }

char const* priorityName(VlanIntfConfigPriority p) {
  switch (p) {
    case Interface::vlanIntfConfigPriorityHi:
      return "high";
    case Interface::vlanIntfConfigPriorityMed:
      return "medium";
    default:
      return "low";
  }
}

struct Agent {
  Zel::Ptr<Zel::Dir> sources = Zel::dirFactory("dynVlanIntfSources");
  Zel::Ptr<Zel::Dir> errors = Zel::dirFactory("dynVlanIntfErrors");
  Zel::Ptr<Tolva::DynVlanIntfList> list = Tolva::dynVlanIntfListFactory("dynVlanIntfList");
  Zel::Ptr<Tolva::DynVlanIntfReactor> reactor;

  // A source configuring the VLAN interfaces given, published under its name.
  Zel::Ptr<Interface::VlanIntfConfigDir> source(char const* name, VlanIntfConfigPriority p,
                                                std::initializer_list<int> vlans) {
    auto dir = Interface::vlanIntfConfigDirFactory(name);
    dir->configPriorityIs(p);
    for (int v : vlans) dir->intfConfigIs(vlan(v));
    sources->entityPtrIs(name, dir);
    return dir;
  }

  void print(std::string const& step) const {
    std::cout << "\n== " << step << "\n";
    for (int v = 10; v <= 40; v += 10) {
      Tolva::SourcePriorityPair const owner = list->sourcePriority(vlan(v));
      std::cout << "  Vlan" << v << ": ";
      if (!owner) {
        std::cout << "no owner\n";
        continue;
      }
      auto config = list->intfConfig(vlan(v));
      std::cout << "owned by " << owner.source() << " (" << priorityName(owner.priority()) << "), "
                << (config ? "listed, source " + std::string(config->source().c_str()) : std::string("not listed"))
                << (list->intfConfigError(vlan(v)) ? ", flagged by a consumer" : "") << "\n";
    }
    bool any = false;
    for (auto it = errors->entryIteratorConst(); it != errors->entryIteratorConstEnd(); ++it) {
      auto reports = Zel::dynamicPtrCast<Interface::VlanIntfConfigErrorDir>(it->entity());
      if (!reports) continue;
      for (auto r = reports->vlanIntfConfigErrorIteratorConst(); r != reports->vlanIntfConfigErrorIteratorConstEnd();
           ++r) {
        std::cout << "  report for " << it->name() << ", " << r->key() << ": " << r->value() << "\n";
        any = true;
      }
    }
    if (!any) std::cout << "  no reports\n";
  }
};

}  // namespace

int main() {
  Agent a;
  auto alpha = a.source("alpha", Interface::vlanIntfConfigPriorityMed, {10, 20});
  auto beta = a.source("beta", Interface::vlanIntfConfigPriorityMed, {20, 30});
  auto gamma = a.source("gamma", Interface::vlanIntfConfigPriorityLo, {10, 30, 40});

  a.reactor = Tolva::dynVlanIntfReactorFactory(a.sources, a.errors, a.list, false);
  a.print("reactor started over alpha (medium), beta (medium) and gamma (low)");

  gamma->configPriorityIs(Interface::vlanIntfConfigPriorityHi);
  a.print("gamma raised to high: it takes Vlan10 and Vlan30");

  alpha->configPriorityIs(Interface::vlanIntfConfigPriorityLo);
  a.print("alpha lowered to low: beta takes Vlan20");

  a.list->intfConfigErrorIs(vlan(40), true);
  a.print("a consumer flags Vlan40: its owner gets the report");

  a.sources->entityDel("gamma");
  a.sources->entryDel("gamma");
  a.print("gamma withdrawn: its interfaces go to the best remaining source");

  a.reactor = nullptr;
  a.print("reactor gone: its listings are withdrawn, owners and reports stay");
  return 0;
}
