// The replication of an entity type: its attribute-log table, its replication adapter and the six
// hooks, all bound to the runtime's <zel/Replication.h>.
#include "CppNames.h"
#include "EmitUnit.h"

namespace Zelc {

bool isReplicated(Type const& t) { return t.kind == TypeKind::Entity && !t.options.local; }

// A value the attribute log can carry (texts included).
bool inLog(Type const* t) { return t && t->isValue() && (t->kind == TypeKind::Builtin || hasLogForm(t)); }

// An entity a reference can name: one of a replicated type, or of a base of another library.
bool referable(Type const* t) { return t && t->isEntity() && !t->options.local; }

std::string AttributeEmitter::adapterCallback(Type const& /*entity*/, Attr const& a) const {
  return substitute("  void on$Up$() override { changed($id$); }\n",
                    {{"Up", upperFirst(a.name)}, {"id", attrIdName(a)}});
}

void emitReplication(Type const& t, Printer& decls, Printer& source) {
  decls.print(
      "\n  // Replication: the attribute-log hooks (<zel/Replication.h>).\n"
      "  class ZelAttrLogAdapter;\n"
      "  ZEL_ATTR_LOG_HOOK_DECLARATIONS;\n");
  Type const* base = t.baseType();
  // A base of another library supplies the table of its own attributes.
  bool const baseTable = base && (base->kind == TypeKind::ExternEntity || isReplicated(*base));
  Vars v = {{"T", t.name}, {"base", baseTable ? "&" + cppType(base, t.ns) + "::zelAttrLogTable()" : "nullptr"}};
  // The adapter's callbacks and the table's entries are for the attributes `t` declares: each base
  // has an adapter and a table of its own.
  std::string callbacks, entries;
  for (auto const& a : t.attrs) {
    AttributeEmitter const& kind = emitterFor(a);
    if (!kind.replicated(a)) continue;
    callbacks += kind.adapterCallback(t, a);
    entries += "\n      " + kind.logEntry(t, a) + ",";
  }
  source.print(
      "\nclass $T$::ZelAttrLogAdapter : public Zel::AttrLogAdapter<$T$::NotifieeConst> {\n public:\n"
      "  using AttrLogAdapter::AttrLogAdapter;\n",
      v);
  source.write(callbacks);
  source.print(
      "};\n\n"
      "Zel::AttrLogTable const& $T$::zelAttrLogTable() {\n"
      "  static Zel::AttrLogTable const table($base$, Zel::attrLogAdapter<ZelAttrLogAdapter>, {$entries$\n  });\n"
      "  return table;\n}\n\n"
      "ZEL_ATTR_LOG_HOOKS($T$)\n",
      v + Vars{{"entries", entries}});
}

}  // namespace Zelc
