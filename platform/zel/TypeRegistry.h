// The type registry: what each schema unit registers about its types when its library loads.
//
// A unit registers each type under its qualified name ("Bridging::Config") with every attribute's
// name, id, type name and flags, and for creatable types a factory. Reflection can read and set a
// stored attribute of an entity through its text form when the unit fills getText/setText, and call
// a function attribute by name when it fills `call`. Registration is normally done by a static
// TypeRegistration object in the unit's generated code, which removes the type again when the
// library unloads.
//
// Function attributes by name. TypeRegistry::call finds the function among the attributes of the
// type and of its bases, checks the number of arguments, reads each argument from its text as
// Zel::strepToValue does, calls the function and gives the result's text (valueToStrep; "" for a
// function without a result). An unknown type or name, a wrong number of arguments, an entity of
// another type and an unreadable argument raise Zel::Exception (the last one the value's own error).
// To make a function callable, register an attribute with the function flag and
// `call = Zel::textCall(&Class::function)`:
//   - a member function of a counted class (a schema's function attribute on its entity type, the
//     handler of a hand-written machine) is called on the object given, which must be of that class;
//   - a member function of a value type (`hash`) takes the value's text as its first argument;
//   - a static or free function (`Corvid::PseudowireIntfId::vlanId`) takes its arguments only.
// For example, a machine registering its handler:
//   Zel::AttributeInfo h{"handleInitialized", 260, "void", Zel::AttributeInfo::function, {}, {}};
//   h.call = Zel::textCall(&Bridging::WriterFdbStatusSm::handleInitialized);
// and a caller then runs Zel::TypeRegistry::instance().call(*machine, "handleInitialized", {}).
//
// Stored attributes by name. TypeRegistry::attribute finds an attribute among those of a type and of
// its bases, as call does; attributeText and attributeTextIs read and write one on an entity through
// its text form ("1500" in, "1500" out), the entity's own type (fwkType()) first, then its bases, so
// an attribute that an interface-library base declares is reached on a derived entity too.
#pragma once

#include <zel/Entity.h>
#include <zel/Exception.h>
#include <zel/Export.h>
#include <zel/Ptr.h>
#include <zel/String8.h>
#include <zel/Text.h>
#include <zel/Trace.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Zel {

// A function attribute made callable with texts (see above); empty where the attribute offers none.
struct FunctionCall {
  std::size_t arity = 0;  // the texts it takes (a value type's member function: the value's, too)
  std::function<String8(PtrInterface* self, std::vector<String8> const& args)> invoke;
  explicit operator bool() const noexcept { return bool(invoke); }
};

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
  // Function attributes: the call by name.
  FunctionCall call = {};
};

struct ZEL_EXPORT TypeInfo {
  enum class Kind { value, entity, machine };
  String8 name;      // qualified: "Bridging::Config"
  String8 baseName;  // "" for none
  Kind kind = Kind::entity;
  std::vector<AttributeInfo> attributes;
  // The exported factory, given the constructor's arguments as texts (strepToValue of each); see
  // textFactory.
  std::function<Ptr<PtrInterface>(std::vector<String8> const& args)> factory;

  // The type's own attributes only; TypeRegistry::attribute searches the bases too.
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

  // Calls the function attribute named, of the object's type (its fwkType(): an entity or a
  // machine) or one of its bases, on the object.
  template <class Object>
  String8 call(Object& object, String8 const& function, std::vector<String8> const& args) const {
    return call(object.fwkType(), function, &object, args);
  }
  // Calls the function attribute of the type named: on `self` for a member function of a counted
  // class (null for the others).
  String8 call(String8 const& type, String8 const& function, PtrInterface* self,
               std::vector<String8> const& args) const;

  // The attribute named, of the type named or else of the nearest base that declares one; null when
  // none does or the type is unknown. Valid until the type that declares it is removed.
  AttributeInfo const* attribute(String8 const& type, String8 const& attrName) const;
  // The name under which the type named registered the attribute `id` (its own, not its bases');
  // "" when it registered none or the type is unknown.
  String8 attributeName(String8 const& type, AttributeId id) const;

  // A stored attribute of the entity by name, through its text form (Zel::valueToStrep,
  // Zel::strepToValue). An unknown type or name and an attribute without that text form (a
  // collection; a key or constructor parameter, which is only read) raise Zel::Exception; an
  // unreadable text raises the value's own error and changes nothing.
  String8 attributeText(Entity const& entity, String8 const& attrName) const;
  void attributeTextIs(Entity& entity, String8 const& attrName, String8 const& text) const;

 private:
  TypeRegistry() = default;
  struct Found {
    TypeInfo const* type = nullptr;  // the type or base that declares the attribute
    AttributeInfo const* attribute = nullptr;
  };
  // The search of call and attribute, the registry locked; an unknown type raises Zel::Exception.
  Found find(String8 const& type, String8 const& attrName) const;
  // A copy of the attribute attributeText (or, with write, attributeTextIs) uses, or its error.
  AttributeInfo textAttribute(Entity const& entity, String8 const& attrName, bool write) const;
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

// Entity::attributeString of a generated entity type: the name its registration gives the id, else
// what its base says.
template <class Base>
String8 registeredAttributeString(Base const& self, char const* type, AttributeId id) {
  String8 name = TypeRegistry::instance().attributeName(type, id);
  return name.empty() ? self.Base::attributeString(id) : name;
}

namespace Detail {
// The object as a C, or an error that names both classes.
[[noreturn]] ZEL_EXPORT void throwWrongEntity(PtrInterface const* given, std::type_info const& needed);
template <class C>
C& entityAs(PtrInterface* e) {
  C* c = dynamic_cast<C*>(e);
  if (!c) throwWrongEntity(e, typeid(C));
  return *c;
}
template <class C>
C const& entityAs(PtrInterface const& e) {
  C const* c = dynamic_cast<C const*>(&e);
  if (!c) throwWrongEntity(&e, typeid(C));
  return *c;
}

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
    return valueToStrep((Detail::entityAs<Class>(e).*get)());
  };
}

// AttributeInfo::setText from a setter (`&Bridging::Config::hostAgingTimeIs`).
template <class Setter>
std::function<void(Entity&, String8 const&)> textSetter(Setter set) {
  return [set](Entity& e, String8 const& text) {
    using Member = Detail::MemberOf<Setter>;
    auto const v = fromText<typename Member::Argument>(text);
    (Detail::entityAs<typename Member::Class>(&e).*set)(v);
  };
}

// AttributeInfo::getText of an attribute that holds a pointer to an entity (a `param const E`): the
// framework's text of the entity, or "null".
template <class Getter>
std::function<String8(Entity const&)> textGetterOfEntity(Getter get) {
  return [get](Entity const& e) {
    using Class = typename Detail::MemberOf<Getter>::Class;
    return entityText((Detail::entityAs<Class>(e).*get)().ptr());
  };
}

// AttributeInfo::getText of a view: the field `field` of the stored record `get` returns (reading
// counts the access that `get` counts).
template <class Get, class Field>
std::function<String8(Entity const&)> textGetterOfView(Get get, Field field) {
  return [get, field](Entity const& e) {
    using Class = typename Detail::MemberOf<Get>::Class;
    return valueToStrep(((Detail::entityAs<Class>(e).*get)().*field)());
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
    Value const v = fromText<Value>(text);
    auto& owner = Detail::entityAs<Class>(&e);
    auto record = (owner.*get)();
    if ((record.*field)() == v) return;
    (record.*fieldIs)(v);
    (owner.*store)(record);
  };
}

namespace Detail {

template <class F>
struct Callee;
template <class R, class... A>
struct Callee<R (*)(A...)> {
  using Class = void;
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};
template <class R, class... A>
struct Callee<R (*)(A...) noexcept> : Callee<R (*)(A...)> {};
template <class C, class R, class... A>
struct Callee<R (C::*)(A...)> : Callee<R (*)(A...)> {
  using Class = C;
};
template <class C, class R, class... A>
struct Callee<R (C::*)(A...) const> : Callee<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Callee<R (C::*)(A...) noexcept> : Callee<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Callee<R (C::*)(A...) const noexcept> : Callee<R (C::*)(A...)> {};

template <class R, class Call>
String8 resultText(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return String8();
  } else {
    return valueToStrep(call());
  }
}

}  // namespace Detail

// TypeInfo::factory from an exported factory (`&Bridging::configFactory`): a wrong number of texts
// raises Zel::Exception, an unreadable one the value's own error.
template <class R, class... A>
std::function<Ptr<PtrInterface>(std::vector<String8> const&)> textFactory(R (*factory)(A...)) {
  return [factory](std::vector<String8> const& texts) -> Ptr<PtrInterface> {
    constexpr std::size_t n = sizeof...(A);
    if (texts.size() != n)
      throw Exception(format("the factory of %s takes %zu argument%s, %zu given",
                             demangle(typeid(typename R::element_type)).c_str(), n, n == 1 ? "" : "s", texts.size()));
    auto const args = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::tuple<std::remove_cvref_t<A>...>{fromText<std::remove_cvref_t<A>>(texts[I])...};
    }
    (std::make_index_sequence<n>());
    return std::apply(factory, args);
  };
}

// FunctionCall of a member function of an entity or value type, or of a static or free function
// (see the top of this file).
template <class F>
FunctionCall textCall(F f) {
  using Callee = Detail::Callee<F>;
  using Class = typename Callee::Class;
  using Args = typename Callee::Args;
  using R = typename Callee::Result;
  constexpr std::size_t n = std::tuple_size_v<Args>;
  constexpr bool onValue = !std::is_void_v<Class> && !std::is_base_of_v<PtrInterface, Class>;
  FunctionCall c;
  c.arity = n + (onValue ? 1 : 0);
  c.invoke = [f](PtrInterface* self, std::vector<String8> const& texts) -> String8 {
    // Read in order, so that the first unreadable argument is the one reported.
    auto read = [&]<std::size_t... I>(std::size_t first, std::index_sequence<I...>) {
      return Args{fromText<std::tuple_element_t<I, Args>>(texts[first + I])...};
    };
    if constexpr (std::is_void_v<Class>) {
      auto const args = read(0, std::make_index_sequence<n>());
      return Detail::resultText<R>([&] { return std::apply(f, args); });
    } else if constexpr (onValue) {
      Class const value = fromText<Class>(texts[0]);
      auto const args = read(1, std::make_index_sequence<n>());
      // GCC 12 at -O3 takes the virtual-call branch of a member-function pointer call for a
      // reading of the (absent) vtable pointer of a 2-byte value: a false -Warray-bounds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
      return Detail::resultText<R>(
          [&] { return std::apply([&](auto const&... a) { return (value.*f)(a...); }, args); });
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    } else {
      Class& object = Detail::entityAs<Class>(self);
      auto const args = read(0, std::make_index_sequence<n>());
      // Held for the call: the function may drop the object's last outside reference.
      Ptr<Class> held;
      if (object.references() > 0) held = &object;
      return Detail::resultText<R>(
          [&] { return std::apply([&](auto const&... a) { return (object.*f)(a...); }, args); });
    }
  };
  return c;
}

}  // namespace Zel
