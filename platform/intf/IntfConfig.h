// The configuration bases of the interface library: Interface::IntfConfig and, over it,
// Interface::EthIntfConfig. See <intf/Intf.h> for the choices this layer makes.
#pragma once

#include <intf/Export.h>

#include <corvid/EthAddr.h>
#include <corvid/IntfId.h>
#include <zel/Entity.h>
#include <zel/String8.h>

#include <cstdint>

namespace Zel {
class AttrLogTable;
}

namespace Interface {

// The configuration of any interface, keyed and named by its interface id.
class INTF_EXPORT IntfConfig : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdIntfId = 258;
  static constexpr Zel::AttributeId attrIdDescription = 259;
  static constexpr Zel::AttributeId attrIdEnabled = 260;
  // A type derived from this one numbers its own attributes from here.
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  explicit IntfConfig(Corvid::IntfId intfId);
  ~IntfConfig() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  Corvid::IntfId intfId() const noexcept {
    accessCountInc();
    return intfId_;
  }
  Zel::String8 description() const noexcept {
    accessCountInc();
    return description_;
  }
  void descriptionIs(Zel::String8 v);
  bool enabled() const noexcept {
    accessCountInc();
    return enabled_;
  }
  void enabledIs(bool v);

 private:
  Corvid::IntfId const intfId_;
  Zel::String8 description_;
  bool enabled_ = true;
};

// The configuration of an Ethernet-like interface (VLAN interfaces and sub-interfaces are routed
// Ethernet-like interfaces).
class INTF_EXPORT EthIntfConfig : public IntfConfig {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdMtu = 386;
  static constexpr Zel::AttributeId attrIdAddr = 387;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 514;
  static constexpr std::uint32_t defaultMtu = 1500;

  explicit EthIntfConfig(Corvid::IntfId intfId);
  ~EthIntfConfig() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  std::uint32_t mtu() const noexcept {
    accessCountInc();
    return mtu_;
  }
  void mtuIs(std::uint32_t v);
  // The configured MAC address; all zeros means the interface's own.
  Corvid::EthAddr addr() const noexcept {
    accessCountInc();
    return addr_;
  }
  void addrIs(Corvid::EthAddr const& v);

 private:
  std::uint32_t mtu_ = defaultMtu;
  Corvid::EthAddr addr_;
};

class INTF_EXPORT IntfConfig::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  IntfConfig const* notifier() const noexcept {
    return static_cast<IntfConfig const*>(Zel::Entity::NotifieeConst::notifier());
  }
  // Observes only an IntfConfig (of any derived type); anything else means none.
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<IntfConfig const*>(notifier.ptr()));
  }

  virtual void onDescription() {}
  virtual void onEnabled() {}
};

class INTF_EXPORT IntfConfig::Notifiee : public IntfConfig::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

class INTF_EXPORT EthIntfConfig::NotifieeConst : public IntfConfig::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : IntfConfig::NotifieeConst(replicationAdapter) {}

  virtual void onMtu() {}
  virtual void onAddr() {}
};

class INTF_EXPORT EthIntfConfig::Notifiee : public EthIntfConfig::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

// The text of a configuration pointer, as find-or-create errors show a constructor parameter that
// holds one: the framework's text of an entity (type, quoted name and address, since
// configurations are compared by identity), or "null".
INTF_EXPORT Zel::String8 valueToStrep(Zel::Ptr<IntfConfig const> const& config);

}  // namespace Interface
