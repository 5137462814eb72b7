/*
 * Writes the changes of an entity tree as framed, checksummed records and applies such a stream to
 * another tree. A change reaches AttrLogWriter::changed, passes through the entity's hook to its
 * AttrLogTable and the attribute's entry there, and the records appended on the way are numbered
 * and checksummed when the outermost change ends. In the other direction AttrLogReplica::apply
 * cuts the bytes into records, take() gathers a start's state or passes a later record on, and
 * applyRecord descends from the root, table by table, to a setter or deleter. Both directions look
 * tables up in one registry keyed by an entity's dynamic type.
 */
#include <zel/Replication.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace Zel {

// ---- The hooks of an entity that is not replicated ----

void Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out> const&, AttrLogPath const&) const {}

// Writers and replicas test this through requireReplicated, so a root that keeps this default is
// refused before any record is written or any root registered.
bool Entity::zelHasAttrLogInterface() const noexcept { return false; }

void Entity::zelNboAttrLogSa(AttrLogWriter&, AttrLogPath const&) {}

void Entity::zelNboAttrLogSaForMsgChannel(AttrLogWriter&, AttrLogPath const&, AttributeId, NboAttrLog::In*) const {}

// Applying raises where the writing hooks above do nothing: a record addressed to such an entity
// has nowhere to go.
void Entity::zelNboAttrLogSaIs(NboAttrLog::In*, unsigned) {
  throwRangeException("attribute log: " + fwkType() + " is not replicated");
}

void Entity::zelNboAttrLogSaDel(NboAttrLog::In*, unsigned) {
  throwRangeException("attribute log: " + fwkType() + " is not replicated");
}

// ---- AttrLogFrame ----

namespace AttrLogFrame {

namespace {

// Header fields, from a record's first byte.
constexpr std::size_t seqAt = 4, lengthAt = 8, headerCrcAt = 12;

// Most significant byte first, so 00 00 01 02 gives 258. The casts come before the shifts because
// a byte promoted to int could overflow its sign bit when shifted by 24.
std::uint32_t load32(std::uint8_t const* p) noexcept {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void store32(std::uint8_t* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Zero is skipped on wrapping because it marks a start record: 0 is followed by 1, and so is
// 0xffffffff.
std::uint32_t nextSeq(std::uint32_t seq) noexcept { return seq == 0xffffffffu ? 1 : seq + 1; }

// Each entry is the effect of eight single-bit steps on one byte value, which lets crc32c take a
// byte at a time. For 128, seven shifts bring the bit down to 1 and the eighth step yields the
// polynomial itself, 0x82f63b78.
constexpr std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82f63b78u : c >> 1;  // Castagnoli, reflected
    t[i] = c;
  }
  return t;
}

// Computed at compile time, so it is ready for use from static initialisers in any order.
constexpr std::array<std::uint32_t, 256> crcBytes = crcTable();

}  // namespace

// Starting from all ones makes leading zero bytes count. An empty input gives 0, the complement of
// the untouched start value.
std::uint32_t crc32c(std::uint8_t const* data, std::size_t size) noexcept {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) c = crcBytes[(c ^ data[i]) & 0xff] ^ (c >> 8);
  return ~c;
}

// The three zero words hold the places of the sequence, the body length and the header CRC, so the
// body starts at its final offset of 16. close() fills in the length, seal() the other two.
void open(NboAttrLog::Out& log) {
  log.putBytes(magic, sizeof magic);
  log.putU32(0);
  log.putU32(0);
  log.putU32(0);
}

// The body is whatever was appended since the header, so this must be called right after its last
// byte.
void close(NboAttrLog::Out& log, std::size_t start) {
  std::size_t const body = log.size() - start - headerSize;
  // bodyMax is 65536 - 16 - 4 = 65516: a body of that size just fits, one byte more raises.
  // Nothing has been added or patched by then, and attrLogRecord cuts the record off.
  if (body > bodyMax)
    throwRangeException(format("attribute log: a record of %zu bytes is over the limit of %zu",
                               body + headerSize + trailerSize, recordMax));
  log.putU32At(start + lengthAt, static_cast<std::uint32_t>(body));
  // Room for the record CRC, which seal() writes.
  log.putU32(0);
}

// Steps from record to record by the stored lengths, so every record from `from` on must be
// closed: an open one still shows length 0. A 6-byte body advances the position by 16 + 6 + 4 =
// 26.
std::size_t count(NboAttrLog::Out const& log, std::size_t from) noexcept {
  std::size_t n = 0;
  for (std::size_t pos = from; pos + headerSize <= log.size(); ++n)
    pos += headerSize + load32(log.bytes().data() + pos + lengthAt) + trailerSize;
  return n;
}

void seal(NboAttrLog::Out& log, std::size_t from, std::uint32_t& seq) noexcept {
  // Out hands out its bytes read-only; the records are ours to finish in place.
  auto* bytes = const_cast<std::uint8_t*>(log.bytes().data());
  // Relies on the lengths written by close(), as count() does. `seq` is advanced for the caller,
  // so the next call goes on where this one stops.
  for (std::size_t pos = from; pos + headerSize <= log.size();) {
    std::uint8_t* r = bytes + pos;
    std::size_t const body = load32(r + lengthAt);
    // The order of the three stores matters: the header CRC covers the sequence, and the record
    // CRC covers both.
    store32(r + seqAt, seq);
    store32(r + headerCrcAt, crc32c(r, headerCrcAt));
    store32(r + headerSize + body, crc32c(r, headerSize + body));
    seq = nextSeq(seq);
    pos += headerSize + body + trailerSize;
  }
}

}  // namespace AttrLogFrame

// ---- AttrLogPath ----

AttrLogPath AttrLogPath::extended(NboAttrLog::Out const& step) const {
  // A record holds its depth in one byte; 255 + 1 would wrap to 0 and address the root's own
  // attributes.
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

// Without an override, any change writes the whole attribute again and the key goes unused, which
// suits an attribute with a single value.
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

// An attribute without members raises here too, through member(); an attribute with members
// overrides this to give null for a missing one.
Ptr<Entity> AttrLogAttr::find(Entity& e, NboAttrLog::In* in) const { return member(e, in); }

void AttrLogAttr::putKey(Entity const& member, Ptr<NboAttrLog::Out> const&) const {
  throwRangeException("attribute log: " + entityText(&member) + " is no member of " + where(member, id_));
}

// Nothing to delete by default: an attribute that is a plain value is simply overwritten by the
// state's record.
void AttrLogAttr::prune(Entity&, AttrLogStateView&) const {}

// Falls back on the number when the attribute has no text, as in "attribute 7 of" and the type.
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

// Holds functions rather than tables, so registering a type during static initialisation builds no
// table.
struct TableRegistry {
  std::mutex mutex;
  std::unordered_map<std::type_index, AttrLogTable const& (*)()> tables;
};

// Made on first use, so registrations in any library may come first, whatever the order of static
// initialisation.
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

// Matches the exact dynamic type: a class derived from a registered one gets null unless it is
// registered itself. The table function is called after the lock is released, so building a table
// may use the registry again.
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

// May raise after part of the reference is written; attrLogRecord then truncates the log to the
// start of the record.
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
  // The chain runs from the entity up to the top, so it is walked backwards. For {m, o, r} the
  // depth is 2: i = 2 writes the step from r to o, i = 1 the step from o to m.
  for (std::size_t i = chain.size() - 1; i > 0; --i) {
    Entity const& owner = *chain[i];
    Entity const& member = *chain[i - 1];
    AttrLogTable const* table = attrLogTableOf(owner);
    AttrLogAttr const* a = table ? table->attr(member.parentAttrId()) : nullptr;
    if (!a)
      throwRangeException("attribute log: " + entityText(&member) + " is held by " + entityText(&owner) +
                          " through an attribute that is not replicated");
    log->putU32(member.parentAttrId());
    a->putKey(member, log);
  }
}

// Consumes the fields in the order attrLogPutRef writes them. Outside applyRecord there is no
// current replica, and only `held` can supply an entity.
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
  // Asked only at depth 0, since an entity that has left its tree is written as its own top with
  // no steps.
  if (!at && depth == 0 && held) at = held(type, name);
  if (!at)
    throwUnresolved("attribute log: a reference to " + type + "('" + name + "'), which is no root this replica holds");
  for (unsigned i = 0; i < depth; ++i) {
    AttributeId const id = in->nextU32();
    AttrLogTable const* table = attrLogTableOf(*at);
    AttrLogAttr const* a = table ? table->attr(id) : nullptr;
    // An unknown attribute is a malformed record and raises a plain RangeException, which puts the
    // replica out of sync. A missing root or member raises AttrLogUnresolved, which costs only the
    // one record.
    if (!a) throwRangeException(format("attribute log: %s has no replicated attribute %u", at->fwkType().c_str(), id));
    // Keeps the owner alive and at hand for the error text while `at` moves on to the member.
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
  // Registering the same entity twice is accepted; a different one of equal type and name raises.
  // The set holds bare pointers, so whoever registers a root must take it out before the root
  // goes.
  auto const key = std::make_pair(root.fwkType(), String8(root.name()));
  auto [it, added] = roots_.emplace(key, &root);
  if (!added && it->second != &root)
    throwRangeException("attribute log: the replica roots already hold " + key.first + "('" + key.second + "')");
}

// Compares the pointer as well, so an entity that was never registered cannot remove another of
// the same type and name.
void AttrLogRoots::rootDel(Entity const& root) noexcept {
  auto it = roots_.find(std::make_pair(root.fwkType(), String8(root.name())));
  if (it != roots_.end() && it->second == &root) roots_.erase(it);
}

Entity* AttrLogRoots::root(String8 const& type, String8 const& name) const noexcept {
  auto it = roots_.find(std::make_pair(type, name));
  return it == roots_.end() ? nullptr : it->second;
}

namespace Detail {}  // namespace Detail

// ---- AttrLogTable ----

AttrLogTable::AttrLogTable(AttrLogTable const* base, AttrLogAdapterMaker adapter,
                           std::initializer_list<AttrLogAttrPtr> attrs)
    : base_(base), adapter_(adapter), attrs_(attrs) {}

// This level is searched before its base, so its own entry wins should both carry the same id.
AttrLogAttr const* AttrLogTable::attr(AttributeId id) const noexcept {
  for (auto const& a : attrs_)
    if (a->id() == id) return a.get();
  return base_ ? base_->attr(id) : nullptr;
}

// Base attributes come first at every level, which fixes the order of snapshots, of linking and of
// pruning.
void AttrLogTable::forEach(std::function<void(AttrLogAttr const&)> const& f) const {
  if (base_) base_->forEach(f);
  for (auto const& a : attrs_) f(*a);
}

void AttrLogTable::snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
  forEach([&](AttrLogAttr const& a) {
    if (path.part == AttrLogPart::owned && a.holdsReferences()) return;
    // Attributes with members are still visited in the references pass, because references may sit
    // below them.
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
  // A level without replicated attributes has no maker, but its base levels have been linked by
  // now.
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
  // An id without an entry writes nothing, unlike in apply(), where an unknown id raises.
  if (AttrLogAttr const* a = attr(id)) a->changed(e, writer, path, key);
}

// Each level reads an attribute id, and member() reads the key that follows, which leaves `in` at
// the next step. With depth 2, the root finds a member and passes 1, that member finds its own and
// passes 0, and the last one sets or deletes.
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

void AttrLogTable::prune(Entity& e, AttrLogStateView& state) const {
  forEach([&](AttrLogAttr const& a) { a.prune(e, state); });
}

// ---- AttrLogWriter ----

namespace {

void requireReplicated(Ptr<Entity> const& root) {
  if (!root) throwRangeException("attribute log: null root");
  if (!root->zelHasAttrLogInterface()) throwRangeException("attribute log: " + root->fwkType() + " is not replicated");
}

// The size test comes first because std::equal reads as many bytes as the prefix has.
bool startsWith(std::vector<std::uint8_t> const& bytes, std::vector<std::uint8_t> const& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

AttrLogWriter::AttrLogWriter(Ptr<Entity> const& root) : log_(new NboAttrLog::Out) {
  requireReplicated(root);
  AttrLogPath const top;
  AttrLogFrame::open(*log_);
  // Holds the place of the record count, known only once the state is written; it is patched below
  // at offset 16, the start of this record's body.
  log_->putU32(0);
  AttrLogFrame::close(*log_, 0);
  std::size_t const state = log_->size();
  attrLogWriteState(*root, log_, top);
  log_->putU32At(AttrLogFrame::headerSize, static_cast<std::uint32_t>(AttrLogFrame::count(*log_, state)));
  // Runs after the count is patched, because the record CRC covers the body. The sequence starts
  // at 0, so the start record takes 0 and the state's records 1, 2 and so on.
  AttrLogFrame::seal(*log_, 0, seq_);
  // Picks the overload that links adapters, once the state they will add to is complete.
  root->zelNboAttrLogSa(*this, top);
}

// The adapters hold a reference to this writer, so none may stay linked to an entity that outlives
// it.
AttrLogWriter::~AttrLogWriter() {
  for (auto& [path, adapters] : adapters_)
    for (auto& adapter : adapters) adapter->notifierIs(nullptr);
}

void AttrLogWriter::changed(Entity const& e, AttrLogPath const& path, AttributeId id, NboAttrLog::In* key) {
  // The outermost change seals what it and any change within it wrote, also when it fails part way.
  struct Sealing {
    AttrLogWriter& w;
    std::size_t from;
    ~Sealing() {
      // A nested change only lowers the counter; the outermost began earlier in the log, so its
      // `from` covers the nested records too. Sealing each level separately would number records
      // twice.
      if (--w.changing_ == 0) AttrLogFrame::seal(*w.log_, std::min(from, w.log_->size()), w.seq_);
    }
  } sealing{*this, log_->size()};
  ++changing_;
  try {
    e.zelNboAttrLogSaForMsgChannel(*this, path, id, key);
  } catch (...) {
    // Sealing's destructor has not run yet, so 1 means the outermost change. A failure that passes
    // through nested changes is thus counted once.
    if (changing_ == 1) ++lost_;
    throw;
  }
}

void AttrLogWriter::adapterIs(AttrLogPath const& path, Ptr<Entity::NotifieeConst> adapter) {
  adapters_[path.bytes].push_back(std::move(adapter));
  ++adapterCount_;
}

void AttrLogWriter::adaptersDel(AttrLogPath const& path) {
  // Keys are steps of self-delimiting keys, so a subtree is the run of paths that start with its own.
  auto it = adapters_.lower_bound(path.bytes);
  while (it != adapters_.end() && startsWith(it->first, path.bytes)) {
    // The entry and the count are brought up to date before the adapters let go of their entities.
    // An empty path is a prefix of every key and so clears the whole map.
    std::vector<Ptr<Entity::NotifieeConst>> adapters = std::move(it->second);
    it = adapters_.erase(it);
    adapterCount_ -= adapters.size();
    for (auto& adapter : adapters) adapter->notifierIs(nullptr);
  }
}

// ---- AttrLogFrameReader ----

namespace {

constexpr std::size_t magicSize = sizeof AttrLogFrame::magic;

// Whether a record could start at p: the magic, or as much of it as there are bytes.
bool magicAt(std::uint8_t const* p, std::size_t left) noexcept {
  return std::memcmp(p, AttrLogFrame::magic, std::min(left, magicSize)) == 0;
}

}  // namespace

void AttrLogFrameReader::feed(std::uint8_t const* data, std::size_t size) {
  // Bytes already passed over are dropped only here, which is why a Record's body stays valid
  // until the next feed().
  if (pos_) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
  buf_.insert(buf_.end(), data, data + size);
}

// Stops at a full magic or at a beginning of one at the buffer's end, so a magic split between two
// feeds is still found.
void AttrLogFrameReader::skip(std::size_t from) noexcept {
  synced_ = false;
  std::size_t p = from;
  while (p < buf_.size() && !magicAt(buf_.data() + p, buf_.size() - p)) ++p;
  pos_ = p;
}

// Checks run in the order the bytes arrive: magic, header CRC, length, record CRC, then sequence.
// Each field is used only after the check that covers it.
bool AttrLogFrameReader::next(Record& record, String8& error) {
  using namespace AttrLogFrame;
  error = String8();
  std::size_t const left = buf_.size() - pos_;
  if (left == 0) return false;
  std::uint8_t const* r = buf_.data() + pos_;
  if (!magicAt(r, left)) {
    std::size_t const start = pos_;
    skip(pos_);
    error = format("attribute log: %zu bytes skipped before a record start", pos_ - start);
    return false;
  }
  if (left < headerSize) return false;
  std::uint32_t const seq = load32(r + 4);
  std::uint32_t const length = load32(r + 8);
  // Comes before the length is used: a damaged length could leave the reader waiting for bytes
  // that never arrive.
  if (crc32c(r, 12) != load32(r + 12)) {
    // Starts one byte further on, since searching from pos_ would find this same magic again and
    // make no progress.
    skip(pos_ + 1);
    error = "attribute log: a record's header is damaged";
    return false;
  }
  if (length > bodyMax) {
    skip(pos_ + 1);
    error = format("attribute log: record %u announces a record of %zu bytes, over the limit of %zu", seq,
                   std::size_t(length) + headerSize + trailerSize, recordMax);
    return false;
  }
  std::size_t const whole = headerSize + length + trailerSize;
  if (left < whole) return false;
  if (crc32c(r, headerSize + length) != load32(r + headerSize + length)) {
    skip(pos_ + 1);
    error = format("attribute log: record %u is damaged or cut short (its checksum does not match)", seq);
    return false;
  }
  // The frame is sound from here on, so the record is passed over whole even if its sequence is
  // refused below.
  pos_ += whole;
  // A start record is accepted in any state, and it alone turns synced_ on.
  if (seq == 0) {
    synced_ = true;
    expect_ = 1;
  } else if (!synced_) {
    error = format("attribute log: record %u refused: waiting for a start record", seq);
    return false;
  } else if (seq != expect_) {
    // If 3 is due and 5 arrives, 5 is refused, and so is everything after it up to a start record.
    synced_ = false;
    error = format("attribute log: record %u arrived where record %u was due", seq, expect_);
    return false;
  } else {
    expect_ = AttrLogFrame::nextSeq(expect_);
  }
  record = Record{seq, r + headerSize, length};
  return true;
}

// ---- AttrLogReplica ----

namespace {

// One per thread, so replicas working on different threads do not see each other.
thread_local AttrLogReplica* currentReplica = nullptr;

ZEL_TRACE_FACILITY(attrLogTrace, "AttrLog")

// The replica applying records on this thread, for as long as it lives.
class Applying {
 public:
  // Remembers the previous replica, so that when applying one record leads to another replica's
  // applyRecord on the same thread, the outer one is current again afterwards.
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
  // Tests root_, since the parameter has been moved from. Should this or rootIs raise, the
  // destructor does not run, and a root registered earlier stays.
  requireReplicated(root_);
  roots_->rootIs(*root_);
}

AttrLogReplica::~AttrLogReplica() { roots_->rootDel(*root_); }

AttrLogReplica* AttrLogReplica::current() noexcept { return currentReplica; }

// The mark lets AttrLogOwning::member tell a record into a refused member, which is skipped, from
// one into a member never announced, which is an error. Creating or deleting the member clears it.
void AttrLogReplica::memberRefusedIs(Refused const& member, bool refused) {
  if (refused)
    refusedMembers_.insert(member);
  else if (!refusedMembers_.empty())
    refusedMembers_.erase(member);
}

// A refusal does not end the loop, so a start record later in the same bytes still brings the
// replica back. Errors are raised only after all complete records are handled.
void AttrLogReplica::apply(std::uint8_t const* data, std::size_t size) {
  reader_.feed(data, size);
  std::exception_ptr first;
  String8 firstText;
  std::size_t refused = 0;
  // Keeps the first error only, but every refusal is counted, drops synchronisation and discards a
  // half-gathered state.
  auto refuse = [&](std::exception_ptr error, String8 text) {
    if (refused++ == 0) {
      first = std::move(error);
      firstText = std::move(text);
    }
    ++streamRefusals_;
    reader_.lost();
    inState_ = false;
    state_.clear();
  };
  AttrLogFrameReader::Record r;
  String8 error;
  for (;;) {
    if (reader_.next(r, error)) {
      try {
        take(r);
      } catch (Exception const& e) {
        refuse(std::current_exception(), e.what());
      }
    } else if (!error.empty()) {
      refuse(nullptr, error);
    } else {
      break;
    }
  }
  // A single error raised by a record keeps its own type; one from the frame reader has only a
  // text. With three refusals the message is the first text and "(and 2 more refused)".
  if (refused == 1 && first) std::rethrow_exception(first);
  if (refused == 1) throwRangeException(firstText);
  if (refused) throwRangeException(format("%s (and %zu more refused)", firstText.c_str(), refused - 1));
}

void AttrLogReplica::take(AttrLogFrameReader::Record const& r) {
  if (r.seq == 0) {
    inState_ = false;
    state_.clear();
    if (r.size != 4) throwRangeException(format("attribute log: a start record of %zu bytes, not 4", r.size));
    NboAttrLog::In in(r.body, r.size);
    stateLeft_ = in.nextU32();
    inState_ = true;
    // With no state records to follow, nothing else would trigger applyState(), and the replica's
    // surplus entries would stay.
    if (stateLeft_ == 0) applyState();
    return;
  }
  if (inState_) {
    // Copied, because the record points into the reader's buffer, which the next feed() changes.
    state_.emplace_back(r.body, r.body + r.size);
    if (--stateLeft_ == 0) applyState();
    return;
  }
  applyRecord(r.body, r.size);
}

// `applying` must be in place before the hooks run: attrLogReadRef and the marks for refused
// members look up the current replica.
void AttrLogReplica::applyRecord(std::uint8_t const* body, std::size_t size) {
  Applying const applying(this);
  NboAttrLog::In in(body, size);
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
    // An unresolved reference ends this record alone and the stream goes on; any other error
    // leaves through take() and is handled by apply().
    ++refusals_;
    ZEL_TRACE(attrLogTrace(), 5, "AttrLog", "apply", "refused: " << e.what());
  }
  ++applied_;
}

void AttrLogReplica::applyState() {
  inState_ = false;
  std::vector<std::vector<std::uint8_t>> const records = std::move(state_);
  state_.clear();
  // Where each record lands, found before anything changes: a malformed state is refused whole.
  AttrLogStateView view;
  for (auto const& body : records) {
    NboAttrLog::In in(body);
    if (in.nextU8() != static_cast<std::uint8_t>(AttrLogKind::set))
      throwRangeException("attribute log: a writer's state holds a record other than a set record");
    Entity* e = root_.ptr();
    // Each step reads an id and then, in find(), a key; at depth 0 the id is the record's own
    // attribute. Depth 1 therefore reads two ids.
    for (unsigned depth = in.nextU8();; --depth) {
      AttrLogTable const* table = Detail::attrLogTableOf(*e);
      if (!table) throwRangeException("attribute log: " + e->fwkType() + " is not replicated");
      AttributeId const id = in.nextU32();
      AttrLogAttr const* a = table->attr(id);
      if (!a) throwRangeException(format("attribute log: %s has no replicated attribute %u", e->fwkType().c_str(), id));
      if (depth == 0) {
        // A view into `records`, not a copy, so the view may be used only while `records` lives.
        // For a 20-byte body with 9 bytes left, the payload starts at offset 11.
        view.payloads_[{e, id}].push_back({body.data() + body.size() - in.remaining(), in.remaining()});
        break;
      }
      Ptr<Entity> const m = a->find(*e, &in);
      if (!m) break;  // a member the replica lacks holds nothing to delete
      // The entity stays valid after `m` goes, because its owner still holds it: nothing is
      // deleted during this pass.
      e = m.ptr();
    }
  }
  view.member(*root_);
  // prune() only collects deletions, since removing entries while it iterates over the same
  // collections would disturb the iteration.
  for (auto const& del : view.deletions_) del();
  ++applied_;  // the start record
  for (auto const& body : records) applyRecord(body);
}

// ---- AttrLogStateView ----

std::vector<AttrLogStateView::Payload> const& AttrLogStateView::payloads(Entity const& e, AttributeId id) const {
  // An attribute the state does not mention gives an empty list, so its collection's prune() finds
  // no key named and deletes every entry.
  static std::vector<Payload> const none;
  auto it = payloads_.find({&e, id});
  return it == payloads_.end() ? none : it->second;
}

void AttrLogStateView::member(Entity& m) {
  if (AttrLogTable const* table = Detail::attrLogTableOf(m)) table->prune(m, *this);
}

// ---- Reading logs back ----

namespace {

// Needs only the lengths, so it also reads a log that was never sealed.
std::vector<std::vector<std::uint8_t>> bodiesOf(std::vector<std::uint8_t> const& log) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (std::size_t pos = 0; pos + AttrLogFrame::headerSize <= log.size();) {
    std::uint8_t const* r = log.data() + pos;
    std::size_t const length = AttrLogFrame::load32(r + 8);
    // A last record cut short yields the part of its body that is there.
    std::size_t const end = std::min(log.size(), pos + AttrLogFrame::headerSize + length);
    bodies.emplace_back(r + AttrLogFrame::headerSize, log.data() + end);
    pos += AttrLogFrame::headerSize + length + AttrLogFrame::trailerSize;
  }
  return bodies;
}

}  // namespace

// The temporary log is never sealed, and only bodies are returned, so sequence numbers do not
// affect a comparison. Sorting removes the iteration order of hash collections.
std::vector<std::vector<std::uint8_t>> attrLogState(Entity const& root) {
  Ptr<NboAttrLog::Out> log = new NboAttrLog::Out;
  attrLogWriteState(root, log);
  std::vector<std::vector<std::uint8_t>> records = bodiesOf(log->bytes());
  std::sort(records.begin(), records.end());
  return records;
}

std::vector<std::vector<std::uint8_t>> attrLogBodies(std::vector<std::uint8_t> const& log) { return bodiesOf(log); }

}  // namespace Zel
