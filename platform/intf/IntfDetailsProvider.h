// Interface details providers: what the interface library cannot work out about an interface
// itself (its interface index, IANA type, speed, ...) it asks of the provider registered for the
// interface's status type. See <intf/Intf.h> for how a provider is chosen.
#pragma once

#include <intf/Export.h>
#include <intf/IntfStatus.h>

#include <corvid/EthAddr.h>
#include <corvid/IpAddr.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <cstdint>

namespace Intf {

// An interface speed.
struct Speed {
  double bitsPerSecond = 0.0;
  friend bool operator==(Speed const&, Speed const&) = default;
};

class INTF_EXPORT IntfDetailsProvider {
 public:
  IntfDetailsProvider() = default;
  IntfDetailsProvider(IntfDetailsProvider const&) = delete;
  IntfDetailsProvider& operator=(IntfDetailsProvider const&) = delete;
  // A registered provider leaves the registry when it goes.
  virtual ~IntfDetailsProvider();

  // The readable name of the status type this provider serves ("Interface::VlanIntfStatus").
  virtual Zel::String8 intfStatusTypeName() const = 0;
  // The interface index, or -1 when this provider gives none for the status.
  virtual std::int32_t ifIndex(Zel::Ptr<Interface::IntfStatus const> status) const = 0;
  virtual std::uint32_t ianaType(Zel::Ptr<Interface::IntfStatus const> status) const = 0;
  virtual Speed speed(Zel::Ptr<Interface::IntfStatus const> status) const = 0;
  // The zero address here; Ethernet-like providers give the status's own.
  virtual Corvid::EthAddr physAddr(Zel::Ptr<Interface::IntfStatus const> status) const;
  virtual bool connectorPresent(Zel::Ptr<Interface::IntfStatus const> status) const = 0;
  // The modified EUI-64 interface identifier as a number; 0 here.
  virtual std::uint64_t eui64(Zel::Ptr<Interface::IntfStatus const> status) const;
  // The far end of a tunnel interface; no address here.
  virtual Corvid::IpAddr remoteTunnelEndpoint(Zel::Ptr<Interface::IntfStatus const> status) const;

  // The range of interface indexes the provider hands out.
  std::int32_t firstIfIndex() const noexcept { return firstIfIndex_; }
  std::int32_t lastIfIndex() const noexcept { return lastIfIndex_; }
  void ifIndexRangeIs(std::int32_t first, std::int32_t last) noexcept {
    firstIfIndex_ = first;
    lastIfIndex_ = last;
  }

 private:
  std::int32_t firstIfIndex_ = 0;
  std::int32_t lastIfIndex_ = 0;
};

// Registers a provider; a null one, or one registered already, changes nothing. The registry
// keeps the pointer, not the provider.
INTF_EXPORT void registerIntfDetailsProvider(IntfDetailsProvider* provider);

// The provider registered for the status's run-time type (the one registered last when several
// claim it), or null; null for a null status.
INTF_EXPORT IntfDetailsProvider const* intfDetailsProvider(Zel::Ptr<Interface::IntfStatus const> const& status);

// What the status's provider answers; without a provider: -1, 0 and a zero speed. An index outside
// the provider's range is no index of it and gives -1 too.
INTF_EXPORT std::int32_t ifIndex(Zel::Ptr<Interface::IntfStatus const> const& status);
INTF_EXPORT std::uint32_t ianaType(Zel::Ptr<Interface::IntfStatus const> const& status);
INTF_EXPORT Speed speed(Zel::Ptr<Interface::IntfStatus const> const& status);

}  // namespace Intf

namespace EthIntf {

// The provider base of Ethernet-like interfaces: the physical address is the status's burned-in
// address (when it is an Interface::EthIntfStatus), and the EUI-64 is made from it.
class INTF_EXPORT EthIntfDetailsProvider : public Intf::IntfDetailsProvider {
 public:
  ~EthIntfDetailsProvider() override;
  Corvid::EthAddr physAddr(Zel::Ptr<Interface::IntfStatus const> status) const override;
  std::uint64_t eui64(Zel::Ptr<Interface::IntfStatus const> status) const override;
};

}  // namespace EthIntf
