#include <zel/Collection.h>
#include <zel/Dir.h>
#include <zel/Exception.h>
#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <exception>
#include <vector>

namespace Zel {

namespace {

void checkName(Name const& name, char const* op) {
  if (name.empty()) throwRangeException(String8("empty entry name to Zel::Dir::") + op + " not allowed");
}

TypeInfo const& entityType(String8 const& typeName) {
  TypeInfo const* t = TypeRegistry::instance().type(typeName);
  if (!t || t->kind != TypeInfo::Kind::entity || !t->factory)
    throwRangeException("Zel::Dir: no creatable entity type " + typeName);
  return *t;
}

}  // namespace

Dir::Entry::~Entry() {
  if (owned_ && entity_) entity_->parentIs(nullptr);
}

Dir::Subdir::~Subdir() {
  if (dir) dir->parentIs(nullptr);
}

Dir::~Dir() = default;

String8 Dir::attributeString(AttributeId id) const {
  switch (id) {
    case attrIdEntityPtr:
      return "entityPtr";
    case attrIdSubdir:
      return "subdir";
    default:
      return Entity::attributeString(id);
  }
}

Ptr<Entity> Dir::entityPtr(Name const& name) const {
  accessCountInc();
  Entry const* e = entries_.find(name);
  return e ? e->entity_ : nullptr;
}

Dir::Entry const* Dir::entry(Name const& name) const {
  accessCountInc();
  return entries_.find(name);
}

Ptr<Dir> Dir::subdir(Name const& name) const {
  accessCountInc();
  Subdir const* s = subdirs_.find(name);
  return s ? s->dir : nullptr;
}

Ptr<Dir> Dir::subdirIs(Name const& name) {
  checkName(name, "subdirIs");
  if (Subdir const* s = subdirs_.find(name)) return s->dir;
  Ptr<Dir> d = new Dir(name);
  d->parentAttrIdIs(attrIdSubdir);
  subdirs_.insert(RbTreeMap<Subdir>::Owned(new Subdir(name, d)));
  d->parentIs(this);
  versionInc();
  return d;
}

Dir::Entry const& Dir::entryIs(Name const& name, String8 const& typeName) {
  checkName(name, "entryIs");
  entityType(typeName);
  if (Entry* e = entries_.find(name)) {
    if (e->typeName_ == typeName) return *e;
    if (e->entity_)
      throwNameInUseException("Reinstantiating the entity with name " + valueToStrep(name) +
                              " where constructor parameter attribute _typeName has a different value of " +
                              valueToStrep(typeName) + " than the current value of " + valueToStrep(e->typeName_) +
                              " not allowed");
    e->typeName_ = typeName;
    versionInc();
    return *e;
  }
  Entry* e = entries_.insert(RbTreeMap<Entry>::Owned(new Entry(name, typeName))).position;
  versionInc();
  return *e;
}

Ptr<Entity> Dir::entityRef(Name const& name) {
  Entry* e = entries_.find(name);
  if (!e) throwRangeException("Zel::Dir " + valueToStrep(this->name()) + " has no entry " + valueToStrep(name));
  if (e->entity_) return e->entity_;
  Ptr<PtrInterface> made;
  try {
    made = entityType(e->typeName_).factory({valueToStrep(name)});
  } catch (Exception const&) {
    throw;
  } catch (std::exception const& x) {
    throwRangeException("Zel::Dir: cannot make " + e->typeName_ + " " + valueToStrep(name) + ": " + x.what());
  }
  Ptr<Entity> entity = dynamicPtrCast<Entity>(made);
  if (!entity) throwRangeException("Zel::Dir: the factory of " + e->typeName_ + " made no entity");
  // The factory may have run observers that changed this directory: look again.
  e = entries_.find(name);
  if (!e) return entity;
  if (e->entity_) return e->entity_;
  entity->parentAttrIdIs(attrIdEntityPtr);
  e->entity_ = entity;
  e->owned_ = true;
  entity->parentIs(this);
  versionInc();
  entityPtrNotify(name);
  return entity;
}

void Dir::entityPtrIs(Name const& name, Ptr<Entity> const& entity) {
  checkName(name, "entityPtrIs");
  if (!entity) throwNullMutatorParameter("entityPtr", "Zel::Dir");
  Entry* e = entries_.find(name);
  if (!e) e = entries_.insert(RbTreeMap<Entry>::Owned(new Entry(name, entity->fwkType()))).position;
  if (e->entity_ == entity) return;
  Ptr<Entity> old = takeEntity(*e);
  e->typeName_ = entity->fwkType();
  e->entity_ = entity;
  versionInc();
  entityPtrNotify(name);
  // Last: releasing the old entity may run its teardown and observers.
  old = nullptr;
}

Ptr<Entity> Dir::takeEntity(Entry& e) noexcept {
  Ptr<Entity> entity = std::move(e.entity_);
  if (e.owned_ && entity) entity->parentIs(nullptr);
  e.owned_ = false;
  return entity;
}

Ptr<Entity> Dir::entityDel(Name const& name) {
  Entry* e = entries_.find(name);
  if (!e || !e->entity_) return nullptr;
  Ptr<Entity> entity = takeEntity(*e);
  versionInc();
  entityPtrNotify(name);
  return entity;
}

Ptr<Entity> Dir::entryDel(Name const& name) {
  auto owned = entries_.remove(name);
  if (!owned) return nullptr;
  Ptr<Entity> entity = takeEntity(*owned);
  Name const key = owned->name();
  owned.reset();
  versionInc();
  if (entity) entityPtrNotify(key);
  return entity;
}

Ptr<Dir> Dir::subdirDel(Name const& name) {
  auto owned = subdirs_.remove(name);
  if (!owned) return nullptr;
  Ptr<Dir> d = std::move(owned->dir);
  d->parentIs(nullptr);
  owned.reset();
  versionInc();
  return d;
}

void Dir::entryDelAll() {
  if (entries_.empty()) return;
  // The entities are released after the observers have heard of it: their teardown may run
  // observers that use this directory again.
  std::vector<Ptr<Entity>> released;
  released.reserve(entries_.size());
  entries_.clear([&](RbTreeMap<Entry>::Owned e) { released.push_back(takeEntity(*e)); });
  versionInc();
  entityPtrNotify();
}

void Dir::entityPtrNotify(Name const& name) const {
  notify<NotifieeConst>(attrIdEntityPtr, [&](NotifieeConst& n) { n.onEntityPtr(name); });
}

void Dir::entityPtrNotify() const {
  notify<NotifieeConst>(attrIdEntityPtr, [](NotifieeConst& n) { n.onEntityPtrzelImmediate(); });
}

void Dir::zelTeardown() {
  // One entry at a time, with notifications, as an entity empties its owning collections.
  for (auto it = entries_.begin(); it != entries_.end();) {
    Name const name = it->name();
    ++it;
    entryDel(name);
  }
  while (!subdirs_.empty()) subdirDel(Name(subdirs_.begin()->name));
  Entity::zelTeardown();
}

Ptr<Dir> dirFactory(Name name) { return new Dir(std::move(name)); }

namespace {

TypeRegistration const registration(
    {entityTypeInfo("Zel::Dir", "",
                    {{"entityPtr", Dir::attrIdEntityPtr, "Zel::Entity", AttributeInfo::collection, {}, {}},
                     {"subdir",
                      Dir::attrIdSubdir,
                      "Zel::Dir",
                      AttributeInfo::collection | AttributeInfo::owning | AttributeInfo::ordered,
                      {},
                      {}}},
                    [](std::vector<String8> const& args) -> Ptr<PtrInterface> {
                      if (args.size() != 1) throwRangeException("Zel::Dir takes one argument, its name");
                      return dirFactory(strepToValue<Name>(args[0]));
                    })});

}  // namespace

}  // namespace Zel
