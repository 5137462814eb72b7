// The hand-written part of the sub-interface unit: the VLAN encapsulation rule, and the details
// provider that numbers sub-interfaces.
#include <tolva/intf/SubIntf.h>
#include <tolva/values/IntfIdKinds.h>

#include <corvid/EthIntfId.h>
#include <intf/IntfDetailsProvider.h>
#include <zel/TypeRegistry.h>

#include <optional>
#include <typeinfo>

namespace Interface {

namespace {

// The largest VLAN tag a sub-interface can carry, and the largest sub-interface number.
constexpr std::uint32_t maxVlanId = 4094;

// The interface a sub-interface belongs to, or none for an id that is no sub-interface of an
// Ethernet interface or a port channel (that interface itself among them: it carries no tag).
std::optional<Corvid::IntfId> parentOf(Corvid::IntfId intfId) {
  if (!Corvid::SubIntfId::isSubIntfId(intfId)) return std::nullopt;
  return Corvid::SubIntfId::parentIntfId(intfId);
}

}  // namespace

bool SubIntfConfigDir::setVlanEncap(Corvid::IntfId intfId, std::uint16_t vlanId) {
  // Refused, and nothing changed: a tag no sub-interface can carry, an id without a parent, or a
  // sub-interface the directory holds no configuration of.
  if (vlanId > maxVlanId) return false;
  std::optional<Corvid::IntfId> const parent = parentOf(intfId);
  if (!parent) return false;
  Zel::Ptr<SubIntfConfig> const config = intfConfig(intfId);
  if (!config) return false;
  if (vlanId != 0) {
    for (auto it = intfConfigIteratorConst(); it != intfConfigIteratorConstEnd(); ++it) {
      if (it->key() == intfId) continue;
      std::optional<Corvid::IntfId> const other = parentOf(it->key());
      if (other == parent && it->member()->vlanId() == vlanId) return false;
    }
  }
  config->vlanIdIs(vlanId);
  return true;
}

namespace {

// The index of a sub-interface, counted from `base`: the parent's port part in bits 0-12, its
// module (31 for a port channel) in bits 13-17 and the sub-interface number in bits 18-29. -1 for
// an id outside these bounds, so that no id ever takes another interface's index.
std::int32_t ifIndexForSubIntf(Corvid::IntfId intfId, std::int32_t base) {
  if (Corvid::EthIntfId::isEthIntfId(intfId)) {
    std::uint32_t const subIntf = Corvid::EthIntfId::subIntf(intfId);
    std::uint16_t const module = Corvid::EthIntfId::module(intfId);
    std::uint16_t const port = Corvid::EthIntfId::port(intfId);
    std::uint16_t const lane = Corvid::EthIntfId::lane(intfId);
    if (subIntf > maxVlanId || module > 30 || lane > 40 || port == 0) return -1;
    if (lane != 0 ? port > 204 : port > 8191) return -1;
    std::uint32_t const portPart = lane != 0 ? lane + (port - 1u) * 40u : port;
    return base + std::int32_t(std::uint32_t(module) << 13 | portPart | subIntf << 18);
  }
  if (Corvid::PortChannelIntfId::isPortChannelIntfId(intfId)) {
    std::uint32_t const subIntf = Corvid::PortChannelIntfId::subIntf(intfId);
    // The number is not bounded: its bits 13 to 15 fall inside the module field, which 0x3E000 fills.
    std::uint16_t const portChannel = Corvid::PortChannelIntfId::portChannel(intfId);
    if (subIntf > maxVlanId) return -1;
    return base + std::int32_t(portChannel | 0x3E000u | subIntf << 18);
  }
  return -1;
}

class SubIntfDetailsProvider : public EthIntf::EthIntfDetailsProvider {
 public:
  ~SubIntfDetailsProvider() override {}
  Zel::String8 intfStatusTypeName() const override { return Zel::demangle(typeid(SubIntfStatus)); }
  std::int32_t ifIndex(Zel::Ptr<IntfStatus const> status) const override {
    auto const* sub = dynamic_cast<SubIntfStatus const*>(status.ptr());
    return sub ? ifIndexForSubIntf(sub->intfId(), firstIfIndex()) : -1;
  }
  // l3ipvlan
  std::uint32_t ianaType(Zel::Ptr<IntfStatus const>) const override { return 136; }
  Intf::Speed speed(Zel::Ptr<IntfStatus const>) const override { return {}; }
  bool connectorPresent(Zel::Ptr<IntfStatus const>) const override { return true; }
};

}  // namespace

void registerSubIntfDetailsProvider() {
  // Made on the first call, destroyed when the process exits.
  static SubIntfDetailsProvider provider;
  provider.ifIndexRangeIs(0x40000000, 0x7FFFFFFF);
  Intf::registerIntfDetailsProvider(&provider);
}

}  // namespace Interface
