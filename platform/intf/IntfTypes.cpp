// The interface library's bases in the framework's type registry, registered as a generated unit
// registers its types: every attribute with its id, type name and flags, read and written through
// its text form where it has one. A derived type's chain of bases thus ends here, and an attribute
// a base declares is found, read and written by name on any entity derived from it.
#include <intf/Intf.h>

#include <zel/TypeRegistry.h>

#include <cstdint>

namespace Interface {
namespace {

using Zel::AttributeInfo;

// A stored attribute: read and written by name.
template <class Get, class Set>
AttributeInfo stored(char const* name, Zel::AttributeId id, char const* type, Get get, Set set) {
  return {name, id, type, AttributeInfo::stored, Zel::textGetter(get), Zel::textSetter(set)};
}
// A key or constructor parameter: set by the constructor only, so read by name only.
template <class Get>
AttributeInfo fixed(char const* name, Zel::AttributeId id, char const* type, std::uint32_t flags, Get get) {
  return {name, id, type, flags, Zel::textGetter(get), {}};
}

constexpr std::uint32_t key = AttributeInfo::key | AttributeInfo::constructorParameter;
constexpr std::uint32_t parameter = AttributeInfo::constructorParameter;

Zel::TypeRegistration const registration({
    Zel::entityTypeInfo("Interface::IntfConfig", "", {
        fixed("intfId", IntfConfig::attrIdIntfId, "Corvid::IntfId", key, &IntfConfig::intfId),
        stored("description", IntfConfig::attrIdDescription, "Zel::String8", &IntfConfig::description,
               &IntfConfig::descriptionIs),
        stored("enabled", IntfConfig::attrIdEnabled, "bool", &IntfConfig::enabled, &IntfConfig::enabledIs)}),
    Zel::entityTypeInfo("Interface::EthIntfConfig", "Interface::IntfConfig", {
        stored("mtu", EthIntfConfig::attrIdMtu, "std::uint32_t", &EthIntfConfig::mtu, &EthIntfConfig::mtuIs),
        stored("addr", EthIntfConfig::attrIdAddr, "Corvid::EthAddr", &EthIntfConfig::addr, &EthIntfConfig::addrIs)}),
    Zel::entityTypeInfo("Interface::IntfStatus", "", {
        fixed("intfId", IntfStatus::attrIdIntfId, "Corvid::IntfId", key, &IntfStatus::intfId),
        fixed("defaultConfig", IntfStatus::attrIdDefaultConfig, "Interface::IntfConfig", parameter,
              &IntfStatus::defaultConfig),
        fixed("genId", IntfStatus::attrIdGenId, "std::uint32_t", parameter, &IntfStatus::genId),
        // The counter cache is no published state: it has no text form.
        {"counter", IntfStatus::attrIdCounter, "Interface::IntfCounter", 0, {}, {}},
        stored("operUp", IntfStatus::attrIdOperUp, "bool", &IntfStatus::operUp, &IntfStatus::operUpIs)}),
    Zel::entityTypeInfo("Interface::EthIntfStatus", "Interface::IntfStatus", {
        stored("burnedInAddr", EthIntfStatus::attrIdBurnedInAddr, "Corvid::EthAddr", &EthIntfStatus::burnedInAddr,
               &EthIntfStatus::burnedInAddrIs)}),
    Zel::entityTypeInfo("Interface::EthIntfStatusLocal", "", {
        fixed("intfId", EthIntfStatusLocal::attrIdIntfId, "Corvid::IntfId", key, &EthIntfStatusLocal::intfId),
        stored("active", EthIntfStatusLocal::attrIdActive, "bool", &EthIntfStatusLocal::active,
               &EthIntfStatusLocal::activeIs)}),
    Zel::entityTypeInfo("Interface::IntfStatusDirBase", "", {
        stored("genIdMarker", IntfStatusDirBase::attrIdGenIdMarker, "std::uint32_t", &IntfStatusDirBase::genIdMarker,
               &IntfStatusDirBase::genIdMarkerIs),
        stored("counterDirPath", IntfStatusDirBase::attrIdCounterDirPath, "Zel::String8",
               &IntfStatusDirBase::counterDirPath, &IntfStatusDirBase::counterDirPathIs),
        stored("dropCounterDirPath", IntfStatusDirBase::attrIdDropCounterDirPath, "bool",
               &IntfStatusDirBase::dropCounterDirPath, &IntfStatusDirBase::dropCounterDirPathIs)}),
    Zel::entityTypeInfo("Interface::IntfStatusLocalDirBase", "", {}),
    Zel::entityTypeInfo("Interface::IntfCounter", "", {
        stored("statsUpdateTime", IntfCounter::attrIdStatsUpdateTime, "double", &IntfCounter::statsUpdateTime,
               &IntfCounter::statsUpdateTimeIs),
        stored("inOctets", IntfCounter::attrIdInOctets, "std::uint64_t", &IntfCounter::inOctets,
               &IntfCounter::inOctetsIs),
        stored("inPkts", IntfCounter::attrIdInPkts, "std::uint64_t", &IntfCounter::inPkts, &IntfCounter::inPktsIs),
        stored("outOctets", IntfCounter::attrIdOutOctets, "std::uint64_t", &IntfCounter::outOctets,
               &IntfCounter::outOctetsIs),
        stored("outPkts", IntfCounter::attrIdOutPkts, "std::uint64_t", &IntfCounter::outPkts,
               &IntfCounter::outPktsIs),
        stored("linkStatusChanges", IntfCounter::attrIdLinkStatusChanges, "std::uint64_t",
               &IntfCounter::linkStatusChanges, &IntfCounter::linkStatusChangesIs)}),
    Zel::entityTypeInfo("Interface::IntfCounterDirBase", "", {
        fixed("intfId", IntfCounterDirBase::attrIdIntfId, "Corvid::IntfId", key, &IntfCounterDirBase::intfId)}),
    Zel::entityTypeInfo("Interface::IntfCounterDirDirBase", "", {
        stored("statsUpdateInterval", IntfCounterDirDirBase::attrIdStatsUpdateInterval, "double",
               &IntfCounterDirDirBase::statsUpdateInterval, &IntfCounterDirDirBase::statsUpdateIntervalIs)}),
});

}  // namespace
}  // namespace Interface
