// Internal to libCorvid: how a reader quotes the text it could not read in its error.
#pragma once

#include <zel/Text.h>

#include <cstddef>
#include <string>

namespace Corvid::Detail {

// The first `width` characters at the cursor, quoted, with "..." when the text goes on.
inline std::string excerpt(Zel::TextCursor cursor, Zel::TextCursor const& end, std::size_t width) {
  if (cursor == end) return "the end of the text";
  std::size_t const n = static_cast<std::size_t>(end - cursor);
  std::string out;
  out.reserve(width + 5);
  out.push_back('"');
  out.append(cursor, n < width ? n : width);
  out.append(n > width ? "...\"" : "\"");
  return out;
}

}  // namespace Corvid::Detail
