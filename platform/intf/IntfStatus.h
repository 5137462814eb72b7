// The status bases of the interface library: Interface::IntfStatus and, over it,
// Interface::EthIntfStatus; the local status Interface::EthIntfStatusLocal; and the directory
// bases Interface::IntfStatusDirBase and Interface::IntfStatusLocalDirBase. See <intf/Intf.h>.
#pragma once

#include <intf/Export.h>
#include <intf/IntfConfig.h>

#include <corvid/EthAddr.h>
#include <corvid/IntfId.h>
#include <zel/Entity.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <cstdint>

namespace Zel {
class AttrLogTable;
}

namespace Interface {

class IntfCounter;

// The status of any interface, keyed and named by its interface id. It keeps the default
// configuration and generation id it was made with, which its directory compares on a
// find-or-create, and caches the interface's counter.
class INTF_EXPORT IntfStatus : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdIntfId = 258;
  static constexpr Zel::AttributeId attrIdDefaultConfig = 259;
  static constexpr Zel::AttributeId attrIdGenId = 260;
  static constexpr Zel::AttributeId attrIdCounter = 261;
  static constexpr Zel::AttributeId attrIdOperUp = 262;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  IntfStatus(Corvid::IntfId intfId, Zel::Ptr<IntfConfig const> const& defaultConfig, std::uint32_t genId);
  ~IntfStatus() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  Corvid::IntfId intfId() const noexcept {
    accessCountInc();
    return intfId_;
  }
  Zel::Ptr<IntfConfig const> defaultConfig() const noexcept {
    accessCountInc();
    return defaultConfig_;
  }
  std::uint32_t genId() const noexcept {
    accessCountInc();
    return genId_;
  }
  // The cached counter: a cache, not published state, so setting it counts no version and tells
  // nobody.
  Zel::Ptr<IntfCounter> cachedCounter() const noexcept;
  void counterIs(Zel::Ptr<IntfCounter> const& counter) noexcept;
  // Whether the cached counter hung in a counter tree when it was cached and has left it since: its
  // values no longer move, so the status looks its counter up again. A counter cached outside any
  // tree never counts as left.
  bool cachedCounterLeftTree() const noexcept;
  bool operUp() const noexcept {
    accessCountInc();
    return operUp_;
  }
  void operUpIs(bool v);

 private:
  Corvid::IntfId const intfId_;
  Zel::Ptr<IntfConfig const> const defaultConfig_;
  std::uint32_t const genId_;
  Zel::Ptr<IntfCounter> counter_;
  bool counterInTree_ = false;
  bool operUp_ = false;
};

class INTF_EXPORT EthIntfStatus : public IntfStatus {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdBurnedInAddr = 386;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 514;

  EthIntfStatus(Corvid::IntfId intfId, Zel::Ptr<IntfConfig const> const& defaultConfig, std::uint32_t genId);
  ~EthIntfStatus() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  // The interface's own MAC address.
  Corvid::EthAddr burnedInAddr() const noexcept {
    accessCountInc();
    return burnedInAddr_;
  }
  void burnedInAddrIs(Corvid::EthAddr const& v);

 private:
  Corvid::EthAddr burnedInAddr_;
};

// What only the local agent knows of an Ethernet-like interface, keyed and named by its id.
class INTF_EXPORT EthIntfStatusLocal : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdIntfId = 258;
  static constexpr Zel::AttributeId attrIdActive = 259;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  explicit EthIntfStatusLocal(Corvid::IntfId intfId);
  ~EthIntfStatusLocal() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  Corvid::IntfId intfId() const noexcept {
    accessCountInc();
    return intfId_;
  }
  bool active() const noexcept {
    accessCountInc();
    return active_;
  }
  void activeIs(bool v);

 private:
  Corvid::IntfId const intfId_;
  bool active_ = false;
};

// The base of a directory of interface statuses. Its counterDirPath names the counter tree (an
// IntfCounterDirDirBase, by name) in which the counters of its statuses are looked up; while
// dropCounterDirPath is set its statuses have no counters. genIdMarker is the generation id the
// directory's writer is at.
class INTF_EXPORT IntfStatusDirBase : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdGenIdMarker = 258;
  static constexpr Zel::AttributeId attrIdCounterDirPath = 259;
  static constexpr Zel::AttributeId attrIdDropCounterDirPath = 260;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  explicit IntfStatusDirBase(Zel::Name name);
  ~IntfStatusDirBase() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  std::uint32_t genIdMarker() const noexcept {
    accessCountInc();
    return genIdMarker_;
  }
  void genIdMarkerIs(std::uint32_t v);
  Zel::String8 counterDirPath() const noexcept {
    accessCountInc();
    return counterDirPath_;
  }
  void counterDirPathIs(Zel::String8 v);
  bool dropCounterDirPath() const noexcept {
    accessCountInc();
    return dropCounterDirPath_;
  }
  void dropCounterDirPathIs(bool v);

 private:
  std::uint32_t genIdMarker_ = 0;
  Zel::String8 counterDirPath_;
  bool dropCounterDirPath_ = false;
};

// The base of a directory of local statuses; it declares no attribute.
class INTF_EXPORT IntfStatusLocalDirBase : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId zelFirstDerivedAttrId = Zel::Entity::firstAttrId;

  explicit IntfStatusLocalDirBase(Zel::Name name);
  ~IntfStatusLocalDirBase() override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();
};

// ---- observer classes ----

class INTF_EXPORT IntfStatus::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  IntfStatus const* notifier() const noexcept {
    return static_cast<IntfStatus const*>(Zel::Entity::NotifieeConst::notifier());
  }
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<IntfStatus const*>(notifier.ptr()));
  }

  virtual void onOperUp() {}
};

class INTF_EXPORT IntfStatus::Notifiee : public IntfStatus::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

class INTF_EXPORT EthIntfStatus::NotifieeConst : public IntfStatus::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : IntfStatus::NotifieeConst(replicationAdapter) {}

  virtual void onBurnedInAddr() {}
};

class INTF_EXPORT EthIntfStatus::Notifiee : public EthIntfStatus::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

class INTF_EXPORT EthIntfStatusLocal::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  EthIntfStatusLocal const* notifier() const noexcept {
    return static_cast<EthIntfStatusLocal const*>(Zel::Entity::NotifieeConst::notifier());
  }
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<EthIntfStatusLocal const*>(notifier.ptr()));
  }

  virtual void onActive() {}
};

class INTF_EXPORT EthIntfStatusLocal::Notifiee : public EthIntfStatusLocal::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

class INTF_EXPORT IntfStatusDirBase::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  IntfStatusDirBase const* notifier() const noexcept {
    return static_cast<IntfStatusDirBase const*>(Zel::Entity::NotifieeConst::notifier());
  }
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<IntfStatusDirBase const*>(notifier.ptr()));
  }

  virtual void onGenIdMarker() {}
  virtual void onCounterDirPath() {}
  virtual void onDropCounterDirPath() {}
};

class INTF_EXPORT IntfStatusDirBase::Notifiee : public IntfStatusDirBase::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

class INTF_EXPORT IntfStatusLocalDirBase::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  IntfStatusLocalDirBase const* notifier() const noexcept {
    return static_cast<IntfStatusLocalDirBase const*>(Zel::Entity::NotifieeConst::notifier());
  }
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<IntfStatusLocalDirBase const*>(notifier.ptr()));
  }
};

class INTF_EXPORT IntfStatusLocalDirBase::Notifiee : public IntfStatusLocalDirBase::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

}  // namespace Interface
