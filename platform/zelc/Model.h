// The typed model of a schema unit: what the parser builds and the checker resolves.
#pragma once

#include "Diagnostics.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Zelc {

struct Type;
struct Attr;
struct Builtin;

struct LiteralField;

struct Literal {
  enum class Kind { None, Int, Double, Bool, String, Ident, Record };
  Kind kind = Kind::None;
  std::string text;  // digits (with a leading '-' when negative), a double, a string, a word, "true"/"false"
  std::vector<LiteralField> fields;  // Record: member = literal
  Loc loc;

  bool present() const { return kind != Kind::None; }
};

struct LiteralField {
  std::string name;
  Literal value;
};

struct Flag {
  std::string name;
  Literal value;
  Loc loc;
};

struct FlagList {
  std::vector<Flag> flags;

  Flag const* find(std::string const& name) const {
    for (auto const& f : flags)
      if (f.name == name) return &f;
    return nullptr;
  }
  bool has(std::string const& name) const { return find(name) != nullptr; }
};

// An attribute's flags, resolved once by the checker: code reads these, never a flag's name.
struct AttrOptions {
  bool hidden = false;           // neither registered nor named by attributeString
  bool isVirtual = false;        // its operations are virtual
  bool alwaysCount = false;      // a setter counts a version even when the value is the same
  bool noCompare = false;        // a setter stores and tells without comparing
  bool writable = false;         // a view that writes its field
  bool operation = false;        // a function that is a member function only
  bool ordered = false;          // a collection in key order
  bool deferred = false;         // a collection whose changes observers hear of later
  bool strictNew = false;        // an owning collection whose newX refuses a key in use
  bool checkKey = false;         // a value collection that checks its keys' limits
  bool counted = false;          // a value collection whose entries count their writes
  bool virtualAccessor = false;  // a stored attribute whose accessor is virtual too
  std::optional<Flag> limit;     // names the constant a setter checks against
  std::optional<Flag> fallback;  // names the function a default value reads through
  std::optional<Flag> lookup;    // names the base's hook of an owning collection
};

// A type's flags, resolved once by the checker.
struct TypeOptions {
  bool named = false, factory = false, constructIs = false, local = false, unobserved = false, isVirtual = false;
  bool noLog = false;           // a record without attribute-log form
  bool hash = false;            // an extern value with a hash
  bool queueMetadata = false;   // a queue's indexes
  bool namedByKey = false;      // an entity named by its key's name, not by a name it is given
  bool extensible = false;      // an entity that other libraries derive from (extern entity)
  std::optional<Flag> ordered;  // a record or extern value with an order; a record's may be `custom`
  std::optional<Flag> readerStart, pack, size, offsets, include, levels;
  std::optional<Flag> findByName;  // names the static finder of the live entities of the type
};

// How a value hashes: single values murmur, identity or none; records xor, mix, custom or none.
enum class HashKind { None, Murmur, Identity, Xor, Mix, Custom, Unknown };
HashKind hashKindOf(std::string const& word);
std::string hashWord(HashKind kind);

struct TypeRef {
  std::string name;
  Loc loc;
  Type* type = nullptr;  // set by the checker

  bool present() const { return !name.empty(); }
};

enum class AttrKind {
  Stored,
  Key,
  Param,
  MutableParam,
  Constant,
  View,
  Function,
  Owning,
  Map,         // map K -> V
  MapByField,  // map V by field
  Set,
  RefByAttr,  // ref E by attribute
  RefByKey,   // ref K -> E
  Singleton,
  Queue,
  QueueMetadata,  // the hidden companion a queue declares in front of itself
  Table,          // table K -> Row: a shared-memory table (ZelQuilt)
  TableControl,   // the companion a table declares behind itself: the table service's control
  Cache,          // cache E: a pointer the entity keeps for itself, not published state
  LookupHook,     // lookup K -> E: the virtual hook a derived owning collection implements
};

struct Arg {
  std::string name;
  TypeRef type;
  Loc loc;
};

// What only a keyed collection or a table has: its key.
struct CollectionPart {
  TypeRef key;     // map K -> V, ref K -> E, table K -> Row: the key type as written
  std::string by;  // owning, ref, map ... by: the member's attribute or the value's field ("name": by name)
  Loc byLoc;
  // Resolved by the checker.
  Attr const* keyAttr = nullptr;  // owning/ref by attribute: the member's key; map by field: the field
  Type* keyType = nullptr;        // the key type
};

// What only a view has: the stored record and the member it reads.
struct ViewPart {
  std::string of, field;  // view of of.field
};

// What only a function attribute has.
struct FunctionPart {
  std::vector<Arg> args;
  bool isConst = false;
};

struct Attr {
  AttrKind kind = AttrKind::Stored;
  std::string name;
  Loc loc;
  TypeRef type;              // stored/key/param/constant/view: its type; function: result (absent: void);
                             // owning/ref/singleton: the entity; map: the value; set: the key; queue: the element
  bool constMember = false;  // ref: the collection holds pointers to const entities;
                             // param: the parameter is a pointer to a const entity
  Literal value;             // default of a stored attribute, literal of a constant
  FlagList flags;
  AttrOptions options;
  int id = 0;
  Type const* owner = nullptr;  // set by the checker
  std::variant<std::monostate, CollectionPart, ViewPart, FunctionPart> part;

  CollectionPart& collection() { return std::get<CollectionPart>(part); }
  CollectionPart const& collection() const { return std::get<CollectionPart>(part); }
  ViewPart const& view() const { return std::get<ViewPart>(part); }
  FunctionPart const& function() const { return std::get<FunctionPart>(part); }
  // The key type of a keyed collection or table; null for any other attribute.
  Type* keyType() const {
    auto const* c = std::get_if<CollectionPart>(&part);
    return c ? c->keyType : nullptr;
  }
  // A function's arguments; none for any other attribute.
  std::vector<Arg> const& args() const {
    static std::vector<Arg> const none;
    auto const* f = std::get_if<FunctionPart>(&part);
    return f ? f->args : none;
  }

  bool isCollection() const {
    return kind == AttrKind::Owning || kind == AttrKind::Map || kind == AttrKind::MapByField || kind == AttrKind::Set ||
           kind == AttrKind::RefByAttr || kind == AttrKind::RefByKey;
  }
  bool ordered() const { return options.ordered; }
  bool deferred() const { return options.deferred; }
  bool isVirtual() const { return options.isVirtual; }
};

// A function attribute flagged `operation`, or a lookup hook: a member function only, with no
// attribute id, not named by attributeString and not registered.
inline bool isOperation(Attr const& a) {
  return (a.kind == AttrKind::Function && a.options.operation) || a.kind == AttrKind::LookupHook;
}

struct Enumerator {
  std::string name;
  long long value = 0;
  Loc loc;
};

enum class TypeKind { Builtin, Single, Enum, Record, ExternValue, Entity, ExternEntity };

struct Unit;
struct MachineDecl;

// A hash line: single values murmur, identity or none; records xor or mix of members, or custom.
struct HashSpec {
  HashKind kind = HashKind::None;
  std::string word = "none";  // as written, for messages
  Loc loc;
  std::vector<std::pair<std::string, Loc>> members;
};

// What only a single value has.
struct SinglePart {
  TypeRef storage;
  Literal defaultValue;
  bool hasRange = false;
  Literal rangeLo, rangeHi;
  std::string rangeText;
  Loc rangeLoc;
  std::vector<Attr> constants;
  // A string value's byte limit: a number or the name of one of its constants; absent: unbounded.
  Literal maxBytes;
  std::string maxBytesText;
  Loc maxBytesLoc;
  HashSpec hash;
};

// What only an enumeration has.
struct EnumPart {
  std::vector<Enumerator> enumerators;
};

// What only a value record has.
struct RecordPart {
  HashSpec hash;
  // The row of a table (set by the checker): it is also made from its key alone.
  bool tableRow = false;
};

// What only a generated entity has.
struct EntityPart {
  TypeRef base;
  int levels = 0;  // attribute-declaring levels at and above this entity (resolved)
  int firstId = 258;
  std::vector<std::unique_ptr<Type>> nested;  // value types generated for this entity (queue metadata)
};

struct Type {
  TypeKind kind = TypeKind::Builtin;
  std::string ns;    // Bridging::Input
  std::string name;  // short name
  Loc loc;
  FlagList flags;
  TypeOptions options;
  Unit const* unit = nullptr;
  Type const* enclosing = nullptr;  // a value type nested in an entity (a queue's metadata)
  // Members: of records, entities and extern entities (the base's attributes that derived types rely on).
  std::vector<Attr> attrs;
  // What only this kind has (none for extern types).
  std::variant<std::monostate, Builtin const*, SinglePart, EnumPart, RecordPart, EntityPart> part;

  // A type of the kind, with the kind's part.
  explicit Type(TypeKind k = TypeKind::Builtin);

  Builtin const& builtin() const { return *std::get<Builtin const*>(part); }
  SinglePart& single() { return std::get<SinglePart>(part); }
  SinglePart const& single() const { return std::get<SinglePart>(part); }
  EnumPart& enumeration() { return std::get<EnumPart>(part); }
  EnumPart const& enumeration() const { return std::get<EnumPart>(part); }
  RecordPart& record() { return std::get<RecordPart>(part); }
  RecordPart const& record() const { return std::get<RecordPart>(part); }
  EntityPart& entity() { return std::get<EntityPart>(part); }
  EntityPart const& entity() const { return std::get<EntityPart>(part); }
  // The hash of a single value or record; none for any other type.
  HashSpec const& hashSpec() const {
    static HashSpec const none;
    if (auto const* s = std::get_if<SinglePart>(&part)) return s->hash;
    if (auto const* r = std::get_if<RecordPart>(&part)) return r->hash;
    return none;
  }
  HashKind hash() const { return hashSpec().kind; }
  // The value types generated for an entity; none for any other type.
  std::vector<std::unique_ptr<Type>> const& nested() const {
    static std::vector<std::unique_ptr<Type>> const none;
    auto const* e = std::get_if<EntityPart>(&part);
    return e ? e->nested : none;
  }

  std::string qualified() const {
    std::string outer = enclosing ? enclosing->qualified() : ns;
    return outer.empty() ? name : outer + "::" + name;
  }
  bool isValue() const {
    return kind == TypeKind::Builtin || kind == TypeKind::Single || kind == TypeKind::Enum ||
           kind == TypeKind::Record || kind == TypeKind::ExternValue;
  }
  bool isEntity() const { return kind == TypeKind::Entity || kind == TypeKind::ExternEntity; }
  // A single value that holds a String8: a bounded string.
  bool isStringValue() const {
    return kind == TypeKind::Single && (single().storage.name == "String8" || single().storage.name == "Zel::String8");
  }
  Attr const* attr(std::string const& n) const {
    for (auto const& a : attrs)
      if (a.name == n) return &a;
    return nullptr;
  }
  // The attribute of this entity or of one of its bases (an extern base's declared ones included).
  Attr const* inheritedAttr(std::string const& n) const {
    int guard = 0;
    for (Type const* t = this; t && guard < 64; t = t->baseType(), ++guard)
      if (Attr const* a = t->attr(n)) return a;
    return nullptr;
  }
  // The base of a generated entity; null for any other type.
  Type* baseType() const {
    auto const* e = std::get_if<EntityPart>(&part);
    return e ? e->base.type : nullptr;
  }
};

inline Type::Type(TypeKind k) : kind(k) {
  switch (k) {
    case TypeKind::Single:
      part = SinglePart{};
      break;
    case TypeKind::Enum:
      part = EnumPart{};
      break;
    case TypeKind::Record:
      part = RecordPart{};
      break;
    case TypeKind::Entity:
      part = EntityPart{};
      break;
    case TypeKind::Builtin:
    case TypeKind::ExternValue:
    case TypeKind::ExternEntity:
      break;
  }
}

struct Unit {
  std::string path;    // as given on the command line or found through -I
  std::string folder;  // config
  std::string name;    // Config
  bool imported = false;
  std::vector<std::string> imports;  // unit paths relative to an include dir
  std::vector<Loc> importLocs;
  std::vector<std::unique_ptr<Type>> types;
  std::unique_ptr<std::string> file;  // owns the text that Loc::file points to
  std::string source;

  struct Hook {
    std::string ns, name;
    Loc loc;
  };
  std::vector<Hook> onLoad;  // hand-written functions run after the unit's types are registered
  std::vector<std::shared_ptr<MachineDecl>> machines;  // hand-written machines (MachineModel.h)

  std::string includePrefix;  // tolva: generated headers are reached as <tolva/config/Config.h>
  std::string header() const {
    std::string rel = folder.empty() ? name + ".h" : folder + "/" + name + ".h";
    return includePrefix.empty() ? rel : includePrefix + "/" + rel;
  }
};

}  // namespace Zelc
