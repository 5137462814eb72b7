#include <kiln/Seqno32.h>

#include <zel/AttrLog.h>
#include <zel/Exception.h>
#include <zel/Text.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using Kiln::Seqno32;

TEST(Seqno32, TextIsDecimalAndReadsBack) {
  for (std::uint32_t v : {0u, 1u, 4294967295u}) {
    Zel::String8 text = Kiln::valueToStrep(Seqno32(v));
    EXPECT_EQ(text, Zel::valueToStrep(v));
    EXPECT_EQ(Zel::strepToValue<Seqno32>(text), Seqno32(v));
    std::ostringstream os;
    os << Seqno32(v);
    EXPECT_EQ(os.str(), text.view());
  }
  EXPECT_EQ(Seqno32(), Seqno32(0));
  EXPECT_NE(Seqno32(1), Seqno32(2));
}

TEST(Seqno32, BadTextRaises) {
  for (char const* bad : {"", "x", "-1", "4294967296"})
    EXPECT_THROW(Zel::strepToValue<Seqno32>(bad), Zel::RangeException) << bad;
}

TEST(Seqno32, AttributeLogIsOneUnsigned32BitField) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << Seqno32(0x01020304);
  EXPECT_EQ(out->bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  Zel::NboAttrLog::In in(*out);
  EXPECT_EQ(Zel::attrLogRead<Seqno32>(&in), Seqno32(0x01020304));
  EXPECT_THROW(Zel::attrLogRead<Seqno32>(&in), Zel::RangeException);
}

}  // namespace
