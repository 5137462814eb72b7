// The owners of a shared-memory table and of its control.
#include "Checker.h"
#include "CppNames.h"
#include "EmitAttr.h"
#include "Parser.h"

namespace Zelc {

namespace {

// A shared-memory table (`table K -> Row`): every operation is one call into ZelQuilt::Table, which
// holds the binding, the counters and the removed-row place (platform/quilt/ZelTable.h).
class TableEmitter : public AttributeEmitter {
 public:
  void parse(DeclReader& in, Attr& a) const override { keyArrowType(in, a); }
  // The tests form one chain that stops at the first error: the row must be a record, then its
  // first member must have the key's type. A null row type skips the whole chain, and a null key
  // skips the key test alone, so such a row is still marked.
  void check(Checker& checker, Type&, Attr& a, std::string const& what) const override {
    declaredKey(checker, a, what);
    checker.needValue(what, a.type);
    Type const* type = a.type.type;
    Type const* key = a.keyType();
    // Types are compared by pointer, so the first member must name the same Type object as the
    // table's key. A row that passes gets tableRow, which makes RecordCode::constructors add a
    // constructor from the key alone; the check therefore has to run before the record is emitted.
    if (type && type->kind != TypeKind::Record)
      checker.error(a.type.loc, what + ": the rows of a table are records, not " + Checker::schemaName(type));
    else if (type && key && (type->attrs.empty() || type->attrs.front().type.type != key))
      checker.error(a.type.loc, what + ": the first member of " + Checker::schemaName(type) + " must be its key, a " +
                                    Checker::schemaName(key));
    else if (type)
      const_cast<Type*>(type)->record().tableRow = true;
  }
  std::string word(Attr const&) const override { return "shared-memory table"; }
  void headers(Type const&, Attr const&, Includes& in) const override { in.other.insert("quilt/ZelTable.h"); }
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string keyT = c.t(a.keyType());
    std::string row = c.t(a.type.type);
    // notifyFn is expanded here so that the source templates further down insert finished text.
    // With keyT K and the name route it reads [&](K const& k) { routeNotify(k); }.
    Vars v = c.with({{"keyT", keyT},
                     {"key", c.k(a.keyType())},
                     {"row", row},
                     {"storage", "ZelQuilt::Table<" + keyT + ", " + row + ">"},
                     {"notifyFn", substitute("[&]($keyT$ const& k) { $name$Notify(k); }", c.with({{"keyT", keyT}}))}});
    parts.typeDecls.print("  using $Up$Cursor = $storage$::Cursor;\n", v);
    c.comment("shared-memory table of " + row + " under " + keyT);
    auto& pub = parts.publicDecls;
    // The finder is const and counts the access before it asks the table, so accessCountInc must
    // be callable on a const entity.
    pub.print(
        "  $row$ $name$($key$ key) const {\n    accessCountInc();\n    return $name$_.find(key);\n  }\n"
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
        "  bool $name$WaitForChange(std::chrono::nanoseconds timeout) const { return $name$_.waitForChange(timeout); "
        "}\n"
        "  // A new parent, given by parentIs, may name another table once mounted.\n"
        "  void handleParent(Zel::Ptr<Zel::Entity> const& parent) override { $name$_.binding().handleParent(parent); "
        "}\n",
        v);
    parts.privateDecls.print("  $storage$ $name$_;\n", v);
    // The table keeps to the two member functions named here, so their generated signatures must
    // go on matching what its constructor takes: $name$Notify has the key as its parameter,
    // $name$NotifyCollection has none.
    parts.ctorInits.push_back(substitute("$name$_($qname$, this, &$cls$::$name$Notify, &$cls$::$name$NotifyCollection)",
                                         v + Vars{{"qname", quote(a.name)}}));
    if (c.observed()) c.threeCallbacks(v["key"]);
    auto& s = parts.sourceDefs;
    // The last piece opens the body of $name$Notify and leaves it open for the statement written
    // next. DelAll passes a closure that calls the cursor form of $name$Del, so emptying the table
    // takes the same path as removing one row.
    s.print(
        "\nvoid $cls$::$name$Is($row$ const& row) {\n  $name$_.write(*this, row, $notifyFn$);\n}\n"
        "void $cls$::$name$Commit($row$ const* row) {\n  $name$_.commit(*this, row, $notifyFn$);\n}\n"
        "$row$ $cls$::$name$Del($key$ key) {\n  return $name$_.del(*this, key, $notifyFn$);\n}\n"
        "$row$ $cls$::$name$Del($Up$Cursor& cursor) {\n  return $name$_.del(*this, cursor, $notifyFn$);\n}\n"
        "void $cls$::$name$DelAll() {\n  $name$_.delAll([&]($Up$Cursor& cursor) { $name$Del(cursor); });\n}\n"
        "void $cls$::$name$Notify($keyT$ const& key) {\n  $name$_.countNotify();\n",
        v);
    // countNotify already stands in the open body, so the count is taken before the callbacks run.
    // The statement goes through write because its placeholders are already replaced.
    s.write(c.notifyStmt(substitute("on$Up$(key)", v), true));
    // Closes the per-key body and opens the collection one, which calls no countNotify and passes
    // no key.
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
    // The table's name is found by length alone: seven characters are cut, so routeControl gives
    // route. The attribute's name must therefore end in Control, which is not compared here.
    std::string table = a.name.substr(0, a.name.size() - std::string("Control").size());
    Vars v = c.with({{"table", table}});
    c.comment("the table service's control of " + table + ", for the framework's generic access");
    // The getter reads the member $table$_ that TableEmitter declares, so the table attribute must
    // belong to the same class.
    parts.publicDecls.print("  ZelQuilt::CollectionControl zel$Up$() const { return $table$_.control(); }\n", v);
    c.registration("Zel::AttributeInfo::stored", "ZelQuilt::CollectionControl",
                   substitute(",\n       Zel::textGetter(&$qcls$::zel$Up$)", v));
  }
};

}  // namespace

// The emitter classes sit in the unnamed namespace, so other files reach them through these
// references to their base class.
AttributeEmitter const& tableOwner() { return theOwner<TableEmitter>(); }
AttributeEmitter const& tableControlOwner() { return theOwner<TableControlEmitter>(); }

}  // namespace Zelc
