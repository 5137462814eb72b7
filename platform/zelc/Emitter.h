// Code generation: one emitter per kind of attribute or collection behind one interface.
#pragma once

#include "Model.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Zelc {

struct Options {
  std::string exportMacro;   // stamped into public classes and factories; empty for none
  std::string exportHeader;  // the header that defines it
};

// Accumulates the text of the generated header and source.
struct Output {
  std::ostringstream header;      // inside the namespace, after the class declarations
  std::ostringstream source;
};

// The pieces of one entity class an attribute contributes to, in the order they appear.
struct EntityParts {
  std::ostringstream typeDecls;      // entry classes and iterator types, first in the class body
  std::ostringstream publicDecls;    // members of the class body, public part
  std::ostringstream privateDecls;   // storage
  std::ostringstream callbacks;      // NotifieeConst callbacks
  std::ostringstream inlineDefs;     // definitions after the class, in the header
  std::ostringstream sourceDefs;     // definitions in the .cpp
  std::vector<std::string> ctorInits;     // member initialisers of the constructor
  std::vector<std::string> teardown;      // statements of zelTeardown, in order
  std::vector<std::string> teardownLate;  // singletons, after the collections
  std::vector<std::string> registration;  // AttributeInfo initialisers
  std::vector<std::string> attributeNames;  // case lines of attributeString
};

// The generated text of one entity type, placed by the unit emitter.
struct EntityCode {
  std::string ns;
  std::string cls;           // the class
  std::string notifiee;      // its observer classes
  std::string inlines;       // inline definitions that need every class complete
  std::string source;        // definitions in the .cpp
  std::string registration;  // its TypeInfo
};

// What every attribute kind emits for an entity.
class AttributeEmitter {
 public:
  virtual ~AttributeEmitter() = default;
  virtual void emit(Type const& entity, Attr const& attr, EntityParts& parts) const = 0;
};

// The emitter for one kind of attribute.
AttributeEmitter const& emitterFor(AttrKind kind);

// Writes the header and the source of `unit`.
void emitUnit(Unit const& unit, std::vector<Unit const*> const& imports, Options const& options,
              std::string& header, std::string& source);

}  // namespace Zelc
