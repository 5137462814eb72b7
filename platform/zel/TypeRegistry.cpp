/*
 * Keeps one process-wide map from type name to type description and answers lookups, reads, writes
 * and calls by name from it. find() walks from a type to its bases through baseName and relies on
 * its caller holding the mutex. By-name access copies what it needs under the lock and runs it
 * after unlocking. TypeRegistration adds types for as long as it lives, so a pointer handed out
 * dies with its map entry.
 */
#include <zel/Exception.h>
#include <zel/TypeRegistry.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Zel {

AttributeInfo const* TypeInfo::attribute(String8 const& attrName) const noexcept {
  for (auto const& a : attributes)
    if (a.name == attrName) return &a;
  return nullptr;
}

AttributeInfo const* TypeInfo::attribute(AttributeId id) const noexcept {
  for (auto const& a : attributes)
    if (a.id == id) return &a;
  return nullptr;
}

TypeRegistry& TypeRegistry::instance() {
  // Never destroyed: libraries unregister from static destructors in no fixed order.
  static TypeRegistry* r = new TypeRegistry;
  return *r;
}

bool TypeRegistry::typeIs(TypeInfo info) {
  std::lock_guard lock(mutex_);
  // The key is a separate copy, so the stored TypeInfo keeps its own name for error texts.
  String8 name = info.name;
  return types_.emplace(std::move(name), std::move(info)).second;
}

bool TypeRegistry::typeDel(String8 const& name) {
  std::lock_guard lock(mutex_);
  return types_.erase(name) != 0;
}

TypeInfo const* TypeRegistry::type(String8 const& name) const {
  std::lock_guard lock(mutex_);
  auto it = types_.find(name);
  // Map nodes don't move, so the pointer survives other types coming and going; the lock doesn't
  // cover its use.
  return it == types_.end() ? nullptr : &it->second;
}

std::vector<String8> TypeRegistry::typeNames() const {
  std::lock_guard lock(mutex_);
  std::vector<String8> names;
  names.reserve(types_.size());
  for (auto const& [name, info] : types_) names.push_back(name);
  return names;
}

// Takes no lock: mutex_ isn't recursive, and the callers already hold it.
TypeRegistry::Found TypeRegistry::find(String8 const& type, String8 const& attrName) const {
  auto it = types_.find(type);
  if (it == types_.end()) throw Exception("no type named " + type);
  // The type's own attributes first, then its bases'.
  for (TypeInfo const* t = &it->second; t;) {
    if (AttributeInfo const* a = t->attribute(attrName)) return {t, a};
    // A base that isn't registered ends the walk just as an empty baseName does.
    auto base = t->baseName.empty() ? types_.end() : types_.find(t->baseName);
    t = base == types_.end() ? nullptr : &base->second;
  }
  return {};
}

AttributeInfo const* TypeRegistry::attribute(String8 const& type, String8 const& attrName) const {
  std::lock_guard lock(mutex_);
  // Tested first because find() throws on an unknown type, where this method answers null.
  if (types_.find(type) == types_.end()) return nullptr;
  return find(type, attrName).attribute;
}

String8 TypeRegistry::attributeName(String8 const& type, AttributeId id) const {
  std::lock_guard lock(mutex_);
  auto it = types_.find(type);
  AttributeInfo const* a = it == types_.end() ? nullptr : it->second.attribute(id);
  return a ? a->name : String8();
}

AttributeInfo TypeRegistry::textAttribute(Entity const& entity, String8 const& attrName, bool write) const {
  std::lock_guard lock(mutex_);
  String8 const type = entity.fwkType();
  Found const f = find(type, attrName);
  if (!f.attribute) throw Exception(type + " has no attribute " + attrName);
  // f.type is the declaring type, so for an inherited attribute the error names the base.
  if (!(write ? bool(f.attribute->setText) : bool(f.attribute->getText)))
    throw Exception(f.type->name + "::" + attrName +
                    (write ? " cannot be written by name" : " cannot be read by name"));
  // Copied before the lock is released, so removing the type later can't pull the accessor away.
  return *f.attribute;
}

// The copies are called unlocked: an accessor, and the observers a setter tells, may reach the
// registry themselves.
String8 TypeRegistry::attributeText(Entity const& entity, String8 const& attrName) const {
  return textAttribute(entity, attrName, false).getText(entity);
}

void TypeRegistry::attributeTextIs(Entity& entity, String8 const& attrName, String8 const& text) const {
  textAttribute(entity, attrName, true).setText(entity, text);
}

String8 TypeRegistry::call(String8 const& type, String8 const& function, PtrInterface* self,
                           std::vector<String8> const& args) const {
  FunctionCall callee;
  String8 owner;
  {
    std::lock_guard lock(mutex_);
    Found const f = find(type, function);
    if (!f.attribute) throw Exception(type + " has no function attribute " + function);
    if (!(f.attribute->flags & AttributeInfo::function))
      throw Exception(f.type->name + "::" + function + " is not a function attribute");
    if (!f.attribute->call) throw Exception(f.type->name + "::" + function + " cannot be called by name");
    callee = f.attribute->call;
    owner = f.type->name;
  }
  // Must precede invoke, since callables made by textCall index the texts without checking. A
  // value type's member function with one parameter has arity 2, as text 0 is the value itself.
  if (args.size() != callee.arity)
    throw Exception(format("%s::%s takes %zu argument%s, %zu given", owner.c_str(), function.c_str(), callee.arity,
                           callee.arity == 1 ? "" : "s", args.size()));
  return callee.invoke(self, args);
}

namespace Detail {

void throwWrongEntity(PtrInterface const* given, std::type_info const& needed) {
  // typeid of a dereferenced null would throw std::bad_typeid, hence the test; otherwise it gives
  // the object's dynamic class.
  throw Exception((given ? demangle(typeid(*given)) : String8("nothing")) + " given where a " + demangle(needed) +
                  " is needed");
}

}  // namespace Detail

TypeRegistration::TypeRegistration(std::vector<TypeInfo> types) {
  auto& r = TypeRegistry::instance();
  for (auto& t : types) {
    String8 name = t.name;
    // Only accepted names are kept. If two registrations offer the same name, the second gets
    // false and its destructor leaves the first one's entry alone.
    if (r.typeIs(std::move(t))) registered_.push_back(name);
  }
}

TypeRegistration::~TypeRegistration() {
  auto& r = TypeRegistry::instance();
  for (auto const& name : registered_) r.typeDel(name);
}

TypeInfo entityTypeInfo(char const* name, char const* baseName, std::vector<AttributeInfo> attributes,
                        std::function<Ptr<PtrInterface>(std::vector<String8> const&)> factory) {
  TypeInfo info;
  info.name = name;
  info.baseName = baseName;
  info.kind = TypeInfo::Kind::entity;
  info.attributes = std::move(attributes);
  info.factory = std::move(factory);
  return info;
}

// baseName and factory stay empty, so a search on a value type ends at its own attributes.
TypeInfo valueTypeInfo(char const* name, std::vector<AttributeInfo> attributes) {
  TypeInfo info;
  info.name = name;
  info.kind = TypeInfo::Kind::value;
  info.attributes = std::move(attributes);
  return info;
}

String8 demangle(std::type_info const& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, so it is released with free, not delete.
  std::unique_ptr<char, void (*)(void*)> s(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && s ? String8(s.get()) : String8(type.name());
}

}  // namespace Zel
