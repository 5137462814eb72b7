// Writes one unit: the header with its value types and entity classes, and the source.
#pragma once

#include "Emitter.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Zelc {

class UnitEmitter {
 public:
  UnitEmitter(Unit const& unit, std::vector<Unit const*> const& imports, Options const& options);
  void run(std::string& header, std::string& source);

  // Used by the value emitters.
  void emitSingle(Type const& t);
  void emitString(Type const& t);
  void emitEnum(Type const& t);
  void emitRecord(Type const& t, bool nested);
  void emitEntity(Type const& t);

  std::string exportPrefix() const { return options_.exportMacro.empty() ? "" : options_.exportMacro + " "; }
  static std::string functionSignature(Attr const& a, std::string const& ns, std::string const& cls);

 private:
  void openNamespace(Printer& out, std::string& current, std::string const& ns);

  Unit const& unit_;
  std::vector<Unit const*> imports_;
  Options const& options_;
  Printer header_;  // the current namespace's declarations
  Printer source_;
  std::vector<std::pair<Type const*, std::string>> registrations_;  // value types
  std::map<Type const*, std::string> nestedDecls_;
  std::vector<EntityCode> entities_;
  std::set<std::string> includes_;
};

// The constructor parameters of an entity, base first: keys, params and mutable params.
std::vector<Attr const*> constructorParams(Type const& t);
bool isNamed(Type const& t);
// The name of the constant that holds an entity attribute's id.
std::string attrIdName(Attr const& a);
bool isObserved(Type const& t);
// A generated entity type that is not `local`.
bool isReplicated(Type const& t);
// A value the attribute log can carry, and an entity a reference in the log can name.
bool inLog(Type const* t);
bool referable(Type const* t);
// A replicated type's hook declarations (in its class) and its table, adapter and hooks (source).
void emitReplication(Type const& t, Printer& decls, Printer& source);

}  // namespace Zelc
