// Code generation: one emitter per kind of attribute or collection behind one interface.
#pragma once

#include "Model.h"
#include "Printer.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Zelc {

class Checker;
class DeclReader;

struct Options {
  std::string exportMacro;   // stamped into public classes and factories; empty for none
  std::string exportHeader;  // the header that defines it
};

// The pieces of one entity class an attribute contributes to, in the order they appear.
struct EntityParts {
  Printer typeDecls;                            // entry classes and iterator types, first in the class body
  Printer publicDecls;                          // members of the class body, public part
  Printer privateDecls;                         // storage
  Printer callbacks;                            // NotifieeConst callbacks
  Printer observerPrivate;                      // NotifieeConst storage (deferred-delivery slots)
  std::vector<std::string> deferredDeliveries;  // statements of NotifieeConst::zelDeliverDeferred
  Printer inlineDefs;                           // definitions after the class, in the header
  Printer sourceDefs;                           // definitions in the .cpp
  std::vector<std::string> ctorInits;           // member initialisers of the constructor
  std::vector<std::string> teardown;            // statements of zelTeardown, in order
  std::vector<std::string> teardownLate;        // singletons, after the collections
  std::vector<std::string> teardownDrop;        // value collections, emptied silently before the base's teardown
  std::vector<std::string> registration;        // AttributeInfo initialisers
};

// The generated text of one entity type, placed by the unit emitter.
struct EntityCode {
  Type const* type = nullptr;
  std::string ns;
  std::string cls;           // the class
  std::string notifiee;      // its observer classes
  std::string inlines;       // inline definitions that need every class complete
  std::string source;        // definitions in the .cpp
  std::string registration;  // its TypeInfo
};

// The headers of a unit's generated files.
struct Includes {
  std::set<std::string> zel;     // the framework's, in the header
  std::set<std::string> other;   // any other, in the header
  std::set<std::string> source;  // what only the source needs
};

// All that one kind of attribute knows, in one place: how its declaration reads, its name in
// messages, the flags it takes, the headers it needs, its part in replication and the members it
// emits into an entity.
class AttributeEmitter {
 public:
  virtual ~AttributeEmitter() = default;
  // Reads the declaration after the kind's word into `attr`, whose kind the word gave (map and ref
  // settle theirs by the form that follows). By default the attribute's type alone.
  virtual void parse(DeclReader& in, Attr& attr) const;
  // Checks the attribute, declared in `owner`, and resolves what its kind resolves (a collection's
  // key); `what` names it in messages. Its flags and options the checker checks for every kind.
  virtual void check(Checker& /*checker*/, Type& /*owner*/, Attr& /*attr*/, std::string const& /*what*/) const {}
  // The kind as messages name it ("owning collection").
  virtual std::string word(Attr const& attr) const = 0;
  // The flags the attribute may carry, declared in `owner`.
  virtual std::vector<std::string> allowedFlags(Type const& /*owner*/, Attr const& /*attr*/) const { return {}; }
  // The headers the generated files include for it.
  virtual void headers(Type const& /*owner*/, Attr const& /*attr*/, Includes& /*includes*/) const {}
  // Whether the attribute log of a replicated entity carries it; if so, its entry in the entity's
  // attribute-log table and its callback in the replication adapter.
  virtual bool replicated(Attr const& /*attr*/) const { return false; }
  virtual std::string logEntry(Type const& /*entity*/, Attr const& /*attr*/) const { return ""; }
  virtual std::string adapterCallback(Type const& entity, Attr const& attr) const;
  virtual void emit(Type const& entity, Attr const& attr, EntityParts& parts) const = 0;
};

// Every kind of attribute: the word that declares it (none for a stored attribute, whose declaration
// is its type, and for those the checker declares) and the emitter that owns all else about it. Two
// rows share a word where the form of the declaration tells the kinds apart (map, ref).
struct AttrKindRow {
  AttrKind kind;
  char const* word;
  AttributeEmitter const& owner;
};
AttrKindRow const& attrKindRow(AttrKind kind);
// The first row of the word; null for a word that declares no kind.
AttrKindRow const* attrKindOfWord(std::string const& word);

// The emitter for one kind of attribute.
inline AttributeEmitter const& emitterFor(AttrKind kind) { return attrKindRow(kind).owner; }
inline AttributeEmitter const& emitterFor(Attr const& attr) { return emitterFor(attr.kind); }

// Writes the header and the source of `unit`.
void emitUnit(Unit const& unit, std::vector<Unit const*> const& imports, Options const& options, std::string& header,
              std::string& source);

}  // namespace Zelc
