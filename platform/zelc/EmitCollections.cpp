// The owners of the collections: the keyed ones on a shared base (owning, value and reference
// collections), singletons and queues.
#include "Checker.h"
#include "CppNames.h"
#include "EmitAttr.h"
#include "Parser.h"

namespace Zelc {

namespace {

// The operations every collection shares: delete by key and by iterator, delete all, notify,
// iteration and count. `ret` is what the deletions return. Returns their definitions, which the
// caller places after its own.
std::string emitCollectionCommon(Ctx const& c, std::string const& keyParam, std::string const& ret,
                                 std::string const& iter) {
  // The suffix " const&" is 7 characters long, so "Zel::Name const&" becomes "Zel::Name" and
  // "std::uint8_t" stays as it is. The generated lambdas add their own const& to the result;
  // without the cut they would read "const& const&" and not compile.
  std::string keyType = keyParam.substr(0, keyParam.size() - (keyParam.ends_with(" const&") ? 7 : 0));
  Vars v = c.with({{"key", keyParam}, {"keyType", keyType}, {"ret", ret}, {"iter", iter}});
  auto& pub = c.parts.publicDecls;
  pub.print(
      "  $virt$$ret$ $name$Del($key$ key);\n"
      "  $virt$$ret$ $name$Del($iter$& it);\n",
      v);
  Printer s;
  if (c.observed()) {
    pub.print("  $virt$void $name$Notify($key$ key);\n", v);
    s.print("void $cls$::$name$Notify($key$ key) {\n", v);
    // The observer lambda captures by reference because its call uses key, a parameter of the
    // generated Notify. For an attribute named routes the call is onRoutes(key).
    s.write(c.notifyStmt(substitute("on$Up$(key)", v), true));
    s.print("}\n");
    c.threeCallbacks(keyParam);
    // The slot lives in the observer class, so this is reached just for types with observers.
    // Changes go in through the generated Defer method, and the delivery statement later replays
    // them: one lambda calls the keyed callback, the other the callback without arguments.
    if (c.attr.deferred()) {
      // The slot in which the framework's deferred delivery gathers this collection's changes.
      Vars d = v + Vars{{"slot", "zel" + c.up() + "Deferred"}, {"keyT", c.t(c.attr.keyType())}};
      c.parts.callbacks.print(
          "  void zel$Up$Defer($key$ key) { $slot$_.pend(key); }\n"
          "  Zel::DeferredSlot<$keyT$> const& $slot$() const noexcept { return $slot$_; }\n",
          d);
      c.parts.observerPrivate.print("  Zel::DeferredSlot<$keyT$> $slot$_;\n", d);
      c.parts.deferredDeliveries.push_back(
          substitute("$slot$_.deliver(*this, $id$, [&]($keyT$ const& k) { on$Up$(k); }, [&] { on$Up$(); });", d));
    }
  } else {
    // Notify exists even without observers, as an empty inline function, because the generated
    // deletions and setters call it unconditionally. Its parameter has no name since the body does
    // not use it.
    pub.print("  $virt$void $name$Notify($key$) {}\n", v);
  }
  // Both deletions pass a lambda that ends in Notify. DelAll hands its removals to the iterator
  // form of Del instead of erasing entries itself, so a virtual override of Del and its
  // notification take part. DelAll is declared by emitIteration, so a caller of this function has
  // to call that one too.
  s.print(
      "$ret$ $cls$::$name$Del($key$ key) {\n"
      "  return $name$_.del(*this, key, [&]($keyType$ const& k) { $name$Notify(k); });\n}\n"
      "$ret$ $cls$::$name$Del($iter$& it) {\n"
      "  return $name$_.del(*this, it, [&]($keyType$ const& k) { $name$Notify(k); });\n}\n"
      "void $cls$::$name$DelAll() {\n"
      "  $name$_.delAll(*this, [&]($iter$& it) { $name$Del(it); });\n}\n",
      v);
  return s.str();
}

// Adds the storage member, its iterator aliases and the declaration of DelAll, whose definition
// comes from emitCollectionCommon. The aliases name the storage type, so an entry class used in it
// must already have been printed to typeDecls. Type and method names differ by the first letter's
// case: for route, RouteIterator is the type and routeIterator() the method.
void emitIteration(Ctx const& c, std::string const& storage) {
  Vars v = c.with({{"storage", storage}});
  c.parts.publicDecls.print(
      "  void $name$DelAll();\n"
      "  $Up$Iterator $name$Iterator() noexcept { return $name$_.begin(); }\n"
      "  $Up$IteratorConst $name$IteratorConst() const noexcept { return $name$_.begin(); }\n"
      "  $Up$Iterator $name$IteratorEnd() noexcept { return $name$_.end(); }\n"
      "  $Up$IteratorConst $name$IteratorConstEnd() const noexcept { return $name$_.end(); }\n"
      "  std::uint32_t $name$Count() const noexcept {\n    accessCountInc();\n"
      "    return std::uint32_t($name$_.size());\n  }\n",
      v);
  c.parts.privateDecls.print("  $storage$ $name$_;\n", v);
  c.parts.typeDecls.print(
      "  using $Up$Iterator = $storage$::Iterator;\n"
      "  using $Up$IteratorConst = $storage$::IteratorConst;\n",
      v);
}

// Builds C++ source text, not a flag value. The kind brings its own separator: " |
// Zel::AttributeInfo::owning" on an ordered attribute gives collection | owning | ordered, each
// qualified by Zel::AttributeInfo.
std::string flagsOf(Attr const& a, char const* kind) {
  return std::string("Zel::AttributeInfo::collection") + kind + (a.ordered() ? " | Zel::AttributeInfo::ordered" : "");
}

// What the keyed collections share: deferred delivery and a keyed callback in the replication adapter.
class CollectionEmitter : public AttributeEmitter {
 public:
  // Derived classes that override this call it first, then add the header of their own storage;
  // otherwise a deferred collection would lose these includes.
  void headers(Type const&, Attr const& a, Includes& in) const override {
    if (a.deferred()) {
      in.zel.insert("zel/DeferredDelivery.h");
      in.source.insert("zel/Machine.h");  // Zel::Keep, which holds the observer while it is delivered to
    }
  }
  // The key is spelled by cppKeyParam in the owner's namespace, just as the emitters spell it for
  // the virtual callback. If the two differed, the generated override would not compile.
  std::string adapterCallback(Type const& t, Attr const& a) const override {
    return substitute("  void on$Up$($key$ key) override { changed($id$, key); }\n",
                      {{"Up", upperFirst(a.name)}, {"id", attrIdName(a)}, {"key", cppKeyParam(a.keyType(), t.ns)}});
  }

 protected:
  // A keyed collection's attribute-log entry: the runtime's `call` over the member, its setter and
  // a deleter by key, then `extra` (", ..." or nothing).
  static std::string keyedLogEntry(std::string const& call, Type const& t, Attr const& a,
                                   std::string const& extra = "") {
    // The deleter is a lambda and not a member pointer because the generated Del is overloaded, by
    // key and by iterator. The text in extra has to bring its leading comma, since it is placed
    // directly after the lambda.
    return substitute("Zel::" + call +
                          "($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                          "                         []($cls$& e, auto const& k) { e.$name$Del(k); }$extra$)",
                      logVars(t, a) + Vars{{"extra", extra}});
  }

  // The form after a map's or ref's first type: `-> ...`, the key given (the kind `keyed`; true,
  // the rest still to read), or `by k`, the key an attribute or field of the value (the kind `by`).
  static bool keyedForm(DeclReader& in, Attr& a, AttrKind keyed, AttrKind by) {
    // The first type cannot be classified until the next token is seen: in "map K -> V" it is the
    // key, in "map V by f" it is the value. The kind set here replaces the one chosen from the
    // keyword. On true the caller still has to read the value type; on false the declaration's
    // type and its by clause are done.
    TypeRef first = in.typeRef();
    if (!in.acceptPunct("->")) {
      a.kind = by;
      a.type = first;
      in.by(a);
      return false;
    }
    a.kind = keyed;
    a.part.emplace<CollectionPart>().key = first;
    return true;
  }
};

// A collection that creates its members and keys them by their name or by one of their key
// attributes. The checker's choice is stored in the collection part: keyAttr stays null for a
// collection by name, and the log entry and the emitted constructor call both depend on that.
class OwningEmitter : public CollectionEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    a.type = in.typeRef();
    in.by(a);
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    checker.needEntity(what, a.type);
    Type const* type = a.type.type;
    // The checks below ask entity questions of the type, so a missing type or one that is not an
    // entity ends the check here.
    if (!type || !type->isEntity()) return;
    CollectionPart& c = a.collection();
    // This error does not return, so a wrong lookup option and a wrong key can both be reported in
    // one run.
    if (auto const& hook = a.options.lookup; hook && (hook->value.kind != Literal::Kind::Ident || !type->baseType()))
      checker.error(hook->loc, "owning collection " + a.name +
                                   ": lookup names the base's hook, and needs a member type with a base");
    // The word "name" stands for the entity's own name, and no attribute of that name is searched
    // for. The cast is needed because keyType is a non-const pointer while the built-in type is
    // handed out as const.
    if (c.by == "name") {
      if (!type->options.named)
        checker.error(c.byLoc, "owning collection " + a.name + " by name needs a named member type, and " +
                                   Checker::schemaName(type) + " is nameless");
      c.keyType = const_cast<Type*>(builtinType("Name"));
    } else {
      // The search includes keys inherited from base types. An attribute of another kind is
      // refused, even a constructor parameter, which a reference collection by attribute would
      // accept.
      Attr const* k = type->inheritedAttr(c.by);
      if (!k || k->kind != AttrKind::Key)
        return checker.error(c.byLoc,
                             "owning collection " + a.name + ": " + Checker::schemaName(type) + " has no key " + c.by);
      c.keyAttr = k;
      c.keyType = k->type.type;
    }
    checker.checkKey(a, c.keyType);
  }
  std::string word(Attr const&) const override { return "owning collection"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const&) const override {
    return {"ordered", "virtual", "deferred", "strictNew", "lookup"};
  }
  void headers(Type const& owner, Attr const& a, Includes& in) const override {
    CollectionEmitter::headers(owner, a, in);
    in.zel.insert("zel/OwningCollection.h");
  }
  // A replica has to construct the member again, so besides the member type and the key, the
  // remaining constructor parameters must be loggable or be references that can be logged. A
  // single parameter that is neither keeps the whole collection out of replication.
  bool replicated(Attr const& a) const override {
    Type const* m = a.type.type;
    if (!m || !isReplicated(*m) || !inLog(a.keyType())) return false;
    for (Attr const* p : constructorParams(*m))
      if (p != a.collection().keyAttr && !inLog(p->type.type) && !referable(p->type.type)) return false;
    return true;
  }
  // Requires a member type, which replicated() tests for null and this method does not. For a
  // member Port keyed by id with a further parameter speed, the text added after the deleter is ",
  // &Port::id, &Port::speed". The parameters keep the order of constructorParams, the same order
  // in which emit gives them to the setter.
  std::string logEntry(Type const& t, Attr const& a) const override {
    std::string const member = cppType(a.type.type, t.ns);
    std::string const keyOf =
        a.collection().keyAttr ? "&" + member + "::" + a.collection().keyAttr->name : "&Zel::Entity::name";
    std::string params;
    for (Attr const* p : constructorParams(*a.type.type))
      if (p != a.collection().keyAttr) params += ", &" + member + "::" + p->name;
    return keyedLogEntry("attrLogOwning", t, a, ", " + keyOf + params);
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    Type const* member = a.type.type;
    std::string m = c.t(member);
    std::string key = c.k(a.keyType());

    // The member's constructor arguments: its name, then its keys and parameters; the collection's
    // key stands for the key attribute, the others are arguments of newX and xIs.
    std::vector<Attr const*> params = constructorParams(*member);
    // Three argument lists grow together: newArgs declares the parameters of the generated
    // functions, callArgs forwards them, and ctorArgs feeds the member's constructor. For a
    // nameless member with parameters speed and id, keyed by id, callArgs becomes "key, speed"
    // while ctorArgs becomes "speed, key": the key leads in the functions but keeps its own place
    // in the constructor.
    std::string newArgs = key + " key", callArgs = "key", ctorArgs;
    // A named member takes its name as first constructor argument, so the key is turned into a
    // name when it is not one already. The last form calls valueToStrep unqualified, which lets
    // argument-dependent lookup find the overload in the namespace of the key's type; built-in
    // types get a qualified call instead.
    if (isNamed(*member)) {
      if (a.collection().by == "name")
        ctorArgs = "key";
      else if (isText(a.keyType()))
        ctorArgs = "Zel::Name(key)";
      else if (a.keyType() && a.keyType()->kind == TypeKind::Builtin)
        ctorArgs = c.t(a.keyType()).starts_with("Corvid::") ? "Zel::Name(Corvid::valueToStrep(key))"
                                                            : "Zel::Name(Zel::valueToStrep(key))";
      else
        ctorArgs = "Zel::Name(valueToStrep(key))";
    }
    Printer hit;  // what a find-or-create hit does with each parameter
    for (Attr const* p : params) {
      bool isKey = p == a.collection().keyAttr;
      // The list may still be empty here, because a nameless member has no leading name argument;
      // the separator is therefore chosen on each round.
      ctorArgs += std::string(ctorArgs.empty() ? "" : ", ") + (isKey ? "key" : p->name);
      if (isKey) continue;
      newArgs += ", " + cppParamOf(*p, c.ns()) + " " + p->name;
      callArgs += ", " + p->name;
      Vars pv = {{"p", p->name}, {"qp", quote(p->name)}};
      // On a hit the member already exists. A mutable parameter is simply set to the new value,
      // but other parameters are fixed at construction, so asking for a different value throws
      // instead of returning a member that does not match. The collection's key needs no such
      // test, as the member was found under it.
      if (p->kind == AttrKind::MutableParam)
        hit.print("        m.$p$Is($p$);\n", pv);
      else
        hit.print("        if (m.$p$() != $p$) Zel::throwParameterInUse(m, $qp$, m.$p$(), $p$);\n", pv);
    }
    Vars v = c.with(
        {{"m", m},
         {"key", key},
         {"held", "Zel::Ptr<" + m + ">"},
         {"storage", "Zel::OwningCollection<" + c.t(a.keyType()) + ", " + m + (a.ordered() ? ", true" : "") + ">"},
         {"newArgs", newArgs},
         {"callArgs", callArgs},
         {"ctorArgs", ctorArgs},
         {"hit", hit.str()}});
    c.comment("owning collection of " + m +
              (a.collection().by == "name" ? " by name" : " under its " + a.collection().by));
    auto& pub = parts.publicDecls;
    pub.print(
        "  $held$ $name$($key$ key) const;\n"
        "  $held$ new$Up$($newArgs$);\n",
        v);
    // The shared declarations go into the class at this point, but their definitions are kept back
    // in common and written after the collection's own. Deletions return the same held pointer
    // type as the getter.
    std::string common = emitCollectionCommon(c, key, v["held"], c.up() + "Iterator");
    pub.print("  $virt$$held$ $name$Is($newArgs$);\n", v);
    emitIteration(c, v["storage"]);

    auto& s = parts.sourceDefs;
    // The getter and the setter both go through the storage: findOrCreate gets one lambda for a
    // hit, one that calls the generated new function on a miss, and one that notifies. The new
    // function itself passes no notification, so a direct call to it differs from the setter in
    // that respect.
    s.print(
        "\n$held$ $cls$::$name$($key$ key) const {\n  accessCountInc();\n  return $name$_.find(key);\n}\n"
        "$held$ $cls$::new$Up$($newArgs$) {\n  return $name$_.add(*this, $id$, key, new $m$($ctorArgs$));\n}\n"
        "$held$ $cls$::$name$Is($newArgs$) {\n  return $name$_.findOrCreate(\n      *this, key,\n",
        v);
    // With no parameters to compare or set, the hit lambda is written without captures and without
    // a parameter name, as its body is empty.
    s.print(hit.empty() ? "      []($m$&) {},\n" : "      [&]($m$& m) {\n$hit$      },\n", v);
    s.print("      [&] { return new$Up$($callArgs$); }, [&] { $name$Notify(key); });\n}\n", v);
    s.write(common);
    // The hook is declared with override, so its signature must match the one in the base exactly.
    // A collection by name therefore takes a Zel::String8 and converts it to Zel::Name for the
    // search. The checker has ensured that the option is an identifier and that the member has a
    // base type.
    if (auto const& hook = a.options.lookup) {
      // The base's lookup hook, answered from this collection: the member or null, no reference kept.
      Vars hv = v + Vars{{"hook", hook->value.text},
                         {"hookKey", a.collection().by == "name" ? "Zel::String8" : key},
                         {"found", a.collection().by == "name" ? "Zel::Name(key)" : "key"},
                         {"out", cppType(member->baseType(), c.ns())}};
      pub.print("  void $hook$($hookKey$ key, $out$** const& out) override;\n", hv);
      s.print(
          "void $cls$::$hook$($hookKey$ key, $out$** const& out) {\n  accessCountInc();\n"
          "  *out = $name$_.find($found$).ptr();\n}\n",
          hv);
    }
    if (a.options.strictNew) {
      // xNew: a member under a free key only, told to the observers without counting a version.
      pub.print("  $held$ $name$New($newArgs$);\n", v);
      // A factory lambda is passed here, whereas the plain new function passes a finished object,
      // so no member is constructed before addNew asks for one.
      s.print(
          "$held$ $cls$::$name$New($newArgs$) {\n"
          "  return $name$_.addNew(*this, $id$, key, [&] { return new $m$($ctorArgs$); }, [&] { $name$Notify(key); "
          "});\n}\n",
          v);
    }
    // Teardown uses DelAll, whose callback is the generated Del, so members leave through the same
    // path as in an ordinary deletion, notification included.
    parts.teardown.push_back(substitute("$name$DelAll();", v));
    c.registration(flagsOf(a, " | Zel::AttributeInfo::owning"), typeNameOf(member));
  }
};

// Covers three declarations with one storage. A set is treated as a map from its element to bool,
// and a collection by field takes its key out of the record value, so its setters have no key
// argument.
class ValueCollectionEmitter : public CollectionEmitter {
 public:
  // `map K -> V`, `map V by field`, `set K`.
  void parse(DeclReader& in, Attr& a) const override {
    // A set has no key clause, yet check() reads the collection part, so an empty one is created
    // here. The element type is kept as the attribute's type and becomes the key type in check().
    if (a.kind == AttrKind::Set) {
      a.part.emplace<CollectionPart>();
      a.type = in.typeRef();
      return;
    }
    if (keyedForm(in, a, AttrKind::Map, AttrKind::MapByField)) a.type = in.typeRef();
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    CollectionPart& c = a.collection();
    if (a.kind == AttrKind::Map) declaredKey(checker, a, what);
    checker.needValue(what, a.type);
    Type const* type = a.type.type;
    // The key type comes from a different place for each form: the declaration itself for a map,
    // the element for a set, and the field of the record for a collection by field. It has to be
    // settled before checkKey at the end.
    if (a.kind == AttrKind::Set) {
      c.keyType = a.type.type;
    } else if (a.kind == AttrKind::MapByField) {
      if (!type) return;
      if (type->kind != TypeKind::Record)
        return checker.error(a.type.loc, "value collection " + a.name + " by a field needs a record value, not " +
                                             Checker::schemaName(type));
      Attr const* f = type->attr(c.by);
      // The field must be a stored member of the record, because the generated entry takes a
      // pointer to its getter and the setter reads the key through it.
      if (!f || f->kind != AttrKind::Stored)
        return checker.error(
            c.byLoc, "value collection " + a.name + ": " + Checker::schemaName(type) + " has no member " + c.by);
      c.keyAttr = f;
      c.keyType = f->type.type;
    }
    checker.checkKey(a, c.keyType);
  }
  std::string word(Attr const& a) const override { return a.kind == AttrKind::Set ? "set" : "value collection"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const& a) const override {
    // Here checkKey is not accepted: the caller passes no key of its own, as it is read from the
    // value.
    if (a.kind == AttrKind::MapByField) return {"ordered", "virtual", "alwaysCount", "deferred", "counted"};
    return {"ordered", "virtual", "alwaysCount", "deferred", "checkKey", "counted"};
  }
  void headers(Type const& owner, Attr const& a, Includes& in) const override {
    CollectionEmitter::headers(owner, a, in);
    in.zel.insert("zel/ValueCollection.h");
  }
  bool replicated(Attr const& a) const override {
    return inLog(a.keyType()) && (a.kind == AttrKind::Set || inLog(a.type.type));
  }
  std::string logEntry(Type const& t, Attr const& a) const override { return keyedLogEntry("attrLogValues", t, a); }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool byField = a.kind == AttrKind::MapByField;
    // The bool is what the generated getter returns for an element, what the setter takes beside
    // the key, and what the registration reports as the type.
    Type const* valueType = a.kind == AttrKind::Set ? builtinType("bool") : a.type.type;
    std::string keyT = c.t(a.keyType());
    std::string value = c.t(valueType);
    std::string ord = a.ordered() ? "true" : "false";
    std::string entry = "Zel" + c.up();
    // The two forms differ in the entry's base and in the key expression. An ordered collection of
    // Route by prefix gets Zel::FieldValueEntry<Route, &Route::prefix, true> and reads its key as
    // value.prefix(); an unordered map from K to V gets Zel::ValueEntry<K, V, false> and uses the
    // key argument.
    Vars v = c.with({{"keyT", keyT},
                     {"key", c.k(a.keyType())},
                     {"value", value},
                     {"valueP", c.p(valueType)},
                     {"entry", entry},
                     {"base", byField ? "Zel::FieldValueEntry<" + value + ", &" + value + "::" + a.collection().by +
                                            ", " + ord + ">"
                                      : "Zel::ValueEntry<" + keyT + ", " + value + ", " + ord + ">"},
                     {"baseShort", byField ? "FieldValueEntry" : "ValueEntry"},
                     {"storage", "Zel::ValueCollection<" + entry + (a.options.checkKey ? ", true" : "") + ">"},
                     {"keyExpr", byField ? "value." + a.collection().by + "()" : "key"},
                     {"always", a.options.alwaysCount ? ", true" : ""}});
    // Filled in after the map is built, because the text is itself made from the key and valueP
    // entries.
    v["setArgs"] = substitute(byField ? "$valueP$ value" : "$key$ key, $valueP$ value", v);
    // A counted entry is handed out by Zel::Ptr and outlives its removal while held.
    bool counted = a.options.counted;
    v["counted"] = counted ? ", public Zel::PtrInterface" : "";
    v["newResult"] = counted ? "Zel::Ptr<" + entry + ">" : entry + "*";
    // The entry inherits its base's constructors through the base's short name, which a derived
    // class can use without repeating the template arguments. It is printed before emitIteration,
    // whose aliases refer to it.
    parts.typeDecls.print(
        "  class $entry$ : public $base$$counted$ {\n   public:\n    using $baseShort$::$baseShort$;\n  };\n", v);
    c.comment(std::string(a.kind == AttrKind::Set ? "set of " + keyT : "value collection of " + value) +
              (byField ? " by its " + a.collection().by : ""));
    auto& pub = parts.publicDecls;
    pub.print(
        "  $value$ $name$($key$ key) const {\n    accessCountInc();\n    return $name$_.get(key);\n  }\n"
        "  $newResult$ new$Up$($setArgs$) { return $name$_.add($keyExpr$, value); }\n",
        v);
    std::string common = emitCollectionCommon(c, v["key"], value, c.up() + "Iterator");
    pub.print("  $virt$void $name$Is($setArgs$);\n", v);
    emitIteration(c, v["storage"]);
    auto& s = parts.sourceDefs;
    s.print("\nvoid $cls$::$name$Is($setArgs$) {\n", v);
    // The setter by field has no key parameter, so a local named key is taken from the value. The
    // set call and the notifying lambda below can then be the same text for both forms.
    if (byField) s.print("  $keyT$ const key = $keyExpr$;\n", v);
    s.print("  $name$_.set(*this, key, value, [&] { $name$Notify(key); }$always$);\n}\n", v);
    s.write(common);
    // Values are dropped by clearing the storage directly, without the generated Del or Notify,
    // unlike the members of an owning collection.
    parts.teardownDrop.push_back(substitute("$name$_.clear();", v));
    c.registration(flagsOf(a, ""), typeNameOf(valueType));
  }
};

// Holds counted pointers to entities under a key. By attribute, the entry asks the member for the
// key each time; with an explicit key type, the key is given to the storage along with the member.
class ReferenceEmitter : public CollectionEmitter {
 public:
  // `ref const E by k`, `ref K -> const E`: the references do not change what they point to.
  void parse(DeclReader& in, Attr& a) const override {
    // The token is kept for the position of a possible error. A leading const is right in "ref
    // const E by k", where the first type is the entity, but in "ref K -> const E" the first type
    // is the key. Which case applies is known only after keyedForm, so const is judged afterwards
    // and looked for again behind the arrow.
    Token const& constTok = in.peek();
    a.constMember = in.acceptWord("const");
    if (!keyedForm(in, a, AttrKind::RefByKey, AttrKind::RefByAttr)) return;
    if (a.constMember) in.fail(constTok, "'const' goes before the entity type: ref K -> const E");
    a.constMember = in.acceptWord("const");
    a.type = in.typeRef();
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    CollectionPart& c = a.collection();
    if (a.kind == AttrKind::RefByKey) declaredKey(checker, a, what);
    checker.needEntity(what, a.type);
    Type const* type = a.type.type;
    if (a.kind == AttrKind::RefByAttr) {
      if (!type || !type->isEntity()) return;
      // Keys and parameters of base types count as well, since the search covers inherited
      // attributes.
      Attr const* k = type->inheritedAttr(c.by);
      if (!k)
        return checker.error(
            c.byLoc, "reference collection " + a.name + ": " + Checker::schemaName(type) + " has no attribute " + c.by);
      // The key is read from the member whenever the map looks at it: it must never change.
      if (k->kind != AttrKind::Key && k->kind != AttrKind::Param)
        return checker.error(c.byLoc,
                             "reference collection " + a.name + ": " + c.by + " of " + Checker::schemaName(type) +
                                 " can change, so it cannot key the collection (use a key or a constructor parameter)");
      c.keyAttr = k;
      c.keyType = k->type.type;
    }
    checker.checkKey(a, c.keyType);
  }
  std::string word(Attr const&) const override { return "reference collection"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const&) const override {
    return {"ordered", "virtual", "deferred"};
  }
  void headers(Type const& owner, Attr const& a, Includes& in) const override {
    CollectionEmitter::headers(owner, a, in);
    in.zel.insert("zel/ReferenceCollection.h");
  }
  bool replicated(Attr const& a) const override { return inLog(a.keyType()) && referable(a.type.type); }
  std::string logEntry(Type const& t, Attr const& a) const override { return keyedLogEntry("attrLogRefs", t, a); }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool byAttr = a.kind == AttrKind::RefByAttr;
    // The const becomes part of the member's spelling, so it carries through to the held pointer,
    // the entry's base and the setter's parameter: Zel::Ptr<E const>.
    std::string m = c.t(a.type.type) + (a.constMember ? " const" : "");
    std::string entry = "Zel" + c.up();
    Vars v = c.with({{"m", m},
                     {"held", "Zel::Ptr<" + m + ">"},
                     {"key", c.k(a.keyType())},
                     {"keyT", c.t(a.keyType())},
                     {"entry", entry},
                     {"ord", a.ordered() ? "true" : "false"},
                     {"by", a.collection().by},
                     {"storage", "Zel::ReferenceCollection<" + entry + ">"},
                     {"qname", quote(a.name)},
                     {"qqcls", quote(entity.qualified())}});
    // Here key() is just declared inside the entry class. Its body calls a method of the member,
    // which needs the member's complete type, so it is defined separately among the inline
    // definitions; being inline, it may appear in a header included by several sources.
    if (byAttr) {
      parts.typeDecls.print(
          "  class $entry$ : public Zel::ReferenceEntry<$m$, $ord$> {\n   public:\n"
          "    using ReferenceEntry::ReferenceEntry;\n    $keyT$ key() const;\n  };\n",
          v);
      parts.inlineDefs.print("inline $keyT$ $cls$::$entry$::key() const { return member()->$by$(); }\n", v);
    } else {
      parts.typeDecls.print(
          "  class $entry$ : public Zel::KeyedReferenceEntry<$keyT$, $m$, $ord$> {\n   public:\n"
          "    using KeyedReferenceEntry::KeyedReferenceEntry;\n  };\n",
          v);
    }
    c.comment("references to " + m + (byAttr ? " under their " + a.collection().by : ""));
    v["setArgs"] = substitute(byAttr ? "$held$ const& member" : "$key$ key, $held$ const& member", v);
    auto& pub = parts.publicDecls;
    pub.print(
        "  $held$ $name$($key$ key) const;\n"
        "  $entry$* new$Up$($setArgs$);\n",
        v);
    std::string common = emitCollectionCommon(c, v["key"], v["held"], c.up() + "Iterator");
    pub.print("  $virt$void $name$Is($setArgs$);\n", v);
    emitIteration(c, v["storage"]);
    auto& s = parts.sourceDefs;
    s.print("\n$held$ $cls$::$name$($key$ key) const {\n  accessCountInc();\n  return $name$_.find(key);\n}\n", v);
    // The return type is written with the class name in front because it stands before the
    // qualified function name, where nested types are not yet in scope. By attribute, the setter
    // has no variable named key, so the notifying lambda receives the key from the storage; the
    // keyed form uses the same lambda.
    s.print(byAttr ? "$cls$::$entry$* $cls$::new$Up$($setArgs$) {\n  return $name$_.add(member);\n}\n"
                     "void $cls$::$name$Is($setArgs$) {\n"
                     "  $name$_.set(*this, member, $qname$, $qqcls$, [&]($keyT$ const& k) { $name$Notify(k); });\n}\n"
                   : "$cls$::$entry$* $cls$::new$Up$($setArgs$) {\n  return $name$_.add(key, member);\n}\n"
                     "void $cls$::$name$Is($setArgs$) {\n"
                     "  $name$_.set(*this, key, member, [&]($keyT$ const& k) { $name$Notify(k); });\n}\n",
            v);
    s.write(common);
    c.registration(flagsOf(a, ""), typeNameOf(a.type.type));
  }
};

// Owns at most a single member, so there is no key, iterator or count, and the keyed base class is
// not used.
class SingletonEmitter : public AttributeEmitter {
 public:
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    checker.needEntity(what, a.type);
    Type const* type = a.type.type;
    // The generated functions construct the member from a Zel::Name, so a nameless type is
    // refused. The test is skipped for a type that is no entity.
    if (type && type->isEntity() && !type->options.named)
      checker.error(a.type.loc,
                    "singleton " + a.name + " is made by name, and " + Checker::schemaName(type) + " is nameless");
  }
  std::string word(Attr const&) const override { return "singleton"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const&) const override { return {"virtual"}; }
  void headers(Type const&, Attr const&, Includes& in) const override { in.zel.insert("zel/Singleton.h"); }
  bool replicated(Attr const& a) const override { return a.type.type && isReplicated(*a.type.type); }
  std::string logEntry(Type const& t, Attr const& a) const override {
    return substitute("Zel::attrLogSingleton($id$, &$cls$::$name$_, &$cls$::$name$Is, []($cls$& e) { e.$name$Del(); })",
                      logVars(t, a));
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string m = c.t(a.type.type);
    Vars v = c.with({{"m", m}, {"held", "Zel::Ptr<" + m + ">"}});
    // Without observers the text is empty and the generated lambdas keep an empty body, so the
    // setter and deleter need no second form. The callback has no argument, so the inner lambda
    // captures nothing.
    v["notify"] =
        c.observed() ? substitute("notify<NotifieeConst>($id$, [](NotifieeConst& n) { n.on$Up$(); });", v) : "";
    c.comment("owned singleton " + m + ", made by name");
    parts.publicDecls.print(
        "  $held$ $name$() const;\n"
        "  $held$ new$Up$(Zel::Name name);\n"
        "  $virt$$held$ $name$Is(Zel::Name name);\n"
        "  $virt$$held$ $name$Del();\n",
        v);
    parts.privateDecls.print("  Zel::Singleton<$m$> $name$_;\n", v);
    if (c.observed()) parts.callbacks.print("  virtual void on$Up$() {}\n", v);
    // The setter passes the generated new function as a factory, so creation stays in the
    // storage's hands. Setter and deleter share the same notification text.
    parts.sourceDefs.print(
        "\n$held$ $cls$::$name$() const {\n  accessCountInc();\n  return $name$_.get();\n}\n"
        "$held$ $cls$::new$Up$(Zel::Name name) {\n  return Zel::Singleton<$m$>::make(*this, $id$, name);\n}\n"
        "$held$ $cls$::$name$Is(Zel::Name name) {\n  return $name$_.set(\n"
        "      *this, name, [&] { return new$Up$(name); }, [&] { $notify$ });\n}\n"
        "$held$ $cls$::$name$Del() {\n  return $name$_.del(*this, [&] { $notify$ });\n}\n",
        v);
    // Goes into the late teardown list, apart from the statements of the owning and value
    // collections.
    parts.teardownLate.push_back(substitute("$name$Del();", v));
    c.registration("Zel::AttributeInfo::singleton", typeNameOf(a.type.type));
  }
};

// Shares the common collection operations but fixes the key to std::uint8_t, so indexes run from 0
// to 255. It does not derive from the keyed base, whose adapter callback would ask the attribute
// for a key type; it writes its own instead.
class QueueEmitter : public AttributeEmitter {
 public:
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    checker.needValue(what, a.type);
  }
  std::string word(Attr const&) const override { return "queue"; }
  void headers(Type const&, Attr const&, Includes& in) const override { in.zel.insert("zel/CollectionLinkQueue.h"); }
  bool replicated(Attr const& a) const override { return inLog(a.type.type); }
  std::string logEntry(Type const& t, Attr const& a) const override {
    // The entry also refers to the queue's metadata: for a queue named jobs, the names
    // zelJobsMetadataId and jobsMetadata must exist in the generated code. The deleter can name
    // its index type directly, as it does not vary.
    return substitute(
        "Zel::attrLogQueue($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
        "                        []($cls$& e, std::uint8_t i) { e.$name$Del(i); }, $meta$, &$cls$::$name$Metadata)",
        logVars(t, a) + Vars{{"meta", "zel" + upperFirst(a.name) + "MetadataId"}});
  }
  std::string adapterCallback(Type const&, Attr const& a) const override {
    return substitute("  void on$Up$(std::uint8_t key) override { changed($id$, key); }\n",
                      {{"Up", upperFirst(a.name)}, {"id", attrIdName(a)}});
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string value = c.t(a.type.type);
    std::string entry = "Zel" + c.up();
    Vars v = c.with({{"value", value}, {"valueP", c.p(a.type.type)}, {"entry", entry}});
    // Expanded beforehand, since the same callback is inserted in the setter, enqueue and dequeue.
    // It takes the index from the storage, because callers of enqueue and dequeue do not supply
    // one.
    v["notifyFn"] = substitute("[&](std::uint8_t i) { $name$Notify(i); }", v);
    parts.typeDecls.print(
        "  class $entry$ : public Zel::LinkQueueEntry<$value$> {\n   public:\n"
        "    using LinkQueueEntry::LinkQueueEntry;\n  };\n",
        v);
    c.comment("queue of " + value + " under 8-bit indexes");
    auto& pub = parts.publicDecls;
    pub.print(
        "  $value$ $name$(std::uint8_t index) const {\n    accessCountInc();\n    return $name$_.get(index);\n  }\n"
        "  $entry$* new$Up$(std::uint8_t index, $valueP$ value) { return $name$_.add(index, value); }\n",
        v);
    // The key parameter has no " const&" suffix, so it is used unchanged as the key type.
    // Deletions return the removed value, as dequeue does.
    std::string common = emitCollectionCommon(c, "std::uint8_t", value, c.up() + "Iterator");
    pub.print(
        "  void $name$Is(std::uint8_t index, $valueP$ value);\n"
        "  void $name$Enq($valueP$ value);\n"
        "  $value$ $name$Deq();\n",
        v);
    emitIteration(c, "Zel::LinkQueue<" + entry + ">");
    parts.sourceDefs.print(
        "\nvoid $cls$::$name$Is(std::uint8_t index, $valueP$ value) {\n  $name$_.set(*this, index, value, "
        "$notifyFn$);\n}\n"
        "void $cls$::$name$Enq($valueP$ value) {\n  $name$_.enq(*this, value, $notifyFn$);\n}\n"
        "$value$ $cls$::$name$Deq() {\n  return $name$_.deq(*this, $notifyFn$);\n}\n",
        v);
    parts.sourceDefs.write(common);
    // The flag is given directly and not through flagsOf, so a queue is never registered as
    // ordered.
    c.registration("Zel::AttributeInfo::collection", typeNameOf(a.type.type));
  }
};

}  // namespace

// Each owner is a single shared instance. The emitters have no data members and keep their results
// in the attribute or in the entity parts, so one object can serve all attributes of its kinds.
AttributeEmitter const& owningOwner() { return theOwner<OwningEmitter>(); }
AttributeEmitter const& valueCollectionOwner() { return theOwner<ValueCollectionEmitter>(); }
AttributeEmitter const& referenceOwner() { return theOwner<ReferenceEmitter>(); }
AttributeEmitter const& singletonOwner() { return theOwner<SingletonEmitter>(); }
AttributeEmitter const& queueOwner() { return theOwner<QueueEmitter>(); }

}  // namespace Zelc
