/*
 * Keeps one process-wide list of provider pointers and answers questions about a status through
 * the provider whose type name matches. Registration, removal and lookup share a mutex; the
 * question itself is put to the provider after the lookup has released it. The Ethernet base at
 * the end builds a 64-bit identifier from the address its own physAddr gives.
 */
#include <intf/IntfDetailsProvider.h>

#include <zel/TypeRegistry.h>

#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace Intf {

namespace {

struct Providers {
  std::mutex mutex;
  std::vector<IntfDetailsProvider*> list;
};

Providers& providers() {
  // Built on the first call, so a static provider of another library can register whatever the
  // order of static initialization.
  static Providers* p = new Providers;  // never destroyed: providers are static objects of other libraries
  return *p;
}

}  // namespace

IntfDetailsProvider::~IntfDetailsProvider() {
  Providers& p = providers();
  std::lock_guard lock(p.mutex);
  // A provider that was never registered matches nothing here, and the list stays as it is.
  p.list.erase(std::remove(p.list.begin(), p.list.end(), this), p.list.end());
}

Corvid::EthAddr IntfDetailsProvider::physAddr(Zel::Ptr<Interface::IntfStatus const>) const { return {}; }

std::uint64_t IntfDetailsProvider::eui64(Zel::Ptr<Interface::IntfStatus const>) const { return 0; }

Corvid::IpAddr IntfDetailsProvider::remoteTunnelEndpoint(Zel::Ptr<Interface::IntfStatus const>) const { return {}; }

void registerIntfDetailsProvider(IntfDetailsProvider* provider) {
  if (!provider) return;
  Providers& p = providers();
  std::lock_guard lock(p.mutex);
  if (std::find(p.list.begin(), p.list.end(), provider) == p.list.end()) p.list.push_back(provider);
}

IntfDetailsProvider const* intfDetailsProvider(Zel::Ptr<Interface::IntfStatus const> const& status) {
  if (!status) return nullptr;
  Interface::IntfStatus const& dynamic = *status;
  // typeid gives the run-time type only for an object expression of a polymorphic class, hence the
  // reference above; the Ptr itself would give its own static type.
  Zel::String8 const type = Zel::demangle(typeid(dynamic));
  Providers& p = providers();
  std::lock_guard lock(p.mutex);
  // Walks from the newest entry, so the last registered wins. Names must match exactly: a type
  // derived from a served one finds no provider. intfStatusTypeName() runs under the lock, so an
  // override must not call back into the registry.
  for (auto it = p.list.rbegin(); it != p.list.rend(); ++it)
    if ((*it)->intfStatusTypeName() == type) return *it;
  return nullptr;
}

std::int32_t ifIndex(Zel::Ptr<Interface::IntfStatus const> const& status) {
  IntfDetailsProvider const* provider = intfDetailsProvider(status);
  if (!provider) return -1;
  std::int32_t const index = provider->ifIndex(status);
  // Both ends of the range are inclusive. Until ifIndexRangeIs is called the range is 0 to 0, and
  // index 0 alone passes.
  return index < provider->firstIfIndex() || index > provider->lastIfIndex() ? -1 : index;
}

std::uint32_t ianaType(Zel::Ptr<Interface::IntfStatus const> const& status) {
  IntfDetailsProvider const* provider = intfDetailsProvider(status);
  return provider ? provider->ianaType(status) : 0;
}

Speed speed(Zel::Ptr<Interface::IntfStatus const> const& status) {
  IntfDetailsProvider const* provider = intfDetailsProvider(status);
  return provider ? provider->speed(status) : Speed{};
}

}  // namespace Intf

namespace EthIntf {

EthIntfDetailsProvider::~EthIntfDetailsProvider() = default;

Corvid::EthAddr EthIntfDetailsProvider::physAddr(Zel::Ptr<Interface::IntfStatus const> status) const {
  // The cast of a null pointer is null, so a null status gives the zero address too.
  auto const* eth = dynamic_cast<Interface::EthIntfStatus const*>(status.ptr());
  return eth ? eth->burnedInAddr() : Corvid::EthAddr();
}

std::uint64_t EthIntfDetailsProvider::eui64(Zel::Ptr<Interface::IntfStatus const> status) const {
  Corvid::EthAddr const addr = physAddr(status);
  // Without this test a missing address would yield 0x020000fffe000000, which looks like a real
  // identifier.
  if (addr == Corvid::EthAddr()) return 0;
  // The modified EUI-64 of RFC 4291: FF:FE in the middle, the universal/local bit inverted.
  std::uint8_t const bytes[8] = {std::uint8_t(addr.byte(0) ^ 0x02),
                                 addr.byte(1),
                                 addr.byte(2),
                                 0xff,
                                 0xfe,
                                 addr.byte(3),
                                 addr.byte(4),
                                 addr.byte(5)};
  std::uint64_t value = 0;
  // Shifts the first byte to the top: 02 1c 73 ff fe 01 02 03 becomes 0x021c73fffe010203.
  for (std::uint8_t b : bytes) value = value << 8 | b;
  return value;
}

}  // namespace EthIntf
