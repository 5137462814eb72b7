// Replication: an entity tree written to an attribute log as it changes, and the log applied to a
// replica tree in another process.
//
// Frame. A log is a stream of records, each framed as
//   magic "\xA9ZLg" | u32 sequence | u32 body length | u32 header CRC | body | u32 record CRC
// The header CRC covers the 12 bytes before it, the record CRC everything before it; both are
// CRC-32C. A whole record, frame included, is at most AttrLogFrame::recordMax (65,536) bytes: a
// writer raises RangeException rather than write a larger one, and a reader refuses a larger
// length without waiting for its bytes. Sequence 0 marks a start record, whose body is the u32
// number of records of the writer's full state that follow it, numbered from 1; every later record
// takes the next number (after 2^32 - 1 comes 1). A record found cut, damaged or out of sequence
// is refused and the reader looks for the next magic; from then on it refuses every record until a
// start record. A record cut short shows as such once the bytes after it fill its announced length
// (at most recordMax). Numbers and texts are written as in the rest of the log (<zel/AttrLog.h>).
//
// Records. A record's body is
//   u8 kind | u8 depth | step * depth | u32 attribute id | payload
// A step, an attribute id and then the member's key (nothing for an owned singleton), names a
// member of an owning collection or an owned singleton, from the replicated root down. Kind 1
// sets: a stored attribute's value, a collection entry's key and value (the value alone where the
// key is a field of it), a queue entry's index and value, a member's key and constructor
// parameters, a singleton's name. Kind 2 deletes: a collection entry's key, a queue entry's index,
// nothing for a singleton. Values are in their attribute-log form (<zel/AttrLog.h>); the replica
// reads keys and attributes of single-number types through their checking constructors, records
// re-check their members.
//
// Writer side. AttrLogWriter starts on a root: it writes a start record and the tree's present
// state, and links a replication adapter at the head of every replicated entity's observer list,
// so that it hears of a change before any other observer. Each change appends its records to
// log(); the caller sends and clears them. A member that joins a collection is written whole and
// gains adapters; one that leaves loses them. The tree is not kept alive by the writer. A process
// that starts again makes a new writer, whose stream begins with a start record of its own.
//
// Replica side. AttrLogReplica takes the stream as it arrives and applies its records to another
// tree through the entities' own operations (setters, find-or-create, deletion, the queue's index
// operations), so the replica's observers hear of each change and every check a setter makes
// holds for received values too. A record refused by the frame, or one that is malformed
// (RangeException; a value's own check raises its own error), changes nothing; the records before
// it stay applied, and the replica applies nothing more until a writer's start record. A start's
// state is applied once all of it has arrived: what the replica holds and the state does not name
// is deleted first (a member made with other constructor parameters too), then the state's records
// are applied, so that what both hold stays the same entity.
//
// What a replicated entity type supplies (zelc emits it; a hand-written type writes the same):
//   - static Zel::AttrLogTable const& zelAttrLogTable(): one entry per replicated attribute, made
//     by attrLogStored, attrLogOwning, attrLogValues, attrLogQueue and attrLogSingleton below;
//   - an adapter class derived from Zel::AttrLogAdapter<its NotifieeConst> whose callbacks call
//     changed(id) or changed(id, key) for the attributes its level declares, named in the table by
//     attrLogAdapter<Adapter>;
//   - the six hooks of Zel::Entity, defined by ZEL_ATTR_LOG_HOOKS(Type).
// A base of another library supplies the same table and adapter for its own attributes (not the
// hooks, unless it is replicated on its own); the derived type's table names the base's.
//
// References. An entry of a reference collection, and a constructor parameter that is an entity,
// travel as the referenced entity's identity: its path from the top of its tree, that is the top
// entity's type and name, then the steps down to it as records name members:
//   u8 0 (null) | u8 1, String8 type, String8 name, u8 depth, step * depth
// A replica resolves an identity among the roots of its AttrLogRoots: a replica registers its own
// root there, and replicas that share one set resolve each other's entities (a status directory's
// statuses referring to the configurations of another replicated root). A replica's root has the
// type and name of the original's. The full state writes everything a tree owns before any of its
// references, so a reference to a member of the same tree finds the member made; a constructor
// parameter travels in its member's creation record, so its entity must be one the replica holds
// by then (of another root, or written before the member).
//   An entity that only a reference keeps alive (a member removed from its owner while a reference
//   collection still holds it) has left its tree: its changes are no longer written, and its
//   identity is its own type and name. A replica that applied the removal holds its own copy, kept
//   alive by its own reference; a reference collection resolves such an identity to the entity of
//   that type and name it already holds.
//   A reference that cannot be resolved (no such root or member, an entity of another type) is
//   refused: the record is skipped, counted (AttrLogReplica::refusals()) and traced on the "AttrLog"
//   facility at level 5. A refused entry leaves the replica's collection without an entry under
//   its key; a member whose constructor's entity cannot be resolved is not made (one stored under
//   its key is removed), and the records addressed into it are refused the same way until a later
//   record makes it. Nothing in a replica points at an entity that is not its own.
#pragma once

#include <zel/AttrLog.h>
#include <zel/CollectionLinkQueue.h>
#include <zel/Entity.h>
#include <zel/Exception.h>
#include <zel/Export.h>
#include <zel/OwningCollection.h>
#include <zel/Ptr.h>
#include <zel/ReferenceCollection.h>
#include <zel/Singleton.h>
#include <zel/Trace.h>
#include <zel/ValueCollection.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Zel {

enum class AttrLogKind : std::uint8_t { set = 1, del = 2 };

// The frame of a record (see above).
namespace AttrLogFrame {

inline constexpr std::uint8_t magic[4] = {0xA9, 'Z', 'L', 'g'};
inline constexpr std::size_t headerSize = 16;
inline constexpr std::size_t trailerSize = 4;
inline constexpr std::size_t recordMax = 65536;
inline constexpr std::size_t bodyMax = recordMax - headerSize - trailerSize;

ZEL_EXPORT std::uint32_t crc32c(std::uint8_t const* data, std::size_t size) noexcept;
// Opens a record at the end of `log`: its header, sequence and checksums still to be sealed.
ZEL_EXPORT void open(NboAttrLog::Out& log);
// Closes the record opened at `start`; raises RangeException, leaving the record in the log, when
// its body is longer than bodyMax.
ZEL_EXPORT void close(NboAttrLog::Out& log, std::size_t start);
// The number of records closed from `from` to the end of `log`.
ZEL_EXPORT std::size_t count(NboAttrLog::Out const& log, std::size_t from) noexcept;
// Numbers the records closed from `from` on, `seq` first (advancing it), and writes their checksums.
ZEL_EXPORT void seal(NboAttrLog::Out& log, std::size_t from, std::uint32_t& seq) noexcept;

}  // namespace AttrLogFrame

// Which part of a tree's state a snapshot writes: all of it in declaration order, what it owns
// (everything but references), or its references only.
enum class AttrLogPart : std::uint8_t { all, owned, references };

// Where an entity sits below the replicated root: its steps, as written in a record.
struct ZEL_EXPORT AttrLogPath {
  std::vector<std::uint8_t> bytes;
  std::uint8_t depth = 0;
  AttrLogPart part = AttrLogPart::all;

  AttrLogPath withPart(AttrLogPart p) const {
    AttrLogPath q = *this;
    q.part = p;
    return q;
  }

  // The path of a member under attribute `id` of this entity; writeKey(log) writes its key.
  template <class WriteKey>
  AttrLogPath step(AttributeId id, WriteKey&& writeKey) const {
    Ptr<NboAttrLog::Out> out = new NboAttrLog::Out;
    out->putU32(id);
    writeKey(out);
    return extended(*out);
  }

 private:
  AttrLogPath extended(NboAttrLog::Out const& step) const;
};

// Appends one record, to be sealed by its writer; payload(log) writes what follows the attribute id.
// Nothing is left of the record when payload throws or the record is too long.
template <class Payload>
void attrLogRecord(Ptr<NboAttrLog::Out> const& log, AttrLogKind kind, AttrLogPath const& path, AttributeId id,
                   Payload&& payload) {
  std::size_t const start = log->size();
  try {
    AttrLogFrame::open(*log);
    log->putU8(static_cast<std::uint8_t>(kind));
    log->putU8(path.depth);
    log->putBytes(path.bytes.data(), path.bytes.size());
    log->putU32(id);
    payload(log);
    AttrLogFrame::close(*log, start);
  } catch (...) {
    log->truncate(start);
    throw;
  }
}

class AttrLogWriter;
class AttrLogStateView;

// One replicated attribute of a type: how it is written and how a record of it is applied.
class ZEL_EXPORT AttrLogAttr {
 public:
  explicit AttrLogAttr(AttributeId id) noexcept : id_(id) {}
  AttrLogAttr(AttrLogAttr const&) = delete;
  AttrLogAttr& operator=(AttrLogAttr const&) = delete;
  virtual ~AttrLogAttr();

  AttributeId id() const noexcept { return id_; }

  // Writer: the records of the attribute's present state (members' subtrees included).
  virtual void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const = 0;
  // Writer: the records of one change; `key` holds the changed entry's key, or is null.
  virtual void changed(Entity const& e, AttrLogWriter& writer, AttrLogPath const& path, NboAttrLog::In* key) const;
  // Writer: links the adapters of the members' subtrees.
  virtual void attach(Entity& e, AttrLogWriter& writer, AttrLogPath const& path) const;
  // Replica: a set record's payload, a delete record's payload, and the member a step names.
  virtual void set(Entity& e, NboAttrLog::In* in) const = 0;
  virtual void del(Entity& e, NboAttrLog::In* in) const;
  virtual Ptr<Entity> member(Entity& e, NboAttrLog::In* in) const;
  // Replica: the member a reference's step names, or null when there is none.
  virtual Ptr<Entity> find(Entity& e, NboAttrLog::In* in) const;
  // Whether the attribute holds references (written after everything owned) or members.
  virtual bool holdsReferences() const noexcept { return false; }
  virtual bool holdsMembers() const noexcept { return false; }
  // Writer: the key of `member`, a member under this attribute, as a step writes it.
  virtual void putKey(Entity const& member, Ptr<NboAttrLog::Out> const& log) const;
  // Replica, before a writer's full state is applied: the deletions of the entries of `e` under this
  // attribute that the state does not name, and the pruning of the members it keeps.
  virtual void prune(Entity& e, AttrLogStateView& state) const;

  // "<attribute> of <type>", for error texts.
  static String8 where(Entity const& e, AttributeId id);

 private:
  AttributeId id_;
};

using AttrLogAttrPtr = std::shared_ptr<AttrLogAttr const>;

// Makes the replication adapter of one level of a type (see attrLogAdapter).
using AttrLogAdapterMaker = Ptr<Entity::NotifieeConst> (*)(AttrLogWriter& writer, AttrLogPath const& path);

// The maker of adapters of class A (an AttrLogAdapter).
template <class A>
Ptr<Entity::NotifieeConst> attrLogAdapter(AttrLogWriter& writer, AttrLogPath const& path) {
  return new A(writer, path);
}

// The replicated attributes of one level of a type (what that level declares), and the bodies of
// its six hooks. Each level that declares replicated attributes has an adapter of its own, an
// observer of its own observer class: a type derived from a base of another library hears its
// own attributes through its adapter and the base's through the base's.
class ZEL_EXPORT AttrLogTable {
 public:
  // `base`: the table of the base type, whose attributes come first; null for none. `adapter`:
  // this level's adapter maker; null for a level without replicated attributes.
  AttrLogTable(AttrLogTable const* base, AttrLogAdapterMaker adapter, std::initializer_list<AttrLogAttrPtr> attrs);

  AttrLogAttr const* attr(AttributeId id) const noexcept;

  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const;
  // Links the adapters of every level, then those of the members' subtrees.
  void attach(Entity& e, AttrLogWriter& writer, AttrLogPath const& path) const;
  void changed(Entity const& e, AttrLogWriter& writer, AttrLogPath const& path, AttributeId id,
               NboAttrLog::In* key) const;
  void apply(Entity& e, NboAttrLog::In* in, unsigned depth, AttrLogKind kind) const;
  void prune(Entity& e, AttrLogStateView& state) const;

 private:
  void forEach(std::function<void(AttrLogAttr const&)> const& f) const;
  void linkAdapters(Entity& e, AttrLogWriter& writer, AttrLogPath const& path) const;
  AttrLogTable const* base_;
  AttrLogAdapterMaker adapter_;
  std::vector<AttrLogAttrPtr> attrs_;
};

// Writes the changes of an entity tree to an attribute log (see above).
class ZEL_EXPORT AttrLogWriter {
 public:
  // Raises RangeException when the root's type is not replicated (a `local` type).
  explicit AttrLogWriter(Ptr<Entity> const& root);
  AttrLogWriter(AttrLogWriter const&) = delete;
  AttrLogWriter& operator=(AttrLogWriter const&) = delete;
  // Unlinks every adapter.
  ~AttrLogWriter();

  // The records written so far, framed: the caller sends them and clears the log.
  Ptr<NboAttrLog::Out> const& log() const noexcept { return log_; }
  std::size_t adapterCount() const noexcept { return adapterCount_; }
  // The number the next record takes.
  std::uint32_t sequence() const noexcept { return seq_; }
  // Changes whose records could not be written (over the limit): the replica misses them.
  std::uint64_t lostCount() const noexcept { return lost_; }

  // What adapters and attribute entries call.
  void changed(Entity const& e, AttrLogPath const& path, AttributeId id, NboAttrLog::In* key);
  // Adds an adapter of the entity at `path` (one per level of its type).
  void adapterIs(AttrLogPath const& path, Ptr<Entity::NotifieeConst> adapter);
  // Unlinks the adapters at and below `path`.
  void adaptersDel(AttrLogPath const& path);

 private:
  Ptr<NboAttrLog::Out> log_;
  std::map<std::vector<std::uint8_t>, std::vector<Ptr<Entity::NotifieeConst>>> adapters_;
  std::size_t adapterCount_ = 0;
  std::uint32_t seq_ = 0;
  unsigned changing_ = 0;
  std::uint64_t lost_ = 0;
};

// Cuts a stream into records whose frame checks out (see above).
class ZEL_EXPORT AttrLogFrameReader {
 public:
  struct Record {
    std::uint32_t seq = 0;               // 0: a start record
    std::uint8_t const* body = nullptr;  // valid until the reader is next used
    std::size_t size = 0;
  };

  // Takes the next bytes of the stream.
  void feed(std::uint8_t const* data, std::size_t size);
  // True with `record` set for a start record, or for the record next in sequence after one. False
  // with `error` set when bytes or a record were refused (the reader has moved past them), false
  // with `error` empty while the next record's bytes are still to come.
  bool next(Record& record, String8& error);
  // Refuses every record until the next start record.
  void lost() noexcept { synced_ = false; }
  bool synced() const noexcept { return synced_; }
  // Bytes taken and not yet passed on or refused: fewer than a whole record.
  std::size_t buffered() const noexcept { return buf_.size() - pos_; }

 private:
  void skip(std::size_t from) noexcept;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::uint32_t expect_ = 0;
  bool synced_ = false;
};

// The roots among which replicas resolve references, by type and name (see above).
class ZEL_EXPORT AttrLogRoots : public PtrInterface {
 public:
  // Raises RangeException when the set holds another root of that type and name.
  void rootIs(Entity& root);
  void rootDel(Entity const& root) noexcept;
  Entity* root(String8 const& type, String8 const& name) const noexcept;

 private:
  std::map<std::pair<String8, String8>, Entity*> roots_;
};

// Raised while a record is applied when a reference in it cannot be resolved: the replica refuses
// the record.
class ZEL_EXPORT AttrLogUnresolved : public RangeException {
 public:
  using RangeException::RangeException;
  ~AttrLogUnresolved() override;
};

// Applies an attribute log to a replica tree (see above).
class ZEL_EXPORT AttrLogReplica {
 public:
  // Registers the root in `roots` (a set of its own when null). Raises RangeException when the
  // root's type is not replicated or the set holds another root of its type and name.
  explicit AttrLogReplica(Ptr<Entity> root, Ptr<AttrLogRoots> roots = nullptr);
  AttrLogReplica(AttrLogReplica const&) = delete;
  AttrLogReplica& operator=(AttrLogReplica const&) = delete;
  ~AttrLogReplica();

  Ptr<Entity> const& root() const noexcept { return root_; }
  Ptr<AttrLogRoots> const& roots() const noexcept { return roots_; }
  // The records refused for a reference that could not be resolved.
  std::uint64_t refusals() const noexcept { return refusals_; }

  // What reference entries call while a record is applied (see above).
  struct Refused {
    Entity const* owner;
    AttributeId id;
    std::vector<std::uint8_t> key;
    auto operator<=>(Refused const&) const = default;
  };
  void memberRefusedIs(Refused const& member, bool refused);
  bool memberRefused(Refused const& member) const { return refusedMembers_.count(member) != 0; }

  // Takes the next bytes of the stream and applies every record they complete, in order. Once all
  // of them are taken, raises the error of a refused record (RangeException with the first one's
  // text and how many more, when there were several).
  void apply(std::uint8_t const* data, std::size_t size);
  void apply(std::vector<std::uint8_t> const& bytes) { apply(bytes.data(), bytes.size()); }
  // Applies the body of one record whose frame was checked; raises, changing nothing, when it is
  // malformed.
  void applyRecord(std::uint8_t const* body, std::size_t size);
  void applyRecord(std::vector<std::uint8_t> const& body) { applyRecord(body.data(), body.size()); }
  // The replica applying a record on this thread, or null.
  static AttrLogReplica* current() noexcept;

  // True once a start record's state is applied, until a record is refused.
  bool synced() const noexcept { return reader_.synced() && !inState_; }
  // Records applied (start records and those of their states included), and records or runs of
  // bytes the stream refused.
  std::uint64_t appliedCount() const noexcept { return applied_; }
  std::uint64_t streamRefusals() const noexcept { return streamRefusals_; }

 private:
  void take(AttrLogFrameReader::Record const& r);
  void applyState();

  Ptr<Entity> root_;
  Ptr<AttrLogRoots> roots_;
  std::uint64_t refusals_ = 0;
  std::set<Refused> refusedMembers_;
  AttrLogFrameReader reader_;
  std::vector<std::vector<std::uint8_t>> state_;
  std::size_t stateLeft_ = 0;
  bool inState_ = false;
  std::uint64_t applied_ = 0;
  std::uint64_t streamRefusals_ = 0;
};

// A writer's full state as a replica has received it, and the deletions that bring the replica's
// tree to it (see AttrLogAttr::prune).
class ZEL_EXPORT AttrLogStateView {
 public:
  struct Payload {
    std::uint8_t const* data;
    std::size_t size;
  };

  // The payloads of the state's set records for attribute `id` of `e`.
  std::vector<Payload> const& payloads(Entity const& e, AttributeId id) const;
  // The keys those payloads name, each as readKey(in) reads it, written back in its log form.
  template <class Key, class ReadKey>
  std::unordered_set<std::string> keys(Entity const& e, AttributeId id, ReadKey&& readKey) const {
    std::unordered_set<std::string> keys;
    for (Payload const& p : payloads(e, id)) {
      NboAttrLog::In in(p.data, p.size);
      keys.insert(keyText<Key>(readKey(&in)));
    }
    return keys;
  }
  template <class Key>
  static std::string keyText(Key const& k);
  // Prunes a member the state keeps.
  void member(Entity& m);
  void deletion(std::function<void()> del) { deletions_.push_back(std::move(del)); }

 private:
  friend class AttrLogReplica;
  std::map<std::pair<Entity const*, AttributeId>, std::vector<Payload>> payloads_;
  std::vector<std::function<void()>> deletions_;
};

// Writes a tree's whole state: everything it owns, then its references.
ZEL_EXPORT void attrLogWriteState(Entity const& root, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path = {});

// The replicated state of a tree as its records' bodies, sorted: two trees hold the same state
// exactly when these are equal, whatever order their hash collections iterate in.
ZEL_EXPORT std::vector<std::vector<std::uint8_t>> attrLogState(Entity const& root);

// The bodies of the records of a log as a writer wrote it, in order (frames are not checked).
ZEL_EXPORT std::vector<std::vector<std::uint8_t>> attrLogBodies(std::vector<std::uint8_t> const& log);

// The base of generated adapters: an observer of N linked at the head of the list.
template <class N>
class AttrLogAdapter : public N {
 public:
  AttrLogAdapter(AttrLogWriter& writer, AttrLogPath path) : N(true), writer_(writer), path_(std::move(path)) {}

 protected:
  void changed(AttributeId id) { writer_.changed(*this->notifier(), path_, id, nullptr); }
  template <class Key>
  void changed(AttributeId id, Key const& key) {
    Ptr<NboAttrLog::Out> bytes = new NboAttrLog::Out;
    bytes << key;
    NboAttrLog::In in(*bytes);
    writer_.changed(*this->notifier(), path_, id, &in);
  }

 private:
  // Valid while linked: the writer unlinks its adapters before it goes.
  AttrLogWriter& writer_;
  AttrLogPath path_;
};

namespace Detail {

template <class F>
struct AttrLogMember;
template <class C, class R>
struct AttrLogMember<R (C::*)() const> {
  using Class = C;
  using Result = std::remove_cvref_t<R>;
};
template <class C, class R>
struct AttrLogMember<R (C::*)() const noexcept> : AttrLogMember<R (C::*)() const> {};

template <class T>
void attrLogPut(Ptr<NboAttrLog::Out> const& log, T const& v) {
  log << v;
}

[[noreturn]] ZEL_EXPORT void throwNoMember(Entity const& e, AttributeId id);

// The table of an entity's dynamic type, or null for a type that is not replicated. Filled by
// ZEL_ATTR_LOG_HOOKS.
ZEL_EXPORT AttrLogTable const* attrLogTableOf(Entity const& e);
class ZEL_EXPORT AttrLogTableRegistration {
 public:
  AttrLogTableRegistration(std::type_info const& type, AttrLogTable const& (*table)());
  AttrLogTableRegistration(AttrLogTableRegistration const&) = delete;
  AttrLogTableRegistration& operator=(AttrLogTableRegistration const&) = delete;
  ~AttrLogTableRegistration();

 private:
  std::type_info const& type_;
};

// A reference: the identity of `e` (null for none).
ZEL_EXPORT void attrLogPutRef(Ptr<NboAttrLog::Out> const& log, Entity const* e);
// Reads an identity and resolves it (see above); `held(type, name)` finds an entity that only a
// reference keeps alive, or gives null. Raises AttrLogUnresolved.
ZEL_EXPORT Ptr<Entity> attrLogReadRef(NboAttrLog::In* in,
                                      std::function<Ptr<Entity>(String8 const&, String8 const&)> const& held = {});
[[noreturn]] ZEL_EXPORT void throwUnresolved(String8 const& text);

template <class T>
void attrLogPut(Ptr<NboAttrLog::Out> const& log, Ptr<T> const& v) {
  attrLogPutRef(log, v.ptr());
}

template <class T>
struct AttrLogPtr : std::false_type {};
template <class T>
struct AttrLogPtr<Ptr<T>> : std::true_type {
  using Element = T;
};

// The resolved entity as an E (E may be const).
template <class E>
Ptr<E> attrLogRefAs(Ptr<Entity> const& e, Entity const& owner, AttributeId id) {
  if (!e) return nullptr;
  auto* m = dynamic_cast<E*>(e.ptr());
  if (!m)
    throwUnresolved("attribute log: " + AttrLogAttr::where(owner, id) + " refers to " + entityText(e.ptr()) +
                    ", an entity of another type");
  return Ptr<E>(m);
}

// A constructor parameter: an entity by its identity, any other value as attrLogReadChecked.
template <class T>
T attrLogReadParam(NboAttrLog::In* in, Entity const& owner, AttributeId id) {
  if constexpr (AttrLogPtr<T>::value)
    return attrLogRefAs<typename AttrLogPtr<T>::Element>(attrLogReadRef(in), owner, id);
  else
    return attrLogReadChecked<T>(in);
}

template <class K>
std::vector<std::uint8_t> attrLogKeyBytes(K const& k) {
  Ptr<NboAttrLog::Out> o = new NboAttrLog::Out;
  attrLogPut(o, k);
  return o->bytes();
}

// The key of a value in a collection keyed by a field of its values.
template <class Coll>
struct ValueCollectionEntry;
template <class Entry, bool CheckKeys>
struct ValueCollectionEntry<ValueCollection<Entry, CheckKeys>> {
  using Type = Entry;
};
template <class V, auto Field, bool Ordered>
constexpr auto keyField(FieldValueEntry<V, Field, Ordered> const*) {
  return Field;
}
template <class Coll>
auto fieldKey(typename Coll::Value const& v) {
  constexpr auto field = keyField(static_cast<typename ValueCollectionEntry<Coll>::Type const*>(nullptr));
  return typename Coll::Key((v.*field)());
}

}  // namespace Detail

template <class Key>
std::string AttrLogStateView::keyText(Key const& k) {
  std::vector<std::uint8_t> const bytes = Detail::attrLogKeyBytes(k);
  return std::string(bytes.begin(), bytes.end());
}

// ---- Attribute entries ----

// A stored attribute or mutable constructor parameter: its accessor and its setter.
template <class Get, class Set>
class AttrLogStored final : public AttrLogAttr {
  using C = typename Detail::AttrLogMember<Get>::Class;
  using T = typename Detail::AttrLogMember<Get>::Result;

 public:
  AttrLogStored(AttributeId id, Get get, Set set) : AttrLogAttr(id), get_(get), set_(set) {}

  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    T const v = (static_cast<C const&>(e).*get_)();
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) { Detail::attrLogPut(o, v); });
  }
  void set(Entity& e, NboAttrLog::In* in) const override {
    T const v = attrLogReadChecked<T>(in);
    in->expectEnd("a stored attribute");
    std::invoke(set_, static_cast<C&>(e), v);
  }

 private:
  Get get_;
  Set set_;
};

template <class Get, class Set>
AttrLogAttrPtr attrLogStored(AttributeId id, Get get, Set set) {
  return std::make_shared<AttrLogStored<Get, Set>>(id, get, set);
}

// An owning collection: the collection, the find-or-create `xIs`, a deleter `del(C&, key)`, the
// member's accessor of its key (`&Zel::Entity::name` for members keyed by name) and its accessors
// of the constructor parameters that `xIs` takes after the key (an entity travels as its identity).
template <class C, class K, class M, bool O, class Is, class Del, class KeyOf, class... Params>
class AttrLogOwning final : public AttrLogAttr {
  using Coll = OwningCollection<K, M, O>;

 public:
  AttrLogOwning(AttributeId id, Coll C::*coll, Is is, Del del, KeyOf keyOf, Params... params)
      : AttrLogAttr(id), coll_(coll), is_(is), del_(del), keyOf_(keyOf), params_(params...) {}

  bool holdsMembers() const noexcept override { return true; }
  void putKey(Entity const& member, Ptr<NboAttrLog::Out> const& log) const override {
    Detail::attrLogPut(log, K((static_cast<M const&>(member).*keyOf_)()));
  }
  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    Coll const& c = static_cast<C const&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (path.part != AttrLogPart::references) writeRecord(it->key(), *it->member(), log, path);
      it->member()->zelNboAttrLogSa(log, memberPath(path, it->key()));
    }
  }
  void changed(Entity const& e, AttrLogWriter& w, AttrLogPath const& path, NboAttrLog::In* key) const override {
    if (!key) return;
    K const k = attrLogRead<K>(key);
    AttrLogPath const at = memberPath(path, k);
    w.adaptersDel(at);
    if (Ptr<M> m = (static_cast<C const&>(e).*coll_).find(k)) {
      writeRecord(k, *m, w.log(), path);
      attrLogWriteState(*m, w.log(), at);
      m->zelNboAttrLogSa(w, at);
    } else {
      attrLogRecord(w.log(), AttrLogKind::del, path, id(), [&](auto const& o) { Detail::attrLogPut(o, k); });
    }
  }
  void attach(Entity& e, AttrLogWriter& w, AttrLogPath const& path) const override {
    Coll& c = static_cast<C&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it) it->member()->zelNboAttrLogSa(w, memberPath(path, it->key()));
  }
  void set(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    std::optional<std::tuple<ParamType<Params>...>> args;
    try {
      // Braces: the parameters are read in order.
      args = std::tuple<ParamType<Params>...>{Detail::attrLogReadParam<ParamType<Params>>(in, e, id())...};
    } catch (AttrLogUnresolved const&) {
      refused(e, k, true);
      del_(static_cast<C&>(e), k);
      throw;
    }
    in->expectEnd("a member's creation");
    std::apply([&](auto const&... a) { std::invoke(is_, static_cast<C&>(e), k, a...); }, *args);
    refused(e, k, false);
  }
  void del(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    in->expectEnd("a member's deletion");
    refused(e, k, false);
    del_(static_cast<C&>(e), k);
  }
  Ptr<Entity> find(Entity& e, NboAttrLog::In* in) const override {
    return (static_cast<C const&>(e).*coll_).find(attrLogReadChecked<K>(in));
  }
  Ptr<Entity> member(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    Ptr<M> m = (static_cast<C const&>(e).*coll_).find(k);
    if (!m) {
      AttrLogReplica const* r = AttrLogReplica::current();
      if (r && r->memberRefused({&e, id(), Detail::attrLogKeyBytes(k)}))
        Detail::throwUnresolved("attribute log: a record into a member of " + where(e, id()) + " that was refused");
      Detail::throwNoMember(e, id());
    }
    return m;
  }
  // A member whose constructor parameters differ from the state's is deleted too, to be made anew.
  void prune(Entity& e, AttrLogStateView& state) const override {
    std::unordered_map<std::string, std::string> named;  // key: constructor parameters, as written
    for (auto const& p : state.payloads(e, id())) {
      NboAttrLog::In in(p.data, p.size);
      K const k = attrLogRead<K>(&in);
      named.emplace(AttrLogStateView::keyText(k), std::string(p.data + p.size - in.remaining(), p.data + p.size));
    }
    Coll& c = static_cast<C&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it) {
      auto const found = named.find(AttrLogStateView::keyText(it->key()));
      if (found != named.end() && found->second == paramsText(*it->member()))
        state.member(*it->member());
      else
        state.deletion([this, owner = Ptr<Entity>(&e), k = K(it->key())] { del_(static_cast<C&>(*owner), k); });
    }
  }

 private:
  template <class P>
  using ParamType = typename Detail::AttrLogMember<P>::Result;

  AttrLogPath memberPath(AttrLogPath const& path, K const& k) const {
    return path.step(id(), [&](auto const& o) { Detail::attrLogPut(o, k); });
  }
  void writeParams(M const& m, Ptr<NboAttrLog::Out> const& o) const {
    std::apply([&](auto const&... p) { (Detail::attrLogPut(o, (m.*p)()), ...); }, params_);
  }
  std::string paramsText(M const& m) const {
    Ptr<NboAttrLog::Out> o = new NboAttrLog::Out;
    writeParams(m, o);
    return std::string(o->bytes().begin(), o->bytes().end());
  }
  // The member's creation record alone.
  void writeRecord(K const& k, M const& m, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) {
      Detail::attrLogPut(o, k);
      writeParams(m, o);
    });
  }
  void refused(Entity const& e, K const& k, bool yes) const {
    if (AttrLogReplica* r = AttrLogReplica::current()) r->memberRefusedIs({&e, id(), Detail::attrLogKeyBytes(k)}, yes);
  }

  Coll C::*coll_;
  Is is_;
  Del del_;
  KeyOf keyOf_;
  std::tuple<Params...> params_;
};

template <class C, class K, class M, bool O, class Is, class Del, class KeyOf, class... Params>
AttrLogAttrPtr attrLogOwning(AttributeId id, OwningCollection<K, M, O> C::*coll, Is is, Del del, KeyOf keyOf,
                             Params... params) {
  return std::make_shared<AttrLogOwning<C, K, M, O, Is, Del, KeyOf, Params...>>(id, coll, is, del, keyOf, params...);
}

// A reference collection: the collection, its setter (`xIs(pointer)` where the key is read from
// the referenced entity, `xIs(key, pointer)` where it is given) and a deleter `del(C&, key)`. An
// entry travels as its key and the referenced entity's identity.
template <class C, class Entry, class Is, class Del>
class AttrLogRefs final : public AttrLogAttr {
  using Coll = ReferenceCollection<Entry>;
  using K = typename Coll::Key;
  using M = typename Coll::Member;

 public:
  AttrLogRefs(AttributeId id, Coll C::*coll, Is is, Del del) : AttrLogAttr(id), coll_(coll), is_(is), del_(del) {}

  bool holdsReferences() const noexcept override { return true; }
  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    Coll const& c = static_cast<C const&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it) writeEntry(it->key(), it->member(), log, path);
  }
  void changed(Entity const& e, AttrLogWriter& w, AttrLogPath const& path, NboAttrLog::In* key) const override {
    if (!key) return;
    K const k = attrLogRead<K>(key);
    if (Ptr<M> m = (static_cast<C const&>(e).*coll_).find(k))
      writeEntry(k, m, w.log(), path);
    else
      attrLogRecord(w.log(), AttrLogKind::del, path, id(), [&](auto const& o) { Detail::attrLogPut(o, k); });
  }
  void set(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    auto& owner = static_cast<C&>(e);
    Ptr<M> m;
    try {
      m = Detail::attrLogRefAs<M>(
          Detail::attrLogReadRef(in, [&](String8 const& type, String8 const& name) { return held(owner, type, name); }),
          e, id());
      if constexpr (Entry::keyedByMember)
        if (m && !(Entry(m).key() == k))
          Detail::throwUnresolved("attribute log: " + where(e, id()) +
                                  " refers under one key to the entity of another");
    } catch (AttrLogUnresolved const&) {
      del_(owner, k);
      throw;
    }
    in->expectEnd("a reference");
    if constexpr (Entry::keyedByMember) {
      if (m)
        std::invoke(is_, owner, m);
      else
        del_(owner, k);
    } else {
      std::invoke(is_, owner, k, m);
    }
  }
  void del(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    in->expectEnd("a reference's deletion");
    del_(static_cast<C&>(e), k);
  }
  void prune(Entity& e, AttrLogStateView& state) const override {
    auto const named = state.keys<K>(e, id(), [](NboAttrLog::In* in) { return attrLogRead<K>(in); });
    Coll const& c = static_cast<C const&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it)
      if (!named.contains(AttrLogStateView::keyText(it->key())))
        state.deletion([this, owner = Ptr<Entity>(&e), k = K(it->key())] { del_(static_cast<C&>(*owner), k); });
  }

 private:
  void writeEntry(K const& k, Ptr<M> const& m, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) {
      Detail::attrLogPut(o, k);
      Detail::attrLogPutRef(o, m.ptr());
    });
  }
  // An entity of that type and name that only this collection's references keep alive.
  Ptr<Entity> held(C const& owner, String8 const& type, String8 const& name) const {
    Coll const& c = owner.*coll_;
    for (auto it = c.begin(); it != c.end(); ++it) {
      Entity const* m = it->member().ptr();
      if (m && !m->parent() && m->fwkType() == type && m->name() == name) return const_cast<Entity*>(m);
    }
    return nullptr;
  }

  Coll C::*coll_;
  Is is_;
  Del del_;
};

template <class C, class Entry, class Is, class Del>
AttrLogAttrPtr attrLogRefs(AttributeId id, ReferenceCollection<Entry> C::*coll, Is is, Del del) {
  return std::make_shared<AttrLogRefs<C, Entry, Is, Del>>(id, coll, is, del);
}

// A value collection (map, set, or map keyed by a field of the value): the collection, its setter
// (`xIs(key, value)` or `xIs(value)`) and a deleter `del(C&, key)`.
template <class C, class Coll, class Is, class Del>
class AttrLogValues final : public AttrLogAttr {
  using K = typename Coll::Key;
  using V = typename Coll::Value;
  static constexpr bool byField = !std::is_invocable_v<Is, C&, K const&, V const&>;

 public:
  AttrLogValues(AttributeId id, Coll C::*coll, Is is, Del del) : AttrLogAttr(id), coll_(coll), is_(is), del_(del) {}

  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    Coll const& c = static_cast<C const&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it) writeEntry(it->key(), it->value(), log, path);
  }
  void changed(Entity const& e, AttrLogWriter& w, AttrLogPath const& path, NboAttrLog::In* key) const override {
    if (!key) return;
    K const k = attrLogRead<K>(key);
    Coll const& c = static_cast<C const&>(e).*coll_;
    if (c.contains(k))
      writeEntry(k, c.get(k), w.log(), path);
    else
      attrLogRecord(w.log(), AttrLogKind::del, path, id(), [&](auto const& o) { Detail::attrLogPut(o, k); });
  }
  void set(Entity& e, NboAttrLog::In* in) const override {
    if constexpr (byField) {
      V const v = attrLogReadChecked<V>(in);
      in->expectEnd("a collection entry");
      std::invoke(is_, static_cast<C&>(e), v);
    } else {
      K const k = attrLogReadChecked<K>(in);
      V const v = attrLogReadChecked<V>(in);
      in->expectEnd("a collection entry");
      std::invoke(is_, static_cast<C&>(e), k, v);
    }
  }
  void del(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    in->expectEnd("a collection entry's deletion");
    del_(static_cast<C&>(e), k);
  }
  void prune(Entity& e, AttrLogStateView& state) const override {
    auto const named = state.keys<K>(e, id(), [](NboAttrLog::In* in) {
      if constexpr (byField)
        return Detail::fieldKey<Coll>(attrLogRead<V>(in));
      else
        return attrLogRead<K>(in);
    });
    Coll const& c = static_cast<C const&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it)
      if (!named.contains(AttrLogStateView::keyText(it->key())))
        state.deletion([this, owner = Ptr<Entity>(&e), k = K(it->key())] { del_(static_cast<C&>(*owner), k); });
  }

 private:
  void writeEntry(K const& k, V const& v, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) {
      if constexpr (!byField) Detail::attrLogPut(o, k);
      Detail::attrLogPut(o, v);
    });
  }

  Coll C::*coll_;
  Is is_;
  Del del_;
};

template <class C, class Coll, class Is, class Del>
AttrLogAttrPtr attrLogValues(AttributeId id, Coll C::*coll, Is is, Del del) {
  return std::make_shared<AttrLogValues<C, Coll, Is, Del>>(id, coll, is, del);
}

// A queue under 8-bit indexes: the queue, `xIs(index, value)`, a deleter `del(C&, index)`, and the
// id and accessor of its indexes (`xMetadata`). An entry's change is followed by the indexes, so a
// replica rebuilds them as the sender has them; the indexes are also an attribute of their own
// (attrLogStored with `xMetadataIs`).
template <class C, class Entry, class Is, class Del, class MetaGet>
class AttrLogQueue final : public AttrLogAttr {
  using Queue = LinkQueue<Entry>;
  using V = typename Queue::Value;

 public:
  AttrLogQueue(AttributeId id, Queue C::*queue, Is is, Del del, AttributeId metaId, MetaGet meta)
      : AttrLogAttr(id), queue_(queue), is_(is), del_(del), metaId_(metaId), meta_(meta) {}

  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    Queue const& q = static_cast<C const&>(e).*queue_;
    for (auto it = q.begin(); it != q.end(); ++it) writeEntry(it->index(), it->value(), log, path);
    writeMeta(e, log, path);
  }
  void changed(Entity const& e, AttrLogWriter& w, AttrLogPath const& path, NboAttrLog::In* key) const override {
    if (!key) return;
    std::uint8_t const index = key->nextU8();
    Queue const& q = static_cast<C const&>(e).*queue_;
    if (q.contains(index))
      writeEntry(index, q.get(index), w.log(), path);
    else
      attrLogRecord(w.log(), AttrLogKind::del, path, id(), [&](auto const& o) { o->putU8(index); });
    writeMeta(e, w.log(), path);
  }
  void set(Entity& e, NboAttrLog::In* in) const override {
    std::uint8_t const index = in->nextU8();
    V const v = attrLogReadChecked<V>(in);
    in->expectEnd("a queue entry");
    std::invoke(is_, static_cast<C&>(e), index, v);
  }
  void del(Entity& e, NboAttrLog::In* in) const override {
    std::uint8_t const index = in->nextU8();
    in->expectEnd("a queue entry's deletion");
    del_(static_cast<C&>(e), index);
  }
  void prune(Entity& e, AttrLogStateView& state) const override {
    std::set<std::uint8_t> named;
    for (auto const& p : state.payloads(e, id()))
      if (p.size) named.insert(p.data[0]);
    Queue const& q = static_cast<C const&>(e).*queue_;
    for (auto it = q.begin(); it != q.end(); ++it)
      if (!named.contains(it->index()))
        state.deletion([this, owner = Ptr<Entity>(&e), index = it->index()] { del_(static_cast<C&>(*owner), index); });
  }

 private:
  void writeEntry(std::uint8_t index, V const& v, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) {
      o->putU8(index);
      Detail::attrLogPut(o, v);
    });
  }
  void writeMeta(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    auto const m = (static_cast<C const&>(e).*meta_)();
    attrLogRecord(log, AttrLogKind::set, path, metaId_, [&](auto const& o) { Detail::attrLogPut(o, m); });
  }

  Queue C::*queue_;
  Is is_;
  Del del_;
  AttributeId metaId_;
  MetaGet meta_;
};

template <class C, class Entry, class Is, class Del, class MetaGet>
AttrLogAttrPtr attrLogQueue(AttributeId id, LinkQueue<Entry> C::*queue, Is is, Del del, AttributeId metaId,
                            MetaGet meta) {
  return std::make_shared<AttrLogQueue<C, Entry, Is, Del, MetaGet>>(id, queue, is, del, metaId, meta);
}

// An owned singleton made by name: the singleton, `xIs(name)` and a deleter `del(C&)`.
template <class C, class M, class Is, class Del>
class AttrLogSingleton final : public AttrLogAttr {
 public:
  AttrLogSingleton(AttributeId id, Singleton<M> C::*single, Is is, Del del)
      : AttrLogAttr(id), single_(single), is_(is), del_(del) {}

  bool holdsMembers() const noexcept override { return true; }
  void putKey(Entity const&, Ptr<NboAttrLog::Out> const&) const override {}
  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    if (Ptr<M> const& m = (static_cast<C const&>(e).*single_).get()) {
      if (path.part != AttrLogPart::references) writeRecord(*m, log, path);
      m->zelNboAttrLogSa(log, memberPath(path));
    }
  }
  void changed(Entity const& e, AttrLogWriter& w, AttrLogPath const& path, NboAttrLog::In*) const override {
    AttrLogPath const at = memberPath(path);
    w.adaptersDel(at);
    if (Ptr<M> const& m = (static_cast<C const&>(e).*single_).get()) {
      writeRecord(*m, w.log(), path);
      attrLogWriteState(*m, w.log(), at);
      m->zelNboAttrLogSa(w, at);
    } else {
      attrLogRecord(w.log(), AttrLogKind::del, path, id(), [](auto const&) {});
    }
  }
  void attach(Entity& e, AttrLogWriter& w, AttrLogPath const& path) const override {
    if (Ptr<M> const& m = (static_cast<C&>(e).*single_).get()) m->zelNboAttrLogSa(w, memberPath(path));
  }
  void set(Entity& e, NboAttrLog::In* in) const override {
    Name const name = attrLogRead<Name>(in);
    in->expectEnd("a singleton's creation");
    std::invoke(is_, static_cast<C&>(e), name);
  }
  void del(Entity& e, NboAttrLog::In* in) const override {
    in->expectEnd("a singleton's deletion");
    del_(static_cast<C&>(e));
  }
  Ptr<Entity> find(Entity& e, NboAttrLog::In*) const override { return (static_cast<C const&>(e).*single_).get(); }
  Ptr<Entity> member(Entity& e, NboAttrLog::In* in) const override {
    Ptr<Entity> m = find(e, in);
    if (!m) Detail::throwNoMember(e, id());
    return m;
  }
  void prune(Entity& e, AttrLogStateView& state) const override {
    Ptr<M> const& m = (static_cast<C const&>(e).*single_).get();
    if (!m) return;
    if (!state.payloads(e, id()).empty())
      state.member(*m);
    else
      state.deletion([this, owner = Ptr<Entity>(&e)] { del_(static_cast<C&>(*owner)); });
  }

 private:
  AttrLogPath memberPath(AttrLogPath const& path) const {
    return path.step(id(), [](auto const&) {});
  }
  void writeRecord(M const& m, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) { o->putString8(m.name()); });
  }

  Singleton<M> C::*single_;
  Is is_;
  Del del_;
};

template <class C, class M, class Is, class Del>
AttrLogAttrPtr attrLogSingleton(AttributeId id, Singleton<M> C::*single, Is is, Del del) {
  return std::make_shared<AttrLogSingleton<C, M, Is, Del>>(id, single, is, del);
}

}  // namespace Zel

// The six replication hooks of a type with a zelAttrLogTable().
#define ZEL_ATTR_LOG_HOOKS(Type)                                                                                    \
  void Type::zelNboAttrLogSa(::Zel::Ptr<::Zel::NboAttrLog::Out> const& log, ::Zel::AttrLogPath const& path) const { \
    zelAttrLogTable().snapshot(*this, log, path);                                                                   \
  }                                                                                                                 \
  bool Type::zelHasAttrLogInterface() const noexcept { return true; }                                               \
  void Type::zelNboAttrLogSa(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path) {                        \
    zelAttrLogTable().attach(*this, writer, path);                                                                  \
  }                                                                                                                 \
  void Type::zelNboAttrLogSaForMsgChannel(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path,             \
                                          ::Zel::AttributeId id, ::Zel::NboAttrLog::In* key) const {                \
    zelAttrLogTable().changed(*this, writer, path, id, key);                                                        \
  }                                                                                                                 \
  void Type::zelNboAttrLogSaIs(::Zel::NboAttrLog::In* in, unsigned depth) {                                         \
    zelAttrLogTable().apply(*this, in, depth, ::Zel::AttrLogKind::set);                                             \
  }                                                                                                                 \
  void Type::zelNboAttrLogSaDel(::Zel::NboAttrLog::In* in, unsigned depth) {                                        \
    zelAttrLogTable().apply(*this, in, depth, ::Zel::AttrLogKind::del);                                             \
  }                                                                                                                 \
  [[maybe_unused]] static ::Zel::Detail::AttrLogTableRegistration const zelAttrLogTableRegistration##Type(          \
      typeid(Type), &Type::zelAttrLogTable);

// The six hooks' declarations, in a replicated type's class body.
#define ZEL_ATTR_LOG_HOOK_DECLARATIONS                                                                                \
  void zelNboAttrLogSa(::Zel::Ptr<::Zel::NboAttrLog::Out> const& log, ::Zel::AttrLogPath const& path) const override; \
  bool zelHasAttrLogInterface() const noexcept override;                                                              \
  void zelNboAttrLogSa(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path) override;                        \
  void zelNboAttrLogSaForMsgChannel(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path,                     \
                                    ::Zel::AttributeId id, ::Zel::NboAttrLog::In* key) const override;                \
  void zelNboAttrLogSaIs(::Zel::NboAttrLog::In* in, unsigned depth) override;                                         \
  void zelNboAttrLogSaDel(::Zel::NboAttrLog::In* in, unsigned depth) override;                                        \
  static ::Zel::AttrLogTable const& zelAttrLogTable()
