// Resolves the names of a unit and its imports and reports every mistake it finds.
#pragma once

#include "Model.h"

#include <map>
#include <string>
#include <vector>

namespace Zelc {

class Checker {
 public:
  Checker(std::vector<Unit*> units, Diagnostics& diag);
  // Resolves types, numbers attributes and checks every declaration. Errors go to the diagnostics.
  void run();

  // Helpers the emitters share.
  static bool hashable(Type const* t);
  static bool orderable(Type const* t);
  // Has limits that a value made without checks may break: a bounded string, or a record with such
  // a member. Such a type has zelCheck().
  static bool checkable(Type const* t);
  // The byte limit of a bounded string (0: unbounded).
  static unsigned long long maxBytes(Type const& t);
  // Messages speak the schema's language: a built-in type by its schema name (U16, String8), not
  // the C++ type it becomes.
  static std::string schemaName(Type const* t);

  // What each kind of attribute checks its declaration with (AttributeEmitter::check); `what` names
  // the attribute in messages ("owning collection ports").
  void error(Loc const& loc, std::string message) { diag_.error(loc, std::move(message)); }
  void needValue(std::string const& what, TypeRef const& r);
  void needEntity(std::string const& what, TypeRef const& r);
  void checkLiteral(Literal const& lit, Type const* type, std::string const& what);
  void checkKey(Attr const& a, Type const* key);
  // The type a name denotes from inside namespace `ns` (reported when unknown), for the machines'
  // check once run() resolved the unit.
  Type* find(TypeRef& ref, std::string const& ns) { return lookup(ref, ns, nullptr); }

 private:
  void registerType(Type* t);
  Type* lookup(TypeRef& ref, std::string const& ns, Type const* scope);
  void resolveRefs(Type& t);
  void resolveBases();
  void expandQueues(Type& t);
  void numberAttributes(Type& t);
  void checkSingle(Type& t);
  void checkString(Type& t);
  void checkEnum(Type& t);
  void checkRecord(Type& t);
  void checkEntity(Type& t);
  void checkExtern(Type& t);
  void checkAttr(Type& t, Attr& a);
  void checkFlags(FlagList const& flags, std::vector<std::string> const& allowed, std::string const& what);
  bool integerFits(Literal const& lit, long long lo, unsigned long long hi, Loc const& loc, std::string const& what);

  std::vector<Unit*> units_;
  Diagnostics& diag_;
  std::map<std::string, Type*> types_;
  std::vector<std::unique_ptr<Type>> builtinTypes_;
};

// The builtin or schema type of a stored value, for the emitters.
Type const* builtinType(std::string const& name);

}  // namespace Zelc
