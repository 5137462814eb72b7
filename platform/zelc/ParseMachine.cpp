// The parser of a machine's declaration (see README, Machines): its parts and its observers' members.
#include "MachineModel.h"
#include "Parser.h"

#include <memory>
#include <string>
#include <utility>

namespace Zelc {

namespace {

// Reads one machine by recursive descent through a reader borrowed from the caller, so each token
// taken here also moves the unit's own parser forward. The reader and the unit are held by
// reference and must outlive this object; the namespace is a copy.
class MachineParser {
 public:
  MachineParser(DeclReader& in, Unit& unit, std::string ns) : in_(in), unit_(unit), ns_(std::move(ns)) {}

  void machine() {
    auto m = std::make_shared<MachineDecl>();
    Token const& n = in_.expectNewName("a machine name");
    m->ns = ns_;
    m->name = n.text;
    m->loc = n.loc;
    m->unit = &unit_;
    m->flags = in_.flags();
    in_.expectPunct("{");
    while (!in_.acceptPunct("}")) {
      if (in_.atEnd()) in_.fail(in_.peek(), "missing '}' at the end of machine " + m->name);
      m->parts.push_back(machinePart(false));
    }
    // The machine joins the unit only once its closing brace has been read, so a syntax error
    // inside the body leaves no half-read machine in the unit.
    unit_.machines.push_back(std::move(m));
  }

  // A part of a machine, or a member of one of its observers.
  MachinePart machinePart(bool inObserver) {
    MachinePart p;
    // Tested before a name and colon are tried, so `reserved 7;` becomes a nameless part with the
    // Int literal "7". Inside an observer the word is an ordinary member name.
    if (!inObserver && in_.isWord("reserved")) {
      p.kind = PartKind::Reserved;
      p.loc = in_.next().loc;
      Token const& id = in_.peek();
      if (id.kind != Tok::Int) in_.fail(id, "expected the reserved id, found " + in_.describe(id));
      in_.next();
      p.value = Literal{Literal::Kind::Int, id.text, {}, id.loc};
      in_.expectPunct(";");
      return p;
    }
    Token const& n = in_.expectName(inObserver ? "a callback or function name" : "a part name");
    p.name = n.text;
    p.loc = n.loc;
    in_.expectPunct(":");
    bool body = false;
    // The callback, function and handler words come first because they are tried in either
    // context. Past them an observer admits just `bool`, which matches no later word and ends in
    // the last branch as a Flag. The two context errors point at the part's name, since the kind's
    // word is already consumed.
    if (in_.acceptWord("callback")) {
      if (!inObserver) in_.fail(n, "a callback belongs to an observer");
      p.kind = PartKind::Callback;
      p.args = in_.arguments();
      if (in_.acceptPunct("=")) p.calls = in_.expectName("the handler the callback calls").text;
    } else if (in_.acceptWord("function")) {
      if (!inObserver) in_.fail(n, "a machine's own functions are handlers");
      p.kind = PartKind::Function;
      // The result type is optional: in `f: function(x: T)` the parenthesis follows at once and
      // the type stays unset.
      if (!in_.isPunct("(")) p.type = in_.typeRef();
      p.args = in_.arguments();
      p.isConst = in_.acceptWord("const");
    } else if (in_.acceptWord("handler")) {
      p.kind = PartKind::Handler;
      p.args = in_.arguments();
    } else if (inObserver && !in_.isWord("bool")) {
      in_.fail(in_.peek(), "expected 'callback', 'function', 'handler' or 'bool', found " + in_.describe(in_.peek()));
    } else if (in_.acceptWord("key")) {
      p.kind = PartKind::Key;
      p.type = in_.typeRef();
    } else if (in_.acceptWord("param")) {
      p.kind = PartKind::Held;
      p.type = in_.typeRef();
    } else if (in_.acceptWord("mutable")) {
      in_.expectWord("param");
      p.kind = PartKind::Flag;
      p.mutableParam = true;
      p.type = in_.typeRef();
    } else if (in_.acceptWord("observer")) {
      p.kind = PartKind::Observer;
      p.constMember = in_.acceptWord("const");
      p.type = in_.typeRef();
      body = true;
    } else if (in_.acceptWord("watchers")) {
      p.kind = PartKind::Watchers;
      p.key = in_.typeRef();
      in_.expectPunct("->");
      p.constMember = in_.acceptWord("const");
      p.type = in_.typeRef();
      if (!in_.isWord("by"))
        in_.fail(in_.peek(), "expected 'by' and the attribute that gives the key, found " + in_.describe(in_.peek()));
      in_.next();
      p.by = in_.expectName("the key attribute").text;
      body = true;
    } else if (in_.acceptWord("machines")) {
      p.kind = PartKind::Machines;
      p.key = in_.typeRef();
      in_.expectPunct("->");
      // Taken with expectQualified, not typeRef, so a reserved word is not refused here as it
      // would be for a type.
      Token const& member = in_.expectQualified("a machine name");
      p.type = TypeRef{member.text, member.loc, nullptr};
    } else if (in_.acceptWord("ref")) {
      p.kind = PartKind::Refs;
      p.type = in_.typeRef();
      if (!in_.isWord("by"))
        in_.fail(in_.peek(), "expected 'by' and the attribute that gives the key, found " + in_.describe(in_.peek()));
      in_.next();
      p.by = in_.expectName("the key attribute").text;
    } else if (in_.acceptWord("activity")) {
      p.kind = PartKind::Activity;
    } else if (in_.acceptWord("parent")) {
      p.kind = PartKind::Parent;
      p.type = in_.typeRef();
    } else {
      // No kind word matched, so the current token is still unread and is the type itself, as in
      // `open: bool = true`.
      p.kind = PartKind::Flag;
      p.type = in_.typeRef();
      if (in_.acceptPunct("=")) p.value = in_.literal();
    }
    p.flags = in_.flags();
    // Only observers and watchers may carry a body, and even there it is optional: without a brace
    // the part ends in a semicolon like the others, and after a body no semicolon is read. The
    // recursion goes one level deep, because a member read with inObserver set cannot reach the
    // branches that allow a body.
    if (body && in_.acceptPunct("{")) {
      while (!in_.acceptPunct("}")) {
        if (in_.atEnd()) in_.fail(in_.peek(), "missing '}' at the end of observer " + p.name);
        p.members.push_back(machinePart(true));
      }
      return p;
    }
    in_.expectPunct(";");
    return p;
  }

 private:
  DeclReader& in_;
  Unit& unit_;
  std::string const ns_;
};

}  // namespace

void parseMachine(DeclReader& in, Unit& unit, std::string const& ns) {
  // The caller has only peeked at this word, so it is skipped here without being checked.
  in.next();  // `machine`
  MachineParser(in, unit, ns).machine();
}

}  // namespace Zelc
