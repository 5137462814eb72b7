// A 32-bit sequence number.
//
// Text form (valueToStrep, operator<<): the number in decimal. The reader takes an unsigned
// decimal number up to 4294967295 through the framework's integer reader. Attribute log: one
// unsigned 32-bit field.
#pragma once

#include <kiln/Export.h>

#include <zel/AttrLog.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <cstdint>
#include <iosfwd>

namespace Kiln {

class KILN_EXPORT Seqno32 {
 public:
  constexpr Seqno32() noexcept = default;
  constexpr explicit Seqno32(std::uint32_t value) noexcept : value_(value) {}
  // Reads the attribute-log form.
  Seqno32(Zel::NboAttrLog::In* in, Zel::StreamBogon) : value_(in->nextU32()) {}

  constexpr std::uint32_t value() const noexcept { return value_; }

  // Compares the raw numbers.
  friend constexpr bool operator==(Seqno32 const&, Seqno32 const&) noexcept = default;

 private:
  std::uint32_t value_ = 0;
};

KILN_EXPORT Zel::String8 valueToStrep(Seqno32 const& seqno);
KILN_EXPORT void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, Seqno32& seqno);
KILN_EXPORT std::ostream& operator<<(std::ostream& os, Seqno32 const& seqno);
KILN_EXPORT Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log,
                                                             Seqno32 const& seqno);

}  // namespace Kiln
