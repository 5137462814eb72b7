/*
 * Tests the attribute log by writing values to an Out, checking the bytes and reading them back
 * through an In. The log holds no type tags, so a reader must ask for types in the order they were
 * written. The tests also pin down that a failed read leaves the position unchanged, and that a
 * type joins in with its own operator<< and a constructor taking an In.
 */
#include <zel/AttrLog.h>
#include <zel/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Zel::NboAttrLog::In;
using Zel::NboAttrLog::Out;

TEST(AttrLogTest, PrimitivesRoundTripInNetworkByteOrder) {
  Zel::Ptr<Out> log = new Out;
  log << std::uint8_t(0xab) << std::uint16_t(0x0102) << std::uint32_t(0x03040506) << std::int32_t(-2)
      << std::uint64_t(0x0708090a0b0c0d0eull) << std::int64_t(std::numeric_limits<std::int64_t>::min()) << true << false
      << 1.5 << -0.0;
  log->putSeconds(std::numeric_limits<double>::infinity());

  auto const& b = log->bytes();
  // 53 bytes, one term per value in writing order; the assertion also guards the indexing below.
  ASSERT_EQ(b.size(), 1u + 2 + 4 + 4 + 8 + 8 + 1 + 1 + 8 + 8 + 8);
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 11)),
            (std::vector<std::uint8_t>{0xab, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xff, 0xff, 0xff, 0xfe}));
  // Offset 27 is 1 + 2 + 4 + 4 + 8 + 8, the first bool; the double 1.5 starts at 29.
  EXPECT_EQ(b[27], 1);     // bool: one byte
  EXPECT_EQ(b[29], 0x3f);  // 1.5 = 0x3ff8000000000000
  EXPECT_EQ(b[30], 0xf8);

  In in(*log);
  EXPECT_EQ(in.nextU8(), 0xab);
  EXPECT_EQ(in.nextU16(), 0x0102);
  EXPECT_EQ(in.nextU32(), 0x03040506u);
  EXPECT_EQ(in.nextS32(), -2);
  EXPECT_EQ(in.nextU64(), 0x0708090a0b0c0d0eull);
  EXPECT_EQ(in.nextS64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(in.nextbool());
  EXPECT_FALSE(in.nextbool());
  EXPECT_EQ(in.nextDouble(), 1.5);
  // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(in.nextDouble()));
  EXPECT_EQ(in.nextSeconds(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(in.atEnd());
}

TEST(AttrLogTest, ReadingPastTheEndFailsAndConsumesNothing) {
  In in(std::vector<std::uint8_t>{0x00, 0x07, 0x01});
  EXPECT_EQ(in.nextU16(), 7);
  try {
    in.nextU32();
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "premature end of attribute log: 4 bytes needed, 1 left");
  }
  // The failed 4-byte read left 0x01 in place, which then reads as true.
  EXPECT_EQ(in.remaining(), 1u);
  EXPECT_TRUE(in.nextbool());
  EXPECT_THROW(in.nextU8(), Zel::RangeException);
  EXPECT_THROW(In().nextSeconds(), Zel::RangeException);
}

TEST(AttrLogTest, StringsCarryTheirByteCount) {
  Zel::Ptr<Out> log = new Out;
  log << Zel::String8("ab") << Zel::String8() << Zel::String8(std::string_view("\0\xff", 2));
  // Each text is a 4-byte big-endian count and then its raw bytes, with no terminator, so zero
  // bytes and an empty text both survive.
  EXPECT_EQ(log->bytes(), (std::vector<std::uint8_t>{0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 2, 0, 0xff}));
  In in(*log);
  EXPECT_EQ(Zel::attrLogRead<Zel::Name>(&in), Zel::Name("ab"));
  EXPECT_TRUE(in.nextString8().empty());
  EXPECT_EQ(in.nextString8(), Zel::String8(std::string_view("\0\xff", 2)));
  EXPECT_TRUE(in.atEnd());
}

TEST(AttrLogTest, AStringLongerThanTheLogConsumesNothing) {
  // A count with its top bit set must not be taken for a small or negative one.
  for (auto const& bytes : {std::vector<std::uint8_t>{0, 0, 0, 3, 'a', 'b'},
                            std::vector<std::uint8_t>{0x80, 0, 0, 1, 'a'}, std::vector<std::uint8_t>{0, 0, 1}}) {
    In in(bytes);
    EXPECT_THROW(in.nextString8(), Zel::RangeException);
    // The count is given back too: in the first case all 6 bytes remain, though 4 of them hold the
    // length.
    EXPECT_EQ(in.remaining(), bytes.size());
  }
  In in(std::vector<std::uint8_t>{0, 0, 0, 3, 'a', 'b'});
  try {
    in.nextString8();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "premature end of attribute log: text of 3 bytes, 2 left");
  }
}

namespace Shapes {
struct Vid {
  std::uint16_t value = 1;
  Vid() = default;
  explicit Vid(std::uint16_t v) : value(v) {}
  Vid(In* in, Zel::StreamBogon) : value(in->nextU16()) {}
};
Zel::Ptr<Out> const& operator<<(Zel::Ptr<Out> const& log, Vid v) { return log << v.value; }
}  // namespace Shapes

TEST(AttrLogTest, GeneratedTypesPlugIntoTheLog) {
  Zel::Ptr<Out> log = new Out;
  log << Shapes::Vid(4094) << std::uint32_t(9);
  In in(*log);
  EXPECT_EQ(Zel::attrLogRead<Shapes::Vid>(&in).value, 4094);
  EXPECT_EQ(Zel::attrLogRead<std::uint32_t>(&in), 9u);
}

namespace Shapes {
// A single value whose number constructor checks its range, as generated ones do.
class Checked {
 public:
  using zelCheckedNumber = std::uint16_t;
  Checked() = default;
  explicit Checked(std::uint16_t v) : value_(v) {
    if (v == 0) Zel::throwRangeException("Checked::value < 1 not allowed");
  }
  // Sets the member directly, without the range check, so 0 is accepted here.
  Checked(In* in, Zel::StreamBogon) : value_(in->nextU16()) {}
  std::uint16_t value() const noexcept { return value_; }

 private:
  std::uint16_t value_ = 1;
};
}  // namespace Shapes

TEST(AttrLogTest, EntityAttributesOfSingleValuesAreReadThroughTheCheck) {
  In raw(std::vector<std::uint8_t>{0, 0});
  EXPECT_EQ(Zel::attrLogRead<Shapes::Checked>(&raw).value(), 0);  // the value's own reader: raw
  In checked(std::vector<std::uint8_t>{0, 0});
  // The same bytes, but now the number goes through the constructor that refuses 0.
  EXPECT_THROW(Zel::attrLogReadChecked<Shapes::Checked>(&checked), Zel::RangeException);
  In number(std::vector<std::uint8_t>{0, 5});
  // A plain integer has no such constructor and is read as it is.
  EXPECT_EQ(Zel::attrLogReadChecked<std::uint16_t>(&number), 5);
}

}  // namespace
