// Source positions and the error sink shared by every compiler stage.
#pragma once

#include <string>
#include <vector>

namespace Zelc {

struct Loc {
  std::string const* file = nullptr;
  int line = 0;
  int column = 0;
};

// A syntax error stops the parse at once; the checker instead collects every error it finds.
struct SyntaxError {
  Loc loc;
  std::string message;
};

class Diagnostics {
 public:
  void error(Loc const& loc, std::string message) { errors_.push_back({loc, std::move(message)}); }
  bool hasErrors() const { return !errors_.empty(); }
  // One line per error: "file:line:column: error: message".
  std::string render() const;
  std::vector<SyntaxError> const& errors() const { return errors_; }

 private:
  std::vector<SyntaxError> errors_;
};

std::string renderError(Loc const& loc, std::string const& message);

}  // namespace Zelc
