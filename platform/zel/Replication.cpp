#include <zel/Replication.h>

#include <algorithm>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace Zel {

// ---- The hooks of an entity that is not replicated ----

void Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out> const&, AttrLogPath const&) const {}

bool Entity::zelHasAttrLogInterface() const noexcept { return false; }

void Entity::zelNboAttrLogSa(AttrLogWriter&, AttrLogPath const&) {}

void Entity::zelNboAttrLogSaForMsgChannel(AttrLogWriter&, AttrLogPath const&, AttributeId, NboAttrLog::In*) const {}

void Entity::zelNboAttrLogSaIs(NboAttrLog::In*, unsigned) {
  throwRangeException("attribute log: " + fwkType() + " is not replicated");
}

void Entity::zelNboAttrLogSaDel(NboAttrLog::In*, unsigned) {
  throwRangeException("attribute log: " + fwkType() + " is not replicated");
}

// ---- AttrLogPath ----

AttrLogPath AttrLogPath::extended(NboAttrLog::Out const& step) const {
  if (depth == 255) throwRangeException("attribute log: a tree deeper than 255 levels cannot be replicated");
  AttrLogPath p;
  p.bytes.reserve(bytes.size() + step.size());
  p.bytes = bytes;
  p.bytes.insert(p.bytes.end(), step.bytes().begin(), step.bytes().end());
  p.depth = static_cast<std::uint8_t>(depth + 1);
  return p;
}

// ---- AttrLogAttr ----

AttrLogAttr::~AttrLogAttr() = default;

void AttrLogAttr::changed(Entity const& e, AttrLogWriter& writer, AttrLogPath const& path, NboAttrLog::In*) const {
  snapshot(e, writer.log(), path);
}

void AttrLogAttr::attach(Entity&, AttrLogWriter&, AttrLogPath const&) const {}

void AttrLogAttr::del(Entity& e, NboAttrLog::In*) const {
  throwRangeException("attribute log: " + where(e, id_) + " cannot be deleted");
}

Ptr<Entity> AttrLogAttr::member(Entity& e, NboAttrLog::In*) const {
  throwRangeException("attribute log: " + where(e, id_) + " holds no members");
}

Ptr<Entity> AttrLogAttr::find(Entity& e, NboAttrLog::In* in) const { return member(e, in); }

void AttrLogAttr::putKey(Entity const& member, Ptr<NboAttrLog::Out> const&) const {
  throwRangeException("attribute log: " + entityText(&member) + " is no member of " + where(member, id_));
}

String8 AttrLogAttr::where(Entity const& e, AttributeId id) {
  String8 name = e.attributeString(id);
  if (name.empty()) name = format("attribute %u", id);
  return name + " of " + e.fwkType();
}

namespace Detail {

void throwNoMember(Entity const& e, AttributeId id) {
  throwRangeException("attribute log: no such member in " + AttrLogAttr::where(e, id));
}

void throwUnresolved(String8 const& text) { throw AttrLogUnresolved(text); }

namespace {

struct TableRegistry {
  std::mutex mutex;
  std::unordered_map<std::type_index, AttrLogTable const& (*)()> tables;
};

TableRegistry& tableRegistry() {
  static TableRegistry* r = new TableRegistry;  // never destroyed: libraries unregister at exit
  return *r;
}

}  // namespace

AttrLogTableRegistration::AttrLogTableRegistration(std::type_info const& type, AttrLogTable const& (*table)())
    : type_(type) {
  TableRegistry& r = tableRegistry();
  std::lock_guard const lock(r.mutex);
  r.tables[type] = table;
}

AttrLogTableRegistration::~AttrLogTableRegistration() {
  TableRegistry& r = tableRegistry();
  std::lock_guard const lock(r.mutex);
  r.tables.erase(type_);
}

AttrLogTable const* attrLogTableOf(Entity const& e) {
  AttrLogTable const& (*table)() = nullptr;
  {
    TableRegistry& r = tableRegistry();
    std::lock_guard const lock(r.mutex);
    auto it = r.tables.find(typeid(e));
    if (it != r.tables.end()) table = it->second;
  }
  return table ? &table() : nullptr;
}

void attrLogPutRef(Ptr<NboAttrLog::Out> const& log, Entity const* e) {
  if (!e) {
    log->putU8(0);
    return;
  }
  // The steps from the top of the tree down to the entity.
  std::vector<Entity const*> chain;
  for (Entity const* at = e; at; at = at->parent()) {
    if (chain.size() == 255) throwRangeException("attribute log: a tree deeper than 255 levels cannot be replicated");
    chain.push_back(at);
  }
  Entity const* top = chain.back();
  log->putU8(1);
  log->putString8(top->fwkType());
  log->putString8(top->name());
  log->putU8(static_cast<std::uint8_t>(chain.size() - 1));
  for (std::size_t i = chain.size() - 1; i > 0; --i) {
    Entity const& owner = *chain[i];
    Entity const& member = *chain[i - 1];
    AttrLogTable const* table = attrLogTableOf(owner);
    AttrLogAttr const* a = table ? table->attr(member.parentAttrId()) : nullptr;
    if (!a) throwRangeException("attribute log: " + entityText(&member) + " is held by " + entityText(&owner) +
                                " through an attribute that is not replicated");
    log->putU32(member.parentAttrId());
    a->putKey(member, log);
  }
}

Ptr<Entity> attrLogReadRef(NboAttrLog::In* in, std::function<Ptr<Entity>(String8 const&, String8 const&)> const& held) {
  std::uint8_t const present = in->nextU8();
  if (present == 0) return nullptr;
  if (present != 1) throwRangeException(format("attribute log: unknown reference marker %u", unsigned(present)));
  String8 const type = in->nextString8();
  String8 const name = in->nextString8();
  unsigned const depth = in->nextU8();
  AttrLogReplica const* replica = AttrLogReplica::current();
  Entity* root = replica ? replica->roots()->root(type, name) : nullptr;
  Ptr<Entity> at = root;
  if (!at && depth == 0 && held) at = held(type, name);
  if (!at)
    throwUnresolved("attribute log: a reference to " + type + "('" + name + "'), which is no root this replica holds");
  for (unsigned i = 0; i < depth; ++i) {
    AttributeId const id = in->nextU32();
    AttrLogTable const* table = attrLogTableOf(*at);
    AttrLogAttr const* a = table ? table->attr(id) : nullptr;
    if (!a) throwRangeException(format("attribute log: %s has no replicated attribute %u", at->fwkType().c_str(), id));
    Ptr<Entity> const owner = at;
    at = a->find(*owner, in);
    if (!at)
      throwUnresolved("attribute log: a reference to a member of " + AttrLogAttr::where(*owner, id) +
                      " that this replica does not hold");
  }
  return at;
}

}  // namespace Detail

AttrLogUnresolved::~AttrLogUnresolved() = default;

// ---- AttrLogRoots ----

void AttrLogRoots::rootIs(Entity& root) {
  auto const key = std::make_pair(root.fwkType(), String8(root.name()));
  auto [it, added] = roots_.emplace(key, &root);
  if (!added && it->second != &root)
    throwRangeException("attribute log: the replica roots already hold " + key.first + "('" + key.second + "')");
}

void AttrLogRoots::rootDel(Entity const& root) noexcept {
  auto it = roots_.find(std::make_pair(root.fwkType(), String8(root.name())));
  if (it != roots_.end() && it->second == &root) roots_.erase(it);
}

Entity* AttrLogRoots::root(String8 const& type, String8 const& name) const noexcept {
  auto it = roots_.find(std::make_pair(type, name));
  return it == roots_.end() ? nullptr : it->second;
}

namespace Detail {

}  // namespace Detail

// ---- AttrLogTable ----

AttrLogTable::AttrLogTable(AttrLogTable const* base, AttrLogAdapterMaker adapter,
                           std::initializer_list<AttrLogAttrPtr> attrs)
    : base_(base), adapter_(adapter), attrs_(attrs) {}

AttrLogAttr const* AttrLogTable::attr(AttributeId id) const noexcept {
  for (auto const& a : attrs_)
    if (a->id() == id) return a.get();
  return base_ ? base_->attr(id) : nullptr;
}

void AttrLogTable::forEach(std::function<void(AttrLogAttr const&)> const& f) const {
  if (base_) base_->forEach(f);
  for (auto const& a : attrs_) f(*a);
}

void AttrLogTable::snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
  forEach([&](AttrLogAttr const& a) {
    if (path.part == AttrLogPart::owned && a.holdsReferences()) return;
    if (path.part == AttrLogPart::references && !a.holdsReferences() && !a.holdsMembers()) return;
    a.snapshot(e, log, path);
  });
}

void attrLogWriteState(Entity const& root, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) {
  root.zelNboAttrLogSa(log, path.withPart(AttrLogPart::owned));
  root.zelNboAttrLogSa(log, path.withPart(AttrLogPart::references));
}

void AttrLogTable::linkAdapters(Entity& e, AttrLogWriter& writer, AttrLogPath const& path) const {
  if (base_) base_->linkAdapters(e, writer, path);
  if (!adapter_) return;
  Ptr<Entity::NotifieeConst> adapter = adapter_(writer, path);
  adapter->notifierIs(&e);
  writer.adapterIs(path, std::move(adapter));
}

void AttrLogTable::attach(Entity& e, AttrLogWriter& writer, AttrLogPath const& path) const {
  linkAdapters(e, writer, path);
  forEach([&](AttrLogAttr const& a) { a.attach(e, writer, path); });
}

void AttrLogTable::changed(Entity const& e, AttrLogWriter& writer, AttrLogPath const& path, AttributeId id,
                           NboAttrLog::In* key) const {
  if (AttrLogAttr const* a = attr(id)) a->changed(e, writer, path, key);
}

void AttrLogTable::apply(Entity& e, NboAttrLog::In* in, unsigned depth, AttrLogKind kind) const {
  AttributeId const id = in->nextU32();
  AttrLogAttr const* a = attr(id);
  if (!a) throwRangeException(format("attribute log: %s has no replicated attribute %u", e.fwkType().c_str(), id));
  if (depth == 0) {
    if (kind == AttrLogKind::set)
      a->set(e, in);
    else
      a->del(e, in);
    return;
  }
  // Held: an observer of the replica may drop the member from its owner while it changes.
  Ptr<Entity> m = a->member(e, in);
  if (kind == AttrLogKind::set)
    m->zelNboAttrLogSaIs(in, depth - 1);
  else
    m->zelNboAttrLogSaDel(in, depth - 1);
}

// ---- AttrLogWriter ----

namespace {

void requireReplicated(Ptr<Entity> const& root) {
  if (!root) throwRangeException("attribute log: null root");
  if (!root->zelHasAttrLogInterface()) throwRangeException("attribute log: " + root->fwkType() + " is not replicated");
}

bool startsWith(std::vector<std::uint8_t> const& bytes, std::vector<std::uint8_t> const& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

AttrLogWriter::AttrLogWriter(Ptr<Entity> const& root) : log_(new NboAttrLog::Out) {
  requireReplicated(root);
  AttrLogPath const top;
  attrLogWriteState(*root, log_, top);
  root->zelNboAttrLogSa(*this, top);
}

AttrLogWriter::~AttrLogWriter() {
  for (auto& [path, adapters] : adapters_)
    for (auto& adapter : adapters) adapter->notifierIs(nullptr);
}

void AttrLogWriter::changed(Entity const& e, AttrLogPath const& path, AttributeId id, NboAttrLog::In* key) {
  e.zelNboAttrLogSaForMsgChannel(*this, path, id, key);
}

void AttrLogWriter::adapterIs(AttrLogPath const& path, Ptr<Entity::NotifieeConst> adapter) {
  adapters_[path.bytes].push_back(std::move(adapter));
  ++adapterCount_;
}

void AttrLogWriter::adaptersDel(AttrLogPath const& path) {
  // Keys are steps of self-delimiting keys, so a subtree is the run of paths that start with its own.
  auto it = adapters_.lower_bound(path.bytes);
  while (it != adapters_.end() && startsWith(it->first, path.bytes)) {
    std::vector<Ptr<Entity::NotifieeConst>> adapters = std::move(it->second);
    it = adapters_.erase(it);
    adapterCount_ -= adapters.size();
    for (auto& adapter : adapters) adapter->notifierIs(nullptr);
  }
}

// ---- AttrLogReplica ----

namespace {

thread_local AttrLogReplica* currentReplica = nullptr;

ZEL_TRACE_FACILITY(attrLogTrace, "AttrLog")

// The replica applying records on this thread, for as long as it lives.
class Applying {
 public:
  explicit Applying(AttrLogReplica* r) noexcept : previous_(std::exchange(currentReplica, r)) {}
  Applying(Applying const&) = delete;
  Applying& operator=(Applying const&) = delete;
  ~Applying() { currentReplica = previous_; }

 private:
  AttrLogReplica* previous_;
};

}  // namespace

AttrLogReplica::AttrLogReplica(Ptr<Entity> root, Ptr<AttrLogRoots> roots)
    : root_(std::move(root)), roots_(roots ? std::move(roots) : Ptr<AttrLogRoots>(new AttrLogRoots)) {
  requireReplicated(root_);
  roots_->rootIs(*root_);
}

AttrLogReplica::~AttrLogReplica() { roots_->rootDel(*root_); }

AttrLogReplica* AttrLogReplica::current() noexcept { return currentReplica; }

void AttrLogReplica::memberRefusedIs(Refused const& member, bool refused) {
  if (refused)
    refusedMembers_.insert(member);
  else if (!refusedMembers_.empty())
    refusedMembers_.erase(member);
}

void AttrLogReplica::applyRecord(NboAttrLog::In& in) {
  Applying const applying(this);
  auto const kind = static_cast<AttrLogKind>(in.nextU8());
  unsigned const depth = in.nextU8();
  try {
    if (kind == AttrLogKind::set)
      root_->zelNboAttrLogSaIs(&in, depth);
    else if (kind == AttrLogKind::del)
      root_->zelNboAttrLogSaDel(&in, depth);
    else
      throwRangeException(format("attribute log: unknown record kind %u", unsigned(kind)));
  } catch (AttrLogUnresolved const& e) {
    ++refusals_;
    ZEL_TRACE(attrLogTrace(), 5, "AttrLog", "apply", "refused: " << e.what());
  }
}

std::size_t AttrLogReplica::recordSize(std::uint8_t const* data, std::size_t size) noexcept {
  if (size < 4) return 0;
  std::size_t const length = std::size_t(data[0]) << 24 | std::size_t(data[1]) << 16 | std::size_t(data[2]) << 8 | data[3];
  return size - 4 < length ? 0 : length + 4;
}

void AttrLogReplica::apply(std::uint8_t const* data, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t const left = size - pos;
    std::size_t const whole = recordSize(data + pos, left);
    if (whole == 0) {
      if (left < 4) throwRangeException(format("attribute log: record cut short: %zu of its 4 length bytes", left));
      NboAttrLog::In length(data + pos, 4);
      throwRangeException(format("attribute log: record cut short: %u bytes announced, %zu there", length.nextU32(), left - 4));
    }
    NboAttrLog::In in(data + pos + 4, whole - 4);
    applyRecord(in);
    pos += whole;
  }
}

std::vector<std::vector<std::uint8_t>> attrLogState(Entity const& root) {
  Ptr<NboAttrLog::Out> log = new NboAttrLog::Out;
  attrLogWriteState(root, log);
  std::vector<std::vector<std::uint8_t>> records;
  std::uint8_t const* data = log->bytes().data();
  for (std::size_t pos = 0, n; pos < log->size(); pos += n) {
    n = AttrLogReplica::recordSize(data + pos, log->size() - pos);
    records.emplace_back(data + pos, data + pos + n);
  }
  std::sort(records.begin(), records.end());
  return records;
}

}  // namespace Zel
