// Builds the model of one unit from its tokens.
#pragma once

#include "Lexer.h"
#include "Model.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Zelc {

// Parses the unit's text into `unit`. Throws SyntaxError at the first malformed declaration.
void parseUnit(Unit& unit);

// The reading of a unit's tokens: the parser's, and what each kind of attribute reads the rest of
// its declaration with (AttributeEmitter::parse). Every mistake throws SyntaxError.
class DeclReader {
 public:
  explicit DeclReader(std::vector<Token> toks) : toks_(std::move(toks)) {}

  Token const& peek(std::size_t ahead = 0) const;
  bool atEnd() const { return peek().kind == Tok::End; }
  Token const& next();
  [[noreturn]] void fail(Token const& t, std::string const& msg) const;
  static std::string describe(Token const& t);

  bool isPunct(char const* p, std::size_t ahead = 0) const;
  bool isWord(char const* w, std::size_t ahead = 0) const;
  Token const& expectPunct(char const* p);
  bool acceptPunct(char const* p);
  bool acceptWord(char const* w);
  Token const& expectWord(char const* w);
  // A simple (unqualified) name for a declaration.
  Token const& expectName(char const* what);
  // The name a declaration gives to a type, an attribute or a machine: not a reserved word.
  Token const& expectNewName(char const* what);
  Token const& expectQualified(char const* what);
  // A type's name: any word that does not start a declaration or an attribute kind.
  TypeRef typeRef();
  Literal literal();
  // `by k`: the attribute or field that keys a collection.
  void by(Attr& a);
  // `[flag, flag = literal, ...]`, or none.
  FlagList flags();
  // `(name : Type, ...)`: a function's arguments.
  std::vector<Arg> arguments();

 private:
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
};

}  // namespace Zelc
