// The type registry: what each schema unit registers about its types when its library loads.
//
// A unit registers each type under its qualified name ("Bridging::Config") with every attribute's
// name, id, type name and flags, and for creatable types a factory. Reflection can read and set a
// stored attribute of an entity through its text form when the unit fills getText/setText.
// Registration is normally done by a static TypeRegistration object in the unit's generated code,
// which removes the type again when the library unloads.
#pragma once

#include <zel/Entity.h>
#include <zel/Export.h>
#include <zel/Ptr.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Zel {

struct AttributeInfo {
  enum Flag : std::uint32_t {
    stored = 1u << 0,
    collection = 1u << 1,
    owning = 1u << 2,
    key = 1u << 3,
    constructorParameter = 1u << 4,
    mutableParameter = 1u << 5,
    constant = 1u << 6,
    view = 1u << 7,
    function = 1u << 8,
    ordered = 1u << 9,
    singleton = 1u << 10,
  };
  String8 name;
  AttributeId id = 0;
  String8 typeName;
  std::uint32_t flags = 0;
  // Reflection through the text form; empty where the attribute offers none.
  std::function<String8(Entity const&)> getText;
  std::function<void(Entity&, String8 const&)> setText;
};

struct ZEL_EXPORT TypeInfo {
  enum class Kind { value, entity, machine };
  String8 name;      // qualified: "Bridging::Config"
  String8 baseName;  // "" for none
  Kind kind = Kind::entity;
  std::vector<AttributeInfo> attributes;
  // The exported factory, given the constructor's arguments as texts (strepToValue of each).
  std::function<Ptr<PtrInterface>(std::vector<String8> const& args)> factory;

  AttributeInfo const* attribute(String8 const& attrName) const noexcept;
  AttributeInfo const* attribute(AttributeId id) const noexcept;
};

class ZEL_EXPORT TypeRegistry {
 public:
  static TypeRegistry& instance();

  // Registers a type; returns false, changing nothing, when the name is taken.
  bool typeIs(TypeInfo info);
  // Removes a type; returns false when there was none.
  bool typeDel(String8 const& name);
  // The registered type, or null. Valid until that type is removed.
  TypeInfo const* type(String8 const& name) const;
  std::vector<String8> typeNames() const;

 private:
  TypeRegistry() = default;
  mutable std::mutex mutex_;
  std::map<String8, TypeInfo> types_;
};

// Registers the types given for as long as it lives.
class ZEL_EXPORT TypeRegistration {
 public:
  explicit TypeRegistration(std::vector<TypeInfo> types);
  TypeRegistration(TypeRegistration const&) = delete;
  TypeRegistration& operator=(TypeRegistration const&) = delete;
  ~TypeRegistration();

 private:
  std::vector<String8> registered_;
};

// The readable name of a type ("Interface::VlanIntfStatus").
ZEL_EXPORT String8 demangle(std::type_info const& type);

// What the generated code of a unit registers its types with.

ZEL_EXPORT TypeInfo entityTypeInfo(char const* name, char const* baseName, std::vector<AttributeInfo> attributes,
                                   std::function<Ptr<PtrInterface>(std::vector<String8> const&)> factory = {});
ZEL_EXPORT TypeInfo valueTypeInfo(char const* name, std::vector<AttributeInfo> attributes);

namespace Detail {
template <class F>
struct MemberOf;
template <class C, class R>
struct MemberOf<R (C::*)() const> {
  using Class = C;
};
template <class C, class R>
struct MemberOf<R (C::*)() const noexcept> {
  using Class = C;
};
template <class C, class A>
struct MemberOf<void (C::*)(A)> {
  using Class = C;
  using Argument = std::remove_cvref_t<A>;
};
}  // namespace Detail

// A value read from its text form; plain numbers narrower than 32 bits are read as 64-bit integers
// and keep their low bits, as the record readers do.
template <class T>
T fromText(String8 const& text) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < 4)
    return T(strepToValue<std::int64_t>(text));
  else
    return strepToValue<T>(text);
}

// AttributeInfo::getText from an accessor (`&Bridging::Config::hostAgingTime`).
template <class Getter>
std::function<String8(Entity const&)> textGetter(Getter get) {
  return [get](Entity const& e) {
    using Class = typename Detail::MemberOf<Getter>::Class;
    return valueToStrep((static_cast<Class const&>(e).*get)());
  };
}

// AttributeInfo::setText from a setter (`&Bridging::Config::hostAgingTimeIs`).
template <class Setter>
std::function<void(Entity&, String8 const&)> textSetter(Setter set) {
  return [set](Entity& e, String8 const& text) {
    using Member = Detail::MemberOf<Setter>;
    (static_cast<typename Member::Class&>(e).*set)(fromText<typename Member::Argument>(text));
  };
}

// AttributeInfo::getText of a view: the field `field` of the stored record `get` returns (reading
// counts the access that `get` counts).
template <class Get, class Field>
std::function<String8(Entity const&)> textGetterOfView(Get get, Field field) {
  return [get, field](Entity const& e) {
    using Class = typename Detail::MemberOf<Get>::Class;
    return valueToStrep(((static_cast<Class const&>(e).*get)().*field)());
  };
}

// AttributeInfo::setText of a writable view: an equal value changes nothing; otherwise the record is
// stored again with the field changed through `store` (the owner's embedded write, which counts no
// version and tells the record's observers).
template <class Get, class Field, class FieldSet, class Store>
std::function<void(Entity&, String8 const&)> textSetterOfView(Get get, Field field, FieldSet fieldIs, Store store) {
  return [get, field, fieldIs, store](Entity& e, String8 const& text) {
    using Class = typename Detail::MemberOf<Get>::Class;
    using Value = typename Detail::MemberOf<FieldSet>::Argument;
    auto& owner = static_cast<Class&>(e);
    Value const v = fromText<Value>(text);
    auto record = (owner.*get)();
    if ((record.*field)() == v) return;
    (record.*fieldIs)(v);
    (owner.*store)(record);
  };
}

}  // namespace Zel
