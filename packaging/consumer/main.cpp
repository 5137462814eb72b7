// A consumer of an installed libTolva, from <tolva/Tolva.h> alone: compiles against the installed
// headers, links the installed libraries, and uses the library as an agent would: an entity made
// through an exported factory, an interface numbered by its details provider, an attribute of an
// interface-library base read and written by name on a derived entity, and a table's changes
// delivered through the const table a reader holds.
#include <tolva/Tolva.h>

#include <iostream>
#include <string>

namespace {

bool check(bool ok, std::string const& what) {
  if (!ok) std::cerr << "failed: " << what << "\n";
  return ok;
}

}  // namespace

int main() {
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory(Zel::Name("bridging"));
  config->vlanConfigIs(Bridging::VlanId(100), false);
  Zel::String8 text = valueToStrep(Bridging::VlanId(100));
  bool ok = check(config->vlanConfig(Zel::strepToValue<Bridging::VlanId>(text)) != nullptr, "VLAN 100 found again");

  // The details provider that numbers VLAN interfaces.
  Corvid::IntfId const vlan10(Zel::String8("Vlan10"));
  auto statusDir = Interface::vlanIntfStatusDirFactory("status");
  Zel::Ptr<Interface::IntfStatus const> status = statusDir->intfStatusIs(vlan10, nullptr, 1, "agent");
  ok &= check(Intf::intfDetailsProvider(status) != nullptr, "a details provider for Vlan10");
  ok &= check(Intf::ifIndex(status) == 2000010, "Vlan10's interface index");

  // mtu is Interface::EthIntfConfig's; the entity is an Interface::VlanIntfConfig.
  auto configDir = Interface::vlanIntfConfigDirFactory("cli");
  auto intfConfig = configDir->intfConfigIs(vlan10);
  auto& registry = Zel::TypeRegistry::instance();
  registry.attributeTextIs(*intfConfig, "mtu", "9000");
  ok &= check(intfConfig->mtu() == 9000 && registry.attributeText(*intfConfig, "mtu") == "9000", "mtu by name");

  // A writer's table entity and a reader's, bound to the same table; the reader's is held const.
  auto written = Quilt::Bridging::statusFactory("fdb");
  Zel::Ptr<Quilt::Bridging::Status const> const table = Quilt::Bridging::statusFactory("fdb");
  auto mirror = Bridging::statusFactory("mirror");
  auto reader = Bridging::readerFdbStatusSmFactory(mirror, table);
  Corvid::EthAddr const mac(0x02, 0, 0, 0, 0, 1);
  written->quiltFdbStatusIs(Quilt::Bridging::QuiltFdbStatus(Bridging::HostKey(Bridging::Fid(1), mac), vlan10, 0, 0.0,
                                                            Bridging::learnedDynamicMac));
  ok &= check(table->quiltFdbStatusHandleChanges() == 1, "one change delivered");
  auto fdb = mirror->fdbStatus(Bridging::Fid(1));
  ok &= check(fdb && fdb->learnedHost(mac).address() == mac, "the host mirrored");

  if (!ok) return 1;
  std::cout << config->name().c_str() << " holds VLAN " << text.c_str() << "; Vlan10 is ifIndex "
            << Intf::ifIndex(status) << ", mtu " << registry.attributeText(*intfConfig, "mtu").c_str() << "; "
            << mirror->fdbStatusCount() << " FID mirrored\n";
  return 0;
}
