/*
 * Holds the builtin types in one constant table that builtins() hands out by reference. It is
 * built on the first call and lives to the end of the program, so the checker can keep pointers to
 * its rows.
 */
#include "Builtins.h"

namespace Zelc {

std::vector<Builtin> const& builtins() {
  using L = Builtin::Lit;
  // The rows are filled by position in the member order of Builtin. The three flags in a row are
  // hashable, ordered and byValue, and swapping two still compiles: double has false, true, false,
  // so it is ordered only. The first name in a row is the one that error messages show.
  static std::vector<Builtin> const table = {
      {{"bool"}, "bool", "", L::Bool, true, true, true, 1, false, LogForm::Bool},
      {{"U8"}, "std::uint8_t", "", L::Int, true, true, true, 8, false, LogForm::U8},
      {{"U16"}, "std::uint16_t", "", L::Int, true, true, true, 16, false, LogForm::U16},
      {{"U32"}, "std::uint32_t", "", L::Int, true, true, true, 32, false, LogForm::U32},
      {{"U64"}, "std::uint64_t", "", L::Int, true, true, true, 64, false, LogForm::U64},
      {{"I32"}, "std::int32_t", "", L::Int, true, true, true, 32, true, LogForm::I32},
      {{"I64"}, "std::int64_t", "", L::Int, true, true, true, 64, true, LogForm::I64},
      {{"double"}, "double", "", L::Double, false, true, false, 0, false, LogForm::Double},
      {{"Seconds", "Zel::Seconds"}, "Zel::Seconds", "zel/String8.h", L::Double, false, true, false, 0,
       false, LogForm::Double},
      {{"String8", "Zel::String8"}, "Zel::String8", "zel/String8.h", L::Text, true, true, true, 0, false,
       LogForm::String},
      {{"Name", "Zel::Name"}, "Zel::Name", "zel/String8.h", L::Text, true, true, true, 0, false,
       LogForm::Name},
      {{"EthAddr", "Corvid::EthAddr"}, "Corvid::EthAddr", "corvid/EthAddr.h", L::FromString, true, true,
       false, 0, false, LogForm::Network},
      // Two 32-bit words: passed by value, like the numbers.
      {{"IntfId", "Corvid::IntfId"}, "Corvid::IntfId", "corvid/IntfId.h", L::FromString, true, true,
       true, 0, false, LogForm::Network},
      {{"IpAddr", "Corvid::IpAddr"}, "Corvid::IpAddr", "corvid/IpAddr.h", L::FromString, false, false,
       false, 0, false, LogForm::Network},
  };
  return table;
}

}  // namespace Zelc
