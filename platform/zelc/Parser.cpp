/*
 * Turns a unit's source text into its model: the text is lexed up front, then recursive descent
 * appends imports, types, load hooks and machines to the Unit it was given. The token primitives
 * (peek, accept, expect) and the small shared grammars sit in DeclReader, which the unit parser,
 * the machine parser and the attribute kinds' own parse functions all advance through one
 * position. The first mismatch throws SyntaxError; there is no recovery, and what was appended
 * before it stays in the unit. Type references are kept as written, with a null type pointer for
 * the checker to fill.
 */
#include "Parser.h"

#include "Emitter.h"
#include "MachineModel.h"

#include <set>

namespace Zelc {

namespace {

// Words that start a declaration, and `reactor`, which names nothing; the attribute kinds' words are
// the kinds table's (Emitter.h).
bool reserved(std::string const& word) {
  static std::set<std::string> const declarations = {"import", "namespace", "value",   "enum",   "record",
                                                     "entity", "extern",    "machine", "reactor"};
  // Since the kinds table is consulted too, adding a kind's word there also stops that word from
  // being read as a type name.
  return declarations.count(word) || attrKindOfWord(word) != nullptr;
}

// Words a unit may not declare as a name: a type of that name could not be written where a type is
// read, and an attribute of that name would read as the kind.
bool reservedName(std::string const& word) {
  // Narrower than the test in reserved(): `value` or `entity` passes here, so an attribute may
  // have such a name.
  static std::set<std::string> const words = {"table", "machine", "cache", "lookup", "reactor"};
  return words.count(word) != 0;
}

}  // namespace

// Looking past the end gives the last token instead of running off the vector: with 5 tokens,
// position 3 and ahead 4, index 7 becomes 4. The token list must not be empty, or size() - 1 would
// wrap round.
Token const& DeclReader::peek(std::size_t ahead) const {
  std::size_t i = pos_ + ahead;
  return toks_[i < toks_.size() ? i : toks_.size() - 1];
}

// Returns the token just consumed. The end token is never passed, so calling this again at the end
// keeps returning it. The result refers into toks_, which is why callers can go on using a token's
// text and place after advancing.
Token const& DeclReader::next() {
  Token const& t = peek();
  if (t.kind != Tok::End) ++pos_;
  return t;
}

// Never returns, and callers rely on that: the code after a failed check would otherwise run on a
// token of the wrong kind.
void DeclReader::fail(Token const& t, std::string const& msg) const { throw SyntaxError{t.loc, msg}; }

std::string DeclReader::describe(Token const& t) {
  switch (t.kind) {
    case Tok::End:
      return "end of file";
    case Tok::String:
      return "string \"" + t.text + "\"";
    default:
      return "'" + t.text + "'";
  }
}

// The kind is compared as well as the text, so a quoted "}" is not taken for a closing brace.
bool DeclReader::isPunct(char const* p, std::size_t ahead) const {
  return peek(ahead).kind == Tok::Punct && peek(ahead).text == p;
}

bool DeclReader::isWord(char const* w, std::size_t ahead) const {
  return peek(ahead).kind == Tok::Ident && peek(ahead).text == w;
}

Token const& DeclReader::expectPunct(char const* p) {
  if (!isPunct(p)) fail(peek(), std::string("expected '") + p + "', found " + describe(peek()));
  return next();
}

bool DeclReader::acceptPunct(char const* p) {
  if (!isPunct(p)) return false;
  next();
  return true;
}

bool DeclReader::acceptWord(char const* w) {
  if (!isWord(w)) return false;
  next();
  return true;
}

Token const& DeclReader::expectWord(char const* w) {
  if (!isWord(w)) fail(peek(), std::string("expected '") + w + "', found " + describe(peek()));
  return next();
}

// A qualified name arrives as one identifier token, so qualification is found by searching its
// text for "::". Reserved words are not refused here; expectNewName adds that for declared names.
Token const& DeclReader::expectName(char const* what) {
  Token const& t = peek();
  if (t.kind != Tok::Ident) fail(t, std::string("expected ") + what + ", found " + describe(t));
  if (t.text.find("::") != std::string::npos) fail(t, std::string(what) + " must not be qualified: " + t.text);
  return next();
}

Token const& DeclReader::expectNewName(char const* what) {
  Token const& t = peek();
  // Checked first so that a reserved word gets its own message; a token that is no identifier
  // falls through to expectName's error.
  if (t.kind == Tok::Ident && reservedName(t.text))
    fail(t, "'" + t.text + "' is a reserved word and cannot be " + std::string(what));
  return expectName(what);
}

Token const& DeclReader::expectQualified(char const* what) {
  Token const& t = peek();
  if (t.kind != Tok::Ident) fail(t, std::string("expected ") + what + ", found " + describe(t));
  return next();
}

// Refusing reserved words makes a forgotten type fail here, at the word that stands in its place.
// The whole text is compared, and a qualified name is kept in one piece.
TypeRef DeclReader::typeRef() {
  Token const& t = peek();
  if (t.kind != Tok::Ident || reserved(t.text)) fail(t, "expected a type name, found " + describe(t));
  next();
  return TypeRef{t.text, t.loc, nullptr};
}

Literal DeclReader::literal() {
  Literal lit;
  Token const& t = peek();
  lit.loc = t.loc;
  // The sign is joined to the number's text, so `-5` becomes an Int with text "-5", placed at the
  // minus. Before anything but a number the minus is an error.
  if (isPunct("-")) {
    next();
    Token const& n = peek();
    if (n.kind != Tok::Int && n.kind != Tok::Double) fail(n, "expected a number after '-'");
    next();
    lit.kind = n.kind == Tok::Int ? Literal::Kind::Int : Literal::Kind::Double;
    lit.text = "-" + n.text;
  } else if (t.kind == Tok::Int || t.kind == Tok::Double || t.kind == Tok::String || t.kind == Tok::Ident) {
    next();
    // Only a bare word can be a Bool; a quoted "true" stays a String.
    bool const truth = t.kind == Tok::Ident && (t.text == "true" || t.text == "false");
    lit.kind = t.kind == Tok::Int      ? Literal::Kind::Int
               : t.kind == Tok::Double ? Literal::Kind::Double
               : t.kind == Tok::String ? Literal::Kind::String
               : truth                 ? Literal::Kind::Bool
                                       : Literal::Kind::Ident;
    lit.text = t.text;
  } else if (isPunct("{")) {
    next();
    lit.kind = Literal::Kind::Record;
    // Values nest through the recursive call: `{a = 1, b = {c = -2}}` gives two fields, the second
    // a Record itself. Empty braces give a Record without fields, while a trailing comma fails
    // because a member name must follow it. Repeated member names are kept as they come.
    if (!isPunct("}")) {
      do {
        std::string field = expectName("a member name").text;
        expectPunct("=");
        lit.fields.push_back(LiteralField{field, literal()});
      } while (acceptPunct(","));
    }
    expectPunct("}");
  } else {
    fail(t, "expected a literal, found " + describe(t));
  }
  return lit;
}

FlagList DeclReader::flags() {
  FlagList list;
  // The list is optional as a whole, but `[]` is an error, since a bracket must be followed by a
  // name.
  if (!acceptPunct("[")) return list;
  do {
    Token const& n = expectName("a flag");
    // A flag written without `=` keeps a literal of kind None, so value.present() tells `[x]` from
    // `[x = 1]`. Repeated flags are all stored, and FlagList::find returns the first.
    Flag f{n.text, {}, n.loc};
    if (acceptPunct("=")) f.value = literal();
    list.flags.push_back(std::move(f));
  } while (acceptPunct(","));
  expectPunct("]");
  return list;
}

std::vector<Arg> DeclReader::arguments() {
  std::vector<Arg> args;
  expectPunct("(");
  if (!isPunct(")")) {
    do {
      Token const& an = expectName("an argument name");
      expectPunct(":");
      args.push_back(Arg{an.text, typeRef(), an.loc});
    } while (acceptPunct(","));
  }
  expectPunct(")");
  return args;
}

void DeclReader::by(Attr& a) {
  if (!isWord("by")) fail(peek(), "expected 'by' and the key attribute, found " + describe(peek()));
  next();
  Token const& k = expectName("the key attribute");
  // The emplace starts a fresh CollectionPart and drops whatever the attribute's part held, so a
  // key type stored before this call would be lost.
  CollectionPart& c = a.part.emplace<CollectionPart>();
  c.by = k.text;
  c.byLoc = k.loc;
}

namespace {

class Parser : DeclReader {
 public:
  // The base is built before unit_, so lexing reads the constructor's argument rather than the
  // member. The unit's source and file must be filled in by then, and the file string must outlive
  // the locations that point to it.
  explicit Parser(Unit& unit) : DeclReader(lex(unit.source, unit.file.get())), unit_(unit) {}

  void run() {
    while (!atEnd()) item();
    // A line-scoped namespace simply runs to the end of the unit; only an open block is an error.
    // The search starts at the outermost scope, so that is the one named.
    for (auto const& scope : nsStack_)
      if (scope.block) fail(peek(), "missing '}' at the end of namespace " + scope.name);
  }

 private:
  struct NsScope {
    std::string name;
    bool block;
  };

  // Joins the open scopes from the outside in: a block `A` holding the line `namespace B::C;`
  // gives "A::B::C". At the top level the result is empty.
  std::string currentNs() const {
    std::string ns;
    for (auto const& s : nsStack_) ns += (ns.empty() ? "" : "::") + s.name;
    return ns;
  }

  void item() {
    Token const& t = peek();
    if (isPunct("}")) {
      if (nsStack_.empty() || !nsStack_.back().block) fail(t, "unexpected '}'");
      next();
      nsStack_.pop_back();
      return;
    }
    if (t.kind != Tok::Ident) fail(t, "expected a declaration, found " + describe(t));
    if (t.text == "import") {
      next();
      Token const& path = peek();
      if (path.kind != Tok::String) fail(path, "expected the quoted path of a unit after 'import'");
      next();
      // The two vectors grow together, so an index into one gives the place of the same import in
      // the other.
      unit_.imports.push_back(path.text);
      unit_.importLocs.push_back(path.loc);
      expectPunct(";");
    } else if (t.text == "namespace") {
      next();
      std::string name = expectQualified("a namespace name").text;
      if (acceptPunct("{")) {
        nsStack_.push_back({name, true});
      } else {
        expectPunct(";");
        // A namespace line replaces the line-scoped namespaces, keeping enclosing blocks.
        while (!nsStack_.empty() && !nsStack_.back().block) nsStack_.pop_back();
        // With block A and line scope B open, `namespace C;` leaves A and C, so later types fall
        // in "A::C".
        nsStack_.push_back({name, false});
      }
    } else if (t.text == "value") {
      single();
    } else if (t.text == "enum") {
      enumeration();
    } else if (t.text == "record") {
      record();
    } else if (t.text == "entity") {
      entity();
    } else if (t.text == "extern") {
      externType();
    } else if (t.text == "machine") {
      // The machine parser moves this same reader, so on return the position is just after the
      // machine's closing brace.
      parseMachine(*this, unit_, currentNs());
    } else if (t.text == "onLoad") {
      // `onLoad f;`: the hand-written function f of the current namespace runs once the unit's
      // types are registered.
      next();
      Token const& f = expectName("the name of a function");
      unit_.onLoad.push_back(Unit::Hook{currentNs(), f.text, f.loc});
      expectPunct(";");
    } else {
      fail(t,
           "expected a declaration (import, namespace, value, enum, record, entity, extern, machine, onLoad), found " +
               describe(t));
    }
  }

  // The type is added to the unit before its body is read. Each type has its own allocation, so
  // the returned reference stays valid while the unit's vector grows. The constructor has already
  // chosen the part for the kind, which is what lets callers use single(), record() or entity() at
  // once.
  Type& newType(TypeKind kind, Token const& nameTok) {
    auto type = std::make_unique<Type>(kind);
    type->ns = currentNs();
    type->name = nameTok.text;
    type->loc = nameTok.loc;
    type->unit = &unit_;
    unit_.types.push_back(std::move(type));
    return *unit_.types.back();
  }

  // An attribute: its name, then the kind's word (none: a stored attribute) and what the kind reads.
  Attr attribute() {
    Attr a;
    Token const& n = expectNewName("an attribute name");
    a.name = n.text;
    a.loc = n.loc;
    expectPunct(":");
    if (isWord("reactor")) fail(peek(), "'reactor' is a reserved word, not an attribute kind");
    // When the word is no kind, nothing is consumed and the stored row applies: in `size: T` the T
    // is left for that row's parser to read.
    AttrKindRow const* row = peek().kind == Tok::Ident ? attrKindOfWord(peek().text) : nullptr;
    if (row)
      next();
    else
      row = &attrKindRow(AttrKind::Stored);
    a.kind = row->kind;
    // Flags and the semicolon are read below for every kind, so a kind's own parser must stop in
    // front of them.
    row->owner.parse(*this, a);
    a.flags = flags();
    expectPunct(";");
    return a;
  }

  // The declaration's word, the type's name and its flags.
  Type& declaration(TypeKind kind) {
    next();
    // The name is read before newType runs, so a bad name adds no type to the unit.
    Type& type = newType(kind, expectNewName("a type name"));
    type.flags = flags();
    return type;
  }

  void single() {
    next();
    // Unlike the other declarations, a single value takes no flags: its storage type follows the
    // name directly.
    SinglePart& type = newType(TypeKind::Single, expectNewName("a type name")).single();
    expectPunct(":");
    type.storage = typeRef();
    expectPunct("{");
    while (!acceptPunct("}")) {
      // Held before the word is accepted, so t.loc still gives the clause's own place afterwards.
      // Clauses may come in any order; a repeated default or range overwrites the earlier one,
      // while constants accumulate.
      Token const& t = peek();
      if (acceptWord("default")) {
        type.defaultValue = literal();
      } else if (acceptWord("range")) {
        type.hasRange = true;
        type.rangeLoc = t.loc;
        // Each end may be any literal, a word included; neither its kind nor the order of the two
        // is checked here. The quoted text after them is optional.
        type.rangeLo = literal();
        expectPunct("..");
        type.rangeHi = literal();
        if (peek().kind == Tok::String) type.rangeText = next().text;
      } else if (acceptWord("maxBytes")) {
        type.maxBytesLoc = t.loc;
        type.maxBytes = literal();
        if (peek().kind == Tok::String) type.maxBytesText = next().text;
      } else if (acceptWord("hash")) {
        type.hash.loc = t.loc;
        type.hash.word = expectName("a hash kind (murmur, identity, none)").text;
        type.hash.kind = hashKindOf(type.hash.word);
      } else if (acceptWord("constant")) {
        Attr c;
        c.kind = AttrKind::Constant;
        Token const& n = expectName("a constant name");
        c.name = n.text;
        c.loc = n.loc;
        if (acceptPunct(":")) c.type = typeRef();  // absent: the storage type
        expectPunct("=");
        c.value = literal();
        type.constants.push_back(std::move(c));
      } else {
        fail(t, "expected default, range, maxBytes, hash or constant, found " + describe(t));
      }
      expectPunct(";");
    }
  }

  void enumeration() {
    Type& type = declaration(TypeKind::Enum);
    expectPunct("{");
    long long nextValue = 0;
    while (!isPunct("}")) {
      Token const& n = expectName("an enumerator");
      Enumerator e{n.text, nextValue, n.loc};
      if (acceptPunct("=")) {
        Literal v = literal();
        // Thrown directly because fail() wants a token, and a literal carries only its location.
        if (v.kind != Literal::Kind::Int) throw SyntaxError{v.loc, "an enumerator's number must be an integer"};
        // Base 0 lets the prefix pick the radix, so "0x10" would give 16 and "010" gives 8.
        e.value = std::stoll(v.text, nullptr, 0);
      }
      // Numbering continues from the last value: `A, B = 5, C` gives 0, 5 and 6. Equal numbers are
      // not looked for here.
      nextValue = e.value + 1;
      type.enumeration().enumerators.push_back(e);
      // After a comma the loop tests for the brace again, so a trailing comma is accepted, as are
      // empty braces.
      if (!acceptPunct(",")) break;
    }
    expectPunct("}");
  }

  void record() {
    Type& type = declaration(TypeKind::Record);
    expectPunct("{");
    while (!acceptPunct("}")) {
      // One token of lookahead separates the hash line `hash xor(a, b);` from an attribute named
      // hash, `hash: T;`.
      if (isWord("hash") && !isPunct(":", 1)) {
        HashSpec& hash = type.record().hash;
        hash.loc = next().loc;
        hash.word = expectName("a hash kind (xor, mix, custom)").text;
        hash.kind = hashKindOf(hash.word);
        if (acceptPunct("(")) {
          do {
            Token const& m = expectName("a member name");
            hash.members.emplace_back(m.text, m.loc);
          } while (acceptPunct(","));
          expectPunct(")");
        }
        expectPunct(";");
      } else {
        type.attrs.push_back(attribute());
      }
    }
  }

  void entity() {
    Type& type = declaration(TypeKind::Entity);
    // Flags come before the base, as in `entity E [f] : B`. Without a colon the base keeps an
    // empty name and present() is false.
    if (acceptPunct(":")) type.entity().base = typeRef();
    expectPunct("{");
    while (!acceptPunct("}")) type.attrs.push_back(attribute());
  }

  void externType() {
    next();
    // Left unset on purpose: two branches assign it and the third throws.
    TypeKind kind;
    if (acceptWord("value")) {
      kind = TypeKind::ExternValue;
    } else if (acceptWord("entity")) {
      kind = TypeKind::ExternEntity;
    } else {
      fail(peek(), "expected 'value' or 'entity' after 'extern', found " + describe(peek()));
    }
    Token const& n = expectQualified("a type name");
    // A copy, so that shortening the name leaves the token list as it was and keeps the location.
    Token shortName = n;
    std::string ns = currentNs();
    auto cut = n.text.rfind("::");
    if (cut != std::string::npos) {
      // An extern type names its own namespace in full.
      ns = n.text.substr(0, cut);
      // For `A::B::T` the last "::" gives namespace "A::B", and skipping its two characters leaves
      // "T". An unqualified name takes the current namespace instead.
      shortName.text = n.text.substr(cut + 2);
    }
    Type& type = newType(kind, shortName);
    type.ns = ns;
    type.flags = flags();
    // An extern entity may list the attributes of the base that derived types rely on: its keys
    // and constructor parameters, which their constructors pass on, and what they may not hide.
    if (kind == TypeKind::ExternEntity && acceptPunct("{")) {
      while (!acceptPunct("}")) type.attrs.push_back(attribute());
      // A listed body ends the declaration without a semicolon. An extern value never gets here,
      // so a brace after it is refused by the check for ';' below.
      return;
    }
    expectPunct(";");
  }

  Unit& unit_;
  // Outermost scope first. Two line scopes are never adjacent, because a namespace line removes
  // those on top before adding its own.
  std::vector<NsScope> nsStack_;
};

}  // namespace

void parseUnit(Unit& unit) { Parser(unit).run(); }

}  // namespace Zelc
