// What the owners of the attribute kinds share: the context an attribute is emitted in, and the
// owner of each kind, defined in the file of its group.
#pragma once

#include "CppNames.h"
#include "EmitUnit.h"

#include <string>

namespace Zelc {

// The names of an attribute-log table entry.
Vars logVars(Type const& t, Attr const& a);

// Everything an attribute emitter needs to know about the entity it is emitted into. `vars` holds
// the names every emitter uses:
//   $cls$ the class, $qcls$ its qualified name, $name$ the attribute, $Up$ the attribute with an
//   upper-case first letter, $id$ the constant of its attribute id, $num$ the id, $virt$ "virtual " or nothing.
struct Ctx {
  Type const& entity;
  Attr const& attr;
  EntityParts& parts;
  Vars vars;

  Ctx(Type const& e, Attr const& a, EntityParts& p)
      : entity(e),
        attr(a),
        parts(p),
        vars{{"cls", e.name},
             {"qcls", e.qualified()},
             {"name", a.name},
             {"Up", upperFirst(a.name)},
             {"id", attrIdName(a)},
             {"num", std::to_string(a.id)},
             {"virt", a.isVirtual() || e.options.isVirtual ? "virtual " : ""}} {}

  std::string ns() const { return entity.ns; }
  std::string cls() const { return entity.name; }
  std::string qcls() const { return entity.qualified(); }
  std::string t(Type const* type) const { return cppType(type, entity.ns); }
  std::string p(Type const* type) const { return cppParam(type, entity.ns); }
  std::string k(Type const* type) const { return cppKeyParam(type, entity.ns); }
  std::string up() const { return upperFirst(attr.name); }
  std::string id() const { return std::to_string(attr.id); }
  bool observed() const { return isObserved(entity); }
  // The common names overlaid with an emitter's own.
  Vars with(Vars const& more) const { return vars + more; }
  // The statement that tells the observers of this type, or nothing for a type without observers.
  std::string notifyStmt(std::string const& call, bool capture) const {
    if (!observed()) return "";
    return substitute("  notify<NotifieeConst>($id$, [$cap$](NotifieeConst& n) { n.$call$; });\n",
                      with({{"cap", capture ? "&" : ""}, {"call", call}}));
  }
  void comment(std::string const& what) const {
    parts.publicDecls.print("\n  // $name$ ($num$): $what$\n", with({{"what", what}}));
  }
  // `reflect` gives the text getter and setter, when the attribute has them; `call` the call by name.
  void registration(std::string const& flags, std::string const& typeName, std::string const& reflect = "",
                    std::string const& call = "") const {
    if (attr.options.hidden) return;
    std::string r = reflect.empty()                                   ? ", {}, {}"
                    : reflect.find("textSetter") == std::string::npos ? reflect + ", {}"
                                                                      : reflect;
    r += call;
    parts.registration.push_back(
        substitute("{$qname$, $qcls$::$id$, $type$, $flags$$reflect$}",
                   with({{"qname", quote(attr.name)}, {"type", quote(typeName)}, {"flags", flags}, {"reflect", r}})));
  }
  // The reflection's text getter (and setter) of the attribute.
  std::string textGetter() const { return substitute(",\n       Zel::textGetter(&$qcls$::$name$)", vars); }
  std::string textAccess() const {
    return substitute(",\n       Zel::textGetter(&$qcls$::$name$), Zel::textSetter(&$qcls$::$name$Is)", vars);
  }
  void threeCallbacks(std::string const& keyParam) const {
    parts.callbacks.print(
        "  virtual void on$Up$($key$) {}\n"
        "  virtual void on$Up$zelImmediate() {}\n"
        "  virtual void on$Up$() {}\n",
        with({{"key", keyParam}}));
  }
};

// The name a registration gives a type: qualified, "void" for none.
std::string typeNameOf(Type const* t);

// The key a declaration names (map K -> V, ref K -> E, table K -> Row): a value type.
void declaredKey(Checker& checker, Attr& a, std::string const& what);

// Reads the `K -> T` form of a declaration (table K -> Row, lookup K -> E): the key, then the type.
void keyArrowType(DeclReader& in, Attr& a);

// The one instance of an owner class, which the table of kinds refers to.
template <class Owner>
AttributeEmitter const& theOwner() {
  static Owner const owner;
  return owner;
}

// The owner of each kind, in the file of its group.
// EmitScalarAttrs.cpp
AttributeEmitter const& storedOwner();
AttributeEmitter const& parameterOwner();
AttributeEmitter const& constantOwner();
AttributeEmitter const& viewOwner();
AttributeEmitter const& cacheOwner();
// EmitFunctions.cpp
AttributeEmitter const& functionOwner();
AttributeEmitter const& lookupHookOwner();
// EmitCollections.cpp
AttributeEmitter const& owningOwner();
AttributeEmitter const& valueCollectionOwner();
AttributeEmitter const& referenceOwner();
AttributeEmitter const& singletonOwner();
AttributeEmitter const& queueOwner();
// EmitTables.cpp
AttributeEmitter const& tableOwner();
AttributeEmitter const& tableControlOwner();

}  // namespace Zelc
