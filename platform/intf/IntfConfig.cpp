#include <intf/Attribute.h>
#include <intf/IntfConfig.h>

#include <zel/Replication.h>
#include <zel/Trace.h>

namespace Interface {

// ---- IntfConfig ----

IntfConfig::IntfConfig(Corvid::IntfId intfId) : Zel::Entity(Zel::Name(intfId.name())), intfId_(intfId) {}

IntfConfig::~IntfConfig() = default;

Zel::String8 IntfConfig::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case attrIdIntfId: return "intfId";
    case attrIdDescription: return "description";
    case attrIdEnabled: return "enabled";
    default: return Zel::Entity::attributeString(id);
  }
}

Zel::String8 IntfConfig::fwkType() const { return "Interface::IntfConfig"; }

void IntfConfig::descriptionIs(Zel::String8 v) {
  Detail::setAttribute<NotifieeConst>(*this, description_, v, attrIdDescription,
                                      [](NotifieeConst& n) { n.onDescription(); });
}

void IntfConfig::enabledIs(bool v) {
  Detail::setAttribute<NotifieeConst>(*this, enabled_, v, attrIdEnabled, [](NotifieeConst& n) { n.onEnabled(); });
}

// ---- EthIntfConfig ----

EthIntfConfig::EthIntfConfig(Corvid::IntfId intfId) : IntfConfig(intfId) {}

EthIntfConfig::~EthIntfConfig() = default;

Zel::String8 EthIntfConfig::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case attrIdMtu: return "mtu";
    case attrIdAddr: return "addr";
    default: return IntfConfig::attributeString(id);
  }
}

Zel::String8 EthIntfConfig::fwkType() const { return "Interface::EthIntfConfig"; }

void EthIntfConfig::mtuIs(std::uint32_t v) {
  Detail::setAttribute<NotifieeConst>(*this, mtu_, v, attrIdMtu, [](NotifieeConst& n) { n.onMtu(); });
}

void EthIntfConfig::addrIs(Corvid::EthAddr const& v) {
  Detail::setAttribute<NotifieeConst>(*this, addr_, v, attrIdAddr, [](NotifieeConst& n) { n.onAddr(); });
}

Zel::String8 valueToStrep(Zel::Ptr<IntfConfig const> const& config) { return Zel::entityText(config.ptr()); }


// ---- Replication: each class's adapter carries the attributes it declares ----

class IntfConfig::ZelAttrLogAdapter : public Zel::AttrLogAdapter<IntfConfig::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onDescription() override { changed(attrIdDescription); }
  void onEnabled() override { changed(attrIdEnabled); }
};

Zel::AttrLogTable const& IntfConfig::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdDescription, &IntfConfig::description, &IntfConfig::descriptionIs),
      Zel::attrLogStored(attrIdEnabled, &IntfConfig::enabled, &IntfConfig::enabledIs),
  });
  return table;
}

class EthIntfConfig::ZelAttrLogAdapter : public Zel::AttrLogAdapter<EthIntfConfig::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onMtu() override { changed(attrIdMtu); }
  void onAddr() override { changed(attrIdAddr); }
};

Zel::AttrLogTable const& EthIntfConfig::zelAttrLogTable() {
  static Zel::AttrLogTable const table(&IntfConfig::zelAttrLogTable(), Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdMtu, &EthIntfConfig::mtu, &EthIntfConfig::mtuIs),
      Zel::attrLogStored(attrIdAddr, &EthIntfConfig::addr, &EthIntfConfig::addrIs),
  });
  return table;
}

}  // namespace Interface
