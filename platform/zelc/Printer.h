// A small templating printer: text with $name$ placeholders filled from a table of variables, so an
// emitter reads like the code it writes.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Zelc {

// Named substitutions. `a + b` is `a` overlaid with `b` (b's entries win).
using Vars = std::map<std::string, std::string, std::less<>>;
Vars operator+(Vars a, Vars const& b);

// `text` with every $name$ replaced by vars[name]; "$$" writes one '$'. A name missing from `vars`
// is a fault of the emitter and throws std::logic_error.
std::string substitute(std::string_view text, Vars const& vars);

class Printer {
 public:
  // Appends `text` after substitution.
  void print(std::string_view text, Vars const& vars = {}) { out_ += substitute(text, vars); }
  // Appends `text` as it is (generated pieces that are already complete).
  void write(std::string_view text) { out_ += text; }

  std::string const& str() const noexcept { return out_; }
  bool empty() const noexcept { return out_.empty(); }
  void clear() noexcept { out_.clear(); }

 private:
  std::string out_;
};

}  // namespace Zelc
