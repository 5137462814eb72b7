// The owners of the attributes that hold one value: stored attributes, keys and constructor
// parameters, constants, views and caches.
#include "Checker.h"
#include "CppNames.h"
#include "EmitAttr.h"
#include "Parser.h"

namespace Zelc {

namespace {

// Stored attributes, mutable constructor parameters and a queue's hidden metadata.
class StoredEmitter : public AttributeEmitter {
 public:
  // A mutable parameter must go on with the word `param` and its type, and takes no default
  // because the constructor supplies the value. A stored attribute may end in `= literal`; without
  // one, `a.value` stays as it was.
  void parse(DeclReader& in, Attr& a) const override {
    if (a.kind == AttrKind::MutableParam) {
      in.expectWord("param");
      a.type = in.typeRef();
      return;
    }
    a.type = in.typeRef();
    if (in.acceptPunct("=")) a.value = in.literal();
  }
  // Queue metadata leaves before its type is checked. Only a stored attribute goes on to the
  // literal check, since parse reads no default for a mutable parameter.
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    if (a.kind == AttrKind::QueueMetadata) return;
    checker.needValue(what, a.type);
    if (a.kind == AttrKind::Stored) checker.checkLiteral(a.value, a.type.type, "default");
  }
  std::string word(Attr const& a) const override {
    return a.kind == AttrKind::Stored         ? "stored attribute"
           : a.kind == AttrKind::MutableParam ? "mutable constructor parameter"
                                              : "queue metadata";
  }
  // Flags depend on the owner as well as the kind: a record's stored members accept none. `limit`
  // and `fallback` are offered to stored attributes alone.
  std::vector<std::string> allowedFlags(Type const& owner, Attr const& a) const override {
    switch (a.kind) {
      case AttrKind::Stored:
        if (owner.kind == TypeKind::Record) return {};
        return {"hidden", "virtual", "alwaysCount", "noCompare", "limit", "fallback", "virtualAccessor"};
      case AttrKind::MutableParam:
        return {"virtual", "alwaysCount"};
      default:
        return {"hidden", "noCompare"};
    }
  }
  void headers(Type const& owner, Attr const&, Includes& in) const override {
    if (owner.kind == TypeKind::Entity) in.zel.insert("zel/Setter.h");
  }
  // Decides whether emitReplication writes both an adapter callback and a table entry for the
  // attribute. inLog answers false for a type that is null or has no log form.
  bool replicated(Attr const& a) const override { return inLog(a.type.type); }
  std::string logEntry(Type const& t, Attr const& a) const override {
    return substitute("Zel::attrLogStored($id$, &$cls$::$name$, &$cls$::$name$Is)", logVars(t, a));
  }
  // Writes getter, setter, field, callback and registration for one attribute into the separate
  // sections of `parts`. `v` grows on the way: `callback` and `policy` are added before the
  // templates that name them, so those prints must stay below the assignments.
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool meta = a.kind == AttrKind::QueueMetadata;
    // The queue's name is the metadata's name with its suffix cut off by length: `jobsMetadata`
    // gives `jobs`, and the generated code then uses `jobs_`. The name must therefore end in
    // `Metadata`.
    Vars v = c.with({{"type", c.t(a.type.type)},
                     {"param", c.p(a.type.type)},
                     {"queue", meta ? a.name.substr(0, a.name.size() - std::string("Metadata").size()) : ""}});
    c.comment(meta                               ? substitute("the indexes of $queue$", v)
              : a.kind == AttrKind::MutableParam ? "mutable constructor parameter"
                                                 : "stored");
    auto& pub = parts.publicDecls;
    if (meta) {
      pub.print(
          "  $type$ $name$() const noexcept {\n    accessCountInc();\n"
          "    return $type$($queue$_.firstIndex(), $queue$_.nextIndex());\n  }\n",
          v);
    } else if (auto const& fb = a.options.fallback) {
      // A field equal to its default counts as unset. With default 0 and fallback `autoCost`,
      // `cost()` returns `autoCost()` while `cost_` is 0 and `cost_` otherwise, so setting 0
      // explicitly brings the fallback back.
      pub.print("  $type$ $name$() const;\n", v);
      // Reading through the fallback counts nothing: the default is computed, not accessed.
      parts.sourceDefs.print(
          "\n$type$ $cls$::$name$() const {\n  return $name$_ == $default$ ? $fallback$() : $name$_;\n}\n",
          v + Vars{{"default", cppLiteral(a.value, a.type.type, c.ns())}, {"fallback", fb->value.text}});
    } else {
      pub.print("  $virtGet$$type$ $name$() const noexcept {\n    accessCountInc();\n    return $name$_;\n  }\n",
                v + Vars{{"virtGet", a.options.virtualAccessor ? "virtual " : ""}});
    }
    pub.print("  $virt$void $name$Is($param$ v);\n", v);
    // Metadata gets no field, as its getter and setter work on the queue's own indexes. A mutable
    // parameter's field has no default initializer; the entry added to `ctorInits` further down
    // sets it.
    if (!meta)
      parts.privateDecls.print(a.kind == AttrKind::Stored ? "  $type$ $name$_ = $default$;\n" : "  $type$ $name$_;\n",
                               v + Vars{{"default", cppLiteral(a.value, a.type.type, c.ns())}});
    // The callback is declared under the same condition that later picks the setter's template
    // argument, so the setter never names an `on` method that was not declared.
    if (c.observed()) parts.callbacks.print("  virtual void on$Up$() {}\n", v);

    // The setter is inline: its compare-and-store fast path costs about a plain store, and the
    // runtime keeps the notification out of line.
    auto& s = parts.inlineDefs;
    s.print("inline void $cls$::$name$Is($param$ v) {\n", v);
    // The limit is tested ahead of the store, so a refused value neither changes the field nor
    // reaches observers. The limit is a member called at each set and is itself allowed: if it
    // returns 10, then 10 passes and 11 is refused.
    if (auto const& lim = a.options.limit)
      s.print("  if (v > $limit$())\n    Zel::throwRangeException($text$);\n",
              v + Vars{{"limit", lim->value.text},
                       {"text", quote(substitute("$cls$::$name$ > $cls$::$limit$ not allowed",
                                                 v + Vars{{"limit", lim->value.text}}))}});
    // Used by the setter and again by the embedded-write hook below. An attribute without
    // observers passes `nullptr` in place of a member pointer.
    v["callback"] = c.observed() ? substitute("&NotifieeConst::on$Up$", v) : "nullptr";
    if (meta) {
      // There is no field to hand to setAttribute, so the setter updates the queue and notifies by
      // itself. The notification comes second so that a callback reading the metadata sees the new
      // indexes.
      s.print(
          "  $queue$_.metadataIs(v.firstIndex(), v.nextIndex());\n"
          "  Zel::notifyAttribute<$callback$>(*this, $id$);\n",
          v);
    } else {
      // `alwaysCount` wins when both flags are set. The text starts with a comma because it
      // follows the callback inside the template brackets, as in `<nullptr,
      // Zel::SetPolicy::noCompare>`; with neither flag it is empty and the template's own default
      // applies.
      v["policy"] = a.options.alwaysCount ? ", Zel::SetPolicy::alwaysCount"
                    : a.options.noCompare ? ", Zel::SetPolicy::noCompare"
                                          : "";
      s.print("  Zel::setAttribute<$callback$$policy$>(*this, $id$, $name$_, v);\n", v);
    }
    s.print("}\n");
    // One writable view is enough, and the two functions are written once however many views name
    // this attribute. ViewEmitter's registration takes the address of the `EmbeddedIs` function,
    // so the condition here must cover each writable view.
    bool viewed = false;
    for (auto const& other : entity.attrs)
      viewed = viewed || (other.kind == AttrKind::View && other.view().of == a.name && other.options.writable);
    if (viewed) {
      // Writing a field through a writable view stores the record again without counting a version;
      // the record's observers hear of it through the constraints hook.
      pub.print(
          "  void $name$DoEmbeddedWriteConstraints();\n"
          "  // Stores $name$ as a write through one of its views does: no version counted.\n"
          "  void $name$EmbeddedIs($param$ v);\n",
          v);
      // The record is stored before the hook runs, so observers read the new value. The store
      // bypasses setAttribute, which is why the hook has to notify.
      parts.sourceDefs.print(
          "\nvoid $cls$::$name$DoEmbeddedWriteConstraints() {\n"
          "  Zel::notifyAttribute<$callback$>(*this, $id$);\n}\n"
          "void $cls$::$name$EmbeddedIs($param$ v) {\n  $name$_ = v;\n  $name$DoEmbeddedWriteConstraints();\n}\n",
          v);
    }
    // The initializer expects the constructor's parameter to bear the attribute's own name, as in
    // `cost_(cost)`.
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
  // Only a constructor parameter may have `const` before its type. For a key the word is not
  // accepted here, so `constMember` is not set.
  void parse(DeclReader& in, Attr& a) const override {
    if (a.kind == AttrKind::Param)
      a.constMember = in.acceptWord("const");  // `param const E`: a pointer to a const entity
    a.type = in.typeRef();
  }
  // Without `const` the type must be a value. With it the type must be an entity and the owner
  // must be an extern base or extensible; both conditions are tested, so one declaration can break
  // both.
  void check(Checker& checker, Type& t, Attr& a, std::string const& what) const override {
    if (!a.constMember) return checker.needValue(what, a.type);
    checker.needEntity(what, a.type);
    // Its text form is its library's (Interface::valueToStrep, say): only a base that other
    // libraries derive from holds one, so that the owners comparing and showing it are theirs.
    if (t.kind != TypeKind::ExternEntity && !t.options.extensible)
      checker.error(a.loc,
                    what + " holds an entity; only an extern base or an extensible entity declares such a parameter");
  }
  std::string word(Attr const& a) const override { return a.kind == AttrKind::Key ? "key" : "constructor parameter"; }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    bool key = a.kind == AttrKind::Key;
    // A `param const E` holds a pointer to a const entity, shown as the framework shows an entity.
    bool pointer = a.constMember && a.type.type && a.type.type->isEntity();
    // For example, `param const Device` yields a field of type `Zel::Ptr<Device const>`. The test
    // for a null type keeps an unresolved one from being dereferenced.
    Vars v = c.with({{"type", pointer ? "Zel::Ptr<" + c.t(a.type.type) + " const>" : c.t(a.type.type)}});
    c.comment(key ? "key" : "constructor parameter");
    parts.publicDecls.print("  $type$ $name$() const noexcept {\n    accessCountInc();\n    return $name$_;\n  }\n", v);
    // The field is const, so there is no setter and the initializer pushed next is the only place
    // that gives it a value.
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
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    checker.needEntity(what, a.type);
  }
  std::string word(Attr const&) const override { return "cache"; }
  void headers(Type const&, Attr const&, Includes& in) const override { in.zel.insert("zel/Cache.h"); }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    // No accessor and no constructor entry are written, so the cache starts out
    // default-constructed.
    parts.privateDecls.print("  Zel::Cache<$type$> $name$_;\n", c.with({{"type", c.t(a.type.type)}}));
    c.registration("0", typeNameOf(a.type.type));
  }
};

// A constant takes no storage: its accessor returns the literal itself, counts no access, and
// needs neither setter nor constructor entry. Unlike a stored attribute's default, the value is
// mandatory.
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

// Views hold no value of their own. A read-only view becomes an accessor reading one member of the
// record, while a writable one gets only a registration, whose text setter goes through the
// `EmbeddedIs` function StoredEmitter writes for the viewed attribute.
class ViewEmitter : public AttributeEmitter {
 public:
  // Reads `type = attribute.member`. Both names are kept as text and looked up in check, so the
  // viewed attribute need not be known yet.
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
    // Keys and constructor parameters are const fields that cannot be stored again. This error
    // does not return, so a writable view of a constant is also reported below as not reading a
    // stored record. An unknown attribute is left to the next test.
    if (a.options.writable && of && of->kind != AttrKind::Stored)
      checker.error(a.loc, "view " + a.name + " is writable, so " + view.of + " must be a stored attribute");
    if (!of) return checker.error(a.loc, "view " + a.name + " of unknown attribute " + view.of);
    Type const* rec = of->type.type;
    // The four kinds allowed are those that keep the record in a field, which the generated
    // accessor reads as `of_`. A constant or another view has no such field.
    if (!rec || rec->kind != TypeKind::Record ||
        (of->kind != AttrKind::Stored && of->kind != AttrKind::MutableParam && of->kind != AttrKind::Key &&
         of->kind != AttrKind::Param))
      return checker.error(a.loc,
                           "view " + a.name + " must read a member of a stored record, and " + view.of + " is not one");
    Attr const* field = rec->attr(view.field);
    Type const* type = a.type.type;
    // Types are compared by pointer, so a type must be represented by one Type object. If either
    // side is unresolved, the comparison is skipped.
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
      // The lookup is dereferenced untested: emit relies on check having accepted the view.
      Type const* rec = entity.attr(a.view().of)->type.type;
      Vars w = v + Vars{{"rec", cppType(rec, "")}};
      c.registration("Zel::AttributeInfo::view", typeNameOf(a.type.type),
                     substitute(",\n       Zel::textGetterOfView(&$qcls$::$of$, &$rec$::$field$),"
                                "\n       Zel::textSetterOfView(&$qcls$::$of$, &$rec$::$field$, &$rec$::$field$Is, "
                                "&$qcls$::$of$EmbeddedIs)",
                                w));
      return;
    }
    c.comment(substitute("view of $of$.$field$", v));
    // Reads the field rather than calling the viewed attribute's accessor, so a read through the
    // view counts one access, not two.
    parts.publicDecls.print(
        "  $type$ $name$() const noexcept {\n    accessCountInc();\n    return $of$_.$field$();\n  }\n", v);
    c.registration("Zel::AttributeInfo::view", typeNameOf(a.type.type), c.textGetter());
  }
};

}  // namespace

// The emitter classes are local to this source, and other code reaches them through these
// functions as plain AttributeEmitter. They have no data members; what belongs to one attribute
// travels in Attr and EntityParts.
AttributeEmitter const& storedOwner() { return theOwner<StoredEmitter>(); }
AttributeEmitter const& parameterOwner() { return theOwner<ParameterEmitter>(); }
AttributeEmitter const& constantOwner() { return theOwner<ConstantEmitter>(); }
AttributeEmitter const& viewOwner() { return theOwner<ViewEmitter>(); }
AttributeEmitter const& cacheOwner() { return theOwner<CacheEmitter>(); }

}  // namespace Zelc
