/*
 * Checks that an Ethernet address survives a trip through its text form and its attribute-log
 * form, and that comparison and hash depend on the six bytes in order. The tests share no state
 * and can run in any order. Expected values are written out as bytes or strings, and hashes are
 * compared with Zel's own murmur3 over the same bytes.
 */
#include <corvid/EthAddr.h>

#include <zel/AttrLog.h>
#include <zel/Exception.h>
#include <zel/Hash.h>
#include <zel/Text.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using Corvid::EthAddr;
using ::testing::HasSubstr;

TEST(EthAddr, DefaultIsAllZero) {
  EXPECT_EQ(EthAddr(), EthAddr(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(Corvid::valueToStrep(EthAddr()), "00:00:00:00:00:00");
}

TEST(EthAddr, TextAndDisplayForms) {
  EthAddr a(0x00, 0x1c, 0x73, 0x0a, 0xbb, 0xff);
  EXPECT_EQ(Corvid::valueToStrep(a), "00:1c:73:0a:bb:ff");
  EXPECT_EQ(a.displayString(), "001c.730a.bbff");
  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "00:1c:73:0a:bb:ff");
}

TEST(EthAddr, TextReadsBack) {
  for (EthAddr a : {EthAddr(), EthAddr(1, 0x80, 0xc2, 0, 0, 2), EthAddr(0xff, 0xff, 0xff, 0xff, 0xff, 0xff)})
    EXPECT_EQ(Zel::strepToValue<EthAddr>(Corvid::valueToStrep(a)), a);
  // The reader skips a leading space and takes upper-case hex digits, though the writer gives
  // lower case.
  EXPECT_EQ(Zel::strepToValue<EthAddr>(" 01:80:C2:00:00:0E"), EthAddr(1, 0x80, 0xc2, 0, 0, 0x0e));
}

TEST(EthAddr, BadTextRaisesAndLeavesTheCursorAtTheAddress) {
  // The case ending in "020" has a digit too many and the one ending in "02:03" a seventh group;
  // both must fail here, not leave the rest unread.
  for (char const* bad : {"", "01:80:c2:00:00", "01:80:c2:00:00:", "01-80-c2-00-00-02", "1:80:c2:00:00:02",
                          "01:80:c2:00:00:0g", "01:80:c2:00:00:020", "01:80:c2:00:00:02:03", "0180.c200.0002"}) {
    Zel::String8 text(bad);
    Zel::TextCursor cursor = text.begin();
    // A value unlike the default, so that a reader that clears or half fills its target before
    // failing shows up.
    EthAddr a(1, 2, 3, 4, 5, 6);
    EXPECT_THAT([&] { Corvid::sequenceToValue(cursor, text.end(), a); },
                ::testing::ThrowsMessage<Zel::RangeException>(HasSubstr("expected an Ethernet address")))
        << bad;
    EXPECT_EQ(cursor, text.begin()) << bad;
    EXPECT_EQ(a, EthAddr(1, 2, 3, 4, 5, 6)) << bad;
  }
  // The address takes columns 0 to 16, so the trailing space is column 17.
  EXPECT_THAT([] { Zel::strepToValue<EthAddr>("01:80:c2:00:00:02 "); },
              ::testing::ThrowsMessage<Zel::RangeException>(HasSubstr("junk at column 17")));
}

TEST(EthAddr, ConstructedFromTheWholeText) {
  EXPECT_EQ(EthAddr(Zel::String8("01:80:C2:00:00:0e")), EthAddr(0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e));
  EXPECT_EQ(EthAddr(Zel::String8("00:00:00:00:00:00")), EthAddr());
  EXPECT_THROW(EthAddr(Zel::String8("01:80:c2:00:00")), Zel::RangeException);
  EXPECT_THAT([] { EthAddr(Zel::String8("01:80:c2:00:00:0e!")); },
              ::testing::ThrowsMessage<Zel::RangeException>(HasSubstr("junk at column 17")));
}

TEST(EthAddr, OrderIsByteByByteAndEqualAddressesHashEqually) {
  // Strictly ascending, so the indexes predict each comparison. 00:ff:ff:ff:ff:ff before
  // 01:00:00:00:00:00 shows that the first byte outweighs the rest.
  std::vector<EthAddr> sorted = {EthAddr(), EthAddr(0, 0, 0, 0, 0, 1), EthAddr(0, 0, 0, 0, 1, 0),
                                 EthAddr(0, 0xff, 0xff, 0xff, 0xff, 0xff), EthAddr(1, 0, 0, 0, 0, 0)};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    EthAddr copy(sorted[i].bytes());
    EXPECT_EQ(copy, sorted[i]);
    EXPECT_EQ(copy.hash(), sorted[i].hash());
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(sorted[i] < sorted[j], i < j);
      EXPECT_EQ(sorted[i] == sorted[j], i == j);
    }
  }
  std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(EthAddr(1, 2, 3, 4, 5, 6).hash(), Zel::Hash::murmur3(bytes, 6));
  EXPECT_EQ(std::hash<EthAddr>()(EthAddr(1, 2, 3, 4, 5, 6)), Zel::Hash::murmur3(bytes, 6));
}

TEST(EthAddr, AttributeLogIsTheSixBytes) {
  EthAddr a(0xde, 0xad, 0xbe, 0xef, 0x00, 0x01);
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << a << EthAddr();
  EXPECT_EQ(out->bytes(), (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  Zel::NboAttrLog::In in(*out);
  EXPECT_EQ(Zel::attrLogRead<EthAddr>(&in), a);
  EXPECT_EQ(Zel::attrLogRead<EthAddr>(&in), EthAddr());
  // Two addresses use up the twelve bytes, so a third read must raise.
  EXPECT_THROW(Zel::attrLogRead<EthAddr>(&in), Zel::RangeException);
}

}  // namespace
