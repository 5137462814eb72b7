#include <kiln/Seqno32.h>

#include <ostream>

namespace Kiln {

Zel::String8 valueToStrep(Seqno32 const& seqno) { return Zel::valueToStrep(seqno.value()); }

void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, Seqno32& seqno) {
  std::uint32_t v = 0;
  Zel::sequenceToValue(cursor, end, v);
  seqno = Seqno32(v);
}

std::ostream& operator<<(std::ostream& os, Seqno32 const& seqno) { return os << seqno.value(); }

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, Seqno32 const& seqno) {
  log->putU32(seqno.value());
  return log;
}

}  // namespace Kiln
