// The counter bases of the interface library and the counter lookup of an interface status.
//
// A counter tree has three levels: a root (IntfCounterDirDirBase, found by its name) holds one
// directory per interface id (IntfCounterDirBase), which holds that interface's counters
// (IntfCounter) by name. The lookup reaches them only through the two hooks that the derived
// directories implement. See <intf/Intf.h> for where the lookup searches.
#pragma once

#include <intf/Export.h>
#include <intf/IntfStatus.h>

#include <corvid/IntfId.h>
#include <zel/Entity.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <cstdint>

namespace Zel {
class AttrLogTable;
}

namespace Interface {

// The name under which an interface directory holds the counter the lookup gives.
inline constexpr char const* currentCounterName = "current";

// Counters of one interface. Its accessors and setters are virtual, so a derived counter may
// compute or check them.
class INTF_EXPORT IntfCounter : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdStatsUpdateTime = 258;
  static constexpr Zel::AttributeId attrIdInOctets = 259;
  static constexpr Zel::AttributeId attrIdInPkts = 260;
  static constexpr Zel::AttributeId attrIdOutOctets = 261;
  static constexpr Zel::AttributeId attrIdOutPkts = 262;
  static constexpr Zel::AttributeId attrIdLinkStatusChanges = 263;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  explicit IntfCounter(Zel::Name name);
  ~IntfCounter() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  // The time of the last update, in seconds.
  virtual double statsUpdateTime() const noexcept;
  virtual void statsUpdateTimeIs(double v);
  virtual std::uint64_t inOctets() const noexcept;
  virtual void inOctetsIs(std::uint64_t v);
  virtual std::uint64_t inPkts() const noexcept;
  virtual void inPktsIs(std::uint64_t v);
  virtual std::uint64_t outOctets() const noexcept;
  virtual void outOctetsIs(std::uint64_t v);
  virtual std::uint64_t outPkts() const noexcept;
  virtual void outPktsIs(std::uint64_t v);
  virtual std::uint64_t linkStatusChanges() const noexcept;
  virtual void linkStatusChangesIs(std::uint64_t v);

  // Whether the counter still hangs in a counter tree: its interface directory holds it and a root
  // holds that directory. A status drops a cached counter that has left its tree.
  bool inCounterTree() const noexcept;

 private:
  double statsUpdateTime_ = 0.0;
  std::uint64_t inOctets_ = 0;
  std::uint64_t inPkts_ = 0;
  std::uint64_t outOctets_ = 0;
  std::uint64_t outPkts_ = 0;
  std::uint64_t linkStatusChanges_ = 0;
};

// The counters of one interface, keyed and named by its interface id.
class INTF_EXPORT IntfCounterDirBase : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdIntfId = 258;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  explicit IntfCounterDirBase(Corvid::IntfId intfId);
  ~IntfCounterDirBase() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  Corvid::IntfId intfId() const noexcept {
    accessCountInc();
    return intfId_;
  }

  // Writes the counter held under the name, or null, through out. Keeps no reference. This base
  // holds no counters and writes null.
  virtual void doGetIntfCounter(Zel::String8 name, IntfCounter** const& out);

 private:
  Corvid::IntfId const intfId_;
};

// The root of a counter tree. While it lives, the counter lookup finds it by its name.
class INTF_EXPORT IntfCounterDirDirBase : public Zel::Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr Zel::AttributeId attrIdStatsUpdateInterval = 258;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  explicit IntfCounterDirDirBase(Zel::Name name);
  ~IntfCounterDirDirBase() override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  Zel::String8 fwkType() const override;
  // Replication of the attributes this class declares (<zel/Replication.h>).
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  // How often the counters are refreshed, in seconds; 0 when the writer does not say.
  double statsUpdateInterval() const noexcept {
    accessCountInc();
    return statsUpdateInterval_;
  }
  void statsUpdateIntervalIs(double v);

  // Writes the directory held under the id, or null, through out. Keeps no reference. This base
  // holds no directories and writes null.
  virtual void doGetIntfCounterDir(Corvid::IntfId intfId, IntfCounterDirBase** const& out);

  // The live root of that name, or null; the most recently made one when several share it.
  static IntfCounterDirDirBase* root(Zel::String8 const& name) noexcept;

 private:
  double statsUpdateInterval_ = 0.0;
};

// The counter of an interface status: in the counter tree that the status's directory names
// (counterDirPath of its IntfStatusDirBase parent), the interface directory of the status's
// intfId, and in it the counter named "current". Null when any step finds nothing. Traces each
// miss to the facility "Counter" at level 8.
INTF_EXPORT Zel::Ptr<IntfCounter> counterLookup(IntfStatus const& status);
INTF_EXPORT Zel::Ptr<IntfCounter> counterLookup(Zel::Ptr<IntfStatus const> const& status);

// The same, as a counter of kind T (null when the counter found is of another kind). The form
// taking a reference serves a status that looks up its own counter, counted or not.
template <class T>
Zel::Ptr<T> counterCommon(Zel::Ptr<IntfStatus const> status) {
  return Zel::dynamicPtrCast<T>(counterLookup(status));
}
template <class T>
Zel::Ptr<T> counterCommon(IntfStatus const& status) {
  return Zel::dynamicPtrCast<T>(counterLookup(status));
}

// ---- observer classes ----

class INTF_EXPORT IntfCounter::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  IntfCounter const* notifier() const noexcept {
    return static_cast<IntfCounter const*>(Zel::Entity::NotifieeConst::notifier());
  }
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<IntfCounter const*>(notifier.ptr()));
  }

  virtual void onStatsUpdateTime() {}
  virtual void onInOctets() {}
  virtual void onInPkts() {}
  virtual void onOutOctets() {}
  virtual void onOutPkts() {}
  virtual void onLinkStatusChanges() {}
};

class INTF_EXPORT IntfCounter::Notifiee : public IntfCounter::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

class INTF_EXPORT IntfCounterDirBase::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  IntfCounterDirBase const* notifier() const noexcept {
    return static_cast<IntfCounterDirBase const*>(Zel::Entity::NotifieeConst::notifier());
  }
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<IntfCounterDirBase const*>(notifier.ptr()));
  }
};

class INTF_EXPORT IntfCounterDirBase::Notifiee : public IntfCounterDirBase::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

class INTF_EXPORT IntfCounterDirDirBase::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  IntfCounterDirDirBase const* notifier() const noexcept {
    return static_cast<IntfCounterDirDirBase const*>(Zel::Entity::NotifieeConst::notifier());
  }
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<IntfCounterDirDirBase const*>(notifier.ptr()));
  }

  virtual void onStatsUpdateInterval() {}
};

class INTF_EXPORT IntfCounterDirDirBase::Notifiee : public IntfCounterDirDirBase::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  ~Notifiee() override = default;
};

}  // namespace Interface
