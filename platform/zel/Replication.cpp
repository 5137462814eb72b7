#include <zel/Replication.h>

#include <algorithm>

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

String8 AttrLogAttr::where(Entity const& e, AttributeId id) {
  String8 name = e.attributeString(id);
  if (name.empty()) name = format("attribute %u", id);
  return name + " of " + e.fwkType();
}

namespace Detail {

void throwNoMember(Entity const& e, AttributeId id) {
  throwRangeException("attribute log: no such member in " + AttrLogAttr::where(e, id));
}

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
  forEach([&](AttrLogAttr const& a) { a.snapshot(e, log, path); });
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
  root->zelNboAttrLogSa(log_, top);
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

AttrLogReplica::AttrLogReplica(Ptr<Entity> root) : root_(std::move(root)) { requireReplicated(root_); }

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
    auto const kind = static_cast<AttrLogKind>(in.nextU8());
    unsigned const depth = in.nextU8();
    if (kind == AttrLogKind::set)
      root_->zelNboAttrLogSaIs(&in, depth);
    else if (kind == AttrLogKind::del)
      root_->zelNboAttrLogSaDel(&in, depth);
    else
      throwRangeException(format("attribute log: unknown record kind %u", unsigned(kind)));
    pos += whole;
  }
}

std::vector<std::vector<std::uint8_t>> attrLogState(Entity const& root) {
  Ptr<NboAttrLog::Out> log = new NboAttrLog::Out;
  root.zelNboAttrLogSa(log, AttrLogPath());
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
