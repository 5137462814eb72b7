// Internal VLAN allocation records: the bounded key and source, the pair that keys the requests, and
// the configuration and status directories with their observers' deferred-delivery slots.
#include <tolva/dynvlan/InternalVlan.h>

#include <zel/AttrLog.h>
#include <zel/Hash.h>
#include <zel/Text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Bridging;

namespace {

using Lines = std::vector<std::string>;

// Runs the call and gives the text of the Zel::RangeException it throws, or "" when it returns
// normally, so "" means accepted in the case tables. An exception of another type is not caught
// here and fails the test.
std::string errorOf(std::function<void()> const& call) {
  try {
    call();
  } catch (Zel::RangeException const& e) {
    return e.what();
  }
  return "";
}

std::string repeat(char const* piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// A pair as the unchecked text reader makes it.
InternalVlanKeySourcePair pairFromText(std::string const& key, std::string const& source) {
  // The key and source are pasted between single quotes without escaping, so a quote inside either
  // would end the literal early.
  return Zel::strepToValue<InternalVlanKeySourcePair>("Value('Bridging::InternalVlanKeySourcePair', ** {'key': '" +
                                                      key + "', 'source': '" + source + "'})");
}

// The parts are written as plain strings, key first, because the pair's log constructor reads them
// back in that order. Writing them through InternalVlanKey(char const*) would throw on an overlong
// key before the reader under test ever ran.
InternalVlanKeySourcePair pairFromLog(std::string const& key, std::string const& source) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << Zel::String8(key) << Zel::String8(source);
  Zel::NboAttrLog::In in(*out);
  return InternalVlanKeySourcePair(&in, Zel::StreamBogon());
}

// Both parts pass through the checking constructors, so this throws for a key over 10 bytes or a
// source over 8. Tests that need an overlong pair take it from pairFromText.
InternalVlanKeySourcePair pair(char const* key, char const* source) {
  return InternalVlanKeySourcePair(InternalVlanKey(key), InternalVlanSource(source));
}

// The tests compare these texts whole. When both parts are too long, the text returned therefore
// also shows which check ran first.
constexpr char kKeyError[] = "InternalVlanKey::bytes > 10 not allowed";
constexpr char kSourceError[] = "InternalVlanSource::bytes > 8 not allowed";

TEST(InternalVlanKeyAndSource, TheByteLimitsHoldWhereTheyAreApplied) {
  // Each limit gets a string exactly on it and one a single byte over it. The accented cases show
  // that bytes count, not characters: five characters make 10 bytes and pass, six make 12 and are
  // refused.
  std::string const ten = repeat("k", 10), eleven = repeat("k", 11), eight = repeat("s", 8), nine = repeat("s", 9);
  struct Case {
    std::function<void()> make;
    std::string error;
  } const cases[] = {
      {[&] { InternalVlanKey(ten.c_str()); }, ""},
      {[&] { InternalVlanKey(eleven.c_str()); }, kKeyError},
      {[&] { InternalVlanKey(repeat("\xc3\xa9", 5).c_str()); }, ""},  // five two-byte characters
      {[&] { InternalVlanKey(repeat("\xc3\xa9", 6).c_str()); }, kKeyError},
      {[&] { InternalVlanSource(eight.c_str()); }, ""},
      {[&] { InternalVlanSource(nine.c_str()); }, kSourceError},
      {[&] { InternalVlanKey().valueIs(eleven); }, kKeyError},  // the framework's generic setter
      {[&] { InternalVlanSource().valueIs(nine); }, kSourceError},
      // The log reader of a pair checks the key first, then the source.
      {[&] { pairFromLog(ten, nine); }, kSourceError},
      {[&] { pairFromLog(eleven, nine); }, kKeyError},
      {[&] { pairFromLog(ten, eight); }, ""},
      // Not applied: the text readers, a single value's log reader, the pair's constructor.
      {[&] { pairFromText(eleven, nine); }, ""},
      {[&] { Zel::strepToValue<InternalVlanKey>("'" + eleven + "'"); }, ""},
      {[&] {
         // The nine bytes go into the log as a raw string, since the checking constructor would
         // refuse them before anything was written.
         Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
         out << Zel::String8(nine);
         Zel::NboAttrLog::In in(*out);
         InternalVlanSource(&in, Zel::StreamBogon());
       },
       ""},
      {[&] {
         // Both parts come from the text reader, which lets them through overlong. Built from char
         // const*, they would throw before the pair's constructor was reached, and the case would
         // test the wrong thing.
         InternalVlanKeySourcePair(Zel::strepToValue<InternalVlanKey>("'" + eleven + "'"),
                                   Zel::strepToValue<InternalVlanSource>("'" + nine + "'"));
       },
       ""},
  };
  for (auto const& c : cases) EXPECT_EQ(errorOf(c.make), c.error);

  // The table shows only that nothing was thrown; this shows that the overlong source was not cut
  // to 8 bytes either.
  EXPECT_EQ(pairFromText(eleven, nine).source().value(), Zel::String8(nine));  // all 9 bytes kept
  // The cast selects the char const* constructor, which must turn a null pointer into an empty
  // key.
  EXPECT_TRUE(InternalVlanKey(static_cast<char const*>(nullptr)).value().empty());
  EXPECT_EQ(InternalVlanKey::maxLength, 10u);
  EXPECT_EQ(InternalVlanSource::maxLength, 8u);
}

TEST(InternalVlanKeySourcePair, TextsOfTheStringsAndThePair) {
  // The canonical text quotes the string and escapes the quote inside it, while the stream
  // operator below writes the bare characters. For a pair, both give the same canonical text.
  EXPECT_EQ(valueToStrep(InternalVlanKey("k'1")).string(), "'k\\'1'");
  std::ostringstream os;
  os << InternalVlanSource("s'1");
  EXPECT_EQ(os.str(), "s'1");

  auto const p = pair("k1", "cli");
  std::string const text = "Value('Bridging::InternalVlanKeySourcePair', ** {'key': 'k1', 'source': 'cli'})";
  EXPECT_EQ(valueToStrep(p).string(), text);
  std::ostringstream ps;
  ps << p;
  EXPECT_EQ(ps.str(), text);
  EXPECT_EQ(Zel::strepToValue<InternalVlanKeySourcePair>(text), p);

  struct Case {
    // What follows the opening brace of the value's text. Each body must close the text itself;
    // the empty one leaves it ending right after the brace.
    std::string body;
    std::string error;
  } const cases[] = {
      {"'source': 'cli'})", ""},
      {"", "premature end of value type InternalVlanKeySourcePair"},
      {"'vlan': 1})", "InternalVlanKeySourcePair has no such attribute: vlan"},
  };
  for (auto const& c : cases) {
    // Starting from (x, y) makes the check below meaningful: a reader that left the missing key
    // alone would give "x", not "".
    InternalVlanKeySourcePair got = pair("x", "y");
    EXPECT_EQ(errorOf([&] {
                got = Zel::strepToValue<InternalVlanKeySourcePair>("Value('Bridging::InternalVlanKeySourcePair', ** {" +
                                                                   c.body);
              }),
              c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got, pair("", "cli"));  // the missing key keeps its default
    }
  }
  // A number where a quoted string belongs must be refused with a RangeException. Only the fact is
  // checked, not the wording.
  EXPECT_NE(
      errorOf([] {
        Zel::strepToValue<InternalVlanKeySourcePair>("Value('Bridging::InternalVlanKeySourcePair', ** {'key': 7})");
      }),
      "");
}

TEST(InternalVlanKeySourcePair, OrderIsByKeyThenSourceAndTheHashXorsTheStrings) {
  struct Case {
    InternalVlanKeySourcePair a, b;
    bool less;
  } const cases[] = {
      {pair("a", "z"), pair("b", "a"), true}, {pair("b", "a"), pair("a", "z"), false},
      {pair("a", "a"), pair("a", "b"), true}, {pair("a", "b"), pair("a", "b"), false},
      {pair("", "z"), pair("a", ""), true},
  };
  // The other three operators must agree with operator<. For the equal pair (a, b), less is false,
  // so >= and <= hold while > does not.
  for (auto const& c : cases) {
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.a >= c.b, !c.less);
    EXPECT_EQ(c.b > c.a, c.less);
    EXPECT_EQ(c.b <= c.a, !c.less);
  }
  EXPECT_EQ(pair("k", "s").hash(), Zel::String8("k").hash() ^ Zel::String8("s").hash());
  // Equal strings cancel under XOR, so each pair whose key equals its source hashes to 0. Swapping
  // key and source also keeps the hash, so equal hashes never prove equal pairs.
  EXPECT_EQ(pair("same", "same").hash(), 0u);
  EXPECT_NE(pair("k", "s"), pair("k", "t"));
}

// Writes each callback down as a line, in call order. The forms without an argument stand for a
// change to the whole attribute and get lines of their own, so a test can tell them from the keyed
// forms. Only the key of a pair is written; lines for two sources under one key look the same.
class ConfigRecorder : public InternalVlanConfigDir::Notifiee {
 public:
  Lines lines;
  void onConfig(InternalVlanKeySourcePair const& p) override {
    lines.push_back("onConfig(" + p.key().value().string() + ")");
  }
  void onConfig() override { lines.push_back("onConfig()"); }
  void onPreferred(InternalVlanKeySourcePair const& p) override {
    lines.push_back("onPreferred(" + p.key().value().string() + ")");
  }
  void onWhitelist(VlanId v) override { lines.push_back("onWhitelist(" + std::to_string(v.value()) + ")"); }
  void onWhitelist() override { lines.push_back("onWhitelist()"); }
  void onUseWhitelist() override { lines.push_back("onUseWhitelist()"); }
  void onBlacklist(VlanId v) override { lines.push_back("onBlacklist(" + std::to_string(v.value()) + ")"); }
  void onZeroReferences() override { lines.push_back("onZeroReferences()"); }
  // Hands over the lines and leaves the list empty, so each check sees only what arrived since the
  // last take().
  Lines take() { return std::exchange(lines, {}); }
};

class StatusRecorder : public InternalVlanStatusDir::Notifiee {
 public:
  Lines lines;
  void onStatus(InternalVlanKeySourcePair const& p) override {
    lines.push_back("onStatus(" + p.key().value().string() + ")");
  }
};

struct ConfigDirFixture : ::testing::Test {
  Zel::Ptr<InternalVlanConfigDir> dir = internalVlanConfigDirFactory("internalVlanConfig");
  Zel::Ptr<ConfigRecorder> rec = new ConfigRecorder;
  // The recorder is attached before each test body runs, so it hears every notification from the
  // first change on.
  void SetUp() override { rec->notifierIs(dir); }
};

TEST_F(ConfigDirFixture, TheWhitelistWalksInAscendingOrderTheBlacklistInHashOrder) {
  // The ids are out of order on purpose, so that a walk in insertion order would fail the
  // ascending check.
  std::vector<std::uint16_t> const ids = {100, 5, 4094, 17, 2048};
  for (auto id : ids) {
    dir->whitelistIs(VlanId(id), true);
    dir->blacklistIs(VlanId(id), true);
  }
  std::vector<std::uint16_t> white, black;
  for (auto it = dir->whitelistIteratorConst(); it != dir->whitelistIteratorConstEnd(); ++it)
    white.push_back(it->key().value());
  for (auto it = dir->blacklistIteratorConst(); it != dir->blacklistIteratorConstEnd(); ++it)
    black.push_back(it->key().value());
  EXPECT_EQ(white, (std::vector<std::uint16_t>{5, 17, 100, 2048, 4094}));
  // The hash map visits its keys in ascending order of their bit-reversed hashes.
  std::vector<std::uint16_t> byHash = ids;
  // Reversal makes the lowest bit of the hash the most significant. A hash of 2 becomes 0x40000000
  // and sorts before a hash of 1, which becomes 0x80000000.
  std::sort(byHash.begin(), byHash.end(), [](std::uint16_t a, std::uint16_t b) {
    return Zel::reverseBits32(VlanId(a).hash()) < Zel::reverseBits32(VlanId(b).hash());
  });
  EXPECT_EQ(black, byHash);
  // Guards the choice of ids: if both orders happened to agree, the blacklist check would prove
  // nothing about hashing.
  EXPECT_NE(black, white);

  // Discards the ten lines from filling the two collections, so that only the removals are
  // compared.
  rec->take();
  // Removing everything notifies once for each key, in the order of the walk, and not once for the
  // whole attribute.
  dir->whitelistDelAll();
  EXPECT_EQ(rec->take(),
            (Lines{"onWhitelist(5)", "onWhitelist(17)", "onWhitelist(100)", "onWhitelist(2048)", "onWhitelist(4094)"}));
  dir->blacklistDelAll();
  Lines expected;
  for (auto id : byHash) expected.push_back("onBlacklist(" + std::to_string(id) + ")");
  EXPECT_EQ(rec->take(), expected);
}

TEST_F(ConfigDirFixture, FalseIsAStoredFlagAndAbsentKeysReadAsTheDefaults) {
  dir->whitelistIs(VlanId(7), false);
  EXPECT_EQ(dir->whitelistCount(), 1u);
  EXPECT_FALSE(dir->whitelist(VlanId(7)));
  EXPECT_EQ(dir->version(), 1u);
  dir->whitelistIs(VlanId(7), false);
  // The result is the removed value, and an absent key would also give false. It is the second
  // onWhitelist(7) line below that proves an entry was removed.
  EXPECT_FALSE(dir->whitelistDel(VlanId(7)));
  EXPECT_EQ(rec->take(), (Lines{"onWhitelist(7)", "onWhitelist(7)"}));

  auto const p = pair("k", "s");
  EXPECT_EQ(dir->preferred(p).value(), 0);
  EXPECT_EQ(dir->preferredDel(p).value(), 0);
  EXPECT_FALSE(dir->configDel(p));
  EXPECT_FALSE(dir->useWhitelist());
  dir->useWhitelistIs(false);
  EXPECT_TRUE(rec->take().empty());
  // Creating and deleting VLAN 7 make the two versions. Deleting absent keys and setting the flag
  // to the value it already has count nothing.
  EXPECT_EQ(dir->version(), 2u);

  dir->preferredIs(p, VlanIdOrNone(0));  // 0 is stored like any other id
  EXPECT_EQ(dir->preferredCount(), 1u);
  dir->preferredIs(p, VlanIdOrNone(0));
  dir->useWhitelistIs(true);
  EXPECT_EQ(rec->take(), (Lines{"onPreferred(k)", "onUseWhitelist()"}));

  // The inserters count nothing and tell nobody.
  dir->newConfig(p, true);
  dir->newBlacklist(VlanId(9), false);
  EXPECT_TRUE(dir->config(p));
  EXPECT_EQ(dir->blacklistCount(), 1u);
  // The two earlier versions plus the stored preferred id and the whitelist flag; the repeated
  // preferredIs adds none.
  EXPECT_EQ(dir->version(), 4u);
  EXPECT_TRUE(rec->take().empty());
}

TEST_F(ConfigDirFixture, PairsOverTheLimitsAreRefusedByEverySetterAndInserter) {
  // Nine bytes is one over the source limit, while the key is within its own. The pair must come
  // from the text reader, because pair() would throw here.
  auto const overSource = pairFromText("key", "ninebytes");
  // Both parts are over their limits, so an error that names the key shows that the key is checked
  // first.
  auto const overBoth = pairFromText("elevenbytes", "ninebytes");
  auto status = internalVlanStatusDirFactory("internalVlanStatus");
  Zel::Ptr<StatusRecorder> statusRec = new StatusRecorder;
  statusRec->notifierIs(status);
  struct Case {
    std::function<void()> call;
    std::string error;
  } const cases[] = {
      {[&] { dir->configIs(overSource, true); }, kSourceError},
      {[&] { dir->newConfig(overSource, false); }, kSourceError},
      {[&] { dir->preferredIs(overBoth, VlanIdOrNone(5)); }, kKeyError},
      {[&] { dir->newPreferred(overSource, VlanIdOrNone(5)); }, kSourceError},
      {[&] { status->statusIs(overBoth, VlanIdOrNone(5)); }, kKeyError},
      {[&] { status->newStatus(overSource, VlanIdOrNone(5)); }, kSourceError},
  };
  for (auto const& c : cases) EXPECT_EQ(errorOf(c.call), c.error);
  // A refused call must leave no entry, no version and no notification behind, so the check has to
  // come before the store.
  EXPECT_EQ(dir->configCount() + dir->preferredCount() + status->statusCount(), 0u);
  EXPECT_EQ(dir->version() + status->version(), 0u);
  EXPECT_TRUE(rec->take().empty());
  EXPECT_TRUE(statusRec->lines.empty());

  // Within the limits the status directory works like the configuration's.
  status->statusIs(pair("k", "s"), VlanIdOrNone(1006));
  EXPECT_EQ(status->status(pair("k", "s")).value(), 1006);
  EXPECT_EQ(status->statusDel(pair("k", "s")).value(), 1006);
  // The entry is already gone, so this gives the default 0 and adds no line: three calls, two
  // notifications.
  EXPECT_EQ(status->statusDel(pair("k", "s")).value(), 0);
  EXPECT_EQ(statusRec->lines, (Lines{"onStatus(k)", "onStatus(k)"}));
  EXPECT_EQ(status->attributeString(258), Zel::String8("status"));
}

TEST_F(ConfigDirFixture, DeferredDeliveryGivesOneChangeItsKeyAndSeveralTheWholeAttribute) {
  // A new observer's slots hold the key types' defaults and nothing pending.
  EXPECT_EQ(rec->zelConfigDeferred().key(), InternalVlanKeySourcePair());
  EXPECT_EQ(rec->zelWhitelistDeferred().key(), VlanId(1));
  EXPECT_EQ(rec->zelBlacklistDeferred().key(), VlanId(1));
  EXPECT_EQ(rec->zelPreferredDeferred().pending(), 0);

  // The directory's own setters are not deferred.
  dir->configIs(pair("k", "s"), true);
  EXPECT_EQ(rec->take(), (Lines{"onConfig(k)"}));
  EXPECT_EQ(rec->zelConfigDeferred().pending(), 0);

  rec->zelConfigDefer(pair("k2", "s"));
  rec->zelWhitelistDefer(VlanId(10));
  rec->zelWhitelistDefer(VlanId(20));
  // Two different keys are waiting in one slot. Delivery merges them into a single onWhitelist()
  // without a key, so an observer has to reread the whole collection; the lone pair k2 still
  // arrives with its key.
  EXPECT_EQ(rec->zelWhitelistDeferred().pending(), 2);
  rec->zelDeliverDeferred();
  EXPECT_EQ(rec->take(), (Lines{"onConfig(k2)", "onWhitelist()"}));
  // Delivery empties the slots, so a second one has nothing to tell.
  rec->zelDeliverDeferred();
  EXPECT_TRUE(rec->take().empty());
}

TEST(InternalVlanConfigDir, DestructionDropsObserversAndEntriesWithoutNotifying) {
  // Declared outside the block so that the recorder outlives the directory and can be examined
  // afterwards.
  Zel::Ptr<ConfigRecorder> rec = new ConfigRecorder;
  {
    auto dir = internalVlanConfigDirFactory("d");
    dir->configIs(pair("k", "s"), true);
    dir->whitelistIs(VlanId(3), true);
    dir->blacklistIs(VlanId(4), true);
    EXPECT_EQ(dir->attributeString(260), Zel::String8("whitelist"));
    EXPECT_EQ(dir->attributeString(262), Zel::String8("blacklist"));
    // Attached only after the entries are made, so the single line expected below comes from the
    // destruction alone.
    rec->notifierIs(dir);
  }
  EXPECT_EQ(rec->take(), (Lines{"onZeroReferences()"}));
  // The directory lets go of its observer as it dies, so the recorder is not left pointing at a
  // destroyed object.
  EXPECT_EQ(rec->notifier(), nullptr);
}

}  // namespace
