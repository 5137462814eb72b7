/*
 * Merges variable tables and fills the $name$ placeholders of a template from one in a single
 * left-to-right pass.
 */
#include "Printer.h"

#include <stdexcept>

namespace Zelc {

Vars operator+(Vars a, Vars const& b) {
  for (auto const& [k, v] : b) a.insert_or_assign(k, v);
  return a;
}

std::string substitute(std::string_view text, Vars const& vars) {
  std::string out;
  out.reserve(text.size() + 32);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t open = text.find('$', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    std::size_t close = text.find('$', open + 1);
    if (close == std::string_view::npos) throw std::logic_error("unclosed $ in template: " + std::string(text));
    std::string_view name = text.substr(open + 1, close - open - 1);
    if (name.empty()) {
      out += '$';
    } else {
      auto it = vars.find(name);
      if (it == vars.end()) throw std::logic_error("template variable $" + std::string(name) + "$ not set");
      out += it->second;
    }
    // Scanning resumes after the closing $, so a $ inside an inserted value is never expanded.
    // With a = x, "$a$$$" gives "x$": first the variable, then the empty name.
    i = close + 1;
  }
  return out;
}

}  // namespace Zelc
