// The replication of an entity type: its attribute-log table, its replication adapter and the six
// hooks, all bound to the runtime's <zel/Replication.h>.
#include "CppNames.h"
#include "EmitUnit.h"

namespace Zelc {

bool isReplicated(Type const& t) { return t.kind == TypeKind::Entity && !t.flags.has("local"); }

namespace {

// A value the attribute log can carry (texts included).
bool inLog(Type const* t) { return t && t->isValue() && (t->kind == TypeKind::Builtin || hasLogForm(t)); }

// An entity a reference can name: one of a replicated type, or of a base of another library.
bool referable(Type const* t) { return t && t->isEntity() && !t->flags.has("local"); }

// Whether an attribute of a replicated type is replicated: not members of types that are not
// replicated, references to entities of `local` types, nor values without a log form.
bool replicated(Attr const& a) {
  switch (a.kind) {
    case AttrKind::Stored:
    case AttrKind::MutableParam:
    case AttrKind::QueueMetadata:
    case AttrKind::Queue: return inLog(a.type.type);
    case AttrKind::Map:
    case AttrKind::MapByField: return inLog(a.keyType) && inLog(a.type.type);
    case AttrKind::Set: return inLog(a.keyType);
    case AttrKind::Singleton: return a.type.type && isReplicated(*a.type.type);
    case AttrKind::Owning: {
      Type const* m = a.type.type;
      if (!m || !isReplicated(*m) || !inLog(a.keyType)) return false;
      for (Attr const* p : constructorParams(*m))
        if (p != a.keyAttr && !inLog(p->type.type) && !referable(p->type.type)) return false;
      return true;
    }
    case AttrKind::RefByAttr:
    case AttrKind::RefByKey: return inLog(a.keyType) && referable(a.type.type);
    default: return false;
  }
}

// The adapter's callbacks for the attributes `t` declares (each base has an adapter of its own).
void adapterCallbacks(Type const& t, std::string const& ns, Printer& out) {
  for (auto const& a : t.attrs) {
    if (!replicated(a)) continue;
    Vars v = {{"Up", upperFirst(a.name)}, {"id", std::to_string(a.id)}};
    if (a.isCollection())
      out.print("  void on$Up$($key$ key) override { changed($id$, key); }\n", v + Vars{{"key", cppKeyParam(a.keyType, ns)}});
    else if (a.kind == AttrKind::Queue)
      out.print("  void on$Up$(std::uint8_t key) override { changed($id$, key); }\n", v);
    else
      out.print("  void on$Up$() override { changed($id$); }\n", v);
  }
}

// The table entry of one attribute.
std::string tableEntry(Type const& t, Attr const& a) {
  Vars v = {{"cls", t.name}, {"name", a.name}, {"id", std::to_string(a.id)}};
  switch (a.kind) {
    case AttrKind::Owning: {
      std::string const member = cppType(a.type.type, t.ns);
      std::string const keyOf = a.keyAttr ? "&" + member + "::" + a.keyAttr->name : "&Zel::Entity::name";
      std::string params;
      for (Attr const* p : constructorParams(*a.type.type))
        if (p != a.keyAttr) params += ", &" + member + "::" + p->name;
      return substitute("Zel::attrLogOwning($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                        "                         []($cls$& e, auto const& k) { e.$name$Del(k); }, $keyOf$$params$)",
                        v + Vars{{"keyOf", keyOf}, {"params", params}});
    }
    case AttrKind::RefByAttr:
    case AttrKind::RefByKey:
      return substitute("Zel::attrLogRefs($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                        "                      []($cls$& e, auto const& k) { e.$name$Del(k); })",
                        v);
    case AttrKind::Map:
    case AttrKind::MapByField:
    case AttrKind::Set:
      return substitute("Zel::attrLogValues($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                        "                         []($cls$& e, auto const& k) { e.$name$Del(k); })",
                        v);
    case AttrKind::Queue:
      return substitute("Zel::attrLogQueue($id$, &$cls$::$name$_, &$cls$::$name$Is,\n"
                        "                        []($cls$& e, std::uint8_t i) { e.$name$Del(i); }, $meta$, &$cls$::$name$Metadata)",
                        v + Vars{{"meta", std::to_string(a.id - 1)}});
    case AttrKind::Singleton:
      return substitute("Zel::attrLogSingleton($id$, &$cls$::$name$_, &$cls$::$name$Is, []($cls$& e) { e.$name$Del(); })", v);
    default: return substitute("Zel::attrLogStored($id$, &$cls$::$name$, &$cls$::$name$Is)", v);
  }
}

}  // namespace

void emitReplication(Type const& t, Printer& decls, Printer& source) {
  decls.print("\n  // Replication: the attribute-log hooks (<zel/Replication.h>).\n"
              "  class ZelAttrLogAdapter;\n"
              "  ZEL_ATTR_LOG_HOOK_DECLARATIONS;\n");
  Type const* base = t.baseType();
  // A base of another library supplies the table of its own attributes.
  bool const baseTable = base && (base->kind == TypeKind::ExternEntity || isReplicated(*base));
  Vars v = {{"T", t.name}, {"base", baseTable ? "&" + cppType(base, t.ns) + "::zelAttrLogTable()" : "nullptr"}};
  Printer callbacks;
  adapterCallbacks(t, t.ns, callbacks);
  std::string entries;
  for (auto const& a : t.attrs)
    if (replicated(a)) entries += "\n      " + tableEntry(t, a) + ",";
  source.print("\nclass $T$::ZelAttrLogAdapter : public Zel::AttrLogAdapter<$T$::NotifieeConst> {\n public:\n"
               "  using AttrLogAdapter::AttrLogAdapter;\n",
               v);
  source.write(callbacks.str());
  source.print("};\n\n"
               "Zel::AttrLogTable const& $T$::zelAttrLogTable() {\n"
               "  static Zel::AttrLogTable const table($base$, Zel::attrLogAdapter<ZelAttrLogAdapter>, {$entries$\n  });\n"
               "  return table;\n}\n\n"
               "ZEL_ATTR_LOG_HOOKS($T$)\n",
               v + Vars{{"entries", entries}});
}

}  // namespace Zelc
