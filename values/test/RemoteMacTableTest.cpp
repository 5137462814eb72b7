// The remote MAC table and its values: the key's order and hash, the entry's text and log forms,
// and what the table's collection stores and tells its observers.
#include <tolva/values/RemoteMacTable.h>

#include "TestValues.h"

#include <zel/AttrLog.h>
#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace Bridging;
using ValuesTest::intf;
using ValuesTest::mac;

namespace {

// The VLAN in this key is a plain 32-bit number with no range check, so tests may use values that
// a VlanId would refuse.
MacVlanPair pair(char const* addr, std::uint32_t vlan) {
  MacVlanPair p;
  p.macaddrIs(mac(addr));
  p.vlanIdIs(vlan);
  return p;
}

// Leaves the tunnel address, the move count and the last move time at their defaults. Tests that
// need entries differing in one attribute start from this one and change one of those.
RemoteMacEntry entry(char const* addr, std::uint32_t vlan) {
  RemoteMacEntry e;
  e.keyIs(pair(addr, vlan));
  e.intfNameIs(intf("Ethernet1"));
  e.entryTypeIs(evpnDynamicRemoteMac);
  e.preferenceIs(Preference::switchEvpn);
  return e;
}

TEST(ValuesRemoteMacTest, KeyOrderAddressFirstThenVlan) {
  // The VLAN order is the reverse of the address order here, so the line fails if the VLAN is
  // compared first.
  EXPECT_LT(pair("00:00:00:00:00:01", 9), pair("00:00:00:00:00:02", 1));
  EXPECT_LT(pair("00:00:00:00:00:01", 1), pair("00:00:00:00:00:01", 2));
  EXPECT_NE(pair("00:00:00:00:00:01", 1), pair("00:00:00:00:00:01", 2));
  EXPECT_GT(pair("00:00:00:00:00:02", 1), pair("00:00:00:00:00:01", 9));
  EXPECT_LE(pair("00:00:00:00:00:01", 1), pair("00:00:00:00:00:01", 1));
  EXPECT_GE(pair("00:00:00:00:00:01", 1), pair("00:00:00:00:00:01", 1));
}

TEST(ValuesRemoteMacTest, KeyHashIsTheAddressHashXorTheVlan) {
  // The number has bits set above the low 16, so a hash that narrowed the VLAN to 16 bits would
  // give a different result.
  MacVlanPair p = pair("00:11:22:33:44:55", 0x12345678);
  EXPECT_EQ(p.hash(), mac("00:11:22:33:44:55").hash() ^ 0x12345678u);
}

TEST(ValuesRemoteMacTest, PreferenceLevels) {
  EXPECT_EQ(Preference::switchDynamic, 16u);
  // Two names share the value 16, so a stored preference of 16 can't tell which of the two was
  // meant.
  EXPECT_EQ(Preference::switchEvpn, Preference::switchDynamic);
  EXPECT_EQ(Preference::switchLocalStatic, 64u);
  EXPECT_EQ(Preference::switchRemoteStatic, 48u);
  EXPECT_EQ(Preference::externalController, 32u);
  EXPECT_EQ(Preference::max, 255u);
  // The levels are 8-bit, like the entry's preference that holds them, here and in the registry.
  static_assert(std::is_same_v<decltype(Preference::switchDynamic), std::uint8_t const>);
  // decltype of the constant includes its const, hence the const in the expected type. A wider
  // constant would not compile here.
  static_assert(std::is_same_v<decltype(Preference::max), std::uint8_t const>);
  auto const* info = Zel::TypeRegistry::instance().type("Bridging::Preference");
  ASSERT_NE(info, nullptr);
  for (char const* name :
       {"switchDynamic", "switchLocalStatic", "switchRemoteStatic", "switchEvpn", "externalController", "max"}) {
    // The registry records a type name for each constant separately from the C++ declaration, so
    // it is checked on its own and could otherwise drift away from the 8-bit type asserted above.
    auto const* constant = info->attribute(Zel::String8(name));
    ASSERT_NE(constant, nullptr) << name;
    EXPECT_EQ(constant->typeName, "U8") << name;
  }
  EXPECT_LT(Preference(16), Preference(32));
  EXPECT_EQ(Preference().value(), 0u);
  EXPECT_EQ(valueToStrep(Preference(48)).string(), "48");
  // The value type itself is 32 bits wide although its named levels are 8-bit: 4294967295 is 2^32
  // - 1 and comes back whole.
  EXPECT_EQ(Zel::strepToValue<Preference>(Zel::String8("4294967295")).value(), 4294967295u);
}

TEST(ValuesRemoteMacTest, EntryText) {
  RemoteMacEntry e = entry("02:00:00:00:00:01", 10);
  e.lastMoveTimeIs(3.5);
  std::string const text = valueToStrep(e).string();
  // The text is checked in fragments, leaving gaps where the address, the interface and the tunnel
  // address print themselves, so a change in how those print doesn't break this test.
  EXPECT_EQ(
      text.rfind("Value('Bridging::RemoteMacEntry', ** {'key': Value('Bridging::MacVlanPair', ** {'macaddr': ", 0), 0u);
  EXPECT_NE(text.find(", 'vlanId': 10}), 'intfName': "), std::string::npos);
  EXPECT_NE(text.find(", 'entryType': 'evpnDynamicRemoteMac', 'tunnelIpAddr': "), std::string::npos);
  // The expected ending is exactly 20 characters long, so the cut must change along with it. It
  // also shows that the 8-bit preference prints as a number and not as a character.
  EXPECT_EQ(text.substr(text.size() - 20), ", 'preference': 16})");
  EXPECT_EQ(Zel::strepToValue<RemoteMacEntry>(Zel::String8(text)), e);

  // What the text leaves out keeps its default; the preference keeps its low 8 bits.
  RemoteMacEntry p =
      Zel::strepToValue<RemoteMacEntry>(Zel::String8("Value('Bridging::RemoteMacEntry', ** {'preference': 300})"));
  RemoteMacEntry expected;
  // 300 - 256 = 44, the low 8 bits of the number in the text. The reader wraps the value and
  // raises no error.
  expected.preferenceIs(44);
  EXPECT_EQ(p, expected);
  EXPECT_EQ(Zel::strepToValue<MacVlanPair>(Zel::String8("Value('Bridging::MacVlanPair', ** {})")), MacVlanPair());

  try {
    Zel::strepToValue<RemoteMacEntry>(Zel::String8("Value('Bridging::RemoteMacEntry', ** {'entryType': 'bogus'})"));
    // Records the failure without leaving the test, so the remaining bad inputs are still tried.
    ADD_FAILURE();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "EntryType");
    // The path names the outer record's attribute, which tells the caller which member was bad,
    // since the message gives only the enumeration's type.
    EXPECT_EQ(e.attributePath(), "entryType");
  }
  try {
    Zel::strepToValue<MacVlanPair>(Zel::String8("Value('Bridging::MacVlanPair', ** {'vlan': 1})"));
    ADD_FAILURE();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "MacVlanPair has no such attribute: vlan");
  }
  try {
    Zel::strepToValue<RemoteMacEntry>(Zel::String8("Value('Bridging::RemoteMacEntry', ** {"));
    ADD_FAILURE();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "premature end of value type RemoteMacEntry");
  }
}

TEST(ValuesRemoteMacTest, EntryLogForm) {
  RemoteMacEntry e = entry("02:00:00:00:00:01", 10);
  e.lastMoveTimeIs(-1.0);
  e.preferenceIs(255);
  e.tunnelIpAddrIs(Corvid::IpAddr(10, 1, 2, 3));
  // The four bytes differ from one another, so a change in their order or in the width of this
  // field would show in the byte comparison below.
  e.moveCountIs(Kiln::Seqno32(0x01020304));
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << e;
  Zel::NboAttrLog::In in(*out);
  // The temporary is read from the log and compared in one expression, and the next line then
  // makes sure it took all of the bytes.
  EXPECT_EQ(RemoteMacEntry(&in, Zel::StreamBogon()), e);
  EXPECT_TRUE(in.atEnd());

  // The fields one by one, in declaration order and at their widths: the writer lays them out
  // so, and with entry type 19 the reader refuses them.
  auto handMade = [&e](std::int32_t entryType) {
    // A new log is made per call, so the copy with the valid entry type and the one with the bad
    // type share no bytes.
    Zel::Ptr<Zel::NboAttrLog::Out> o = new Zel::NboAttrLog::Out;
    o << e.key().macaddr();
    // Takes 4 bytes, as the key's VLAN is 32 bits wide, where the records with a VlanId log only
    // 2.
    o->putU32(e.key().vlanId());
    o << e.intfName();
    o->putS32(entryType);
    o->putU32(e.tunnelIpAddr().value());
    o->putU32(e.moveCount().value());
    o->putDouble(e.lastMoveTime());
    // The preference is a single byte at the very end. Writing it wider would leave bytes that the
    // entry's reader never takes.
    o->putU8(e.preference());
    return o;
  };
  // A round trip alone would still pass if writer and reader changed their layout together.
  // Comparing with bytes put down by hand pins the layout itself.
  EXPECT_EQ(handMade(std::int32_t(e.entryType()))->bytes(), out->bytes());
  Zel::Ptr<Zel::NboAttrLog::Out> bad = handMade(19);
  // This log differs from the accepted one only in the entry type, so the exception can't come
  // from another field.
  Zel::NboAttrLog::In badIn(*bad);
  try {
    RemoteMacEntry(&badIn, Zel::StreamBogon());
    ADD_FAILURE();
  } catch (Zel::RangeException const& ex) {
    EXPECT_STREQ(ex.what(), "EntryType");
  }
}

// Records every per-key callback and the zero-references hook.
class Recorder : public RemoteMacTable::Notifiee {
 public:
  // Keys are kept in the order of the calls, duplicates included, so tests can count notifications
  // as well as identify them.
  std::vector<MacVlanPair> keys;
  int zeroReferences = 0;
  // The callback carries only the key. An observer that needs the entry itself has to ask the
  // table for it.
  void onRemoteMacEntry(MacVlanPair const& key) override { keys.push_back(key); }
  void onZeroReferences() override { ++zeroReferences; }
};

class ValuesRemoteMacTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own table and recorder, so versions and recorded keys don't carry over
    // from one test to the next.
    table = remoteMacTableFactory(Zel::Name("remoteMacs"));
    recorder = new Recorder;
    // Attaches the recorder to the table. It has to happen before a test changes the table, as the
    // expected call counts include the first change.
    recorder->notifierIs(table);
  }
  Zel::Ptr<RemoteMacTable> table;
  Zel::Ptr<Recorder> recorder;
};

TEST_F(ValuesRemoteMacTableTest, NamedByItsFactoryArgument) {
  EXPECT_EQ(table->name(), Zel::Name("remoteMacs"));
  EXPECT_EQ(table->remoteMacEntryCount(), 0u);
}

TEST_F(ValuesRemoteMacTableTest, SetterStoresAndNotifiesOnlyOnChange) {
  RemoteMacEntry e = entry("02:00:00:00:00:01", 10);
  // Versions are compared relative to this one, so the test doesn't depend on the number a new
  // table starts with.
  auto v0 = table->version();
  table->remoteMacEntryIs(e);
  EXPECT_EQ(table->version(), v0 + 1);
  ASSERT_EQ(recorder->keys.size(), 1u);
  EXPECT_EQ(recorder->keys[0], e.key());
  EXPECT_EQ(table->remoteMacEntry(e.key()), e);

  // Storing an equal entry does nothing: the version stays the same and observers aren't called.
  // Code that waits for a notification after each set would wait in vain here.
  table->remoteMacEntryIs(e);  // equal in all seven attributes
  EXPECT_EQ(table->version(), v0 + 1);
  EXPECT_EQ(recorder->keys.size(), 1u);

  RemoteMacEntry moved = e;
  // One changed attribute under the same key is enough to replace the entry, raise the version and
  // notify.
  moved.lastMoveTimeIs(9.0);
  table->remoteMacEntryIs(moved);
  EXPECT_EQ(table->version(), v0 + 2);
  EXPECT_EQ(recorder->keys.size(), 2u);
  EXPECT_EQ(table->remoteMacEntry(e.key()), moved);

  RemoteMacEntry counted = moved;
  counted.moveCountIs(Kiln::Seqno32(1));
  table->remoteMacEntryIs(counted);
  EXPECT_EQ(recorder->keys.size(), 3u);
  // Three changes were stored, yet there is one entry, because the later ones replaced the first
  // under the same key.
  EXPECT_EQ(table->remoteMacEntryCount(), 1u);
}

TEST_F(ValuesRemoteMacTableTest, SameAddressOtherVlanIsAnotherEntry) {
  table->remoteMacEntryIs(entry("02:00:00:00:00:01", 1));
  table->remoteMacEntryIs(entry("02:00:00:00:00:01", 2));
  EXPECT_EQ(table->remoteMacEntryCount(), 2u);
  // Looks up the second entry by its full key, so a table that matched on the address alone could
  // return the wrong VLAN.
  EXPECT_EQ(table->remoteMacEntry(pair("02:00:00:00:00:01", 2)).key().vlanId(), 2u);
}

TEST_F(ValuesRemoteMacTableTest, AbsentKeyGivesTheDefaultEntryNotTheKeyAskedFor) {
  // A lookup that finds nothing raises no error. The returned key differs from the one asked for,
  // which lets a caller notice the miss, except when it asks for the default key itself.
  RemoteMacEntry got = table->remoteMacEntry(pair("02:00:00:00:00:07", 7));
  EXPECT_EQ(got, RemoteMacEntry());
  EXPECT_EQ(got.key(), MacVlanPair());

  auto v0 = table->version();
  // Deleting an absent key is quiet as well: it returns the default entry, leaves the version
  // alone and calls no observer.
  EXPECT_EQ(table->remoteMacEntryDel(pair("02:00:00:00:00:07", 7)), RemoteMacEntry());
  EXPECT_EQ(table->version(), v0);
  EXPECT_TRUE(recorder->keys.empty());
}

TEST_F(ValuesRemoteMacTableTest, DeleteReturnsTheEntryAndNotifies) {
  RemoteMacEntry e = entry("02:00:00:00:00:01", 10);
  table->remoteMacEntryIs(e);
  // Drops the notification caused by the insertion, so that only the one from the deletion is
  // counted.
  recorder->keys.clear();
  auto v0 = table->version();
  EXPECT_EQ(table->remoteMacEntryDel(e.key()), e);
  EXPECT_EQ(table->version(), v0 + 1);
  ASSERT_EQ(recorder->keys.size(), 1u);
  // Deletion arrives through the same callback as a change, with the key alone. An observer has to
  // look the key up to find out which of the two happened.
  EXPECT_EQ(recorder->keys[0], e.key());
  EXPECT_EQ(table->remoteMacEntryCount(), 0u);
}

TEST_F(ValuesRemoteMacTableTest, NewEntryInsertsSilently) {
  auto v0 = table->version();
  // Unlike remoteMacEntryIs, this adds the entry without raising the version or telling observers,
  // so an observer that keeps its own copy won't learn of it from a callback.
  table->newRemoteMacEntry(entry("02:00:00:00:00:03", 3));
  EXPECT_EQ(table->version(), v0);
  EXPECT_TRUE(recorder->keys.empty());
  EXPECT_EQ(table->remoteMacEntryCount(), 1u);
}

TEST_F(ValuesRemoteMacTableTest, DeleteAllNotifiesOncePerKey) {
  std::set<std::uint32_t> vlans;
  for (std::uint32_t v = 1; v <= 20; ++v) {
    table->remoteMacEntryIs(entry("02:00:00:00:00:01", v));
    vlans.insert(v);
  }
  recorder->keys.clear();
  auto v0 = table->version();
  table->remoteMacEntryDelAll();
  EXPECT_EQ(table->remoteMacEntryCount(), 0u);
  // Clearing the table counts as 20 separate deletions, one version step per entry, and not as a
  // single change.
  EXPECT_EQ(table->version(), v0 + 20);
  std::set<std::uint32_t> told;
  for (auto const& k : recorder->keys) told.insert(k.vlanId());
  // Both checks are needed: 20 calls could include repeats, and a set of 20 VLANs could hide extra
  // calls. Together they prove one call per key. The order of the calls is left open.
  EXPECT_EQ(recorder->keys.size(), 20u);
  EXPECT_EQ(told, vlans);
}

TEST_F(ValuesRemoteMacTableTest, ThrowingObserverDoesNotStopTheOthers) {
  struct Thrower : RemoteMacTable::Notifiee {
    std::vector<Zel::AttributeId> failures;
    // Stands for an observer whose own code fails in the middle of a notification.
    void onRemoteMacEntry(MacVlanPair const&) override { throw std::runtime_error("observer fault"); }
    // The table hands the failure back to the observer that threw, together with the id of the
    // attribute being reported.
    void onNotificationException(Zel::AttributeId id) override { failures.push_back(id); }
  };
  Zel::Ptr<Recorder> last = new Recorder;
  Zel::Ptr<Thrower> thrower = new Thrower;
  // The recorder of the fixture comes first, then the thrower, then another recorder.
  thrower->notifierIs(table);
  // The second recorder is attached after the thrower, so it is called only if the table carries
  // on past the exception.
  last->notifierIs(table);
  table->remoteMacEntryIs(entry("02:00:00:00:00:01", 1));
  // Exactly one failure, for attribute 258, the id under which remoteMacEntry is registered. The
  // exception doesn't reach the caller of remoteMacEntryIs.
  EXPECT_EQ(thrower->failures, std::vector<Zel::AttributeId>{258});
  EXPECT_EQ(recorder->keys.size(), 1u);
  EXPECT_EQ(last->keys.size(), 1u);
}

TEST_F(ValuesRemoteMacTableTest, ZeroReferencesTellsEveryObserver) {
  // The hook runs for false as well as for true and gets no argument, so an observer can't tell
  // from the call itself which of the two was set.
  table->zeroReferencesIs(false);
  EXPECT_EQ(recorder->zeroReferences, 1);
  table->zeroReferencesIs(true);
  EXPECT_EQ(recorder->zeroReferences, 2);
}

TEST_F(ValuesRemoteMacTableTest, RegisteredWithTheTypeRegistry) {
  auto const* info = Zel::TypeRegistry::instance().type("Bridging::RemoteMacTable");
  ASSERT_NE(info, nullptr);
  auto const* attr = info->attribute(Zel::String8("remoteMacEntry"));
  ASSERT_NE(attr, nullptr);
  // The collection's id is 258, outside the numbering from 2 that the value types use for their
  // attributes. It is the same id that onNotificationException receives.
  EXPECT_EQ(attr->id, 258u);
  for (char const* name : {"Bridging::MacVlanPair", "Bridging::Preference", "Bridging::RemoteMacEntry"})
    EXPECT_NE(Zel::TypeRegistry::instance().type(Zel::String8(name)), nullptr) << name;
}

}  // namespace
