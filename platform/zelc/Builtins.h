// The value types every unit knows without an import.
#pragma once

#include <string>
#include <vector>

namespace Zelc {

enum class LogForm { U8, U16, U32, U64, I32, I64, Bool, Double, String, Name, Network };

struct Builtin {
  std::vector<std::string> names;  // short and qualified spellings (String8, Zel::String8)
  std::string cpp;                 // Zel::String8
  std::string include;             // header that declares it, empty for a fundamental type
  enum class Lit { Bool, Int, Double, Text, FromString } literal;  // which literal can default it
  bool hashable;
  bool ordered;
  bool byValue;  // passed by value (fundamental types and shared texts), else by const reference
  int bits;      // width of an integer type, 0 otherwise
  bool isSigned;
  LogForm log;
};

std::vector<Builtin> const& builtins();

}  // namespace Zelc
