// Emitters of entity types: the class, its observer classes, and one emitter per kind of attribute.
#include "Checker.h"
#include "CppNames.h"
#include "EmitUnit.h"
#include "Parser.h"

namespace Zelc {

bool isNamed(Type const& t) { return t.options.named; }
bool isObserved(Type const& t) { return !t.options.unobserved; }

std::string attrIdName(Attr const& a) {
  // `operator!`, the one operator a function attribute may be, is named in words.
  return "zel" + upperFirst(a.name == "operator!" ? "operatorNot" : a.name) + "Id";
}

std::vector<Attr const*> constructorParams(Type const& t) {
  std::vector<Attr const*> out;
  if (t.baseType() && t.baseType()->isEntity()) out = constructorParams(*t.baseType());
  for (auto const& a : t.attrs)
    if (a.kind == AttrKind::Key || a.kind == AttrKind::Param || a.kind == AttrKind::MutableParam) out.push_back(&a);
  return out;
}

namespace {

// The names of an attribute-log table entry.
Vars logVars(Type const& t, Attr const& a) {
  return {{"cls", t.name}, {"name", a.name}, {"id", attrIdName(a)}};
}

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
    std::string r = reflect.empty() ? ", {}, {}" : reflect.find("textSetter") == std::string::npos ? reflect + ", {}" : reflect;
    r += call;
    parts.registration.push_back(substitute("{$qname$, $qcls$::$id$, $type$, $flags$$reflect$}",
                                            with({{"qname", quote(attr.name)},
                                                  {"type", quote(typeName)},
                                                  {"flags", flags},
                                                  {"reflect", r}})));
  }
  // The reflection's text getter (and setter) of the attribute.
  std::string textGetter() const { return substitute(",\n       Zel::textGetter(&$qcls$::$name$)", vars); }
  std::string textAccess() const {
    return substitute(",\n       Zel::textGetter(&$qcls$::$name$), Zel::textSetter(&$qcls$::$name$Is)", vars);
  }
  void threeCallbacks(std::string const& keyParam) const {
    parts.callbacks.print("  virtual void on$Up$($key$) {}\n"
                          "  virtual void on$Up$zelImmediate() {}\n"
                          "  virtual void on$Up$() {}\n",
                          with({{"key", keyParam}}));
  }
};

std::string typeNameOf(Type const* t) { return t ? t->qualified() : "void"; }

// The key a declaration names (map K -> V, ref K -> E, table K -> Row): a value type.
void declaredKey(Checker& checker, Attr& a, std::string const& what) {
  CollectionPart& c = a.collection();
  checker.needValue(what, c.key);
  c.keyType = c.key.type;
}

// Stored attributes, mutable constructor parameters and a queue's hidden metadata.
class StoredEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    if (a.kind == AttrKind::MutableParam) {
      in.expectWord("param");
      a.type = in.typeRef();
      return;
    }
    a.type = in.typeRef();
    if (in.acceptPunct("=")) a.value = in.literal();
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    if (a.kind == AttrKind::QueueMetadata) return;
    checker.needValue(what, a.type);
    if (a.kind == AttrKind::Stored) checker.checkLiteral(a.value, a.type.type, "default");
  }
  std::string word(Attr const& a) const override {
    return a.kind == AttrKind::Stored ? "stored attribute"
           : a.kind == AttrKind::MutableParam ? "mutable constructor parameter"
                                              : "queue metadata";
  }
  std::vector<std::string> allowedFlags(Type const& owner, Attr const& a) const override {
    switch (a.kind) {
      case AttrKind::Stored:
        if (owner.kind == TypeKind::Record) return {};
        return {"hidden", "virtual", "alwaysCount", "noCompare", "limit", "fallback", "virtualAccessor"};
      case AttrKind::MutableParam: return {"virtual", "alwaysCount"};
      default: return {"hidden", "noCompare"};
    }
  }
  void headers(Type const& owner, Attr const&, Includes& in) const override {
    if (owner.kind == TypeKind::Entity) in.zel.insert("zel/Setter.h");
  }
  bool replicated(Attr const& a) const override { return inLog(a.type.type); }
  std::string logEntry(Type const& t, Attr const& a) const override {
    return substitute("Zel::attrLogStored($id$, &$cls$::$name$, &$cls$::$name$Is)",
                      logVars(t, a));
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool meta = a.kind == AttrKind::QueueMetadata;
    Vars v = c.with({{"type", c.t(a.type.type)},
                     {"param", c.p(a.type.type)},
                     {"queue", meta ? a.name.substr(0, a.name.size() - std::string("Metadata").size()) : ""}});
    c.comment(meta ? substitute("the indexes of $queue$", v)
                   : a.kind == AttrKind::MutableParam ? "mutable constructor parameter" : "stored");
    auto& pub = parts.publicDecls;
    if (meta) {
      pub.print("  $type$ $name$() const noexcept {\n    accessCountInc();\n"
                "    return $type$($queue$_.firstIndex(), $queue$_.nextIndex());\n  }\n",
                v);
    } else if (auto const& fb = a.options.fallback) {
      pub.print("  $type$ $name$() const;\n", v);
      // Reading through the fallback counts nothing: the default is computed, not accessed.
      parts.sourceDefs.print("\n$type$ $cls$::$name$() const {\n  return $name$_ == $default$ ? $fallback$() : $name$_;\n}\n",
                             v + Vars{{"default", cppLiteral(a.value, a.type.type, c.ns())}, {"fallback", fb->value.text}});
    } else {
      pub.print("  $virtGet$$type$ $name$() const noexcept {\n    accessCountInc();\n    return $name$_;\n  }\n",
                v + Vars{{"virtGet", a.options.virtualAccessor ? "virtual " : ""}});
    }
    pub.print("  $virt$void $name$Is($param$ v);\n", v);
    if (!meta)
      parts.privateDecls.print(a.kind == AttrKind::Stored ? "  $type$ $name$_ = $default$;\n" : "  $type$ $name$_;\n",
                               v + Vars{{"default", cppLiteral(a.value, a.type.type, c.ns())}});
    if (c.observed()) parts.callbacks.print("  virtual void on$Up$() {}\n", v);

    // The setter is inline: its compare-and-store fast path costs about a plain store, and the
    // runtime keeps the notification out of line.
    auto& s = parts.inlineDefs;
    s.print("inline void $cls$::$name$Is($param$ v) {\n", v);
    if (auto const& lim = a.options.limit)
      s.print("  if (v > $limit$())\n    Zel::throwRangeException($text$);\n",
              v + Vars{{"limit", lim->value.text},
                       {"text", quote(substitute("$cls$::$name$ > $cls$::$limit$ not allowed", v + Vars{{"limit", lim->value.text}}))}});
    v["callback"] = c.observed() ? substitute("&NotifieeConst::on$Up$", v) : "nullptr";
    if (meta) {
      s.print("  $queue$_.metadataIs(v.firstIndex(), v.nextIndex());\n"
              "  Zel::notifyAttribute<$callback$>(*this, $id$);\n",
              v);
    } else {
      v["policy"] = a.options.alwaysCount ? ", Zel::SetPolicy::alwaysCount"
                    : a.options.noCompare ? ", Zel::SetPolicy::noCompare"
                                               : "";
      s.print("  Zel::setAttribute<$callback$$policy$>(*this, $id$, $name$_, v);\n", v);
    }
    s.print("}\n");
    bool viewed = false;
    for (auto const& other : entity.attrs)
      viewed = viewed || (other.kind == AttrKind::View && other.view().of == a.name && other.options.writable);
    if (viewed) {
      // Writing a field through a writable view stores the record again without counting a version;
      // the record's observers hear of it through the constraints hook.
      pub.print("  void $name$DoEmbeddedWriteConstraints();\n"
                "  // Stores $name$ as a write through one of its views does: no version counted.\n"
                "  void $name$EmbeddedIs($param$ v);\n",
                v);
      parts.sourceDefs.print("\nvoid $cls$::$name$DoEmbeddedWriteConstraints() {\n"
                             "  Zel::notifyAttribute<$callback$>(*this, $id$);\n}\n"
                             "void $cls$::$name$EmbeddedIs($param$ v) {\n  $name$_ = v;\n  $name$DoEmbeddedWriteConstraints();\n}\n",
                             v);
    }
    if (a.kind == AttrKind::MutableParam) parts.ctorInits.push_back(substitute("$name$_($name$)", v));
    c.registration(a.kind == AttrKind::MutableParam
                       ? "Zel::AttributeInfo::constructorParameter | Zel::AttributeInfo::mutableParameter"
                       : "Zel::AttributeInfo::stored",
                   typeNameOf(a.type.type), c.textAccess());
  }
};

// Keys and immutable constructor parameters: set by the constructor, read by an accessor.
class ParameterEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    if (a.kind == AttrKind::Param) a.constMember = in.acceptWord("const");  // `param const E`: a pointer to a const entity
    a.type = in.typeRef();
  }
  void check(Checker& checker, Type& t, Attr& a, std::string const& what) const override {
    if (!a.constMember) return checker.needValue(what, a.type);
    checker.needEntity(what, a.type);
    // Its text form is its library's (Interface::valueToStrep, say): only a base that other
    // libraries derive from holds one, so that the owners comparing and showing it are theirs.
    if (t.kind != TypeKind::ExternEntity && !t.options.extensible)
      checker.error(a.loc, what + " holds an entity; only an extern base or an extensible entity declares such a parameter");
  }
  std::string word(Attr const& a) const override {
    return a.kind == AttrKind::Key ? "key" : "constructor parameter";
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool key = a.kind == AttrKind::Key;
    // A `param const E` holds a pointer to a const entity, shown as the framework shows an entity.
    bool pointer = a.constMember && a.type.type && a.type.type->isEntity();
    Vars v = c.with({{"type", pointer ? "Zel::Ptr<" + c.t(a.type.type) + " const>" : c.t(a.type.type)}});
    c.comment(key ? "key" : "constructor parameter");
    parts.publicDecls.print("  $type$ $name$() const noexcept {\n    accessCountInc();\n    return $name$_;\n  }\n", v);
    parts.privateDecls.print("  $type$ const $name$_;\n", v);
    parts.ctorInits.push_back(substitute("$name$_($name$)", v));
    c.registration(key ? "Zel::AttributeInfo::key | Zel::AttributeInfo::constructorParameter"
                       : "Zel::AttributeInfo::constructorParameter",
                   typeNameOf(a.type.type),
                   pointer ? substitute(",\n       Zel::textGetterOfEntity(&$qcls$::$name$)", v) : c.textGetter());
  }
};

// A cache (`cache E`): a pointer the entity keeps for itself in a Zel::Cache. Named and registered,
// without text form; the companion's operations read and write it.
class CacheEmitter : public AttributeEmitter {
 public:
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override { checker.needEntity(what, a.type); }
  std::string word(Attr const&) const override { return "cache"; }
  void headers(Type const&, Attr const&, Includes& in) const override { in.zel.insert("zel/Cache.h"); }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    parts.privateDecls.print("  Zel::Cache<$type$> $name$_;\n", c.with({{"type", c.t(a.type.type)}}));
    c.registration("0", typeNameOf(a.type.type));
  }
};

// A lookup hook (`lookup K -> E`): the virtual member a derived type's owning collection implements
// (its `lookup` flag); here it finds nothing.
class LookupHookEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    a.part.emplace<CollectionPart>().key = in.typeRef();
    in.expectPunct("->");
    a.type = in.typeRef();
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    declaredKey(checker, a, what);
    checker.needEntity(what, a.type);
  }
  std::string word(Attr const&) const override { return "lookup hook"; }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    Vars v = c.with({{"key", c.k(a.keyType())}, {"out", c.t(a.type.type)}});
    parts.publicDecls.print("\n  // $name$: lookup hook; writes the $out$ under the key, or null, keeping no reference.\n"
                            "  virtual void $name$($key$ key, $out$** const& out);\n",
                            v);
    parts.sourceDefs.print("\nvoid $cls$::$name$($key$, $out$** const& out) { *out = nullptr; }\n", v);
  }
};

class ConstantEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    a.type = in.typeRef();
    in.expectPunct("=");
    a.value = in.literal();
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    checker.needValue(what, a.type);
    checker.checkLiteral(a.value, a.type.type, "constant");
  }
  std::string word(Attr const&) const override { return "constant"; }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    c.comment("constant");
    parts.publicDecls.print("  $type$ $name$() const { return $value$; }\n",
                            c.with({{"type", c.t(a.type.type)}, {"value", cppLiteral(a.value, a.type.type, c.ns())}}));
    c.registration("Zel::AttributeInfo::constant", typeNameOf(a.type.type), c.textGetter());
  }
};

class ViewEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    a.type = in.typeRef();
    in.expectPunct("=");
    ViewPart view;
    view.of = in.expectName("the viewed attribute").text;
    in.expectPunct(".");
    view.field = in.expectName("the viewed member").text;
    a.part = view;
  }
  void check(Checker& checker, Type& t, Attr& a, std::string const& what) const override {
    checker.needValue(what, a.type);
    ViewPart const& view = a.view();
    Attr const* of = t.attr(view.of);
    if (a.options.writable && of && of->kind != AttrKind::Stored)
      checker.error(a.loc, "view " + a.name + " is writable, so " + view.of + " must be a stored attribute");
    if (!of) return checker.error(a.loc, "view " + a.name + " of unknown attribute " + view.of);
    Type const* rec = of->type.type;
    if (!rec || rec->kind != TypeKind::Record ||
        (of->kind != AttrKind::Stored && of->kind != AttrKind::MutableParam && of->kind != AttrKind::Key &&
         of->kind != AttrKind::Param))
      return checker.error(a.loc, "view " + a.name + " must read a member of a stored record, and " + view.of + " is not one");
    Attr const* field = rec->attr(view.field);
    Type const* type = a.type.type;
    if (!field || field->kind != AttrKind::Stored)
      checker.error(a.loc, "view " + a.name + ": " + Checker::schemaName(rec) + " has no member " + view.field);
    else if (field->type.type && type && field->type.type != type)
      checker.error(a.type.loc, "view " + a.name + " has type " + Checker::schemaName(type) + " but " + view.of + "." +
                                    view.field + " is a " + Checker::schemaName(field->type.type));
  }
  std::string word(Attr const&) const override { return "view"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const&) const override { return {"writable"}; }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    Vars v = c.with({{"type", c.t(a.type.type)}, {"of", a.view().of}, {"field", a.view().field}});
    if (a.options.writable) {
      Type const* rec = entity.attr(a.view().of)->type.type;
      Vars w = v + Vars{{"rec", cppType(rec, "")}};
      c.registration("Zel::AttributeInfo::view", typeNameOf(a.type.type),
                     substitute(",\n       Zel::textGetterOfView(&$qcls$::$of$, &$rec$::$field$),"
                                "\n       Zel::textSetterOfView(&$qcls$::$of$, &$rec$::$field$, &$rec$::$field$Is, &$qcls$::$of$EmbeddedIs)",
                                w));
      return;
    }
    c.comment(substitute("view of $of$.$field$", v));
    parts.publicDecls.print("  $type$ $name$() const noexcept {\n    accessCountInc();\n    return $of$_.$field$();\n  }\n", v);
    c.registration("Zel::AttributeInfo::view", typeNameOf(a.type.type), c.textGetter());
  }
};

class FunctionEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    FunctionPart& f = a.part.emplace<FunctionPart>();
    if (!in.isPunct("(")) a.type = in.typeRef();
    f.args = in.arguments();
    f.isConst = in.acceptWord("const");
  }
  void check(Checker& checker, Type&, Attr& a, std::string const&) const override {
    std::set<std::string> args;
    for (auto const& arg : a.args())
      if (!args.insert(arg.name).second) checker.error(arg.loc, "argument " + arg.name + " is declared twice");
  }
  std::string word(Attr const&) const override { return "function attribute"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const&) const override { return {"virtual", "operation"}; }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    if (isOperation(a)) {
      parts.publicDecls.print("\n  // $name$: operation, defined beside the unit\n  $virt$$sig$;\n",
                              c.with({{"sig", UnitEmitter::functionSignature(a, c.ns(), "")}}));
      return;
    }
    c.comment("function, defined beside the unit");
    parts.publicDecls.print("  $virt$$sig$;\n", c.with({{"sig", UnitEmitter::functionSignature(a, c.ns(), "")}}));
    c.registration("Zel::AttributeInfo::function", typeNameOf(a.type.type), "",
                   substitute(",\n       Zel::textCall(&$qcls$::$name$)", c.vars));
  }
};

// The operations every collection shares: delete by key and by iterator, delete all, notify,
// iteration and count. `ret` is what the deletions return. Returns their definitions, which the
// caller places after its own.
std::string emitCollectionCommon(Ctx const& c, std::string const& keyParam, std::string const& ret, std::string const& iter) {
  std::string keyType = keyParam.substr(0, keyParam.size() - (keyParam.ends_with(" const&") ? 7 : 0));
  Vars v = c.with({{"key", keyParam}, {"keyType", keyType}, {"ret", ret}, {"iter", iter}});
  auto& pub = c.parts.publicDecls;
  pub.print("  $virt$$ret$ $name$Del($key$ key);\n"
            "  $virt$$ret$ $name$Del($iter$& it);\n",
            v);
  Printer s;
  if (c.observed()) {
    pub.print("  $virt$void $name$Notify($key$ key);\n", v);
    s.print("void $cls$::$name$Notify($key$ key) {\n", v);
    s.write(c.notifyStmt(substitute("on$Up$(key)", v), true));
    s.print("}\n");
    c.threeCallbacks(keyParam);
    if (c.attr.deferred()) {
      // The slot in which the framework's deferred delivery gathers this collection's changes.
      Vars d = v + Vars{{"slot", "zel" + c.up() + "Deferred"}, {"keyT", c.t(c.attr.keyType())}};
      c.parts.callbacks.print("  void zel$Up$Defer($key$ key) { $slot$_.pend(key); }\n"
                              "  Zel::DeferredSlot<$keyT$> const& $slot$() const noexcept { return $slot$_; }\n",
                              d);
      c.parts.observerPrivate.print("  Zel::DeferredSlot<$keyT$> $slot$_;\n", d);
      c.parts.deferredDeliveries.push_back(
          substitute("$slot$_.deliver(*this, $id$, [&]($keyT$ const& k) { on$Up$(k); }, [&] { on$Up$(); });", d));
    }
  } else {
    pub.print("  $virt$void $name$Notify($key$) {}\n", v);
  }
  s.print("$ret$ $cls$::$name$Del($key$ key) {\n"
          "  return $name$_.del(*this, key, [&]($keyType$ const& k) { $name$Notify(k); });\n}\n"
          "$ret$ $cls$::$name$Del($iter$& it) {\n"
          "  return $name$_.del(*this, it, [&]($keyType$ const& k) { $name$Notify(k); });\n}\n"
          "void $cls$::$name$DelAll() {\n"
          "  $name$_.delAll(*this, [&]($iter$& it) { $name$Del(it); });\n}\n",
          v);
  return s.str();
}

void emitIteration(Ctx const& c, std::string const& storage) {
  Vars v = c.with({{"storage", storage}});
  c.parts.publicDecls.print("  void $name$DelAll();\n"
                            "  $Up$Iterator $name$Iterator() noexcept { return $name$_.begin(); }\n"
                            "  $Up$IteratorConst $name$IteratorConst() const noexcept { return $name$_.begin(); }\n"
                            "  $Up$Iterator $name$IteratorEnd() noexcept { return $name$_.end(); }\n"
                            "  $Up$IteratorConst $name$IteratorConstEnd() const noexcept { return $name$_.end(); }\n"
                            "  std::uint32_t $name$Count() const noexcept {\n    accessCountInc();\n"
                            "    return std::uint32_t($name$_.size());\n  }\n",
                            v);
  c.parts.privateDecls.print("  $storage$ $name$_;\n", v);
  c.parts.typeDecls.print("  using $Up$Iterator = $storage$::Iterator;\n"
                          "  using $Up$IteratorConst = $storage$::IteratorConst;\n",
                          v);
}

std::string flagsOf(Attr const& a, char const* kind) {
  return std::string("Zel::AttributeInfo::collection") + kind + (a.ordered() ? " | Zel::AttributeInfo::ordered" : "");
}

// What the keyed collections share: deferred delivery and a keyed callback in the replication adapter.
class CollectionEmitter : public AttributeEmitter {
 public:
  void headers(Type const&, Attr const& a, Includes& in) const override {
    if (a.deferred()) {
      in.zel.insert("zel/DeferredDelivery.h");
      in.source.insert("zel/Machine.h");  // Zel::Keep, which holds the observer while it is delivered to
    }
  }
  std::string adapterCallback(Type const& t, Attr const& a) const override {
    return substitute("  void on$Up$($key$ key) override { changed($id$, key); }\n",
                      {{"Up", upperFirst(a.name)}, {"id", attrIdName(a)}, {"key", cppKeyParam(a.keyType(), t.ns)}});
  }

 protected:
  // The form after a map's or ref's first type: `-> ...`, the key given (the kind `keyed`; true,
  // the rest still to read), or `by k`, the key an attribute or field of the value (the kind `by`).
  static bool keyedForm(DeclReader& in, Attr& a, AttrKind keyed, AttrKind by) {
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

class OwningEmitter : public CollectionEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    a.type = in.typeRef();
    in.by(a);
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    checker.needEntity(what, a.type);
    Type const* type = a.type.type;
    if (!type || !type->isEntity()) return;
    CollectionPart& c = a.collection();
    if (auto const& hook = a.options.lookup; hook && (hook->value.kind != Literal::Kind::Ident || !type->baseType()))
      checker.error(hook->loc, "owning collection " + a.name + ": lookup names the base's hook, and needs a member type with a base");
    if (c.by == "name") {
      if (!type->options.named)
        checker.error(c.byLoc, "owning collection " + a.name + " by name needs a named member type, and " +
                                   Checker::schemaName(type) + " is nameless");
      c.keyType = const_cast<Type*>(builtinType("Name"));
    } else {
      Attr const* k = type->inheritedAttr(c.by);
      if (!k || k->kind != AttrKind::Key)
        return checker.error(c.byLoc, "owning collection " + a.name + ": " + Checker::schemaName(type) + " has no key " + c.by);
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
  bool replicated(Attr const& a) const override {
    Type const* m = a.type.type;
    if (!m || !isReplicated(*m) || !inLog(a.keyType())) return false;
    for (Attr const* p : constructorParams(*m))
      if (p != a.collection().keyAttr && !inLog(p->type.type) && !referable(p->type.type)) return false;
    return true;
  }
  std::string logEntry(Type const& t, Attr const& a) const override {
    std::string const member = cppType(a.type.type, t.ns);
    std::string const keyOf = a.collection().keyAttr ? "&" + member + "::" + a.collection().keyAttr->name : "&Zel::Entity::name";
    std::string params;
    for (Attr const* p : constructorParams(*a.type.type))
      if (p != a.collection().keyAttr) params += ", &" + member + "::" + p->name;
    return substitute("Zel::attrLogOwning($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                      "                         []($cls$& e, auto const& k) { e.$name$Del(k); }, $keyOf$$params$)",
                      logVars(t, a) + Vars{{"keyOf", keyOf}, {"params", params}});
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    Type const* member = a.type.type;
    std::string m = c.t(member);
    std::string key = c.k(a.keyType());

    // The member's constructor arguments: its name, then its keys and parameters; the collection's
    // key stands for the key attribute, the others are arguments of newX and xIs.
    std::vector<Attr const*> params = constructorParams(*member);
    std::string newArgs = key + " key", callArgs = "key", ctorArgs;
    if (isNamed(*member)) {
      if (a.collection().by == "name") ctorArgs = "key";
      else if (isText(a.keyType())) ctorArgs = "Zel::Name(key)";
      else if (a.keyType() && a.keyType()->kind == TypeKind::Builtin)
        ctorArgs = c.t(a.keyType()).starts_with("Corvid::") ? "Zel::Name(Corvid::valueToStrep(key))" : "Zel::Name(Zel::valueToStrep(key))";
      else ctorArgs = "Zel::Name(valueToStrep(key))";
    }
    Printer hit;  // what a find-or-create hit does with each parameter
    for (Attr const* p : params) {
      bool isKey = p == a.collection().keyAttr;
      ctorArgs += std::string(ctorArgs.empty() ? "" : ", ") + (isKey ? "key" : p->name);
      if (isKey) continue;
      newArgs += ", " + cppParamOf(*p, c.ns()) + " " + p->name;
      callArgs += ", " + p->name;
      Vars pv = {{"p", p->name}, {"qp", quote(p->name)}};
      if (p->kind == AttrKind::MutableParam)
        hit.print("        m.$p$Is($p$);\n", pv);
      else
        hit.print("        if (m.$p$() != $p$) Zel::throwParameterInUse(m, $qp$, m.$p$(), $p$);\n", pv);
    }
    Vars v = c.with({{"m", m},
                     {"key", key},
                     {"held", "Zel::Ptr<" + m + ">"},
                     {"storage", "Zel::OwningCollection<" + c.t(a.keyType()) + ", " + m + (a.ordered() ? ", true" : "") + ">"},
                     {"newArgs", newArgs},
                     {"callArgs", callArgs},
                     {"ctorArgs", ctorArgs},
                     {"hit", hit.str()}});
    c.comment("owning collection of " + m + (a.collection().by == "name" ? " by name" : " under its " + a.collection().by));
    auto& pub = parts.publicDecls;
    pub.print("  $held$ $name$($key$ key) const;\n"
              "  $held$ new$Up$($newArgs$);\n",
              v);
    std::string common = emitCollectionCommon(c, key, v["held"], c.up() + "Iterator");
    pub.print("  $virt$$held$ $name$Is($newArgs$);\n", v);
    emitIteration(c, v["storage"]);

    auto& s = parts.sourceDefs;
    s.print("\n$held$ $cls$::$name$($key$ key) const {\n  accessCountInc();\n  return $name$_.find(key);\n}\n"
            "$held$ $cls$::new$Up$($newArgs$) {\n  return $name$_.add(*this, $id$, key, new $m$($ctorArgs$));\n}\n"
            "$held$ $cls$::$name$Is($newArgs$) {\n  return $name$_.findOrCreate(\n      *this, key,\n",
            v);
    s.print(hit.empty() ? "      []($m$&) {},\n" : "      [&]($m$& m) {\n$hit$      },\n", v);
    s.print("      [&] { return new$Up$($callArgs$); }, [&] { $name$Notify(key); });\n}\n", v);
    s.write(common);
    if (auto const& hook = a.options.lookup) {
      // The base's lookup hook, answered from this collection: the member or null, no reference kept.
      Vars hv = v + Vars{{"hook", hook->value.text},
                         {"hookKey", a.collection().by == "name" ? "Zel::String8" : key},
                         {"found", a.collection().by == "name" ? "Zel::Name(key)" : "key"},
                         {"out", cppType(member->baseType(), c.ns())}};
      pub.print("  void $hook$($hookKey$ key, $out$** const& out) override;\n", hv);
      s.print("void $cls$::$hook$($hookKey$ key, $out$** const& out) {\n  accessCountInc();\n"
              "  *out = $name$_.find($found$).ptr();\n}\n",
              hv);
    }
    if (a.options.strictNew) {
      // xNew: a member under a free key only, told to the observers without counting a version.
      pub.print("  $held$ $name$New($newArgs$);\n", v);
      s.print("$held$ $cls$::$name$New($newArgs$) {\n"
              "  return $name$_.addNew(*this, $id$, key, [&] { return new $m$($ctorArgs$); }, [&] { $name$Notify(key); });\n}\n",
              v);
    }
    parts.teardown.push_back(substitute("$name$DelAll();", v));
    c.registration(flagsOf(a, " | Zel::AttributeInfo::owning"), typeNameOf(member));
  }
};

class ValueCollectionEmitter : public CollectionEmitter {
 public:
  // `map K -> V`, `map V by field`, `set K`.
  void parse(DeclReader& in, Attr& a) const override {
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
    if (a.kind == AttrKind::Set) {
      c.keyType = a.type.type;
    } else if (a.kind == AttrKind::MapByField) {
      if (!type) return;
      if (type->kind != TypeKind::Record)
        return checker.error(a.type.loc, "value collection " + a.name + " by a field needs a record value, not " +
                                             Checker::schemaName(type));
      Attr const* f = type->attr(c.by);
      if (!f || f->kind != AttrKind::Stored)
        return checker.error(c.byLoc, "value collection " + a.name + ": " + Checker::schemaName(type) + " has no member " + c.by);
      c.keyAttr = f;
      c.keyType = f->type.type;
    }
    checker.checkKey(a, c.keyType);
  }
  std::string word(Attr const& a) const override { return a.kind == AttrKind::Set ? "set" : "value collection"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const& a) const override {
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
  std::string logEntry(Type const& t, Attr const& a) const override {
    return substitute("Zel::attrLogValues($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                      "                         []($cls$& e, auto const& k) { e.$name$Del(k); })",
                      logVars(t, a));
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool byField = a.kind == AttrKind::MapByField;
    Type const* valueType = a.kind == AttrKind::Set ? builtinType("bool") : a.type.type;
    std::string keyT = c.t(a.keyType());
    std::string value = c.t(valueType);
    std::string ord = a.ordered() ? "true" : "false";
    std::string entry = "Zel" + c.up();
    Vars v = c.with({{"keyT", keyT},
                     {"key", c.k(a.keyType())},
                     {"value", value},
                     {"valueP", c.p(valueType)},
                     {"entry", entry},
                     {"base", byField ? "Zel::FieldValueEntry<" + value + ", &" + value + "::" + a.collection().by + ", " + ord + ">"
                                      : "Zel::ValueEntry<" + keyT + ", " + value + ", " + ord + ">"},
                     {"baseShort", byField ? "FieldValueEntry" : "ValueEntry"},
                     {"storage", "Zel::ValueCollection<" + entry + (a.options.checkKey ? ", true" : "") + ">"},
                     {"keyExpr", byField ? "value." + a.collection().by + "()" : "key"},
                     {"always", a.options.alwaysCount ? ", true" : ""}});
    v["setArgs"] = substitute(byField ? "$valueP$ value" : "$key$ key, $valueP$ value", v);
    // A counted entry is handed out by Zel::Ptr and outlives its removal while held.
    bool counted = a.options.counted;
    v["counted"] = counted ? ", public Zel::PtrInterface" : "";
    v["newResult"] = counted ? "Zel::Ptr<" + entry + ">" : entry + "*";
    parts.typeDecls.print("  class $entry$ : public $base$$counted$ {\n   public:\n    using $baseShort$::$baseShort$;\n  };\n", v);
    c.comment(std::string(a.kind == AttrKind::Set ? "set of " + keyT : "value collection of " + value) +
              (byField ? " by its " + a.collection().by : ""));
    auto& pub = parts.publicDecls;
    pub.print("  $value$ $name$($key$ key) const {\n    accessCountInc();\n    return $name$_.get(key);\n  }\n"
              "  $newResult$ new$Up$($setArgs$) { return $name$_.add($keyExpr$, value); }\n",
              v);
    std::string common = emitCollectionCommon(c, v["key"], value, c.up() + "Iterator");
    pub.print("  $virt$void $name$Is($setArgs$);\n", v);
    emitIteration(c, v["storage"]);
    auto& s = parts.sourceDefs;
    s.print("\nvoid $cls$::$name$Is($setArgs$) {\n", v);
    if (byField) s.print("  $keyT$ const key = $keyExpr$;\n", v);
    s.print("  $name$_.set(*this, key, value, [&] { $name$Notify(key); }$always$);\n}\n", v);
    s.write(common);
    parts.teardownDrop.push_back(substitute("$name$_.clear();", v));
    c.registration(flagsOf(a, ""), typeNameOf(valueType));
  }
};

class ReferenceEmitter : public CollectionEmitter {
 public:
  // `ref const E by k`, `ref K -> const E`: the references do not change what they point to.
  void parse(DeclReader& in, Attr& a) const override {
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
      Attr const* k = type->inheritedAttr(c.by);
      if (!k)
        return checker.error(c.byLoc, "reference collection " + a.name + ": " + Checker::schemaName(type) +
                                          " has no attribute " + c.by);
      // The key is read from the member whenever the map looks at it: it must never change.
      if (k->kind != AttrKind::Key && k->kind != AttrKind::Param)
        return checker.error(c.byLoc, "reference collection " + a.name + ": " + c.by + " of " + Checker::schemaName(type) +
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
  std::string logEntry(Type const& t, Attr const& a) const override {
    return substitute("Zel::attrLogRefs($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                      "                      []($cls$& e, auto const& k) { e.$name$Del(k); })",
                      logVars(t, a));
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool byAttr = a.kind == AttrKind::RefByAttr;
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
    if (byAttr) {
      parts.typeDecls.print("  class $entry$ : public Zel::ReferenceEntry<$m$, $ord$> {\n   public:\n"
                            "    using ReferenceEntry::ReferenceEntry;\n    $keyT$ key() const;\n  };\n",
                            v);
      parts.inlineDefs.print("inline $keyT$ $cls$::$entry$::key() const { return member()->$by$(); }\n", v);
    } else {
      parts.typeDecls.print("  class $entry$ : public Zel::KeyedReferenceEntry<$keyT$, $m$, $ord$> {\n   public:\n"
                            "    using KeyedReferenceEntry::KeyedReferenceEntry;\n  };\n",
                            v);
    }
    c.comment("references to " + m + (byAttr ? " under their " + a.collection().by : ""));
    v["setArgs"] = substitute(byAttr ? "$held$ const& member" : "$key$ key, $held$ const& member", v);
    auto& pub = parts.publicDecls;
    pub.print("  $held$ $name$($key$ key) const;\n"
              "  $entry$* new$Up$($setArgs$);\n",
              v);
    std::string common = emitCollectionCommon(c, v["key"], v["held"], c.up() + "Iterator");
    pub.print("  $virt$void $name$Is($setArgs$);\n", v);
    emitIteration(c, v["storage"]);
    auto& s = parts.sourceDefs;
    s.print("\n$held$ $cls$::$name$($key$ key) const {\n  accessCountInc();\n  return $name$_.find(key);\n}\n", v);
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

class SingletonEmitter : public AttributeEmitter {
 public:
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    checker.needEntity(what, a.type);
    Type const* type = a.type.type;
    if (type && type->isEntity() && !type->options.named)
      checker.error(a.type.loc, "singleton " + a.name + " is made by name, and " + Checker::schemaName(type) + " is nameless");
  }
  std::string word(Attr const&) const override { return "singleton"; }
  std::vector<std::string> allowedFlags(Type const&, Attr const&) const override { return {"virtual"}; }
  void headers(Type const&, Attr const&, Includes& in) const override {
    in.zel.insert("zel/Singleton.h");
  }
  bool replicated(Attr const& a) const override { return a.type.type && isReplicated(*a.type.type); }
  std::string logEntry(Type const& t, Attr const& a) const override {
    return substitute("Zel::attrLogSingleton($id$, &$cls$::$name$_, &$cls$::$name$Is, []($cls$& e) { e.$name$Del(); })",
                      logVars(t, a));
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string m = c.t(a.type.type);
    Vars v = c.with({{"m", m}, {"held", "Zel::Ptr<" + m + ">"}});
    v["notify"] = c.observed() ? substitute("notify<NotifieeConst>($id$, [](NotifieeConst& n) { n.on$Up$(); });", v) : "";
    c.comment("owned singleton " + m + ", made by name");
    parts.publicDecls.print("  $held$ $name$() const;\n"
                            "  $held$ new$Up$(Zel::Name name);\n"
                            "  $virt$$held$ $name$Is(Zel::Name name);\n"
                            "  $virt$$held$ $name$Del();\n",
                            v);
    parts.privateDecls.print("  Zel::Singleton<$m$> $name$_;\n", v);
    if (c.observed()) parts.callbacks.print("  virtual void on$Up$() {}\n", v);
    parts.sourceDefs.print(
        "\n$held$ $cls$::$name$() const {\n  accessCountInc();\n  return $name$_.get();\n}\n"
        "$held$ $cls$::new$Up$(Zel::Name name) {\n  return Zel::Singleton<$m$>::make(*this, $id$, name);\n}\n"
        "$held$ $cls$::$name$Is(Zel::Name name) {\n  return $name$_.set(\n"
        "      *this, name, [&] { return new$Up$(name); }, [&] { $notify$ });\n}\n"
        "$held$ $cls$::$name$Del() {\n  return $name$_.del(*this, [&] { $notify$ });\n}\n",
        v);
    parts.teardownLate.push_back(substitute("$name$Del();", v));
    c.registration("Zel::AttributeInfo::singleton", typeNameOf(a.type.type));
  }
};

class QueueEmitter : public AttributeEmitter {
 public:
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override { checker.needValue(what, a.type); }
  std::string word(Attr const&) const override { return "queue"; }
  void headers(Type const&, Attr const&, Includes& in) const override {
    in.zel.insert("zel/CollectionLinkQueue.h");
  }
  bool replicated(Attr const& a) const override { return inLog(a.type.type); }
  std::string logEntry(Type const& t, Attr const& a) const override {
    return substitute("Zel::attrLogQueue($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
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
    v["notifyFn"] = substitute("[&](std::uint8_t i) { $name$Notify(i); }", v);
    parts.typeDecls.print("  class $entry$ : public Zel::LinkQueueEntry<$value$> {\n   public:\n"
                          "    using LinkQueueEntry::LinkQueueEntry;\n  };\n",
                          v);
    c.comment("queue of " + value + " under 8-bit indexes");
    auto& pub = parts.publicDecls;
    pub.print("  $value$ $name$(std::uint8_t index) const {\n    accessCountInc();\n    return $name$_.get(index);\n  }\n"
              "  $entry$* new$Up$(std::uint8_t index, $valueP$ value) { return $name$_.add(index, value); }\n",
              v);
    std::string common = emitCollectionCommon(c, "std::uint8_t", value, c.up() + "Iterator");
    pub.print("  void $name$Is(std::uint8_t index, $valueP$ value);\n"
              "  void $name$Enq($valueP$ value);\n"
              "  $value$ $name$Deq();\n",
              v);
    emitIteration(c, "Zel::LinkQueue<" + entry + ">");
    parts.sourceDefs.print(
        "\nvoid $cls$::$name$Is(std::uint8_t index, $valueP$ value) {\n  $name$_.set(*this, index, value, $notifyFn$);\n}\n"
        "void $cls$::$name$Enq($valueP$ value) {\n  $name$_.enq(*this, value, $notifyFn$);\n}\n"
        "$value$ $cls$::$name$Deq() {\n  return $name$_.deq(*this, $notifyFn$);\n}\n",
        v);
    parts.sourceDefs.write(common);
    c.registration("Zel::AttributeInfo::collection", typeNameOf(a.type.type));
  }
};

// A shared-memory table (`table K -> Row`): every operation is one call into ZelQuilt::Table, which
// holds the binding, the counters and the removed-row place (platform/quilt/ZelTable.h).
class TableEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override {
    a.part.emplace<CollectionPart>().key = in.typeRef();
    in.expectPunct("->");
    a.type = in.typeRef();
  }
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    declaredKey(checker, a, what);
    checker.needValue(what, a.type);
    Type const* type = a.type.type;
    Type const* key = a.keyType();
    if (type && type->kind != TypeKind::Record)
      checker.error(a.type.loc, what + ": the rows of a table are records, not " + Checker::schemaName(type));
    else if (type && key && (type->attrs.empty() || type->attrs.front().type.type != key))
      checker.error(a.type.loc, what + ": the first member of " + Checker::schemaName(type) + " must be its key, a " +
                                    Checker::schemaName(key));
    else if (type)
      const_cast<Type*>(type)->record().tableRow = true;
  }
  std::string word(Attr const&) const override { return "shared-memory table"; }
  void headers(Type const&, Attr const&, Includes& in) const override {
    in.other.insert("quilt/ZelTable.h");
  }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string keyT = c.t(a.keyType());
    std::string row = c.t(a.type.type);
    Vars v = c.with({{"keyT", keyT},
                     {"key", c.k(a.keyType())},
                     {"row", row},
                     {"storage", "ZelQuilt::Table<" + keyT + ", " + row + ">"},
                     {"notifyFn", substitute("[&]($keyT$ const& k) { $name$Notify(k); }", c.with({{"keyT", keyT}}))}});
    parts.typeDecls.print("  using $Up$Cursor = $storage$::Cursor;\n", v);
    c.comment("shared-memory table of " + row + " under " + keyT);
    auto& pub = parts.publicDecls;
    pub.print("  $row$ $name$($key$ key) const {\n    accessCountInc();\n    return $name$_.find(key);\n  }\n"
              "  $row$ const& new$Up$($row$ const& row) { return $name$_.add(row); }\n"
              "  $virt$$row$ $name$Del($key$ key);\n"
              "  $virt$$row$ $name$Del($Up$Cursor& cursor);\n"
              "  $virt$void $name$Notify($keyT$ const& key);\n"
              "  $virt$void $name$Is($row$ const& row);\n"
              "  void $name$Commit($row$ const* row);\n"
              "  void $name$DelAll();\n"
              "  void $name$NotifyCollection();\n"
              "  $Up$Cursor $name$Cursor() const { return $name$_.cursor(); }\n"
              "  // The binding: finds, walks, direct mode.\n"
              "  $storage$::Map& $name$Binding() noexcept { return $name$_.binding(); }\n"
              "  $storage$::Map const& $name$Binding() const noexcept { return $name$_.binding(); }\n"
              "  // Delivery, on the agent's thread, of the changes other bindings made, also through a const\n"
              "  // entity: handler calls made; whether there is something to deliver before the timeout.\n"
              "  std::size_t $name$HandleChanges(std::size_t max = SIZE_MAX) const { return $name$_.handleChanges(max); }\n"
              "  bool $name$WaitForChange(std::chrono::nanoseconds timeout) const { return $name$_.waitForChange(timeout); }\n"
              "  // A new parent, given by parentIs, may name another table once mounted.\n"
              "  void handleParent(Zel::Ptr<Zel::Entity> const& parent) override { $name$_.binding().handleParent(parent); }\n",
              v);
    parts.privateDecls.print("  $storage$ $name$_;\n", v);
    parts.ctorInits.push_back(
        substitute("$name$_($qname$, this, &$cls$::$name$Notify, &$cls$::$name$NotifyCollection)",
                   v + Vars{{"qname", quote(a.name)}}));
    if (c.observed()) c.threeCallbacks(v["key"]);
    auto& s = parts.sourceDefs;
    s.print("\nvoid $cls$::$name$Is($row$ const& row) {\n  $name$_.write(*this, row, $notifyFn$);\n}\n"
            "void $cls$::$name$Commit($row$ const* row) {\n  $name$_.commit(*this, row, $notifyFn$);\n}\n"
            "$row$ $cls$::$name$Del($key$ key) {\n  return $name$_.del(*this, key, $notifyFn$);\n}\n"
            "$row$ $cls$::$name$Del($Up$Cursor& cursor) {\n  return $name$_.del(*this, cursor, $notifyFn$);\n}\n"
            "void $cls$::$name$DelAll() {\n  $name$_.delAll([&]($Up$Cursor& cursor) { $name$Del(cursor); });\n}\n"
            "void $cls$::$name$Notify($keyT$ const& key) {\n  $name$_.countNotify();\n",
            v);
    s.write(c.notifyStmt(substitute("on$Up$(key)", v), true));
    s.print("}\nvoid $cls$::$name$NotifyCollection() {\n", v);
    s.write(c.notifyStmt(substitute("on$Up$zelImmediate()", v), false));
    s.print("}\n");
    c.registration("Zel::AttributeInfo::collection", typeNameOf(a.type.type));
  }
};

// The control of the table before it: a snapshot for the reflection, not an operation of the API.
class TableControlEmitter : public AttributeEmitter {
 public:
  std::string word(Attr const&) const override { return "table control"; }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string table = a.name.substr(0, a.name.size() - std::string("Control").size());
    Vars v = c.with({{"table", table}});
    c.comment("the table service's control of " + table + ", for the framework's generic access");
    parts.publicDecls.print("  ZelQuilt::CollectionControl zel$Up$() const { return $table$_.control(); }\n", v);
    c.registration("Zel::AttributeInfo::stored", "ZelQuilt::CollectionControl",
                   substitute(",\n       Zel::textGetter(&$qcls$::zel$Up$)", v));
  }
};

std::vector<AttrKindRow> const& attrKinds() {
  static StoredEmitter const stored;
  static ParameterEmitter const parameter;
  static ConstantEmitter const constant;
  static ViewEmitter const view;
  static FunctionEmitter const function;
  static OwningEmitter const owning;
  static ValueCollectionEmitter const value;
  static ReferenceEmitter const reference;
  static SingletonEmitter const singleton;
  static QueueEmitter const queue;
  static TableEmitter const table;
  static TableControlEmitter const tableControl;
  static CacheEmitter const cache;
  static LookupHookEmitter const lookupHook;
  static std::vector<AttrKindRow> const rows = {
      {AttrKind::Stored, nullptr, stored},
      {AttrKind::Key, "key", parameter},
      {AttrKind::Param, "param", parameter},
      {AttrKind::MutableParam, "mutable", stored},
      {AttrKind::Constant, "const", constant},
      {AttrKind::View, "view", view},
      {AttrKind::Function, "function", function},
      {AttrKind::Owning, "owning", owning},
      {AttrKind::Map, "map", value},
      {AttrKind::MapByField, "map", value},
      {AttrKind::Set, "set", value},
      {AttrKind::RefByAttr, "ref", reference},
      {AttrKind::RefByKey, "ref", reference},
      {AttrKind::Singleton, "singleton", singleton},
      {AttrKind::Queue, "queue", queue},
      {AttrKind::QueueMetadata, nullptr, stored},
      {AttrKind::Table, "table", table},
      {AttrKind::TableControl, nullptr, tableControl},
      {AttrKind::Cache, "cache", cache},
      {AttrKind::LookupHook, "lookup", lookupHook},
  };
  return rows;
}

}  // namespace

AttrKindRow const* attrKindOfWord(std::string const& word) {
  for (auto const& row : attrKinds())
    if (row.word && word == row.word) return &row;
  return nullptr;
}

AttrKindRow const& attrKindRow(AttrKind kind) {
  for (auto const& row : attrKinds())
    if (row.kind == kind) return row;
  return attrKinds().front();
}

void AttributeEmitter::parse(DeclReader& in, Attr& a) const { a.type = in.typeRef(); }

std::string UnitEmitter::functionSignature(Attr const& a, std::string const& ns, std::string const& cls) {
  std::string sig = cppHeld(a.type.type, ns) + " " + (cls.empty() ? "" : cls + "::") + a.name + "(";
  FunctionPart const& f = a.function();
  for (size_t i = 0; i < f.args.size(); ++i)
    sig += (i ? ", " : "") + cppParam(f.args[i].type.type, ns) + " " + f.args[i].name;
  return sig + ")" + (f.isConst ? " const" : "");
}

void UnitEmitter::emitEntity(Type const& t) {
  EntityParts parts;
  for (auto const& a : t.attrs) emitterFor(a.kind).emit(t, a, parts);
  std::string const& n = t.name;
  std::string const& ns = t.ns;
  Type const* base = t.baseType();
  std::string baseName = base ? cppType(base, ns) : "Zel::Entity";
  bool observed = isObserved(t);

  // Constructor parameters: the name, the base's parameters, then this type's own.
  std::vector<Attr const*> params = constructorParams(t);
  std::string ctorParams, factoryArgs;
  if (isNamed(t)) {
    ctorParams = "Zel::Name name";
    factoryArgs = "std::move(name)";
  }
  std::vector<Attr const*> baseParams = base ? constructorParams(*base) : std::vector<Attr const*>{};
  for (Attr const* p : params) {
    ctorParams += std::string(ctorParams.empty() ? "" : ", ") + cppParamOf(*p, ns) + " " + p->name;
    factoryArgs += std::string(factoryArgs.empty() ? "" : ", ") + p->name;
  }
  std::string baseArgs = isNamed(t) ? "std::move(name)" : "";
  if (t.options.namedByKey)
    for (Attr const* p : params)
      if (p->kind == AttrKind::Key && baseArgs.empty()) baseArgs = "Zel::Name(" + p->name + ".name())";
  for (Attr const* p : baseParams) baseArgs += std::string(baseArgs.empty() ? "" : ", ") + p->name;
  std::string factory = n;
  factory[0] = char(std::tolower(static_cast<unsigned char>(factory[0])));

  Vars v = {{"T", n},
            {"Q", t.qualified()},
            {"qQ", quote(t.qualified())},
            {"ex", exportPrefix()},
            {"base", baseName},
            {"what", base ? "derived from " + base->qualified() : "an entity"},
            {"explicit", params.size() + (isNamed(t) ? 1 : 0) == 1 ? "explicit " : ""},
            {"ctorParams", ctorParams},
            {"factoryArgs", factoryArgs},
            {"baseArgs", baseArgs},
            {"factory", factory},
            {"baseObs", base ? baseName + "::NotifieeConst" : "Zel::Entity::NotifieeConst"}};

  EntityCode code;
  code.type = &t;
  code.ns = ns;
  Printer h;
  h.print("\n// $Q$: $what$.\n"
          "class $ex$$T$ : public $base$ {\n public:\n",
          v);
  if (observed) h.print("  class NotifieeConst;\n  class Notifiee;\n");
  h.write(nestedDecls_[&t]);
  h.write(parts.typeDecls.str());
  bool ids = false;
  for (auto const& a : t.attrs) {
    if (isOperation(a)) continue;
    if (!ids) h.print("\n  // The ids of the attributes, as every operation, table and registration names them.\n");
    ids = true;
    h.print("  static constexpr Zel::AttributeId $id$ = $num$;\n", {{"id", attrIdName(a)}, {"num", std::to_string(a.id)}});
  }
  // A type of another library derives from this one through an extern entity, which checks this.
  if (t.options.extensible)
    h.print("  // A type derived from this one numbers its own attributes from here.\n"
            "  static constexpr Zel::AttributeId zelFirstDerivedAttrId = $first$;\n",
            {{"first", std::to_string(258 + 128 * t.entity().levels)}});
  h.print("\n  $explicit$$T$($ctorParams$);\n"
          "  ~$T$() override;\n"
          "  Zel::String8 attributeString(Zel::AttributeId id) const override;\n"
          "  Zel::String8 fwkType() const override;\n",
          v);
  // The constructing operation of the registry's generic creation; the factory calls it.
  bool const constructIs = t.options.constructIs;
  if (constructIs) h.print("  static Zel::Ptr<$T$> $T$Is($ctorParams$);\n", v);
  if (auto const& finder = t.options.findByName) {
    // Listed from construction to destruction (<zel/LiveEntities.h>), so the finder meets no dead one.
    v["finder"] = finder->value.text;
    h.print("  // The live $T$ of that name, or null; the most recently made one when several share it.\n"
            "  static $T$* $finder$(Zel::String8 const& name) noexcept;\n",
            v);
    parts.privateDecls.print("  static Zel::LiveEntities& zelLiveEntities();\n  Zel::LiveEntities::Entry zelLive_;\n");
    parts.ctorInits.push_back("zelLive_(zelLiveEntities(), this)");
    parts.sourceDefs.print("\nZel::LiveEntities& $T$::zelLiveEntities() {\n"
                           "  static Zel::LiveEntities* const live = new Zel::LiveEntities;  // never destroyed: an entity may outlive it\n"
                           "  return *live;\n}\n"
                           "$T$* $T$::$finder$(Zel::String8 const& name) noexcept {\n"
                           "  return static_cast<$T$*>(zelLiveEntities().find(name));\n}\n",
                           v);
  }
  h.write(parts.publicDecls.str());
  Printer replication;
  if (isReplicated(t)) emitReplication(t, h, replication);
  // A derived type's value entries go before its base's members, so that observers of the base's
  // teardown see none of them; a type of its own keeps them until it is freed.
  if (!base) parts.teardownDrop.clear();
  bool teardown = !parts.teardown.empty() || !parts.teardownLate.empty() || !parts.teardownDrop.empty();
  if (teardown) h.print("\n protected:\n  void zelTeardown() override;\n");
  if (!parts.privateDecls.empty()) {
    h.print("\n private:\n");
    h.write(parts.privateDecls.str());
  }
  h.print("};\n");
  if (constructIs)
    parts.sourceDefs.print("\nZel::Ptr<$T$> $T$::$T$Is($ctorParams$) {\n  return new $T$($factoryArgs$);\n}\n", v);
  if (t.options.factory) {
    h.print("$ex$Zel::Ptr<$T$> $factory$Factory($ctorParams$);\n", v);
    parts.sourceDefs.print(constructIs ? "\nZel::Ptr<$T$> $factory$Factory($ctorParams$) {\n  return $T$::$T$Is($factoryArgs$);\n}\n"
                                       : "\nZel::Ptr<$T$> $factory$Factory($ctorParams$) {\n  return new $T$($factoryArgs$);\n}\n",
                           v);
  }
  code.cls = h.str();

  if (observed) {
    Printer o;
    o.print("\nclass $ex$$T$::NotifieeConst : public $baseObs$ {\n public:\n"
            "  explicit NotifieeConst(bool replicationAdapter = false) : $baseObs$(replicationAdapter) {}\n",
            v);
    if (!base)
      o.print("  $T$ const* notifier() const noexcept {\n"
              "    return static_cast<$T$ const*>(Zel::Entity::NotifieeConst::notifier());\n  }\n"
              "  // Observes only a $T$; anything else means none.\n"
              "  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {\n"
              "    notifierEntityIs(dynamic_cast<$T$ const*>(notifier.ptr()));\n  }\n\n",
              v);
    o.write(parts.callbacks.str());
    if (!parts.deferredDeliveries.empty()) {
      o.print("  void zelDeliverDeferred() override;\n\n private:\n");
      o.write(parts.observerPrivate.str());
      // Held for the whole delivery: a callback may let go of the last reference to the observer.
      parts.sourceDefs.print("\nvoid $T$::NotifieeConst::zelDeliverDeferred() {\n"
                             "  Zel::Keep<NotifieeConst> const self(this);\n"
                             "  $baseObs$::zelDeliverDeferred();\n",
                             v);
      for (auto const& d : parts.deferredDeliveries) parts.sourceDefs.print("  $d$\n", {{"d", d}});
      parts.sourceDefs.print("}\n");
    }
    o.print("};\n"
            "\nclass $ex$$T$::Notifiee : public $T$::NotifieeConst {\n public:\n"
            "  using NotifieeConst::NotifieeConst;\n  ~Notifiee() override = default;\n};\n",
            v);
    code.notifiee = o.str();
  }
  code.inlines = parts.inlineDefs.str();

  Printer s;
  s.print("\n// $Q$\n", v);
  // A base of another library numbers its own attributes; the ids numbered here must follow them.
  if (base && base->kind == TypeKind::ExternEntity)
    s.print("static_assert($base$::zelFirstDerivedAttrId == $first$,\n              $why$);\n",
            v + Vars{{"first", std::to_string(t.entity().firstId)},
                     {"why", quote(base->qualified() + " numbers the attributes of a derived type from another id")}});
  s.print("$T$::$T$($ctorParams$)\n    : $base$($baseArgs$)", v);
  for (auto const& init : parts.ctorInits) s.print(",\n      $init$", {{"init", init}});
  s.print(" {}\n\n"
          "$T$::~$T$() = default;\n\n"
          "Zel::String8 $T$::attributeString(Zel::AttributeId id) const {\n"
          "  return Zel::registeredAttributeString<$base$>(*this, $qQ$, id);\n}\n\n"
          "Zel::String8 $T$::fwkType() const { return $qQ$; }\n",
          v);
  if (teardown) {
    s.print("\nvoid $T$::zelTeardown() {\n", v);
    for (auto const& st : parts.teardown) s.print("  $st$\n", {{"st", st}});
    for (auto const& st : parts.teardownLate) s.print("  $st$\n", {{"st", st}});
    for (auto const& st : parts.teardownDrop) s.print("  $st$\n", {{"st", st}});
    s.print("  $base$::zelTeardown();\n}\n", v);
  }
  s.write(parts.sourceDefs.str());
  s.write(replication.str());
  code.source = s.str();

  std::string regs;
  for (size_t i = 0; i < parts.registration.size(); ++i) regs += (i ? ",\n      " : "\n      ") + parts.registration[i];
  std::string reg = substitute("Zel::entityTypeInfo($qQ$, $qBase$, {$regs$}",
                               v + Vars{{"qBase", quote(base ? base->qualified() : "")}, {"regs", regs}});
  if (constructIs)
    reg += substitute(",\n      Zel::textFactory(&$nsq$$T$::$T$Is)", v + Vars{{"nsq", ns.empty() ? "" : ns + "::"}});
  else if (t.options.factory)
    reg += substitute(",\n      Zel::textFactory(&$nsq$$factory$Factory)", v + Vars{{"nsq", ns.empty() ? "" : ns + "::"}});
  code.registration = reg + ")";
  entities_.push_back(std::move(code));
}

}  // namespace Zelc
