// The hand-written part of the VLAN interface unit: a status's counter, and the details provider
// that numbers VLAN interfaces.
#include <tolva/intf/VlanIntf.h>

#include <corvid/VlanIntfId.h>
#include <intf/IntfCounter.h>
#include <intf/IntfDetailsProvider.h>
#include <zel/TypeRegistry.h>

#include <typeinfo>

namespace Interface {

namespace {

// A cached counter that has left its counter tree no longer moves: it counts as none, so that the
// status looks its counter up again.
Zel::Ptr<IntfCounter> liveCounter(IntfStatus const& status) {
  return status.cachedCounterLeftTree() ? nullptr : status.cachedCounter();
}

}  // namespace

void VlanIntfStatus::counterIs(Zel::Ptr<VlanIntfCounter> const& p) { IntfStatus::counterIs(p); }

Zel::Ptr<VlanIntfCounter> VlanIntfStatus::counter() {
  Zel::Ptr<IntfCounter> cached = liveCounter(*this);
  if (!cached) {
    counterIs(counterCommon<VlanIntfCounter>(static_cast<IntfStatus const&>(*this)));
    cached = cachedCounter();
    if (!cached) return nullptr;
  }
  return Zel::dynamicPtrCast<VlanIntfCounter>(cached);
}

Zel::Ptr<VlanIntfCounter> VlanIntfStatus::counter() const {
  if (Zel::Ptr<IntfCounter> cached = liveCounter(*this)) return Zel::dynamicPtrCast<VlanIntfCounter>(cached);
  return counterCommon<VlanIntfCounter>(static_cast<IntfStatus const&>(*this));
}

namespace {

// The ifIndex of a VLAN interface is the first index of the range plus its VLAN id.
class VlanIntfDetailsProvider : public EthIntf::EthIntfDetailsProvider {
 public:
  ~VlanIntfDetailsProvider() override {}
  Zel::String8 intfStatusTypeName() const override { return Zel::demangle(typeid(VlanIntfStatus)); }
  std::int32_t ifIndex(Zel::Ptr<IntfStatus const> status) const override {
    auto const* vlan = dynamic_cast<VlanIntfStatus const*>(status.ptr());
    if (!vlan) return -1;
    Corvid::IntfId const intfId = vlan->intfId();
    if (!Corvid::VlanIntfId::isVlanIntfId(intfId)) return -1;
    return firstIfIndex() + std::int32_t(Corvid::VlanIntfId::vlanId(intfId));
  }
  // l3ipvlan
  std::uint32_t ianaType(Zel::Ptr<IntfStatus const>) const override { return 136; }
  Intf::Speed speed(Zel::Ptr<IntfStatus const>) const override { return {}; }
  bool connectorPresent(Zel::Ptr<IntfStatus const>) const override { return false; }
};

}  // namespace

void registerVlanIntfDetailsProvider() {
  // Made on the first call, destroyed when the process exits.
  static VlanIntfDetailsProvider provider;
  provider.ifIndexRangeIs(2000000, 2999999);
  Intf::registerIntfDetailsProvider(&provider);
}

}  // namespace Interface
