#include <intf/Attribute.h>
#include <intf/IntfCounter.h>

#include <zel/Replication.h>
#include <zel/Trace.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Interface {

namespace {

// The live roots in the order they were made. Roots are few and made rarely; a list will do.
struct Roots {
  std::mutex mutex;
  std::vector<IntfCounterDirDirBase*> list;
};

Roots& roots() {
  static Roots* r = new Roots;  // never destroyed: roots may outlive static destruction
  return *r;
}

ZEL_TRACE_FACILITY(counterTrace, "Counter")

}  // namespace

// ---- IntfCounter ----

IntfCounter::IntfCounter(Zel::Name name) : Zel::Entity(std::move(name)) {}

IntfCounter::~IntfCounter() = default;

Zel::String8 IntfCounter::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case attrIdStatsUpdateTime: return "statsUpdateTime";
    case attrIdInOctets: return "inOctets";
    case attrIdInPkts: return "inPkts";
    case attrIdOutOctets: return "outOctets";
    case attrIdOutPkts: return "outPkts";
    case attrIdLinkStatusChanges: return "linkStatusChanges";
    default: return Zel::Entity::attributeString(id);
  }
}

Zel::String8 IntfCounter::fwkType() const { return "Interface::IntfCounter"; }

#define INTF_COUNTER_ATTRIBUTE(Type, name, Upper)                                                    \
  Type IntfCounter::name() const noexcept {                                                          \
    accessCountInc();                                                                                \
    return name##_;                                                                                  \
  }                                                                                                  \
  void IntfCounter::name##Is(Type v) {                                                               \
    Detail::setAttribute<NotifieeConst>(*this, name##_, v, attrId##Upper,                           \
                                        [](NotifieeConst& n) { n.on##Upper(); });                   \
  }

INTF_COUNTER_ATTRIBUTE(double, statsUpdateTime, StatsUpdateTime)
INTF_COUNTER_ATTRIBUTE(std::uint64_t, inOctets, InOctets)
INTF_COUNTER_ATTRIBUTE(std::uint64_t, inPkts, InPkts)
INTF_COUNTER_ATTRIBUTE(std::uint64_t, outOctets, OutOctets)
INTF_COUNTER_ATTRIBUTE(std::uint64_t, outPkts, OutPkts)
INTF_COUNTER_ATTRIBUTE(std::uint64_t, linkStatusChanges, LinkStatusChanges)

#undef INTF_COUNTER_ATTRIBUTE

bool IntfCounter::inCounterTree() const noexcept {
  Zel::Entity const* dir = parent();
  return dir && dynamic_cast<IntfCounterDirBase const*>(dir) &&
         dynamic_cast<IntfCounterDirDirBase const*>(dir->parent());
}

// ---- IntfCounterDirBase ----

IntfCounterDirBase::IntfCounterDirBase(Corvid::IntfId intfId)
    : Zel::Entity(Zel::Name(intfId.name())), intfId_(intfId) {}

IntfCounterDirBase::~IntfCounterDirBase() = default;

Zel::String8 IntfCounterDirBase::attributeString(Zel::AttributeId id) const {
  return id == attrIdIntfId ? Zel::String8("intfId") : Zel::Entity::attributeString(id);
}

Zel::String8 IntfCounterDirBase::fwkType() const { return "Interface::IntfCounterDirBase"; }

void IntfCounterDirBase::doGetIntfCounter(Zel::String8, IntfCounter** const& out) { *out = nullptr; }

// ---- IntfCounterDirDirBase ----

IntfCounterDirDirBase::IntfCounterDirDirBase(Zel::Name name) : Zel::Entity(std::move(name)) {
  Roots& r = roots();
  std::lock_guard lock(r.mutex);
  r.list.push_back(this);
}

IntfCounterDirDirBase::~IntfCounterDirDirBase() {
  Roots& r = roots();
  std::lock_guard lock(r.mutex);
  r.list.erase(std::remove(r.list.begin(), r.list.end(), this), r.list.end());
}

Zel::String8 IntfCounterDirDirBase::attributeString(Zel::AttributeId id) const {
  return id == attrIdStatsUpdateInterval ? Zel::String8("statsUpdateInterval") : Zel::Entity::attributeString(id);
}

Zel::String8 IntfCounterDirDirBase::fwkType() const { return "Interface::IntfCounterDirDirBase"; }

void IntfCounterDirDirBase::statsUpdateIntervalIs(double v) {
  Detail::setAttribute<NotifieeConst>(*this, statsUpdateInterval_, v, attrIdStatsUpdateInterval,
                                      [](NotifieeConst& n) { n.onStatsUpdateInterval(); });
}

void IntfCounterDirDirBase::doGetIntfCounterDir(Corvid::IntfId, IntfCounterDirBase** const& out) { *out = nullptr; }

IntfCounterDirDirBase* IntfCounterDirDirBase::root(Zel::String8 const& name) noexcept {
  Roots& r = roots();
  std::lock_guard lock(r.mutex);
  for (auto it = r.list.rbegin(); it != r.list.rend(); ++it)
    if ((*it)->name() == name) return *it;
  return nullptr;
}

// ---- the lookup ----

Zel::Ptr<IntfCounter> counterLookup(Zel::Ptr<IntfStatus const> const& status) {
  return status ? counterLookup(*status) : nullptr;
}

Zel::Ptr<IntfCounter> counterLookup(IntfStatus const& status) {
  Corvid::IntfId const intfId = status.intfId();
  auto const* statusDir = dynamic_cast<IntfStatusDirBase const*>(status.parent());
  if (!statusDir) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", intfId << " is in no status directory");
    return nullptr;
  }
  if (statusDir->dropCounterDirPath()) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", statusDir->name() << " drops its counters");
    return nullptr;
  }
  IntfCounterDirDirBase* root = IntfCounterDirDirBase::root(statusDir->counterDirPath());
  if (!root) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", "no counter tree " << statusDir->counterDirPath());
    return nullptr;
  }
  IntfCounterDirBase* dir = nullptr;
  root->doGetIntfCounterDir(intfId, &dir);
  if (!dir) {
    ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", "no counter directory for " << intfId);
    return nullptr;
  }
  IntfCounter* counter = nullptr;
  dir->doGetIntfCounter(currentCounterName, &counter);
  if (!counter) ZEL_TRACE(counterTrace(), 8, "Counter", "counterLookup", "no current counter for " << intfId);
  return counter;
}


// ---- Replication: each class's adapter carries the attributes it declares ----

class IntfCounter::ZelAttrLogAdapter : public Zel::AttrLogAdapter<IntfCounter::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onStatsUpdateTime() override { changed(attrIdStatsUpdateTime); }
  void onInOctets() override { changed(attrIdInOctets); }
  void onInPkts() override { changed(attrIdInPkts); }
  void onOutOctets() override { changed(attrIdOutOctets); }
  void onOutPkts() override { changed(attrIdOutPkts); }
  void onLinkStatusChanges() override { changed(attrIdLinkStatusChanges); }
};

Zel::AttrLogTable const& IntfCounter::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdStatsUpdateTime, &IntfCounter::statsUpdateTime, &IntfCounter::statsUpdateTimeIs),
      Zel::attrLogStored(attrIdInOctets, &IntfCounter::inOctets, &IntfCounter::inOctetsIs),
      Zel::attrLogStored(attrIdInPkts, &IntfCounter::inPkts, &IntfCounter::inPktsIs),
      Zel::attrLogStored(attrIdOutOctets, &IntfCounter::outOctets, &IntfCounter::outOctetsIs),
      Zel::attrLogStored(attrIdOutPkts, &IntfCounter::outPkts, &IntfCounter::outPktsIs),
      Zel::attrLogStored(attrIdLinkStatusChanges, &IntfCounter::linkStatusChanges, &IntfCounter::linkStatusChangesIs),
  });
  return table;
}

Zel::AttrLogTable const& IntfCounterDirBase::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, nullptr, {});
  return table;
}

class IntfCounterDirDirBase::ZelAttrLogAdapter : public Zel::AttrLogAdapter<IntfCounterDirDirBase::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onStatsUpdateInterval() override { changed(attrIdStatsUpdateInterval); }
};

Zel::AttrLogTable const& IntfCounterDirDirBase::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>, {
      Zel::attrLogStored(attrIdStatsUpdateInterval, &IntfCounterDirDirBase::statsUpdateInterval, &IntfCounterDirDirBase::statsUpdateIntervalIs),
  });
  return table;
}

}  // namespace Interface
