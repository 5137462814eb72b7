// Splits a schema unit into tokens.
#pragma once

#include "Diagnostics.h"

#include <string>
#include <vector>

namespace Zelc {

enum class Tok {
  Ident,  // a word, possibly qualified (Bridging::VlanId); also operator! and friends
  Int,
  Double,
  String,
  Punct,  // one of { } [ ] ( ) ; : , = . -> .. and -
  End,
};

struct Token {
  Tok kind;
  std::string text;  // the word, the punctuation, or a string literal's decoded content
  Loc loc;
};

// Throws SyntaxError on a character that starts no token or an unterminated string or comment.
std::vector<Token> lex(std::string const& source, std::string const* file);

}  // namespace Zelc
