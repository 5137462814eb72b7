// The table of attribute kinds, and what every kind's owner shares.
#include "Checker.h"
#include "EmitAttr.h"
#include "Parser.h"

namespace Zelc {

// The names of an attribute-log table entry.
Vars logVars(Type const& t, Attr const& a) { return {{"cls", t.name}, {"name", a.name}, {"id", attrIdName(a)}}; }

// The null case serves declarations that have no type to register.
std::string typeNameOf(Type const* t) { return t ? t->qualified() : "void"; }

// The key a declaration names (map K -> V, ref K -> E, table K -> Row): a value type.
void declaredKey(Checker& checker, Attr& a, std::string const& what) {
  // The key's type is copied out after needValue has looked at the reference. A reference without
  // a type leaves keyType null.
  CollectionPart& c = a.collection();
  checker.needValue(what, c.key);
  c.keyType = c.key.type;
}

// The emplace comes first because it replaces whatever part the attribute held, and the key is
// stored in the new one.
void keyArrowType(DeclReader& in, Attr& a) {
  a.part.emplace<CollectionPart>().key = in.typeRef();
  in.expectPunct("->");
  a.type = in.typeRef();
}

namespace {

// A function-local static is built on first use, so it does not depend on the initialization order
// of the files that define the owners. Row order matters: a lookup takes the first match, so "map"
// yields Map and "ref" yields RefByAttr until the owner's parse settles the kind.
std::vector<AttrKindRow> const& attrKinds() {
  static std::vector<AttrKindRow> const rows = {
      {AttrKind::Stored, nullptr, storedOwner()},        {AttrKind::Key, "key", parameterOwner()},
      {AttrKind::Param, "param", parameterOwner()},      {AttrKind::MutableParam, "mutable", storedOwner()},
      {AttrKind::Constant, "const", constantOwner()},    {AttrKind::View, "view", viewOwner()},
      {AttrKind::Function, "function", functionOwner()}, {AttrKind::Owning, "owning", owningOwner()},
      {AttrKind::Map, "map", valueCollectionOwner()},    {AttrKind::MapByField, "map", valueCollectionOwner()},
      {AttrKind::Set, "set", valueCollectionOwner()},    {AttrKind::RefByAttr, "ref", referenceOwner()},
      {AttrKind::RefByKey, "ref", referenceOwner()},     {AttrKind::Singleton, "singleton", singletonOwner()},
      {AttrKind::Queue, "queue", queueOwner()},          {AttrKind::QueueMetadata, nullptr, storedOwner()},
      {AttrKind::Table, "table", tableOwner()},          {AttrKind::TableControl, nullptr, tableControlOwner()},
      {AttrKind::Cache, "cache", cacheOwner()},          {AttrKind::LookupHook, "lookup", lookupHookOwner()},
  };
  return rows;
}

}  // namespace

AttrKindRow const* attrKindOfWord(std::string const& word) {
  // A row with a null word, such as Stored, is skipped and cannot be reached by a keyword.
  for (auto const& row : attrKinds())
    if (row.word && word == row.word) return &row;
  return nullptr;
}

AttrKindRow const& attrKindRow(AttrKind kind) {
  for (auto const& row : attrKinds())
    if (row.kind == kind) return row;
  // A kind without a row falls back to the first one, so Stored has to stay at the front.
  return attrKinds().front();
}

// The default form is a single type; owners with a longer syntax override this.
void AttributeEmitter::parse(DeclReader& in, Attr& a) const { a.type = in.typeRef(); }

}  // namespace Zelc
