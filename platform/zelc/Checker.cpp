/*
 * Checks parsed units and fills in type pointers, options read from flags, and attribute ids.
 * run() drives it: a series of passes prepares the types of the loaded units, then the types of
 * the main unit are checked one by one. Errors go to diag_ and checking goes on; a reference that
 * could not be resolved stays null, and later checks pass over it. Rules for one kind of attribute
 * come from its emitter, which is handed the checker. Types are compared by address, which works
 * because one declaration is one Type.
 */
#include "Checker.h"

#include "Builtins.h"
#include "CppNames.h"
#include "Emitter.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <variant>

namespace Zelc {

namespace {

std::string kindWord(Attr const& a) { return emitterFor(a).word(a); }

std::string literalWord(Literal const& l) {
  switch (l.kind) {
    case Literal::Kind::Int:
      return "the number " + l.text;
    case Literal::Kind::Double:
      return "the number " + l.text;
    case Literal::Kind::Bool:
      return l.text;
    case Literal::Kind::String:
      return "the string \"" + l.text + "\"";
    case Literal::Kind::Ident:
      return "'" + l.text + "'";
    case Literal::Kind::Record:
      return "a record literal";
    case Literal::Kind::None:
      return "nothing";
  }
  return "a literal";
}

// The option a flag sets in Options: a switch, a flag kept with its value, or none.
template <class Options>
using OptionOf = std::variant<std::monostate, bool Options::*, std::optional<Flag> Options::*>;

// Every flag by name, with the option it sets on an attribute and on a type: the one place that
// spells them. Which flags a declaration may carry is the checker's business (checkFlags); here each
// known one is read once.
struct FlagOption {
  char const* name;
  OptionOf<AttrOptions> attr;
  OptionOf<TypeOptions> type;
};

// The type of the member pointer decides what a flag does: a bool is switched on and the flag's
// value dropped, an optional keeps the whole flag with value and position, and {} sets nothing on
// that side. 'virtual' and 'ordered' fill both columns because attributes and types both take
// them. A flag missing from this table could still pass checkFlags, but no option would show that
// it was given.
FlagOption const flagOptions[] = {
    {"hidden", &AttrOptions::hidden, {}},
    {"virtual", &AttrOptions::isVirtual, &TypeOptions::isVirtual},
    {"alwaysCount", &AttrOptions::alwaysCount, {}},
    {"noCompare", &AttrOptions::noCompare, {}},
    {"writable", &AttrOptions::writable, {}},
    {"operation", &AttrOptions::operation, {}},
    {"ordered", &AttrOptions::ordered, &TypeOptions::ordered},
    {"deferred", &AttrOptions::deferred, {}},
    {"strictNew", &AttrOptions::strictNew, {}},
    {"checkKey", &AttrOptions::checkKey, {}},
    {"counted", &AttrOptions::counted, {}},
    {"limit", &AttrOptions::limit, {}},
    {"fallback", &AttrOptions::fallback, {}},
    {"lookup", &AttrOptions::lookup, {}},
    {"virtualAccessor", &AttrOptions::virtualAccessor, {}},
    {"named", {}, &TypeOptions::named},
    {"factory", {}, &TypeOptions::factory},
    {"constructIs", {}, &TypeOptions::constructIs},
    {"local", {}, &TypeOptions::local},
    {"unobserved", {}, &TypeOptions::unobserved},
    {"noLog", {}, &TypeOptions::noLog},
    {"hash", {}, &TypeOptions::hash},
    {"queueMetadata", {}, &TypeOptions::queueMetadata},
    {"readerStart", {}, &TypeOptions::readerStart},
    {"pack", {}, &TypeOptions::pack},
    {"size", {}, &TypeOptions::size},
    {"offsets", {}, &TypeOptions::offsets},
    {"include", {}, &TypeOptions::include},
    {"levels", {}, &TypeOptions::levels},
    {"namedByKey", {}, &TypeOptions::namedByKey},
    {"extensible", {}, &TypeOptions::extensible},
    {"findByName", {}, &TypeOptions::findByName},
};

// A flag given twice counts once, its first value (checkFlags reports the second).
template <class Options>
void resolveFlags(FlagList const& flags, OptionOf<Options> FlagOption::*column, Options& out) {
  for (auto const& f : flags.flags)
    for (auto const& row : flagOptions) {
      if (f.name != row.name) continue;
      // std::monostate matches neither branch below, so a type flag such as 'pack' written on an
      // attribute changes no option here; rejecting it is left to checkFlags. An optional is set
      // while it is still empty, which is what keeps the first of two values.
      OptionOf<Options> const& option = row.*column;
      if (auto const* on = std::get_if<bool Options::*>(&option))
        out.** on = true;
      else if (auto const* kept = std::get_if<std::optional<Flag> Options::*>(&option); kept && !(out.**kept))
        out.** kept = f;
    }
}

// Runs after expandQueues, so the flags put on generated metadata, such as hidden and noCompare,
// become options like written ones. Generated types hang on their entity and not in Unit::types,
// so the recursion is what reaches them.
void resolveOptions(Type& t) {
  resolveFlags(t.flags, &FlagOption::type, t.options);
  for (auto& a : t.attrs) resolveFlags(a.flags, &FlagOption::attr, a.options);
  if (t.kind == TypeKind::Single)
    for (auto& c : t.single().constants) resolveFlags(c.flags, &FlagOption::attr, c.options);
  if (t.kind == TypeKind::Entity)
    for (auto& n : t.entity().nested) resolveOptions(*n);
}

// Builds one Type per row on first use. The unique_ptr gives each a fixed address while the vector
// grows, and part points into the static table behind builtins(). The C++ name is split at its
// last '::': Zel::String8 gives ns Zel and name String8, while bool has none and gives an empty
// ns.
std::vector<std::unique_ptr<Type>>& builtinStore() {
  static std::vector<std::unique_ptr<Type>> store = [] {
    std::vector<std::unique_ptr<Type>> v;
    for (auto const& b : builtins()) {
      auto t = std::make_unique<Type>(TypeKind::Builtin);
      t->part = &b;
      auto cut = b.cpp.rfind("::");
      t->ns = cut == std::string::npos ? "" : b.cpp.substr(0, cut);
      t->name = cut == std::string::npos ? b.cpp : b.cpp.substr(cut + 2);
      v.push_back(std::move(t));
    }
    return v;
  }();
  return store;
}

}  // namespace

// Inverse of hashWord, found by trying the kinds in turn, so the spellings stand in one place. A
// new kind must be added to this list as well as to hashWord's switch, or its word comes back as
// Unknown.
HashKind hashKindOf(std::string const& word) {
  for (HashKind k :
       {HashKind::None, HashKind::Murmur, HashKind::Identity, HashKind::Xor, HashKind::Mix, HashKind::Custom})
    if (hashWord(k) == word) return k;
  return HashKind::Unknown;
}

std::string hashWord(HashKind kind) {
  switch (kind) {
    case HashKind::None:
      return "none";
    case HashKind::Murmur:
      return "murmur";
    case HashKind::Identity:
      return "identity";
    case HashKind::Xor:
      return "xor";
    case HashKind::Mix:
      return "mix";
    case HashKind::Custom:
      return "custom";
    case HashKind::Unknown:
      break;
  }
  return "unknown";
}

// Both spellings in a row lead to the same Type: String8 and Zel::String8 return one pointer.
// Other names give null without an error, so lookup can report them with their location.
Type const* builtinType(std::string const& name) {
  for (auto& t : builtinStore())
    for (auto const& n : t->builtin().names)
      if (n == name) return t.get();
  return nullptr;
}

// The order of units matters: the last is the one being compiled, and the ones before it are its
// imports. The list must not be empty, since run() takes units_.back(), and the units must outlive
// the raw pointers kept here.
Checker::Checker(std::vector<Unit*> units, Diagnostics& diag) : units_(std::move(units)), diag_(diag) {}

// Names a type for messages: a builtin by its first spelling, String8 and not Zel::String8, others
// by their qualified name. Null gives "nothing", so a message can be built without testing first.
std::string Checker::schemaName(Type const* t) {
  if (!t) return "nothing";
  return t->kind == TypeKind::Builtin ? t->builtin().names.front() : t->qualified();
}

// A null type is an absent reference or one that lookup has already reported, so this and
// needEntity stay silent and one mistake gives one error.
void Checker::needValue(std::string const& what, TypeRef const& r) {
  if (r.type && !r.type->isValue())
    diag_.error(r.loc, what + " must hold a value type, not the entity " + schemaName(r.type));
}

void Checker::needEntity(std::string const& what, TypeRef const& r) {
  if (r.type && !r.type->isEntity())
    diag_.error(r.loc, what + " must hold an entity type, not the value " + schemaName(r.type));
}

// Decides whether a type can key a hash collection. A string value hashes as its string and needs
// no hash line, where a numeric single value or a record needs one other than none. Entity types
// fall to the default and do not qualify.
bool Checker::hashable(Type const* t) {
  if (!t) return false;
  switch (t->kind) {
    case TypeKind::Builtin:
      return t->builtin().hashable;
    case TypeKind::Single:
      return t->isStringValue() || t->hash() != HashKind::None;
    case TypeKind::Enum:
      return true;
    case TypeKind::Record:
      return t->hash() != HashKind::None;
    case TypeKind::ExternValue:
      return t->options.hash;
    default:
      return false;
  }
}

// Ordering is separate from hashing: by the builtin table double is ordered but not hashable, so
// it can key an ordered collection and not a hash one. Single values and enumerations have an
// order as they are; records and extern values need the 'ordered' flag.
bool Checker::orderable(Type const* t) {
  if (!t) return false;
  switch (t->kind) {
    case TypeKind::Builtin:
      return t->builtin().ordered;
    case TypeKind::Single:
    case TypeKind::Enum:
      return true;
    case TypeKind::Record:
      return t->options.ordered.has_value();
    case TypeKind::ExternValue:
      return t->options.ordered.has_value();
    default:
      return false;
  }
}

// True for a string with maxBytes and for a record that holds such a string at some depth; the
// range of a numeric value does not count. Skipping members of the record's own type stops a
// direct self-reference from recursing without end.
bool Checker::checkable(Type const* t) {
  if (!t) return false;
  if (t->isStringValue()) return t->single().maxBytes.present();
  if (t->kind != TypeKind::Record) return false;
  for (auto const& a : t->attrs)
    if (a.kind == AttrKind::Stored && a.type.type != t && checkable(a.type.type)) return true;
  return false;
}

// The limit may be a number or the name of one of the type's own constants: naming a constant with
// the value 64 gives 64. Base 0 lets strtoull read 0x40 as well. An absent limit gives 0, which
// looks like a real limit of 0, so checkLiteral tests maxBytes.present() first.
unsigned long long Checker::maxBytes(Type const& t) {
  Literal const* lit = &t.single().maxBytes;
  if (lit->kind == Literal::Kind::Ident)
    for (auto const& c : t.single().constants)
      if (c.name == lit->text) lit = &c.value;
  return lit->kind == Literal::Kind::Int ? std::strtoull(lit->text.c_str(), nullptr, 0) : 0;
}

// emplace leaves an existing entry alone, so after a duplicate the first declaration stays the one
// that references resolve to. The map holds bare pointers; the units own the types.
void Checker::registerType(Type* t) {
  std::string q = t->qualified();
  auto [it, fresh] = types_.emplace(q, t);
  if (!fresh) diag_.error(t->loc, "type " + q + " is declared twice");
}

// Searches from the inside out. For T in namespace A::B, within entity A::B::E, it tries
// A::B::E::T, A::B::T, A::T, T and then the builtins, so a declared type hides a builtin of the
// same name. The result is stored in ref.type as well as returned; on failure the error is
// reported here.
Type* Checker::lookup(TypeRef& ref, std::string const& ns, Type const* scope) {
  if (!ref.present()) return nullptr;
  std::vector<std::string> scopes;
  if (scope) scopes.push_back(scope->qualified());
  // The empty namespace is pushed before the break, so the global scope is tried even when ns is
  // empty from the start.
  for (std::string s = ns;;) {
    scopes.push_back(s);
    if (s.empty()) break;
    auto cut = s.rfind("::");
    s = cut == std::string::npos ? "" : s.substr(0, cut);
  }
  for (auto const& s : scopes) {
    auto it = types_.find(s.empty() ? ref.name : s + "::" + ref.name);
    if (it != types_.end()) return ref.type = it->second;
  }
  if (Type const* b = builtinType(ref.name)) return ref.type = const_cast<Type*>(b);
  diag_.error(ref.loc, "unknown type " + ref.name);
  return nullptr;
}

// The passes build on each other. Expansion comes before options, references and numbering,
// because the attributes it adds need all three. Bases need resolved references, and numbering an
// entity needs the firstId from resolveBases. Imports go through these passes too, since types of
// the main unit refer to them and derive from them.
void Checker::run() {
  for (Unit* u : units_)
    for (auto& t : u->types) registerType(t.get());
  for (Unit* u : units_)
    for (auto& t : u->types) expandQueues(*t);
  for (Unit* u : units_)
    for (auto& t : u->types) resolveOptions(*t);
  for (Unit* u : units_)
    for (auto& t : u->types) resolveRefs(*t);
  resolveBases();
  for (Unit* u : units_) {
    for (auto& t : u->types) {
      numberAttributes(*t);
      for (auto const& n : t->nested()) numberAttributes(*n);
    }
  }
  // Only the unit being compiled is checked in full; its imports were checked when they were compiled.
  Unit* main = units_.back();
  for (auto& t : main->types) {
    switch (t->kind) {
      case TypeKind::Single:
        checkSingle(*t);
        break;
      case TypeKind::Enum:
        checkEnum(*t);
        break;
      case TypeKind::Record:
        checkRecord(*t);
        break;
      case TypeKind::Entity:
        checkEntity(*t);
        break;
      case TypeKind::ExternValue:
      case TypeKind::ExternEntity:
        checkExtern(*t);
        break;
      case TypeKind::Builtin:
        break;
    }
  }
}

// Rewrites the attribute list in place, adding the companion attributes of tables and queues. It
// goes by index because an insert may move the vector's contents and leave iterators and
// references dangling.
void Checker::expandQueues(Type& t) {
  if (t.kind != TypeKind::Entity) return;
  // A table's control follows it, under the next id (reached only through the reflection).
  for (size_t i = 0; i < t.attrs.size(); ++i) {
    if (t.attrs[i].kind != AttrKind::Table) continue;
    Attr c;
    c.kind = AttrKind::TableControl;
    c.name = t.attrs[i].name + "Control";
    c.loc = t.attrs[i].loc;
    // The control goes in at i + 1 and the extra ++i steps over it: a table 'routes' at index 2
    // puts 'routesControl' at 3, and the loop goes on at 4.
    t.attrs.insert(t.attrs.begin() + long(i) + 1, c);
    ++i;
  }
  for (size_t i = 0; i < t.attrs.size(); ++i) {
    if (t.attrs[i].kind != AttrKind::Queue) continue;
    // q refers into t.attrs, so it must not be read after the insert at the end of this loop body,
    // which may move the storage.
    Attr const& q = t.attrs[i];
    std::string upper = q.name;
    // std::toupper needs a value in the range of unsigned char, hence the cast for chars that may
    // be negative. A queue 'jobs' gets the type JobsMetadata and the attribute jobsMetadata.
    upper[0] = char(std::toupper(static_cast<unsigned char>(upper[0])));
    // The queue's two indexes travel as a value type of their own, nested in the entity.
    auto meta = std::make_unique<Type>(TypeKind::Record);
    meta->name = upper + "Metadata";
    meta->loc = q.loc;
    meta->unit = t.unit;
    meta->enclosing = &t;
    meta->flags.flags.push_back(Flag{"queueMetadata", {}, q.loc});
    for (char const* f : {"firstIndex", "nextIndex"}) {
      Attr m;
      m.kind = AttrKind::Stored;
      m.name = f;
      m.loc = q.loc;
      m.type = TypeRef{"U32", q.loc, nullptr};
      meta->attrs.push_back(m);
    }
    Attr md;
    md.kind = AttrKind::QueueMetadata;
    md.name = q.name + "Metadata";
    md.loc = q.loc;
    // The type pointer is set directly: the new type is not put into types_, so lookup could not
    // find it, and resolveRefs passes over references that have a type. The pointer stays good
    // when meta moves into nested, since moving a unique_ptr leaves the Type where it is.
    md.type = TypeRef{meta->name, q.loc, meta.get()};
    md.flags.flags.push_back(Flag{"hidden", {}, q.loc});
    md.flags.flags.push_back(Flag{"noCompare", {}, q.loc});
    t.entity().nested.push_back(std::move(meta));
    // The metadata goes in front of its queue and so takes the lower id. The queue is now at i +
    // 1, and without the extra ++i the loop would meet and expand it again without end. With
    // 'jobs' at index 1, its metadata lands at 1, the queue at 2, and the loop goes on at 3.
    t.attrs.insert(t.attrs.begin() + long(i), md);
    ++i;
  }
}

// Sets the type pointers of a declaration and the owner of its attributes. An entity passes itself
// as scope, so a name is first tried qualified with the entity; attributes of its nested types are
// resolved in that same outer scope.
void Checker::resolveRefs(Type& t) {
  auto resolve = [&](TypeRef& r) {
    if (r.present() && !r.type) lookup(r, t.ns, t.isEntity() ? &t : nullptr);
  };
  if (t.kind == TypeKind::Single) {
    resolve(t.single().storage);
    for (auto& c : t.single().constants) resolve(c.type);
  }
  if (t.kind == TypeKind::Entity) resolve(t.entity().base);
  for (auto& a : t.attrs) {
    a.owner = &t;
    resolve(a.type);
    if (auto* c = std::get_if<CollectionPart>(&a.part)) resolve(c->key);
    if (auto* f = std::get_if<FunctionPart>(&a.part))
      for (auto& arg : f->args) resolve(arg.type);
  }
  for (auto const& n : t.nested())
    for (auto& a : n->attrs) {
      a.owner = n.get();
      resolve(a.type);
    }
}

void Checker::resolveBases() {
  // Attribute-declaring levels, following the base chain; a cycle is reported once per type in it.
  std::map<Type const*, int> memo;
  std::function<int(Type*, int)> levels = [&](Type* t, int depth) -> int {
    // The walk ends at an extern entity. Its 'levels' flag says how many attribute-declaring
    // levels it stands for, and without an integer there it counts as 1.
    if (t->kind == TypeKind::ExternEntity) {
      auto const& f = t->options.levels;
      return f && f->value.kind == Literal::Kind::Int ? std::atoi(f->value.text.c_str()) : 1;
    }
    // A finished result is reused, so a base shared by several entities is not walked again and an
    // error in its own base is not repeated for each of them.
    if (auto it = memo.find(t); it != memo.end()) return it->second;
    if (depth > 64) return 0;
    EntityPart& e = t->entity();
    int above = 0;
    if (e.base.type) {
      if (!e.base.type->isEntity()) {
        diag_.error(e.base.loc,
                    "base of entity " + schemaName(t) + " must be an entity type, not " + schemaName(e.base.type));
      } else if (depth == 64) {
        diag_.error(e.base.loc, "entity " + schemaName(t) + " derives from itself");
      } else {
        above = levels(e.base.type, depth + 1);
      }
    }
    // Each level that declares attributes takes a block of 128 ids from 258 on: an entity with no
    // such level above starts at 258, with one at 386, with two at 514. A type without attributes
    // adds no level, so an entity derived from it starts where the empty one would have.
    e.firstId = 258 + 128 * above;
    int mine = above + (t->attrs.empty() ? 0 : 1);
    memo[t] = mine;
    return mine;
  };
  for (Unit* u : units_)
    for (auto& t : u->types)
      if (t->kind == TypeKind::Entity) t->entity().levels = levels(t.get(), 0);
}

// Ids go by position, so inserting or reordering declarations changes the ids that follow.
// Entities skip operations: size, an operation and leaf, in an entity without a base, get 258,
// none and 259.
void Checker::numberAttributes(Type& t) {
  if (t.kind == TypeKind::Record) {
    int id = 2;
    for (auto& a : t.attrs) a.id = id++;
  } else if (t.kind == TypeKind::Single) {
    int id = 3;  // 2 is the value
    for (auto& c : t.single().constants) c.id = id++;
  } else if (t.kind == TypeKind::Entity) {
    int id = t.entity().firstId;
    for (auto& a : t.attrs)
      if (!isOperation(a)) a.id = id++;
  }
}

// An empty allowed list means that no flags are taken, and the message says so. A flag enters seen
// only if it is allowed, so an unknown flag written twice is reported as unknown both times and
// not as a repeat.
void Checker::checkFlags(FlagList const& flags, std::vector<std::string> const& allowed, std::string const& what) {
  std::set<std::string> seen;
  for (auto const& f : flags.flags) {
    bool ok = false;
    for (auto const& a : allowed) ok = ok || a == f.name;
    if (!ok) {
      std::string list;
      for (auto const& a : allowed) list += (list.empty() ? "" : ", ") + a;
      diag_.error(f.loc, "unknown flag '" + f.name + "' on " + what +
                             (list.empty() ? " (it takes no flags)" : " (allowed: " + list + ")"));
    } else if (!seen.insert(f.name).second) {
      diag_.error(f.loc, "flag '" + f.name + "' given twice on " + what);
    }
  }
}

// The sign picks the parser: strtoull would wrap -1 to a huge value, and strtoll cannot hold the
// upper half of U64. A negative number is tested against lo and others against hi alone, which is
// enough while lo is 0 or below, as it is for the callers here.
bool Checker::integerFits(Literal const& lit, long long lo, unsigned long long hi, Loc const& loc,
                          std::string const& what) {
  // Both parsers signal overflow through errno and do not clear it on success, so a value left by
  // an earlier call would make a good number look too large.
  errno = 0;
  bool neg = !lit.text.empty() && lit.text[0] == '-';
  if (neg) {
    long long v = std::strtoll(lit.text.c_str(), nullptr, 0);
    if (errno == 0 && v >= lo) return true;
  } else {
    unsigned long long v = std::strtoull(lit.text.c_str(), nullptr, 0);
    if (errno == 0 && v <= hi) return true;
  }
  diag_.error(loc, what + ": " + lit.text + " does not fit (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  return false;
}

// Calls itself for the members of a record literal. Returns quietly when there is no literal, or
// no type because the reference did not resolve. The text in what opens the messages, as "default"
// or "constant" with its name does.
void Checker::checkLiteral(Literal const& lit, Type const* type, std::string const& what) {
  if (!type || !lit.present()) return;
  auto wrong = [&](std::string const& takes) {
    diag_.error(lit.loc,
                what + " of the wrong type: " + schemaName(type) + " takes " + takes + ", not " + literalWord(lit));
  };
  switch (type->kind) {
    case TypeKind::Builtin: {
      Builtin const& b = type->builtin();
      switch (b.literal) {
        case Builtin::Lit::Bool:
          if (lit.kind != Literal::Kind::Bool) wrong("true or false");
          break;
        case Builtin::Lit::Int: {
          if (lit.kind != Literal::Kind::Int) return wrong("an integer");
          // U8 gives 0 to 255, I32 gives -2147483648 to 2147483647. The 64-bit cases stand apart
          // because a shift by 64 is undefined and -(1LL << 63) would overflow; the signed upper
          // limit shifts an unsigned 1 by 63 and needs no case of its own.
          long long lo =
              b.isSigned ? (b.bits == 64 ? std::numeric_limits<long long>::min() : -(1LL << (b.bits - 1))) : 0;
          unsigned long long hi = b.isSigned     ? (1ULL << (b.bits - 1)) - 1
                                  : b.bits == 64 ? std::numeric_limits<unsigned long long>::max()
                                                 : (1ULL << b.bits) - 1;
          integerFits(lit, lo, hi, lit.loc, what + " out of range for " + schemaName(type));
          break;
        }
        case Builtin::Lit::Double:
          // A whole number will do for a double, so 5 passes here, while 5.0 is refused for an
          // integer type.
          if (lit.kind != Literal::Kind::Int && lit.kind != Literal::Kind::Double) wrong("a number");
          break;
        case Builtin::Lit::Text:
        case Builtin::Lit::FromString:
          // Looks at the kind of literal alone; whether the text converts to an EthAddr, say, is
          // not tested here.
          if (lit.kind != Literal::Kind::String) wrong("a string");
          break;
      }
      break;
    }
    case TypeKind::Single: {
      SinglePart const& single = type->single();
      if (type->isStringValue()) {
        if (lit.kind != Literal::Kind::String) return wrong("a string");
        // Without the present() test, the 0 that stands for no limit would refuse any string but
        // the empty one. size() counts bytes, so a UTF-8 character outside ASCII counts as two or
        // more.
        if (single.maxBytes.present() && lit.text.size() > maxBytes(*type))
          diag_.error(lit.loc, what + " is longer than the " + std::to_string(maxBytes(*type)) + " bytes of " +
                                   type->qualified());
        break;
      }
      if (lit.kind != Literal::Kind::Int) return wrong("an integer");
      unsigned long long max = single.storage.name == "U32" ? 0xffffffffULL : 0xffffULL;
      if (!integerFits(lit, 0, max, lit.loc, what + " out of range for " + schemaName(type))) return;
      // Bounds that are not integers are a matter for checkSingle, so the test is skipped for
      // them. Both ends belong to the range: with 1 to 4094, 4094 passes and 4095 is an error.
      if (single.hasRange && single.rangeLo.kind == Literal::Kind::Int && single.rangeHi.kind == Literal::Kind::Int) {
        unsigned long long v = std::strtoull(lit.text.c_str(), nullptr, 0);
        unsigned long long lo = std::strtoull(single.rangeLo.text.c_str(), nullptr, 0);
        unsigned long long hi = std::strtoull(single.rangeHi.text.c_str(), nullptr, 0);
        if (v < lo || v > hi)
          diag_.error(lit.loc, what + " " + lit.text + " is outside the range of " + schemaName(type) + " (" +
                                   single.rangeLo.text + " to " + single.rangeHi.text + ")");
      }
      break;
    }
    case TypeKind::Enum: {
      if (lit.kind != Literal::Kind::Ident) return wrong("one of its names");
      std::string name = lit.text;
      auto cut = name.rfind("::");
      // The comparison uses the part after the last '::', so Color::red is looked up as red.
      if (cut != std::string::npos) name = name.substr(cut + 2);
      for (auto const& e : type->enumeration().enumerators)
        if (e.name == name) return;
      diag_.error(lit.loc, what + ": '" + lit.text + "' is not a value of " + schemaName(type));
      break;
    }
    case TypeKind::Record: {
      if (lit.kind != Literal::Kind::Record) return wrong("a record literal {member = value, ...}");
      std::set<std::string> seen;
      // Members left out of the literal are accepted. An unknown member has no type to check its
      // value against, hence the continue; a repeated one is reported and its value is still
      // checked.
      for (auto const& [field, value] : lit.fields) {
        Attr const* m = type->attr(field);
        if (!m || m->kind != AttrKind::Stored) {
          std::string message = what;
          message.append(": ").append(schemaName(type)).append(" has no member ").append(field);
          diag_.error(value.loc, std::move(message));
          continue;
        }
        if (!seen.insert(field).second) {
          std::string message = what;
          message.append(": member ").append(field).append(" given twice");
          diag_.error(value.loc, std::move(message));
        }
        checkLiteral(value, m->type.type, what);
      }
      break;
    }
    case TypeKind::ExternValue:
      if (lit.kind != Literal::Kind::String) wrong("a string for its constructor");
      break;
    case TypeKind::Entity:
    case TypeKind::ExternEntity:
      diag_.error(lit.loc, what + ": an entity type has no literal");
      break;
  }
}

// The key must suit the collection's lookup: an ordered one needs an ordering, others a hash. The
// tests form one chain, so an entity used as key gives one error and not a second about its
// missing hash.
void Checker::checkKey(Attr const& a, Type const* key) {
  if (!key) return;
  if (!key->isValue()) {
    diag_.error(a.loc, "key of " + a.name + " must be a value type, not the entity " + schemaName(key));
  } else if (a.ordered()) {
    if (!orderable(key))
      diag_.error(a.loc, "key of a type without ordering: " + schemaName(key) + " cannot key the ordered " +
                             kindWord(a) + " " + a.name);
  } else if (!hashable(key)) {
    diag_.error(a.loc, "key of a type without hash: " + schemaName(key) + " cannot key the hash " + kindWord(a) + " " +
                           a.name + " (give the type a hash, or make it ordered)");
  }
}

void Checker::checkSingle(Type& t) {
  SinglePart const& s = t.single();
  Type const* st = s.storage.type;
  bool const text = t.isStringValue();
  if (st && !text && (st->kind != TypeKind::Builtin || (s.storage.name != "U16" && s.storage.name != "U32")))
    diag_.error(s.storage.loc, "a single value is stored as U16, U32 or String8, not " + s.storage.name);
  // The rules below are for numbers; checkString has those for text and covers the default and the
  // constants as well, so nothing is left to do after it.
  if (text) {
    checkString(t);
    return;
  }
  if (s.maxBytes.present())
    diag_.error(s.maxBytesLoc, "maxBytes bounds a String8 value; a number is bounded with range");
  if (s.hash.kind != HashKind::Murmur && s.hash.kind != HashKind::Identity && s.hash.kind != HashKind::None)
    diag_.error(s.hash.loc, "unknown hash '" + s.hash.word + "' for a single value (murmur, identity or none)");
  if (s.hash.kind == HashKind::Murmur && s.storage.name != "U16")
    diag_.error(s.hash.loc, "hash murmur is defined for 16-bit values only");
  unsigned long long max = s.storage.name == "U32" ? 0xffffffffULL : 0xffffULL;
  if (s.hasRange) {
    bool ok = true;
    for (Literal const* l : {&s.rangeLo, &s.rangeHi}) {
      if (l->kind != Literal::Kind::Int) {
        diag_.error(l->loc, "range bound must be an integer, not " + literalWord(*l));
        ok = false;
      } else {
        // integerFits stands left of && so that it runs and reports on the upper bound even when
        // the lower one has failed.
        ok = integerFits(*l, 0, max, l->loc, "range bound of " + schemaName(&t)) && ok;
      }
    }
    // Compared only when both bounds are good integers. Equal bounds pass and leave a range of one
    // value.
    if (ok && std::strtoull(s.rangeLo.text.c_str(), nullptr, 0) > std::strtoull(s.rangeHi.text.c_str(), nullptr, 0))
      diag_.error(s.rangeLo.loc, "empty range: " + s.rangeLo.text + " is above " + s.rangeHi.text);
  }
  // Passing the type itself holds the default to the value's range as well as to its storage
  // width.
  checkLiteral(s.defaultValue, &t, "default");
  std::set<std::string> names;
  for (auto const& c : s.constants) {
    if (!names.insert(c.name).second) diag_.error(c.loc, "constant " + c.name + " is declared twice");
    if (c.type.present()) {
      // A typed constant is checked against its own integer type, an untyped one against the
      // storage width. The value's range is not applied: with range 1 to 10 in a U16, an untyped
      // constant of 100 passes.
      Type const* ct = c.type.type;
      if (ct && (ct->kind != TypeKind::Builtin || ct->builtin().literal != Builtin::Lit::Int))
        diag_.error(c.type.loc,
                    "constant " + c.name + " must have an integer type (U8 ... U64, I32, I64), not " + c.type.name);
      else
        checkLiteral(c.value, ct, "constant " + c.name);
    } else if (c.value.kind != Literal::Kind::Int) {
      diag_.error(c.value.loc, "constant " + c.name + " must be an integer, not " + literalWord(c.value));
    } else {
      integerFits(c.value, 0, max, c.value.loc, "constant " + c.name);
    }
  }
}

// A bounded string: its limit, its default and its constants (numbers, U32 unless typed).
void Checker::checkString(Type& t) {
  SinglePart const& s = t.single();
  if (s.hasRange) diag_.error(s.rangeLoc, "a String8 value is bounded with maxBytes, not range");
  if (s.hash.kind != HashKind::None)
    diag_.error(s.hash.loc, "a String8 value hashes as its string; it takes no hash line");
  std::set<std::string> names;
  for (auto const& c : s.constants) {
    if (!names.insert(c.name).second) diag_.error(c.loc, "constant " + c.name + " is declared twice");
    // Falling back to U32 sends untyped constants down the same path as typed ones: 4294967295
    // passes, 4294967296 is out of range.
    Type const* ct = c.type.present() ? c.type.type : builtinType("U32");
    if (ct && (ct->kind != TypeKind::Builtin || ct->builtin().literal != Builtin::Lit::Int))
      diag_.error(c.type.loc,
                  "constant " + c.name + " must have an integer type (U8 ... U64, I32, I64), not " + c.type.name);
    else
      checkLiteral(c.value, ct, "constant " + c.name);
  }
  Literal const& m = s.maxBytes;
  if (m.kind == Literal::Kind::Ident) {
    // c stays null when no constant has the name, and that gives the same error as a constant that
    // is not an integer.
    Attr const* c = nullptr;
    for (auto const& k : s.constants)
      if (k.name == m.text) c = &k;
    if (!c || c->value.kind != Literal::Kind::Int)
      diag_.error(m.loc, "maxBytes " + m.text + " is not an integer constant of " + t.qualified());
  } else if (m.present() && m.kind != Literal::Kind::Int) {
    diag_.error(m.loc, "maxBytes takes a number or a constant of the type, not " + literalWord(m));
  } else if (m.present()) {
    integerFits(m, 0, 0xffffffffULL, m.loc, "maxBytes of " + t.qualified());
  }
  checkLiteral(s.defaultValue, &t, "default");
}

void Checker::checkEnum(Type& t) {
  checkFlags(t.flags, {}, "an enumeration");
  auto const& enumerators = t.enumeration().enumerators;
  if (enumerators.empty()) diag_.error(t.loc, "enumeration " + schemaName(&t) + " has no values");
  std::set<std::string> names;
  // Numbers must differ as well as names, so two names for 0 are an error. The upper limit tested
  // below is the largest signed 32-bit value.
  std::set<long long> values;
  for (auto const& e : enumerators) {
    if (!names.insert(e.name).second) diag_.error(e.loc, "enumeration value " + e.name + " is declared twice");
    if (!values.insert(e.value).second)
      diag_.error(e.loc, "enumeration value " + e.name + " repeats the number " + std::to_string(e.value));
    if (e.value < 0 || e.value > 0x7fffffffLL)
      diag_.error(e.loc, "enumeration value " + e.name + " must be a number from 0 to 2147483647");
  }
}

void Checker::checkRecord(Type& t) {
  HashSpec const& h = t.record().hash;
  checkFlags(t.flags, {"ordered", "readerStart", "pack", "size", "offsets", "noLog"}, "a record");
  // A row of a shared-memory table pins its layout: members aligned to at most `pack` bytes, its
  // size and its members' offsets checked at compile time.
  for (auto const* p : {&t.options.pack, &t.options.size})
    if (*p && (*p)->value.kind != Literal::Kind::Int)
      diag_.error((*p)->loc, "flag '" + (*p)->name + "' takes a number of bytes");
  // A value that is not an integer was reported just above and is passed over here. 3 and 16 are
  // errors.
  if (auto const& p = t.options.pack; p && p->value.kind == Literal::Kind::Int) {
    int n = std::atoi(p->value.text.c_str());
    if (n != 1 && n != 2 && n != 4 && n != 8) diag_.error(p->loc, "flag 'pack' takes 1, 2, 4 or 8");
  }
  if (auto const& o = t.options.offsets) {
    if (o->value.kind != Literal::Kind::Record) {
      diag_.error(o->loc, "offsets takes a record literal {member = offset, ...}");
    } else {
      // Goes through the members the literal names, so offsets may cover a part of the record
      // without an error.
      for (auto const& f : o->value.fields) {
        Attr const* m = t.attr(f.name);
        if (!m || m->kind != AttrKind::Stored)
          diag_.error(f.value.loc, "offsets: " + schemaName(&t) + " has no member " + f.name);
        else if (f.value.kind != Literal::Kind::Int)
          diag_.error(f.value.loc, "offsets: the offset of " + f.name + " is a number of bytes");
      }
    }
  }
  // Both a bare 'ordered' and ordered = custom pass, and both make the record orderable, since
  // orderable looks only at whether the flag is there.
  if (auto const& o = t.options.ordered;
      o && o->value.present() && !(o->value.kind == Literal::Kind::Ident && o->value.text == "custom"))
    diag_.error(o->value.loc, "flag 'ordered' takes no value or 'custom'");
  std::set<std::string> names;
  for (auto& a : t.attrs) {
    if (!names.insert(a.name).second) diag_.error(a.loc, "duplicate attribute " + a.name + " in " + schemaName(&t));
    if (a.kind != AttrKind::Stored && a.kind != AttrKind::View && a.kind != AttrKind::Function) {
      diag_.error(a.loc, "a record holds stored members, views and functions, not a " + kindWord(a));
      // Skips checkAttr, so a kind of attribute that has no place in a record gives this one error
      // without more from the rules of its kind.
      continue;
    }
    checkAttr(t, a);
  }
  // xor and mix work on listed members, so the list must not be empty and its entries must be
  // stored members with a hash of their own. murmur and identity are words for single values and
  // end in the unknown-hash error below.
  if (h.kind == HashKind::Xor || h.kind == HashKind::Mix) {
    if (h.members.empty()) diag_.error(h.loc, "hash " + h.word + " needs the members it combines");
    for (auto const& [m, loc] : h.members) {
      Attr const* a = t.attr(m);
      if (!a || a->kind != AttrKind::Stored)
        diag_.error(loc, "hash member " + m + " is not a member of " + schemaName(&t));
      else if (a->type.type && !hashable(a->type.type) &&
               !(a->type.type->kind == TypeKind::Builtin && a->type.name == "bool"))
        diag_.error(loc, "hash member " + m + " has a type without hash: " + schemaName(a->type.type));
    }
  } else if (h.kind == HashKind::Custom) {
    if (!h.members.empty()) diag_.error(h.loc, "hash custom takes no members: the companion file defines it");
  } else if (h.kind != HashKind::None) {
    diag_.error(h.loc, "unknown hash '" + h.word + "' for a record (xor, mix or custom)");
  }
  if (auto const& rs = t.options.readerStart) {
    // The literal is checked as a value of the record itself, so the members it names must exist
    // and their values must suit the members' types.
    if (rs->value.kind != Literal::Kind::Record)
      diag_.error(rs->loc, "readerStart takes a record literal {member = value, ...}");
    else
      checkLiteral(rs->value, &t, "readerStart");
  }
}

void Checker::checkExtern(Type& t) {
  if (t.kind == TypeKind::ExternValue)
    checkFlags(t.flags, {"include", "hash", "ordered"}, "an extern value");
  else
    checkFlags(t.flags, {"include", "levels", "named", "unobserved"}, "an extern entity");
  auto const& inc = t.options.include;
  if (!inc || inc->value.kind != Literal::Kind::String)
    diag_.error(t.loc, "extern type " + schemaName(&t) + " needs [include = \"folder/Header.h\"]");
  if (auto const& lv = t.options.levels; lv && lv->value.kind != Literal::Kind::Int)
    diag_.error(lv->loc, "levels takes a number");
  if (t.kind != TypeKind::ExternEntity) return;
  auto const& lv = t.options.levels;
  // With levels = 0, resolveBases would start a derived entity at 258, as though no attributes
  // were declared above it.
  if (!t.attrs.empty() && lv && lv->value.kind == Literal::Kind::Int && std::atoi(lv->value.text.c_str()) < 1)
    diag_.error(lv->loc, "extern entity " + t.qualified() + " declares attributes, so its levels must be at least 1");
  std::set<std::string> names;
  for (auto& a : t.attrs) {
    if (!names.insert(a.name).second) diag_.error(a.loc, "duplicate attribute " + a.name + " in " + t.qualified());
    if (a.kind != AttrKind::Key && a.kind != AttrKind::Param && a.kind != AttrKind::MutableParam &&
        a.kind != AttrKind::Stored) {
      diag_.error(a.loc,
                  "an extern entity declares only the keys, constructor parameters and stored attributes of "
                  "its base, and " +
                      kindWord(a) + " " + a.name + " is none of them");
      continue;
    }
    checkAttr(t, a);
  }
}

void Checker::checkEntity(Type& t) {
  TypeRef const& base = t.entity().base;
  checkFlags(
      t.flags,
      {"named", "factory", "constructIs", "local", "unobserved", "virtual", "namedByKey", "extensible", "findByName"},
      "an entity");
  if (t.options.namedByKey) {
    Attr const* key = nullptr;
    for (auto const& a : t.attrs)
      if (a.kind == AttrKind::Key && !key) key = &a;
    // The name is the key's own name(): an interface id's, "Vlan10".
    if (t.options.named || base.type || !key || !isBuiltin(key->type.type, "IntfId"))
      diag_.error(t.flags.find("namedByKey")->loc,
                  "entity " + schemaName(&t) +
                      " is named by its key, so it needs an IntfId key, no base and no "
                      "name of its own");
  }
  if (auto const& f = t.options.findByName; f && (f->value.kind != Literal::Kind::Ident || !t.options.named))
    diag_.error(f->loc, "entity " + schemaName(&t) + ": findByName names the finder, and needs a named entity");
  if (base.type && base.type->isEntity() && base.type->options.unobserved != t.options.unobserved)
    diag_.error(base.loc, "entity " + schemaName(&t) + " and its base must both be observed or both unobserved");
  // Replication observes every change of a replicated entity and writes its base's attributes too.
  if (t.options.unobserved && !t.options.local)
    diag_.error(t.loc, "entity " + schemaName(&t) + " is unobserved, so it must be local: replication observes it");
  // Limited to bases declared as entities in a schema: an extern entity may not carry 'local',
  // though it may carry 'unobserved', which the test above compares for both kinds.
  if (base.type && base.type->kind == TypeKind::Entity && base.type->options.local != t.options.local)
    diag_.error(base.loc, "entity " + schemaName(&t) + " and its base must both be local or both replicated");
  std::set<std::string> names;
  int guard = 0;
  // Collects the attribute names of the base chain for the hiding test below. b != &t ends the
  // walk when a cycle leads back to this entity, and the guard ends it when the cycle lies further
  // up.
  for (Type const* b = base.type; b && b->isEntity() && b != &t && guard < 64; b = b->baseType(), ++guard)
    for (auto const& a : b->attrs) names.insert(a.name);
  std::set<std::string> own;
  int tables = 0;
  for (auto& a : t.attrs) {
    // The entity hands its parent to its table's binding: one table per entity.
    if (a.kind == AttrKind::Table && ++tables == 2)
      diag_.error(a.loc, "entity " + schemaName(&t) + " holds more than one table");
    // An operation may come twice: once const, once not, with the same arguments.
    Attr const* first = t.attr(a.name);
    bool constTwin = first != &a && isOperation(*first) && isOperation(a) &&
                     first->function().isConst != a.function().isConst && first->args().size() == a.args().size();
    // insert fails at the second declaration of a name. constTwin excuses it when both are
    // operations, one const and one not, with the same number of arguments; an excused twin still
    // goes on to the test against the base.
    if (!own.insert(a.name).second && !constTwin)
      diag_.error(a.loc, "duplicate attribute " + a.name + " in " + schemaName(&t));
    else if (names.count(a.name))
      diag_.error(a.loc, "attribute " + a.name + " of " + schemaName(&t) + " hides an attribute of its base");
    checkAttr(t, a);
  }
  // A replica equals its original only when the log carries every value the entity holds.
  if (!t.options.local)
    for (auto const& a : t.attrs) {
      if (a.kind == AttrKind::Function || a.kind == AttrKind::View || a.kind == AttrKind::Constant) continue;
      // An attribute's value and its key can be of different types, and the log needs a form for
      // both. Entity types are passed over by isValue().
      for (Type const* v : {a.type.type, a.keyType()})
        if (v && v->isValue() && !hasLogForm(v))
          diag_.error(a.loc, "entity " + schemaName(&t) + " is replicated, and " + kindWord(a) + " " + a.name +
                                 " holds " + schemaName(v) +
                                 ", which has no attribute-log form: mark the entity local");
    }
}

// The emitter applies the rules of the attribute's kind first; the tests after it hold across
// kinds. They read a.options and the type pointers, so resolveOptions and resolveRefs must have
// run.
void Checker::checkAttr(Type& t, Attr& a) {
  Type const* type = a.type.type;
  std::string what = kindWord(a) + " " + a.name;
  emitterFor(a).check(*this, t, a, what);
  checkFlags(a.flags, emitterFor(a).allowedFlags(t, a), what);
  // find must give a flag here, because the option was set from a flag of that name in this same
  // list.
  if (a.options.checkKey && a.keyType() && !checkable(a.keyType()))
    diag_.error(a.flags.find("checkKey")->loc, what +
                                                   ": checkKey needs a key with limits to check (a bounded "
                                                   "string or a record holding one), and " +
                                                   schemaName(a.keyType()) + " has none");
  if (a.deferred() && t.options.unobserved)
    diag_.error(a.flags.find("deferred")->loc,
                what + ": deferred delivery needs observers, and " + t.qualified() + " is unobserved");
  if (a.isVirtual() && !t.isEntity()) diag_.error(a.loc, "only entity operations can be virtual");
  if (a.options.alwaysCount && a.options.noCompare)
    diag_.error(a.loc, what + ": alwaysCount and noCompare exclude each other");
  // The limit must be a constant of the same declaration and of the same type, compared by
  // address: a U32 constant cannot limit a U16 attribute. A value that is not a name leaves c null
  // and ends in the same error as a wrong name.
  if (auto const& lim = a.options.limit) {
    Attr const* c = lim->value.kind == Literal::Kind::Ident ? t.attr(lim->value.text) : nullptr;
    if (!c || c->kind != AttrKind::Constant)
      diag_.error(lim->loc, what + ": limit must name a constant of " + schemaName(&t));
    else if (c->type.type != type)
      diag_.error(lim->loc, what + ": limit " + c->name + " has another type than the attribute");
  }
  // The fallback is looked up by name in the same declaration. Being const and without arguments,
  // it can be called from a const member function with nothing but the object at hand, and its
  // result must have the attribute's type.
  if (auto const& fb = a.options.fallback) {
    Attr const* f = fb->value.kind == Literal::Kind::Ident ? t.attr(fb->value.text) : nullptr;
    if (!f || f->kind != AttrKind::Function || !f->function().isConst || !f->args().empty())
      diag_.error(fb->loc, what + ": fallback must name a const function attribute without arguments");
    else if (f->type.type != type)
      diag_.error(fb->loc, what + ": fallback " + f->name + " returns another type than the attribute");
  }
}

}  // namespace Zelc
