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

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

}  // namespace Zel
