// The owners of the attributes a companion file defines: function attributes and lookup hooks.
#include "Checker.h"
#include "CppNames.h"
#include "EmitAttr.h"
#include "Parser.h"

namespace Zelc {

namespace {

// Owner of attributes whose body is written by hand: it emits declarations and registrations but
// no definition, so a function absent from the companion file shows up when linking.
class FunctionEmitter : public AttributeEmitter {
 public:
  // An opening parenthesis right away means no result type was written, and `a.type` is left as it
  // was. A `const` is accepted only after the arguments.
  void parse(DeclReader& in, Attr& a) const override {
    FunctionPart& f = a.part.emplace<FunctionPart>();
    if (!in.isPunct("(")) a.type = in.typeRef();
    f.args = in.arguments();
    f.isConst = in.acceptWord("const");
  }
  // `insert` reports a repeated name: arguments `a, b, a` give one error, at the third.
  void check(Checker& checker, Type&, Attr& a, std::string const&) const override {
    std::set<std::string> args;
    for (auto const& arg : a.args())
      if (!args.insert(arg.name).second) checker.error(arg.loc, "argument " + arg.name + " is declared twice");
  }
  std::string word(Attr const&) const override { return "function attribute"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const&) const override { return {"virtual", "operation"}; }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    // An operation gets a declaration only. emitEntity likewise gives it no id, so registering it
    // here would name an id constant that does not exist.
    if (isOperation(a)) {
      parts.publicDecls.print("\n  // $name$: operation, defined beside the unit\n  $virt$$sig$;\n",
                              c.with({{"sig", UnitEmitter::functionSignature(a, c.ns(), "")}}));
      return;
    }
    c.comment("function, defined beside the unit");
    parts.publicDecls.print("  $virt$$sig$;\n", c.with({{"sig", UnitEmitter::functionSignature(a, c.ns(), "")}}));
    // Registers the address of the member function, so the call can be made from text.
    c.registration("Zel::AttributeInfo::function", typeNameOf(a.type.type), "",
                   substitute(",\n       Zel::textCall(&$qcls$::$name$)", c.vars));
  }
};

// A lookup hook (`lookup K -> E`): the virtual member a derived type's owning collection implements
// (its `lookup` flag); here it finds nothing.
class LookupHookEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override { keyArrowType(in, a); }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    declaredKey(checker, a, what);
    checker.needEntity(what, a.type);
  }
  std::string word(Attr const&) const override { return "lookup hook"; }
  // Emits a virtual member with a default body, so a type that does not override it still links
  // and answers every lookup with null.
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    Vars v = c.with({{"key", c.k(a.keyType())}, {"out", c.t(a.type.type)}});
    parts.publicDecls.print(
        "\n  // $name$: lookup hook; writes the $out$ under the key, or null, keeping no reference.\n"
        "  virtual void $name$($key$ key, $out$** const& out);\n",
        v);
    // The key is unnamed because the body ignores it. Writing null keeps a caller from reading a
    // stale pointer, and `out` itself must point to a valid pointer.
    parts.sourceDefs.print("\nvoid $cls$::$name$($key$, $out$** const& out) { *out = nullptr; }\n", v);
  }
};

}  // namespace

// The emitters are in an unnamed namespace, so other files reach them only through these two
// functions.
AttributeEmitter const& functionOwner() { return theOwner<FunctionEmitter>(); }
AttributeEmitter const& lookupHookOwner() { return theOwner<LookupHookEmitter>(); }

}  // namespace Zelc
