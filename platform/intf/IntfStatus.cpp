#include <intf/Attribute.h>
#include <intf/IntfCounter.h>
#include <intf/IntfStatus.h>

#include <zel/Replication.h>

namespace Interface {

// ---- IntfStatus ----

IntfStatus::IntfStatus(Corvid::IntfId intfId, Zel::Ptr<IntfConfig const> const& defaultConfig, std::uint32_t genId)
    : Zel::Entity(Zel::Name(intfId.name())), intfId_(intfId), defaultConfig_(defaultConfig), genId_(genId) {}

IntfStatus::~IntfStatus() = default;

Zel::String8 IntfStatus::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case attrIdIntfId: return "intfId";
    case attrIdDefaultConfig: return "defaultConfig";
    case attrIdGenId: return "genId";
    case attrIdCounter: return "counter";
    case attrIdOperUp: return "operUp";
    default: return Zel::Entity::attributeString(id);
  }
}

Zel::String8 IntfStatus::fwkType() const { return "Interface::IntfStatus"; }

Zel::Ptr<IntfCounter> IntfStatus::cachedCounter() const noexcept { return counter_; }

void IntfStatus::counterIs(Zel::Ptr<IntfCounter> const& counter) noexcept {
  counterInTree_ = counter && counter->inCounterTree();
  counter_ = counter;
}

bool IntfStatus::cachedCounterLeftTree() const noexcept { return counterInTree_ && !counter_->inCounterTree(); }

void IntfStatus::operUpIs(bool v) {
  Detail::setAttribute<NotifieeConst>(*this, operUp_, v, attrIdOperUp, [](NotifieeConst& n) { n.onOperUp(); });
}

// ---- EthIntfStatus ----

EthIntfStatus::EthIntfStatus(Corvid::IntfId intfId, Zel::Ptr<IntfConfig const> const& defaultConfig,
                             std::uint32_t genId)
    : IntfStatus(intfId, defaultConfig, genId) {}

EthIntfStatus::~EthIntfStatus() = default;

Zel::String8 EthIntfStatus::attributeString(Zel::AttributeId id) const {
  return id == attrIdBurnedInAddr ? Zel::String8("burnedInAddr") : IntfStatus::attributeString(id);
}

Zel::String8 EthIntfStatus::fwkType() const { return "Interface::EthIntfStatus"; }

void EthIntfStatus::burnedInAddrIs(Corvid::EthAddr const& v) {
  Detail::setAttribute<NotifieeConst>(*this, burnedInAddr_, v, attrIdBurnedInAddr,
                                      [](NotifieeConst& n) { n.onBurnedInAddr(); });
}

// ---- EthIntfStatusLocal ----

EthIntfStatusLocal::EthIntfStatusLocal(Corvid::IntfId intfId)
    : Zel::Entity(Zel::Name(intfId.name())), intfId_(intfId) {}

EthIntfStatusLocal::~EthIntfStatusLocal() = default;

Zel::String8 EthIntfStatusLocal::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case attrIdIntfId: return "intfId";
    case attrIdActive: return "active";
    default: return Zel::Entity::attributeString(id);
  }
}

Zel::String8 EthIntfStatusLocal::fwkType() const { return "Interface::EthIntfStatusLocal"; }

void EthIntfStatusLocal::activeIs(bool v) {
  Detail::setAttribute<NotifieeConst>(*this, active_, v, attrIdActive, [](NotifieeConst& n) { n.onActive(); });
}

// ---- IntfStatusDirBase ----

IntfStatusDirBase::IntfStatusDirBase(Zel::Name name) : Zel::Entity(std::move(name)) {}

IntfStatusDirBase::~IntfStatusDirBase() = default;

Zel::String8 IntfStatusDirBase::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case attrIdGenIdMarker: return "genIdMarker";
    case attrIdCounterDirPath: return "counterDirPath";
    case attrIdDropCounterDirPath: return "dropCounterDirPath";
    default: return Zel::Entity::attributeString(id);
  }
}

Zel::String8 IntfStatusDirBase::fwkType() const { return "Interface::IntfStatusDirBase"; }

void IntfStatusDirBase::genIdMarkerIs(std::uint32_t v) {
  Detail::setAttribute<NotifieeConst>(*this, genIdMarker_, v, attrIdGenIdMarker,
                                      [](NotifieeConst& n) { n.onGenIdMarker(); });
}

void IntfStatusDirBase::counterDirPathIs(Zel::String8 v) {
  Detail::setAttribute<NotifieeConst>(*this, counterDirPath_, v, attrIdCounterDirPath,
                                      [](NotifieeConst& n) { n.onCounterDirPath(); });
}

void IntfStatusDirBase::dropCounterDirPathIs(bool v) {
  Detail::setAttribute<NotifieeConst>(*this, dropCounterDirPath_, v, attrIdDropCounterDirPath,
                                      [](NotifieeConst& n) { n.onDropCounterDirPath(); });
}

// ---- IntfStatusLocalDirBase ----

IntfStatusLocalDirBase::IntfStatusLocalDirBase(Zel::Name name) : Zel::Entity(std::move(name)) {}

IntfStatusLocalDirBase::~IntfStatusLocalDirBase() = default;

Zel::String8 IntfStatusLocalDirBase::fwkType() const { return "Interface::IntfStatusLocalDirBase"; }


// ---- Replication: each class's adapter carries the attributes it declares ----

class IntfStatus::ZelAttrLogAdapter : public Zel::AttrLogAdapter<IntfStatus::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onOperUp() override { changed(attrIdOperUp); }
};

Zel::AttrLogTable const& IntfStatus::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdOperUp, &IntfStatus::operUp, &IntfStatus::operUpIs),
  });
  return table;
}

class EthIntfStatus::ZelAttrLogAdapter : public Zel::AttrLogAdapter<EthIntfStatus::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onBurnedInAddr() override { changed(attrIdBurnedInAddr); }
};

Zel::AttrLogTable const& EthIntfStatus::zelAttrLogTable() {
  static Zel::AttrLogTable const table(&IntfStatus::zelAttrLogTable(), Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdBurnedInAddr, &EthIntfStatus::burnedInAddr, &EthIntfStatus::burnedInAddrIs),
  });
  return table;
}

class EthIntfStatusLocal::ZelAttrLogAdapter : public Zel::AttrLogAdapter<EthIntfStatusLocal::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onActive() override { changed(attrIdActive); }
};

Zel::AttrLogTable const& EthIntfStatusLocal::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdActive, &EthIntfStatusLocal::active, &EthIntfStatusLocal::activeIs),
  });
  return table;
}

class IntfStatusDirBase::ZelAttrLogAdapter : public Zel::AttrLogAdapter<IntfStatusDirBase::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onGenIdMarker() override { changed(attrIdGenIdMarker); }
  void onCounterDirPath() override { changed(attrIdCounterDirPath); }
  void onDropCounterDirPath() override { changed(attrIdDropCounterDirPath); }
};

Zel::AttrLogTable const& IntfStatusDirBase::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdGenIdMarker, &IntfStatusDirBase::genIdMarker, &IntfStatusDirBase::genIdMarkerIs),
      Zel::attrLogStored(attrIdCounterDirPath, &IntfStatusDirBase::counterDirPath, &IntfStatusDirBase::counterDirPathIs),
      Zel::attrLogStored(attrIdDropCounterDirPath, &IntfStatusDirBase::dropCounterDirPath, &IntfStatusDirBase::dropCounterDirPathIs),
  });
  return table;
}

Zel::AttrLogTable const& IntfStatusLocalDirBase::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, nullptr, {});
  return table;
}

}  // namespace Interface
