/*
 * Turns the text of a schema unit into a list of tokens, and renders errors as lines of text. One
 * pass runs over the source: blanks and comments are skipped, then the next character alone
 * decides which reader takes over, for a word, a number, a string or punctuation. The readers
 * share one cursor and leave it just past what they took. The first malformed piece throws
 * SyntaxError, so a caller gets either the full list or none of it.
 */
#include "Lexer.h"

#include <cctype>

namespace Zelc {

namespace {

// The cast matters: the cctype functions are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
 public:
  Lexer(std::string const& src, std::string const* file) : src_(src), file_(file) {}

  // The list ends with an End token, even for empty source, so a parser can stop on it without
  // checking the size.
  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      skipBlanksAndComments();
      // Taken after the blanks and before the reader moves the cursor, so it marks the token's
      // first character.
      Loc loc = here();
      if (pos_ >= src_.size()) {
        out.push_back({Tok::End, "", loc});
        return out;
      }
      char c = src_[pos_];
      if (isIdentStart(c)) {
        out.push_back({Tok::Ident, word(), loc});
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        out.push_back(number(loc));
      } else if (c == '"') {
        out.push_back({Tok::String, string(loc), loc});
      } else {
        out.push_back({Tok::Punct, punct(loc), loc});
      }
    }
  }

 private:
  // Columns start at 1 and count bytes, so a tab is one column.
  Loc here() const { return Loc{file_, line_, int(pos_ - lineStart_) + 1}; }

  // The cursor must not be at the end. Each step goes through here, since this alone keeps line_
  // and lineStart_ right.
  void advance() {
    if (src_[pos_] == '\n') {
      ++line_;
      lineStart_ = pos_ + 1;
    }
    ++pos_;
  }

  // Near the end of the source the comparison covers fewer characters and simply fails.
  bool at(char const* s) const { return src_.compare(pos_, std::char_traits<char>::length(s), s) == 0; }

  void skipBlanksAndComments() {
    while (pos_ < src_.size()) {
      if (std::isspace(static_cast<unsigned char>(src_[pos_]))) {
        advance();
      } else if (at("//")) {
        while (pos_ < src_.size() && src_[pos_] != '\n') advance();
      } else if (at("/*")) {
        Loc start = here();
        advance();
        advance();
        while (pos_ < src_.size() && !at("*/")) advance();
        if (pos_ >= src_.size()) throw SyntaxError{start, "unterminated comment"};
        advance();
        advance();
      } else {
        return;
      }
    }
  }

  // A word may be qualified (A::B::C) and may be an operator name (operator!, operator<).
  std::string word() {
    std::string w;
    for (;;) {
      while (pos_ < src_.size() && isIdentChar(src_[pos_])) {
        w += src_[pos_];
        advance();
      }
      if (w.ends_with("operator")) {
        // Longer operators come first; otherwise "<=" would match as "<" and leave "=" behind.
        static char const* const ops[] = {"==", "!=", "<=", ">=", "!", "<", ">"};
        for (char const* op : ops) {
          if (at(op)) {
            for (char const* p = op; *p; ++p) advance();
            w += op;
            return w;
          }
        }
      }
      // The "::" joins the word only if a name follows directly: "A::B" is one token, "A:: B" is
      // three.
      if (at("::") && pos_ + 2 < src_.size() && isIdentStart(src_[pos_ + 2])) {
        w += "::";
        advance();
        advance();
        continue;
      }
      return w;
    }
  }

  Token number(Loc loc) {
    std::string n;
    bool isDouble = false;
    if (at("0x") || at("0X")) {
      n += "0x";
      advance();
      advance();
      while (pos_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[pos_]))) {
        n += src_[pos_];
        advance();
      }
      if (n.size() == 2) throw SyntaxError{loc, "hexadecimal literal without digits"};
      return {Tok::Int, n, loc};
    }
    // A dot belongs to the number only before a digit, so "1..5" gives 1, ".." and 5.
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        n += c;
      } else if (c == '.' && !at("..") && pos_ + 1 < src_.size() &&
                 std::isdigit(static_cast<unsigned char>(src_[pos_ + 1]))) {
        isDouble = true;
        n += c;
      } else if ((c == 'e' || c == 'E') && !n.empty()) {
        isDouble = true;
        n += c;
        advance();
        if (pos_ < src_.size() && (src_[pos_] == '-' || src_[pos_] == '+')) {
          n += src_[pos_];
          advance();
        }
        // The exponent and its sign are already consumed; the advance below would skip a digit.
        continue;
      } else {
        break;
      }
      advance();
    }
    if (pos_ < src_.size() && isIdentChar(src_[pos_]))
      throw SyntaxError{here(), std::string("unexpected character '") + src_[pos_] + "' in a number"};
    return {isDouble ? Tok::Double : Tok::Int, n, loc};
  }

  std::string string(Loc loc) {
    std::string s;
    advance();
    for (;;) {
      // A string cannot span lines, and the error points at its opening quote.
      if (pos_ >= src_.size() || src_[pos_] == '\n') throw SyntaxError{loc, "unterminated string"};
      char c = src_[pos_];
      advance();
      if (c == '"') return s;
      if (c == '\\') {
        if (pos_ >= src_.size()) throw SyntaxError{loc, "unterminated string"};
        char e = src_[pos_];
        advance();
        switch (e) {
          case 'n':
            s += '\n';
            break;
          case 't':
            s += '\t';
            break;
          case '"':
            s += '"';
            break;
          case '\\':
            s += '\\';
            break;
          default:
            throw SyntaxError{loc, std::string("unknown escape \\") + e + " in a string"};
        }
      } else {
        s += c;
      }
    }
  }

  std::string punct(Loc loc) {
    // Tried before single characters, so "->" is not split. A minus sign is its own token: "-5"
    // gives "-" and 5.
    static char const* const multi[] = {"->", "..", "::"};
    for (char const* m : multi) {
      if (at(m)) {
        advance();
        advance();
        return m;
      }
    }
    char c = src_[pos_];
    static std::string const single = "{}[]();:,=.-";
    if (single.find(c) == std::string::npos) throw SyntaxError{loc, std::string("unexpected character '") + c + "'"};
    advance();
    return std::string(1, c);
  }

  std::string const& src_;
  // Each token's Loc keeps this pointer, so the name must outlive the tokens and errors.
  std::string const* file_;
  size_t pos_ = 0;
  size_t lineStart_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> lex(std::string const& source, std::string const* file) { return Lexer(source, file).run(); }

std::string renderError(Loc const& loc, std::string const& message) {
  return (loc.file ? *loc.file : std::string("<input>")) + ":" + std::to_string(loc.line) + ":" +
         std::to_string(loc.column) + ": error: " + message;
}

std::string Diagnostics::render() const {
  std::string out;
  for (auto const& e : errors_) out += renderError(e.loc, e.message) + "\n";
  return out;
}

}  // namespace Zelc
