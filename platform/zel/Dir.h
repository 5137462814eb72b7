// Directories of entities.
//
// A Dir is an entity that keeps named entries. A name is a flat key: any text but the empty one,
// "a/b" and ".." included, is one name of this directory and is never taken apart as a path.
// Under one name a directory keeps up to three things, each made and removed by an operation of
// its own, so that an agent can build or take down a named entry step by step:
//
//   subdirectory   subdirIs(name) makes it (a child Dir of that name, owned by this one),
//                  subdir(name) reads it, subdirDel(name) removes it.
//   entry          entryIs(name, typeName) records that the name holds an entity of a registered
//                  entity type; entry(name) reads the record; entryDel(name) removes it and its
//                  entity.
//   entity         entityRef(name) gives the entry's entity, making it through the type's factory
//                  (named after the entry, owned by this directory) the first time; entityPtr(name)
//                  reads it without making it (null until made); entityDel(name) drops it and keeps
//                  the entry. entityPtrIs(name, entity) publishes an entity made elsewhere: the
//                  directory only refers to it and never changes its parent.
//
// So a named entry with its entity is made by subdirIs, entryIs and entityRef, and taken down by
// entityDel, entryDel and subdirDel, in that order; each step is harmless when its part is already
// there, or already gone.
//
// Observers (Dir::NotifieeConst) hear onEntityPtr(name) whenever the entity under a name appears,
// is replaced or goes, and onEntityPtrzelImmediate() when the entries changed as a whole
// (entryDelAll). The walk over the entries (entryIterator) goes in name order and tolerates removal
// of the entry it stands on: it moves on to the next one.
#pragma once

#include <zel/Entity.h>
#include <zel/Export.h>
#include <zel/Ptr.h>
#include <zel/RbTreeMap.h>
#include <zel/String8.h>

#include <cstddef>

namespace Zel {

class ZEL_EXPORT Dir : public Entity {
 public:
  class NotifieeConst;
  class Notifiee;

  static constexpr AttributeId attrIdEntityPtr = 258;
  static constexpr AttributeId attrIdSubdir = 259;

  // One named entry: its type name and, once made or published, its entity.
  class ZEL_EXPORT Entry : public RbTreeMapLink {
   public:
    Entry(Name name, String8 typeName) noexcept : name_(std::move(name)), typeName_(std::move(typeName)) {}
    Entry(Entry const&) = delete;
    Entry& operator=(Entry const&) = delete;
    ~Entry();

    Name const& key() const noexcept { return name_; }
    Name const& name() const noexcept { return name_; }
    String8 const& typeName() const noexcept { return typeName_; }
    Ptr<Entity> const& entity() const noexcept { return entity_; }
    // True when the directory made the entity and is its parent.
    bool owned() const noexcept { return owned_; }

   private:
    friend class Dir;
    Name name_;
    String8 typeName_;
    Ptr<Entity> entity_;
    bool owned_ = false;
  };

  using EntryIterator = RbTreeMap<Entry>::Iterator;
  using EntryIteratorConst = RbTreeMap<Entry>::IteratorConst;

  explicit Dir(Name name = Name()) noexcept : Entity(std::move(name)) {}
  ~Dir() override;
  String8 attributeString(AttributeId id) const override;

  // ---- reading ----
  // The entity under the name, or null (no entry, or an entry whose entity is not made yet).
  Ptr<Entity> entityPtr(Name const& name) const;
  // The entry of that name, or null; valid until the entry is removed.
  Entry const* entry(Name const& name) const;
  // The child directory of that name, or null.
  Ptr<Dir> subdir(Name const& name) const;
  std::size_t entryCount() const noexcept { return entries_.size(); }
  std::size_t subdirCount() const noexcept { return subdirs_.size(); }
  EntryIterator entryIterator() noexcept { return entries_.begin(); }
  EntryIteratorConst entryIteratorConst() const noexcept { return entries_.begin(); }
  EntryIterator entryIteratorEnd() noexcept { return entries_.end(); }
  EntryIteratorConst entryIteratorConstEnd() const noexcept { return entries_.end(); }

  // ---- making ----
  // Finds or makes the child directory. An empty name raises RangeException.
  Ptr<Dir> subdirIs(Name const& name);
  // Finds or records the entry. The type must be a registered entity type with a factory
  // (RangeException otherwise); an entry that already holds an entity of another type raises
  // NameInUseException; one without an entity takes the new type.
  Entry const& entryIs(Name const& name, String8 const& typeName);
  // The entry's entity, made by its type's factory with the entry's name when there is none yet
  // (observers hear onEntityPtr). No entry raises RangeException; a factory's own error passes out
  // as a Zel::Exception and leaves the entry without an entity.
  Ptr<Entity> entityRef(Name const& name);
  // Publishes an entity under the name, recording the entry when there is none; the same entity
  // again changes nothing. A null entity raises RangeException.
  void entityPtrIs(Name const& name, Ptr<Entity> const& entity);

  // ---- removing ----
  // Each returns what it removed, or null when there was nothing.
  Ptr<Entity> entityDel(Name const& name);
  Ptr<Entity> entryDel(Name const& name);
  Ptr<Dir> subdirDel(Name const& name);
  // Every entry and its entity at once; observers hear onEntityPtrzelImmediate() once.
  void entryDelAll();

  // Tells the observers that the entity under the name changed, or (no name) that every entry did.
  void entityPtrNotify(Name const& name) const;
  void entityPtrNotify() const;

 protected:
  void zelTeardown() override;

 private:
  struct Subdir : RbTreeMapLink {
    Subdir(Name n, Ptr<Dir> d) noexcept : name(std::move(n)), dir(std::move(d)) {}
    ~Subdir();
    Name const& key() const noexcept { return name; }
    Name name;
    Ptr<Dir> dir;
  };
  // Takes the entity out of the entry, clearing the parent it got from this directory.
  static Ptr<Entity> takeEntity(Entry& e) noexcept;

  RbTreeMap<Entry> entries_;
  RbTreeMap<Subdir> subdirs_;
};

class ZEL_EXPORT Dir::NotifieeConst : public Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) noexcept : Entity::NotifieeConst(replicationAdapter) {}
  Dir const* notifier() const noexcept { return static_cast<Dir const*>(Entity::NotifieeConst::notifier()); }
  // Observes only a Dir; anything else means none.
  void notifierIs(Ptr<PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<Dir const*>(notifier.ptr()));
  }

  virtual void onEntityPtr(Name) {}
  virtual void onEntityPtrzelImmediate() {}
};

class ZEL_EXPORT Dir::Notifiee : public Dir::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
};

ZEL_EXPORT Ptr<Dir> dirFactory(Name name);

}  // namespace Zel
