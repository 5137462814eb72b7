/*
 * Checks that IPv4 addresses survive the trip through text, stream output and the network-order
 * attribute log, and that malformed text raises without moving the cursor or touching the target.
 */
#include <corvid/IpAddr.h>

#include <zel/AttrLog.h>
#include <zel/Exception.h>
#include <zel/Text.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using Corvid::IpAddr;
using ::testing::HasSubstr;

TEST(IpAddr, TextReadsBack) {
  // The one-number constructor takes the first octet from the top byte: 0xc0a80aff splits into c0,
  // a8, 0a, ff, so 192.168.10.255.
  for (auto [addr, text] : std::vector<std::pair<IpAddr, char const*>>{{IpAddr(), "0.0.0.0"},
                                                                       {IpAddr(10, 0, 0, 1), "10.0.0.1"},
                                                                       {IpAddr(0xc0a80aff), "192.168.10.255"},
                                                                       {IpAddr(0xffffffff), "255.255.255.255"}}) {
    EXPECT_EQ(Corvid::valueToStrep(addr), text);
    EXPECT_EQ(Zel::strepToValue<IpAddr>(text), addr);
    std::ostringstream os;
    os << addr;
    EXPECT_EQ(os.str(), text);
  }
  EXPECT_EQ(IpAddr(10, 0, 0, 1).value(), 0x0a000001u);
  // Blanks before the address are skipped.
  EXPECT_EQ(Zel::strepToValue<IpAddr>("  1.2.3.4"), IpAddr(1, 2, 3, 4));
}

TEST(IpAddr, BadTextRaisesAndLeavesTheCursorAtTheAddress) {
  // Among the refused forms are a leading zero (04), an octet above 255, and a fifth octet after
  // four good ones.
  for (char const* bad : {"", "1.2.3", "1.2.3.", "1.2.3.256", "1.2.3.4.5", "1.2.3.04", "1.2.3.1000", "a.b.c.d",
                          "1..2.3", "-1.2.3.4", "1.2.3.4444"}) {
    Zel::String8 text(bad);
    Zel::TextCursor cursor = text.begin();
    IpAddr a(9, 9, 9, 9);
    EXPECT_THAT([&] { Corvid::sequenceToValue(cursor, text.end(), a); },
                ::testing::ThrowsMessage<Zel::RangeException>(HasSubstr("expected an IPv4 address")))
        << bad;
    EXPECT_EQ(cursor, text.begin()) << bad;
    EXPECT_EQ(a, IpAddr(9, 9, 9, 9)) << bad;
  }
}

TEST(IpAddr, AttributeLogIsNetworkByteOrder) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << IpAddr(10, 1, 2, 3);
  // The first octet is logged first, whatever the host's byte order.
  EXPECT_EQ(out->bytes(), (std::vector<std::uint8_t>{10, 1, 2, 3}));
  Zel::NboAttrLog::In in(*out);
  EXPECT_EQ(Zel::attrLogRead<IpAddr>(&in), IpAddr(10, 1, 2, 3));
  EXPECT_TRUE(in.atEnd());
}

}  // namespace
