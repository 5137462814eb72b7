// Replication: an entity tree written to an attribute log as it changes, and the log applied to a
// replica tree in another process.
//
// Records. A log is a sequence of records, each
//   u32 length | u8 kind | u8 depth | step * depth | u32 attribute id | payload
// (the length counts what follows it). A step, an attribute id and then the member's key (nothing
// for an owned singleton), names a member of an owning collection or an owned singleton, from the
// replicated root down. Kind 1 sets: a stored attribute's value, a collection entry's key and value
// (the value alone where the key is a field of it), a queue entry's index and value, a member's key
// and constructor parameters, a singleton's name. Kind 2 deletes: a collection entry's key, a queue
// entry's index, nothing for a singleton. Values are in their attribute-log form (<zel/AttrLog.h>);
// the replica reads keys and attributes of single-number types through their checking
// constructors, records re-check their members.
//
// Writer side. AttrLogWriter starts on a root: it writes the tree's present state and links a
// replication adapter at the head of every replicated entity's observer list, so that it hears of
// a change before any other observer. Each change appends its records to log(); the caller sends
// and clears them. A member that joins a collection is written whole and gains adapters; one that
// leaves loses them. The tree is not kept alive by the writer.
//
// Replica side. AttrLogReplica applies records to another tree through the entities' own
// operations (setters, find-or-create, deletion, the queue's index operations), so the replica's
// observers hear of each change and every check a setter makes holds for received values too. A
// record that is cut short or malformed raises Zel::RangeException (a value's own check raises its
// own error) before anything of that record is applied; the records before it stay applied.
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
// Reference collections are not replicated: what they point at lives outside the tree.
#pragma once

#include <zel/AttrLog.h>
#include <zel/CollectionLinkQueue.h>
#include <zel/Entity.h>
#include <zel/Exception.h>
#include <zel/Export.h>
#include <zel/OwningCollection.h>
#include <zel/Ptr.h>
#include <zel/Singleton.h>
#include <zel/ValueCollection.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zel {

enum class AttrLogKind : std::uint8_t { set = 1, del = 2 };

// Where an entity sits below the replicated root: its steps, as written in a record.
struct ZEL_EXPORT AttrLogPath {
  std::vector<std::uint8_t> bytes;
  std::uint8_t depth = 0;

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

// Appends one record; payload(log) writes what follows the attribute id. Nothing is left of the
// record when payload throws.
template <class Payload>
void attrLogRecord(Ptr<NboAttrLog::Out> const& log, AttrLogKind kind, AttrLogPath const& path, AttributeId id,
                   Payload&& payload) {
  std::size_t const start = log->size();
  try {
    log->putU32(0);
    log->putU8(static_cast<std::uint8_t>(kind));
    log->putU8(path.depth);
    log->putBytes(path.bytes.data(), path.bytes.size());
    log->putU32(id);
    payload(log);
  } catch (...) {
    log->truncate(start);
    throw;
  }
  log->putU32At(start, static_cast<std::uint32_t>(log->size() - start - 4));
}

class AttrLogWriter;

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

  // The records written so far; the caller sends them and clears the log.
  Ptr<NboAttrLog::Out> const& log() const noexcept { return log_; }
  std::size_t adapterCount() const noexcept { return adapterCount_; }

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
};

// Applies an attribute log to a replica tree (see above).
class ZEL_EXPORT AttrLogReplica {
 public:
  // Raises RangeException when the root's type is not replicated.
  explicit AttrLogReplica(Ptr<Entity> root);

  Ptr<Entity> const& root() const noexcept { return root_; }

  // Applies every record of the bytes, in order.
  void apply(std::uint8_t const* data, std::size_t size);
  void apply(std::vector<std::uint8_t> const& bytes) { apply(bytes.data(), bytes.size()); }
  // The size of the whole record at the front of the bytes, length field included, or 0 while
  // fewer bytes than that have arrived.
  static std::size_t recordSize(std::uint8_t const* data, std::size_t size) noexcept;

 private:
  Ptr<Entity> root_;
};

// The replicated state of a tree as its records, sorted: two trees hold the same state exactly when
// these are equal, whatever order their hash collections iterate in.
ZEL_EXPORT std::vector<std::vector<std::uint8_t>> attrLogState(Entity const& root);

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

}  // namespace Detail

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

// An owning collection: the collection, the find-or-create `xIs`, a deleter `del(C&, key)` and the
// member's accessors of the constructor parameters that `xIs` takes after the key.
template <class C, class K, class M, bool O, class Is, class Del, class... Params>
class AttrLogOwning final : public AttrLogAttr {
  using Coll = OwningCollection<K, M, O>;

 public:
  AttrLogOwning(AttributeId id, Coll C::*coll, Is is, Del del, Params... params)
      : AttrLogAttr(id), coll_(coll), is_(is), del_(del), params_(params...) {}

  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    Coll const& c = static_cast<C const&>(e).*coll_;
    for (auto it = c.begin(); it != c.end(); ++it) writeMember(it->key(), *it->member(), log, path);
  }
  void changed(Entity const& e, AttrLogWriter& w, AttrLogPath const& path, NboAttrLog::In* key) const override {
    if (!key) return;
    K const k = attrLogRead<K>(key);
    AttrLogPath const at = memberPath(path, k);
    w.adaptersDel(at);
    if (Ptr<M> m = (static_cast<C const&>(e).*coll_).find(k)) {
      writeMember(k, *m, w.log(), path);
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
    std::tuple<ParamType<Params>...> const args{attrLogReadChecked<ParamType<Params>>(in)...};
    in->expectEnd("a member's creation");
    std::apply([&](auto const&... a) { std::invoke(is_, static_cast<C&>(e), k, a...); }, args);
  }
  void del(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    in->expectEnd("a member's deletion");
    del_(static_cast<C&>(e), k);
  }
  Ptr<Entity> member(Entity& e, NboAttrLog::In* in) const override {
    K const k = attrLogReadChecked<K>(in);
    Ptr<M> m = (static_cast<C const&>(e).*coll_).find(k);
    if (!m) Detail::throwNoMember(e, id());
    return m;
  }

 private:
  template <class P>
  using ParamType = typename Detail::AttrLogMember<P>::Result;

  AttrLogPath memberPath(AttrLogPath const& path, K const& k) const {
    return path.step(id(), [&](auto const& o) { Detail::attrLogPut(o, k); });
  }
  void writeMember(K const& k, M const& m, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) {
      Detail::attrLogPut(o, k);
      std::apply([&](auto const&... p) { (Detail::attrLogPut(o, (m.*p)()), ...); }, params_);
    });
    m.zelNboAttrLogSa(log, memberPath(path, k));
  }

  Coll C::*coll_;
  Is is_;
  Del del_;
  std::tuple<Params...> params_;
};

template <class C, class K, class M, bool O, class Is, class Del, class... Params>
AttrLogAttrPtr attrLogOwning(AttributeId id, OwningCollection<K, M, O> C::*coll, Is is, Del del, Params... params) {
  return std::make_shared<AttrLogOwning<C, K, M, O, Is, Del, Params...>>(id, coll, is, del, params...);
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
AttrLogAttrPtr attrLogQueue(AttributeId id, LinkQueue<Entry> C::*queue, Is is, Del del, AttributeId metaId, MetaGet meta) {
  return std::make_shared<AttrLogQueue<C, Entry, Is, Del, MetaGet>>(id, queue, is, del, metaId, meta);
}

// An owned singleton made by name: the singleton, `xIs(name)` and a deleter `del(C&)`.
template <class C, class M, class Is, class Del>
class AttrLogSingleton final : public AttrLogAttr {
 public:
  AttrLogSingleton(AttributeId id, Singleton<M> C::*single, Is is, Del del)
      : AttrLogAttr(id), single_(single), is_(is), del_(del) {}

  void snapshot(Entity const& e, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const override {
    if (Ptr<M> const& m = (static_cast<C const&>(e).*single_).get()) writeMember(*m, log, path);
  }
  void changed(Entity const& e, AttrLogWriter& w, AttrLogPath const& path, NboAttrLog::In*) const override {
    AttrLogPath const at = memberPath(path);
    w.adaptersDel(at);
    if (Ptr<M> const& m = (static_cast<C const&>(e).*single_).get()) {
      writeMember(*m, w.log(), path);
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
  Ptr<Entity> member(Entity& e, NboAttrLog::In*) const override {
    Ptr<M> m = (static_cast<C const&>(e).*single_).get();
    if (!m) Detail::throwNoMember(e, id());
    return m;
  }

 private:
  AttrLogPath memberPath(AttrLogPath const& path) const {
    return path.step(id(), [](auto const&) {});
  }
  void writeMember(M const& m, Ptr<NboAttrLog::Out> const& log, AttrLogPath const& path) const {
    attrLogRecord(log, AttrLogKind::set, path, id(), [&](auto const& o) { o->putString8(m.name()); });
    m.zelNboAttrLogSa(log, memberPath(path));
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
#define ZEL_ATTR_LOG_HOOKS(Type)                                                                                \
  void Type::zelNboAttrLogSa(::Zel::Ptr<::Zel::NboAttrLog::Out> const& log, ::Zel::AttrLogPath const& path)     \
      const {                                                                                                   \
    zelAttrLogTable().snapshot(*this, log, path);                                                               \
  }                                                                                                             \
  bool Type::zelHasAttrLogInterface() const noexcept { return true; }                                           \
  void Type::zelNboAttrLogSa(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path) {                    \
    zelAttrLogTable().attach(*this, writer, path);                                                              \
  }                                                                                                             \
  void Type::zelNboAttrLogSaForMsgChannel(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path,         \
                                          ::Zel::AttributeId id, ::Zel::NboAttrLog::In* key) const {            \
    zelAttrLogTable().changed(*this, writer, path, id, key);                                                    \
  }                                                                                                             \
  void Type::zelNboAttrLogSaIs(::Zel::NboAttrLog::In* in, unsigned depth) {                                     \
    zelAttrLogTable().apply(*this, in, depth, ::Zel::AttrLogKind::set);                                         \
  }                                                                                                             \
  void Type::zelNboAttrLogSaDel(::Zel::NboAttrLog::In* in, unsigned depth) {                                    \
    zelAttrLogTable().apply(*this, in, depth, ::Zel::AttrLogKind::del);                                         \
  }

// The six hooks' declarations, in a replicated type's class body.
#define ZEL_ATTR_LOG_HOOK_DECLARATIONS                                                                           \
  void zelNboAttrLogSa(::Zel::Ptr<::Zel::NboAttrLog::Out> const& log, ::Zel::AttrLogPath const& path)           \
      const override;                                                                                           \
  bool zelHasAttrLogInterface() const noexcept override;                                                        \
  void zelNboAttrLogSa(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path) override;                  \
  void zelNboAttrLogSaForMsgChannel(::Zel::AttrLogWriter& writer, ::Zel::AttrLogPath const& path,               \
                                    ::Zel::AttributeId id, ::Zel::NboAttrLog::In* key) const override;          \
  void zelNboAttrLogSaIs(::Zel::NboAttrLog::In* in, unsigned depth) override;                                   \
  void zelNboAttrLogSaDel(::Zel::NboAttrLog::In* in, unsigned depth) override;                                  \
  static ::Zel::AttrLogTable const& zelAttrLogTable()
