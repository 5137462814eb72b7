// The two table rows: their bytes in the table, compact and generic texts, readers, equality, and
// the value operations of the host key and learned host that the tables and machines use.
#include "TablesTestSupport.h"

#include <zel/TypeRegistry.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using namespace TablesTest;
using Quilt::Bridging::QuiltFdbStatus;
using Quilt::Bridging::VlanCounter;
using Quilt::Bridging::VlanStats;

namespace {

// Pins down how table rows look as bytes and as text, so that a change of layout or wording shows
// up as a failed comparison. The byte checks store a row through its table, find it with
// rowOffset() and decode the raw table memory with le(), which copies the bytes because fields may
// lie at unaligned offsets. The text checks feed literal strings to the readers, through
// fromText() for the value and readError() for the message. The remaining tests compare values,
// hashes and registered attribute ids directly.
template <class T>
T le(unsigned char const* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
T fromText(char const* text) {
  return Zel::strepToValue<T>(Zel::String8(text));
}

// A text that parses gives "no error", which matches none of the expected messages, so an
// unexpected success fails the comparison. Only Zel exceptions are turned into text; others leave
// the function.
template <class T>
std::string readError(char const* text) {
  try {
    fromText<T>(text);
  } catch (Zel::Exception const& e) {
    return e.what();
  }
  return "no error";
}

// The eight values are consecutive, so two counters swapped or read from a wrong offset compare
// unequal.
VlanStats stats(std::uint64_t base) {
  return VlanStats(base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7);
}

TEST(RowsTest, TheLearnedHostRowIsThirtyTwoBytesInTheTablesLayout) {
  auto table = Quilt::Bridging::statusFactory("rows");
  Corvid::IntfId const intf(Zel::String8("Ethernet3/1"));
  QuiltFdbStatus const r(key(0x1234, 0x0a0b0c0d), intf, 0x01020304u, 1.5, Bridging::peerRouterMac);
  table->quiltFdbStatusIs(r);
  Bridging::HostKey const k = r.key();
  std::int64_t at = Quilt::Testing::rowOffset(table->quiltFdbStatusBinding(), &k);
  ASSERT_GE(at, 0);
  unsigned char const* b = Quilt::Testing::tableBytes(table->quiltFdbStatusBinding()).data() + at;
  // The fields follow each other without gaps: FID at 0 (2 bytes), address at 2 (6), interface
  // words at 8 and 12, moves at 16, time at 20 (8) and entry type at 28 (4), ending at 32. The
  // time thus starts at an offset that is not a multiple of 8.
  EXPECT_EQ(le<std::uint16_t>(b), 0x1234);
  EXPECT_EQ(std::vector<unsigned>(b + 2, b + 8), (std::vector<unsigned>{0x02, 0, 0x0a, 0x0b, 0x0c, 0x0d}));
  EXPECT_EQ(le<std::uint32_t>(b + 8), intf.firstWord());
  EXPECT_EQ(le<std::uint32_t>(b + 12), intf.secondWord());
  EXPECT_EQ(le<std::uint32_t>(b + 16), 0x01020304u);
  EXPECT_EQ(le<double>(b + 20), 1.5);
  EXPECT_EQ(le<std::uint32_t>(b + 28), 18u);
  EXPECT_EQ(table->quiltFdbStatus(k), r);
  table->quiltFdbStatusDel(k);
}

// The row's padding bytes are what this test reads on purpose: after the row is built in the
// buffer, g++ takes them for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(RowsTest, TheCounterRowIsSeventySixBytesAndItsPaddingGoesOutAsZeros) {
  auto dir = Quilt::Bridging::vlanCounterDirFactory("rows");
  // A row made in memory full of 0xab: its padding bytes are whatever was there.
  alignas(VlanCounter) unsigned char raw[sizeof(VlanCounter)];
  // The fill has to come before the placement new. The constructor leaves the padding after the
  // two-byte VLAN id alone, and finding 0xab there afterwards proves that the zeros seen in the
  // table come from the write and not from the object.
  std::memset(raw, 0xab, sizeof raw);
  VlanCounter* r = new (raw) VlanCounter(Bridging::VlanId(100), stats(10), 2.25);
  ASSERT_EQ(raw[2], 0xab);
  dir->vlanCounterIs(*r);
  Bridging::VlanId const k(100);
  std::int64_t at = Quilt::Testing::rowOffset(dir->vlanCounterBinding(), &k);
  ASSERT_GE(at, 0);
  unsigned char const* b = Quilt::Testing::tableBytes(dir->vlanCounterBinding()).data() + at;
  EXPECT_EQ(le<std::uint16_t>(b), 100);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0);
  // Counter i sits at 4 + 8 * i, so the last one starts at 60 and holds 17; the time follows at 68
  // and ends the row at 76.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(le<std::uint64_t>(b + 4 + 8 * i), 10u + unsigned(i)) << i;
  EXPECT_EQ(le<double>(b + 68), 2.25);
  // The padding is no part of the value.
  VlanCounter other = *r;
  // Only a padding byte changes, so an equality that compared the raw memory of the objects would
  // fail here.
  reinterpret_cast<unsigned char*>(&other)[2] = 0x11;
  EXPECT_EQ(other, *r);
  EXPECT_EQ(dir->vlanCounter(k), *r);
  dir->vlanCounterDel(k);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(RowsTest, CompactTexts) {
  struct Case {
    double time;
    Bridging::EntryType type;
    char const* text;
  };
  // The time is rounded to three decimals, so 1.23456 shows as 1.235; the interface name is
  // shortened to Et1 and the entry type appears as its number.
  for (Case c : {Case{0.0, Bridging::learnedDynamicMac, "[7,0200.0000.0001]Et1,0.000,0"},
                 Case{1.23456, Bridging::configuredStaticMac, "[7,0200.0000.0001]Et1,1.235,4"},
                 Case{1234567.5, Bridging::peerRouterMac, "[7,0200.0000.0001]Et1,1234567.500,18"}}) {
    QuiltFdbStatus r(key(7, 1), Corvid::IntfId(Zel::String8("Ethernet1")), 42, c.time, c.type);
    EXPECT_EQ(r.quiltString(), c.text);
  }
  EXPECT_EQ(QuiltFdbStatus().quiltString(), "[0,0000.0000.0000],0.000,0");

  std::string const zeros =
      "Value('Quilt::Bridging::VlanStats', ** {'inOctets': 0, 'inUcastPkts': 0, 'inMcastPkts': 0, "
      "'inBcastPkts': 0, 'outOctets': 0, 'outUcastPkts': 0, 'outMcastPkts': 0, 'outBcastPkts': 0})";
  // A default counter shows VLAN 1, since 0 is no valid VlanId. Its time has six significant
  // digits instead of fixed decimals: 1234567.5 gives 1.23457e+06 here but 1234567.500 in the host
  // row.
  EXPECT_EQ(VlanCounter().quiltString(), "[1," + zeros + ",0]");
  EXPECT_EQ(VlanCounter(Bridging::VlanId(4094), VlanStats(), 1.5).quiltString(), "[4094," + zeros + ",1.5]");
  EXPECT_EQ(VlanCounter(Bridging::VlanId(2), VlanStats(), 1234567.5).quiltString(), "[2," + zeros + ",1.23457e+06]");
}

TEST(RowsTest, GenericTextsReadBack) {
  QuiltFdbStatus const r(key(7, 1), Corvid::IntfId(Zel::String8("Ethernet1")), 42, 0.1, Bridging::configuredStaticMac);
  EXPECT_EQ(Quilt::Bridging::valueToStrep(r),
            "Value('Quilt::Bridging::QuiltFdbStatus', ** {'key': Value('Bridging::HostKey', ** {'fid': 7, 'addr': "
            "02:00:00:00:00:01}), 'intf': 'Ethernet1', 'moves': 42, 'lastMoveTime': 0.1, 'entryType': "
            "'configuredStaticMac'})");
  EXPECT_EQ(fromText<QuiltFdbStatus>(Quilt::Bridging::valueToStrep(r).c_str()), r);
  std::ostringstream os;
  os << r;
  EXPECT_EQ(os.str(), Quilt::Bridging::valueToStrep(r).string());

  // stats() adds up to 7, so this base puts the last counter at the largest 64-bit value, and the
  // round trip shows that no digit is lost.
  VlanCounter const c(Bridging::VlanId(12), stats(std::numeric_limits<std::uint64_t>::max() - 7), 3.5);
  EXPECT_EQ(fromText<VlanCounter>(Quilt::Bridging::valueToStrep(c).c_str()), c);
  EXPECT_EQ(fromText<VlanStats>(Quilt::Bridging::valueToStrep(c.vlanStats()).c_str()), c.vlanStats());

  // Nothing between the braces: the default row; a 32-bit number keeps the low bits of what was read.
  EXPECT_EQ(fromText<QuiltFdbStatus>("Value('Quilt::Bridging::QuiltFdbStatus', ** {})"), QuiltFdbStatus());
  EXPECT_EQ(fromText<VlanCounter>("Value('Quilt::Bridging::VlanCounter', ** {})"), VlanCounter());
  // 4294967301 is 2^32 + 5, which leaves 5, and the -1 on the next line leaves 2^32 - 1. Numbers
  // outside the range wrap without an error.
  EXPECT_EQ(fromText<QuiltFdbStatus>("Value('Quilt::Bridging::QuiltFdbStatus', ** {'moves': 4294967301})").moves(), 5u);
  EXPECT_EQ(fromText<QuiltFdbStatus>("Value('Quilt::Bridging::QuiltFdbStatus', ** {'moves': -1})").moves(),
            4294967295u);
}

TEST(RowsTest, ReaderErrors) {
  struct Case {
    std::string error;
    std::string text;
  };
  auto fdb = [](char const* body) { return readError<QuiltFdbStatus>(body); };
  auto vlan = [](char const* body) { return readError<VlanCounter>(body); };
  EXPECT_EQ(fdb("Value('Quilt::Bridging::QuiltFdbStatus', ** {'moves': 1"),
            "premature end of value type QuiltFdbStatus");
  // Derived views are not read.
  EXPECT_EQ(fdb("Value('Quilt::Bridging::QuiltFdbStatus', ** {'fid': 1})"),
            "QuiltFdbStatus has no such attribute: fid");
  EXPECT_EQ(fdb("Value('Quilt::Bridging::QuiltFdbStatus', ** {'address': 1})"),
            "QuiltFdbStatus has no such attribute: address");
  // The check asks only that the message names the type, so the rest of its wording may change.
  EXPECT_NE(fdb("Value('Quilt::Bridging::QuiltFdbStatus', ** {'entryType': 'nothing'})").find("EntryType"),
            std::string::npos);
  EXPECT_EQ(vlan("Value('Quilt::Bridging::VlanCounter', ** {'bogus': 1})"), "VlanCounter has no such attribute: bogus");
  EXPECT_EQ(vlan("Value('Quilt::Bridging::VlanCounter', ** {"), "premature end of value type VlanCounter");
  // These are the nearest values outside 1 to 4094 on either side. A bad id fails while it is
  // being read, so no row with such a key comes out.
  for (char const* k : {"0", "4095"}) {
    std::string text = std::string("Value('Quilt::Bridging::VlanCounter', ** {'key': ") + k + "})";
    EXPECT_NE(vlan(text.c_str()).find("VlanId::value < 1 or > 4094 not allowed"), std::string::npos)
        << vlan(text.c_str());
  }
  EXPECT_EQ(readError<VlanStats>("Value('Quilt::Bridging::VlanStats', ** {'inOctets': 1"),
            "premature end of value type VlanStats");
  EXPECT_EQ(readError<VlanStats>("Value('Quilt::Bridging::VlanStats', ** {'octets': 1})"),
            "VlanStats has no such attribute: octets");
}

TEST(RowsTest, EqualityComparesEveryFieldAndTimesAsDoubles) {
  QuiltFdbStatus a(key(1, 1), Corvid::IntfId(Zel::String8("Ethernet1")), 1, 2.0, Bridging::learnedDynamicMac);
  QuiltFdbStatus b = a;
  b.movesIs(2);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.quiltString(), b.quiltString());  // moves are not shown
  b = a;
  b.lastMoveTimeIs(-0.0 + 2.0);
  EXPECT_EQ(a, b);
  QuiltFdbStatus nan = a;
  // A NaN differs from itself, so a row with such a time is unequal even to its own copy. Code
  // that compares rows to spot a change would see one each time.
  nan.lastMoveTimeIs(std::nan(""));
  EXPECT_NE(nan, nan);
  EXPECT_EQ(a.fid(), Bridging::Fid(1));
  EXPECT_EQ(a.address(), mac(1));
  EXPECT_EQ(QuiltFdbStatus(key(3, 4)).key(), key(3, 4));
  EXPECT_EQ(QuiltFdbStatus(key(3, 4)).moves(), 0u);

  VlanCounter v(Bridging::VlanId(5), stats(1), std::nan(""));
  EXPECT_NE(v, v);
  VlanCounter w(Bridging::VlanId(5), stats(1), 1.0);
  VlanCounter x = w;
  x.vlanStatsIs(stats(2));
  EXPECT_NE(w, x);
  EXPECT_EQ(VlanCounter().key(), Bridging::VlanId(1));
}

TEST(RowsTest, HostKeyHashAndTheAbsentLearnedHost) {
  // Both keys share an address, so its hash cancels in the XOR and only the difference of the FIDs
  // is left: 5 and 0x8000 give 0x8005. This works because the FID is XORed into the address hash,
  // as the check after the loop states.
  for (auto [f1, f2] : {std::pair{0, 1}, std::pair{5, 0x8000}, std::pair{0x1234, 0xffff}}) {
    std::uint32_t h1 = key(std::uint16_t(f1), 77).hash(), h2 = key(std::uint16_t(f2), 77).hash();
    EXPECT_EQ(h1 ^ h2, std::uint32_t(f1 ^ f2));
  }
  EXPECT_EQ(key(9, 77).hash(), mac(77).hash() ^ 9u);

  EXPECT_TRUE(!Bridging::LearnedHost());
  Bridging::LearnedHost h;
  h.movesIs(1);  // the zero address, but a move: present
  EXPECT_FALSE(!h);
  EXPECT_FALSE(!host(1));
  h = Bridging::LearnedHost();
  // The address is zero again, but the entry type is not the default. One field off its default is
  // enough to make a host present.
  h.entryTypeIs(Bridging::peerStaticMac);
  EXPECT_FALSE(!h);
}

TEST(RowsTest, RegisteredWithTheirAttributeIds) {
  // Gives the name and id pairs in the order the registry lists them, so a comparison catches a
  // reordered attribute as well as a renumbered one.
  auto ids = [](char const* type) {
    std::vector<std::pair<std::string, unsigned>> out;
    for (auto const& a : Zel::TypeRegistry::instance().type(type)->attributes) out.emplace_back(a.name.string(), a.id);
    return out;
  };
  using V = std::vector<std::pair<std::string, unsigned>>;
  // The derived views fid, address and quiltString have ids of their own although the text reader
  // refuses fid and address, so being registered does not make an attribute readable from text.
  EXPECT_EQ(ids("Quilt::Bridging::QuiltFdbStatus"), (V{{"key", 2},
                                                       {"fid", 3},
                                                       {"address", 4},
                                                       {"intf", 5},
                                                       {"moves", 6},
                                                       {"lastMoveTime", 7},
                                                       {"entryType", 8},
                                                       {"quiltString", 9}}));
  EXPECT_EQ(ids("Quilt::Bridging::VlanCounter"),
            (V{{"key", 2}, {"vlanStats", 3}, {"statsUpdateTime", 4}, {"quiltString", 5}}));
  // Eight counters numbered from 2 put the last one at 9.
  EXPECT_EQ(ids("Quilt::Bridging::VlanStats").back(), (std::pair<std::string, unsigned>{"outBcastPkts", 9}));
  EXPECT_EQ(ids("Bridging::LearnedHost").back(), (std::pair<std::string, unsigned>{"operator!", 7}));
}

}  // namespace
