// Emitters of entity types: the class and its observer classes. Each kind of attribute's owner lives in
// the file of its group (see EmitAttr.h).
#include "Checker.h"
#include "CppNames.h"
#include "EmitUnit.h"
#include "Parser.h"

namespace Zelc {

bool isNamed(Type const& t) { return t.options.named; }
// Observation is opt-out: unless the type sets `unobserved`, emitEntity declares and defines its
// two observer classes.
bool isObserved(Type const& t) { return !t.options.unobserved; }

// An attribute `speed` gives `zelSpeedId`. The operator needs its own spelling because `!` cannot
// stand in an identifier.
std::string attrIdName(Attr const& a) {
  // `operator!`, the one operator a function attribute may be, is named in words.
  return "zel" + upperFirst(a.name == "operator!" ? "operatorNot" : a.name) + "Id";
}

// Collects keys and params base first, so the list for a base is a prefix of the list for a type
// derived from it; emitEntity relies on this when it passes base arguments on. A base with key `a`
// and a derived type with param `b` give `a, b`. The pointers refer into the types' own `attrs`,
// which must not change while the list is in use.
std::vector<Attr const*> constructorParams(Type const& t) {
  std::vector<Attr const*> out;
  if (t.baseType() && t.baseType()->isEntity()) out = constructorParams(*t.baseType());
  for (auto const& a : t.attrs)
    if (a.kind == AttrKind::Key || a.kind == AttrKind::Param || a.kind == AttrKind::MutableParam) out.push_back(&a);
  return out;
}

// With an empty `cls` this is the declaration inside the class; otherwise the name is qualified
// with `cls::`, as a definition outside it needs. Types are spelled as seen from `ns`.
std::string UnitEmitter::functionSignature(Attr const& a, std::string const& ns, std::string const& cls) {
  std::string sig = cppHeld(a.type.type, ns) + " " + (cls.empty() ? "" : cls + "::") + a.name + "(";
  FunctionPart const& f = a.function();
  for (size_t i = 0; i < f.args.size(); ++i)
    sig += (i ? ", " : "") + cppParam(f.args[i].type.type, ns) + " " + f.args[i].name;
  return sig + ")" + (f.isConst ? " const" : "");
}

// Builds all the text of one entity type and stores it as an EntityCode. The attribute emitters
// run first, because each may add to several sections: declarations, constructor initializers,
// callbacks, teardown, definitions and registration. The sections are then put in order into the
// class, the observer classes, the source and the registration.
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
  // Arguments for the base's constructor: a name if there is one, then the base's own parameters,
  // which this constructor also takes under the same names.
  std::string baseArgs = isNamed(t) ? "std::move(name)" : "";
  // The first key, counted from the base down, supplies the name; the `empty()` test skips later
  // keys and leaves a named type's own name alone. Keys `id` and `port` give
  // `Zel::Name(id.name())`.
  if (t.options.namedByKey)
    for (Attr const* p : params)
      if (p->kind == AttrKind::Key && baseArgs.empty()) baseArgs = "Zel::Name(" + p->name + ".name())";
  for (Attr const* p : baseParams) baseArgs += std::string(baseArgs.empty() ? "" : ", ") + p->name;
  // A type `Port` gets the factory `portFactory`. The cast matters because `tolower` is undefined
  // for negative values other than EOF.
  std::string factory = n;
  factory[0] = char(std::tolower(static_cast<unsigned char>(factory[0])));

  // `explicit` is set for exactly one constructor parameter, the name included: a named type
  // without params gets it, a named type with one key does not.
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
  // Kept as a pointer, so the type must outlive the stored EntityCode.
  code.type = &t;
  code.ns = ns;
  Printer h;
  h.print(
      "\n// $Q$: $what$.\n"
      "class $ex$$T$ : public $base$ {\n public:\n",
      v);
  // Only declared here; the definitions follow the class, where `$T$` is complete and the casts to
  // it compile.
  if (observed) h.print("  class NotifieeConst;\n  class Notifiee;\n");
  // Nested types come before the members, since a member declaration can only name a type already
  // declared.
  h.write(nestedDecls_[&t]);
  h.write(parts.typeDecls.str());
  // Set at the first attribute that gets an id, so the heading appears once, and not at all for a
  // type with nothing but operations.
  bool ids = false;
  for (auto const& a : t.attrs) {
    if (isOperation(a)) continue;
    if (!ids) h.print("\n  // The ids of the attributes, as every operation, table and registration names them.\n");
    ids = true;
    h.print("  static constexpr Zel::AttributeId $id$ = $num$;\n",
            {{"id", attrIdName(a)}, {"num", std::to_string(a.id)}});
  }
  // A type of another library derives from this one through an extern entity, which checks this.
  if (t.options.extensible)
    h.print(
        "  // A type derived from this one numbers its own attributes from here.\n"
        "  static constexpr Zel::AttributeId zelFirstDerivedAttrId = $first$;\n",
        {{"first", std::to_string(258 + 128 * t.entity().levels)}});
  h.print(
      "\n  $explicit$$T$($ctorParams$);\n"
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
    h.print(
        "  // The live $T$ of that name, or null; the most recently made one when several share it.\n"
        "  static $T$* $finder$(Zel::String8 const& name) noexcept;\n",
        v);
    // The attribute emitters have already run, so `zelLive_` is declared after their private
    // members. It is therefore constructed after them and destroyed before them: the finder cannot
    // return an entity while those members are missing.
    parts.privateDecls.print("  static Zel::LiveEntities& zelLiveEntities();\n  Zel::LiveEntities::Entry zelLive_;\n");
    parts.ctorInits.push_back("zelLive_(zelLiveEntities(), this)");
    // Each type with a finder has a list of its own, filled by its own constructor with `this`,
    // which is what makes the cast back to `$T$` valid.
    parts.sourceDefs.print(
        "\nZel::LiveEntities& $T$::zelLiveEntities() {\n"
        "  static Zel::LiveEntities* const live = new Zel::LiveEntities;  // never destroyed: an entity may outlive "
        "it\n"
        "  return *live;\n}\n"
        "$T$* $T$::$finder$(Zel::String8 const& name) noexcept {\n"
        "  return static_cast<$T$*>(zelLiveEntities().find(name));\n}\n",
        v);
  }
  h.write(parts.publicDecls.str());
  // Replication declares its members in the class straight away, while its definitions wait here
  // until the source is assembled.
  Printer replication;
  if (isReplicated(t)) emitReplication(t, h, replication);
  // A derived type's value entries go before its base's members, so that observers of the base's
  // teardown see none of them; a type of its own keeps them until it is freed.
  if (!base) parts.teardownDrop.clear();
  // Computed after the drop entries of a type without a base are cleared, so those alone cause no
  // override. The same flag guards the declaration here and the definition in the source; the two
  // must agree.
  bool teardown = !parts.teardown.empty() || !parts.teardownLate.empty() || !parts.teardownDrop.empty();
  if (teardown) h.print("\n protected:\n  void zelTeardown() override;\n");
  if (!parts.privateDecls.empty()) {
    h.print("\n private:\n");
    h.write(parts.privateDecls.str());
  }
  h.print("};\n");
  if (constructIs)
    parts.sourceDefs.print("\nZel::Ptr<$T$> $T$::$T$Is($ctorParams$) {\n  return new $T$($factoryArgs$);\n}\n", v);
  // The factory is a free function, hence printed after the class is closed. With `constructIs` it
  // goes through `$T$Is`, so both ways of creation share one path.
  if (t.options.factory) {
    h.print("$ex$Zel::Ptr<$T$> $factory$Factory($ctorParams$);\n", v);
    parts.sourceDefs.print(
        constructIs ? "\nZel::Ptr<$T$> $factory$Factory($ctorParams$) {\n  return $T$::$T$Is($factoryArgs$);\n}\n"
                    : "\nZel::Ptr<$T$> $factory$Factory($ctorParams$) {\n  return new $T$($factoryArgs$);\n}\n",
        v);
  }
  code.cls = h.str();

  if (observed) {
    Printer o;
    o.print(
        "\nclass $ex$$T$::NotifieeConst : public $baseObs$ {\n public:\n"
        "  explicit NotifieeConst(bool replicationAdapter = false) : $baseObs$(replicationAdapter) {}\n",
        v);
    // For a type with a base these members are not printed: its observer class inherits those of
    // the base's observer class.
    if (!base)
      o.print(
          "  $T$ const* notifier() const noexcept {\n"
          "    return static_cast<$T$ const*>(Zel::Entity::NotifieeConst::notifier());\n  }\n"
          "  // Observes only a $T$; anything else means none.\n"
          "  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {\n"
          "    notifierEntityIs(dynamic_cast<$T$ const*>(notifier.ptr()));\n  }\n\n",
          v);
    o.write(parts.callbacks.str());
    // `observerPrivate` is written only in this branch, so an emitter that adds to it must also
    // add a deferred delivery.
    if (!parts.deferredDeliveries.empty()) {
      o.print("  void zelDeliverDeferred() override;\n\n private:\n");
      o.write(parts.observerPrivate.str());
      // Held for the whole delivery: a callback may let go of the last reference to the observer.
      parts.sourceDefs.print(
          "\nvoid $T$::NotifieeConst::zelDeliverDeferred() {\n"
          "  Zel::Keep<NotifieeConst> const self(this);\n"
          "  $baseObs$::zelDeliverDeferred();\n",
          v);
      // The base's deliveries come first, then this type's in the order the emitters added them.
      for (auto const& d : parts.deferredDeliveries) parts.sourceDefs.print("  $d$\n", {{"d", d}});
      parts.sourceDefs.print("}\n");
    }
    o.print(
        "};\n"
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
  // The base comes first and each further initializer brings its own leading comma, so an empty
  // list needs no special case.
  s.print("$T$::$T$($ctorParams$)\n    : $base$($baseArgs$)", v);
  for (auto const& init : parts.ctorInits) s.print(",\n      $init$", {{"init", init}});
  s.print(
      " {}\n\n"
      "$T$::~$T$() = default;\n\n"
      "Zel::String8 $T$::attributeString(Zel::AttributeId id) const {\n"
      "  return Zel::registeredAttributeString<$base$>(*this, $qQ$, id);\n}\n\n"
      "Zel::String8 $T$::fwkType() const { return $qQ$; }\n",
      v);
  // This type's statements run before the base's teardown, in three groups: normal, late, then
  // drops. The base call stays last, so the base's part is still intact while they run.
  if (teardown) {
    s.print("\nvoid $T$::zelTeardown() {\n", v);
    for (auto const& st : parts.teardown) s.print("  $st$\n", {{"st", st}});
    for (auto const& st : parts.teardownLate) s.print("  $st$\n", {{"st", st}});
    for (auto const& st : parts.teardownDrop) s.print("  $st$\n", {{"st", st}});
    s.print("  $base$::zelTeardown();\n}\n", v);
  }
  // Must come after the observer section above, which still adds `zelDeliverDeferred` to these
  // definitions.
  s.write(parts.sourceDefs.str());
  s.write(replication.str());
  code.source = s.str();

  // Entries `a` and `b` become two indented lines with a comma between them; no entries leave
  // `{}`.
  std::string regs;
  for (size_t i = 0; i < parts.registration.size(); ++i) regs += (i ? ",\n      " : "\n      ") + parts.registration[i];
  // The parenthesis stays open so that a creating function can be appended; it is closed when the
  // text is stored.
  std::string reg = substitute("Zel::entityTypeInfo($qQ$, $qBase$, {$regs$}",
                               v + Vars{{"qBase", quote(base ? base->qualified() : "")}, {"regs", regs}});
  // Type `Port` in namespace `Net` registers `&Net::Port::PortIs`, or `&Net::portFactory` if it
  // has only the factory. With neither option the registration names no creating function.
  if (constructIs)
    reg += substitute(",\n      Zel::textFactory(&$nsq$$T$::$T$Is)", v + Vars{{"nsq", ns.empty() ? "" : ns + "::"}});
  else if (t.options.factory)
    reg +=
        substitute(",\n      Zel::textFactory(&$nsq$$factory$Factory)", v + Vars{{"nsq", ns.empty() ? "" : ns + "::"}});
  code.registration = reg + ")";
  entities_.push_back(std::move(code));
}

}  // namespace Zelc
