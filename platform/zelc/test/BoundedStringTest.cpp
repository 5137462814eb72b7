// Bounded strings (`maxBytes`), the records that hold them, collections that re-check their keys
// (`checkKey`) and the observers' deferred-delivery slots (`deferred`).
#include <platform/zelc/test/Model.h>

#include <zel/AttrLog.h>
#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ZelcTest {
namespace {

using ::testing::ElementsAre;

// Turns acceptance and refusal into one comparable string, so both kinds of case fit in one table.
// Only RangeException is caught; another exception leaves the function and fails the test that
// called it.
std::string rangeError(std::function<void()> const& f) {
  try {
    f();
  } catch (Zel::RangeException const& e) {
    return e.what();
  }
  return "no error";
}

// Feeds a T from an attribute log held in memory: `write` fills the Out, an In is opened on it,
// and T's log-reading constructor takes the fields back. They must be written in the order T reads
// them. T appears in no parameter that could deduce it, so callers name it.
template <class T>
T fromLog(std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& write) {
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  write(out);
  Zel::NboAttrLog::In in(*out);
  return T(&in, Zel::StreamBogon());
}

TEST(BoundedString, TheLimitCountsBytesWhereTheCheckedPathsApplyIt) {
  // Each construction sits in a lambda so that it runs, and throws, inside rangeError and not
  // while the table is being built.
  struct Case {
    std::function<void()> make;
    std::string error;
  } const cases[] = {
      {[] { Label("abcd"); }, "no error"},
      {[] { Label("abcde"); }, "Label::bytes > 4 not allowed"},
      {[] { Label("\xc3\xa9\xc3\xa9"); }, "no error"},  // two two-byte characters: 4 bytes
      {[] { Label("\xc3\xa9\xc3\xa9x"); }, "Label::bytes > 4 not allowed"},
      {[] { Label(Zel::String8("abcde")); }, "Label::bytes > 4 not allowed"},
      {[] { Label().valueIs("abcde"); }, "Label::bytes > 4 not allowed"},
      {[] { Label(static_cast<char const*>(nullptr)); }, "no error"},
      {[] { Tag("abc"); }, "Tag too long"},
      {[] { Text("any length at all"); }, "no error"},
  };
  for (auto const& c : cases) EXPECT_EQ(rangeError(c.make), c.error);
  EXPECT_TRUE(Label(static_cast<char const*>(nullptr)).value().empty());
  EXPECT_EQ(Label::maxLength, 4u);
  EXPECT_EQ(Tag().value(), Zel::String8("t"));

  // valueIs refuses before it changes anything.
  Label l("ab");
  EXPECT_THROW(l.valueIs("abcde"), Zel::RangeException);
  EXPECT_EQ(l.value(), Zel::String8("ab"));
}

// Reading a value from text or from a log lets six bytes into a Label limited to four. The limit
// is applied only when zelCheck is called on the result, so a Label in hand may be over its limit.
TEST(BoundedString, ReadersTakeWhatTheyAreGiven) {
  Label const fromText = Zel::strepToValue<Label>("'abcdef'");
  EXPECT_EQ(fromText.value(), Zel::String8("abcdef"));
  EXPECT_EQ(fromLog<Label>([](auto const& o) { o << Zel::String8("abcdef"); }).value(), Zel::String8("abcdef"));
  EXPECT_EQ(rangeError([&] { fromText.zelCheck(); }), "Label::bytes > 4 not allowed");

  // The text is the framework's quoted string; a stream gets the bytes as they are.
  EXPECT_EQ(valueToStrep(Label("a'b")).string(), "'a\\'b'");
  std::ostringstream os;
  os << Label("a'b");
  EXPECT_EQ(os.str(), "a'b");
}

TEST(BoundedString, HashOrderAndEqualityAreTheStrings) {
  EXPECT_EQ(Label("ab").hash(), Zel::String8("ab").hash());
  // The order is that of the strings and not of their lengths: "ab" sorts before "b" although it
  // is longer.
  EXPECT_LT(Label("ab"), Label("b"));
  EXPECT_EQ(Label("ab"), Label(Zel::String8("ab")));
  // A pair of the same two strings hashes to 0.
  EXPECT_EQ(LabelPair(Label("ab"), Tag("ab")).hash(), 0u);
}

TEST(BoundedString, ARecordsLogReaderChecksItsMembersInOrderItsTextReaderDoesNot) {
  auto log = [](char const* label, char const* tag) {
    return [=](Zel::Ptr<Zel::NboAttrLog::Out> const& o) { o << Zel::String8(label) << Zel::String8(tag); };
  };
  // Both members are too long here, so the message shows which one is checked first: the label. In
  // the next line "abcd" just fits, and the three bytes of "xyz" are what is refused.
  EXPECT_EQ(rangeError([&] { fromLog<LabelPair>(log("abcde", "xyz")); }), "Label::bytes > 4 not allowed");
  EXPECT_EQ(rangeError([&] { fromLog<LabelPair>(log("abcd", "xyz")); }), "Tag too long");
  EXPECT_EQ(fromLog<LabelPair>(log("abcd", "xy")), LabelPair(Label("abcd"), Tag("xy")));

  // Both members are over their limits, yet the text reader builds the record and printing it
  // gives the same text back. Checking it afterwards reports the label first, as the log reader
  // does.
  char const* text = "Value('ZelcTest::LabelPair', ** {'label': 'abcde', 'tag': 'xyz'})";
  LabelPair const p = Zel::strepToValue<LabelPair>(text);
  EXPECT_EQ(p.label().value(), Zel::String8("abcde"));
  EXPECT_EQ(valueToStrep(p).string(), text);
  EXPECT_EQ(rangeError([&] { p.zelCheck(); }), "Label::bytes > 4 not allowed");
}

TEST(BoundedString, RecordsWithPlainStringsHaveALogFormToo) {
  Key const k(Fid(7), "name");
  EXPECT_EQ(fromLog<Key>([&](auto const& o) { o << k; }), k);
}

TEST(BoundedString, RegistersItsValueAndConstants) {
  Zel::TypeInfo const* t = Zel::TypeRegistry::instance().type("ZelcTest::Label");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->attributes.size(), 2u);
  EXPECT_EQ(t->attributes[0].name, Zel::String8("value"));
  EXPECT_EQ(t->attributes[0].typeName, Zel::String8("String8"));
  EXPECT_EQ(t->attributes[1].name, Zel::String8("maxLength"));
  // The constant is second in the list but has id 3, so an id cannot be worked out from the index.
  EXPECT_EQ(t->attributes[1].id, 3u);
}

// What a Checked observer hears, as text.
class CheckedLog : public Checked::Notifiee {
 public:
  std::vector<std::string> calls;
  Zel::AttributeId failed = 0;
  bool throwing = false;

  // The call is recorded before the throw, so a test can still see a callback that failed.
  void note(std::string s) {
    calls.push_back(std::move(s));
    if (throwing) throw std::runtime_error("observer failure");
  }
  // The overload that takes a key writes the key's label after the name, and the one without a key
  // writes the name alone. The recorded text therefore tells which of the two was called.
  void onPairs(LabelPair const& k) override { note("pairs " + k.label().value().string()); }
  void onPairs() override { note("pairs"); }
  void onByLabel(Label k) override { note("byLabel " + k.value().string()); }
  void onByLabel() override { note("byLabel"); }
  void onNotificationException(Zel::AttributeId id) override { failed = id; }
};

// Gives each test a new collection holder and an observer already attached to it, so versions,
// counts and recorded calls start afresh.
struct CheckedFixture : ::testing::Test {
  Zel::Ptr<Checked> dir = checkedFactory("c");
  Zel::Ptr<CheckedLog> log = new CheckedLog;
  void SetUp() override { log->notifierIs(dir); }
};

TEST_F(CheckedFixture, SettersAndInsertersRefuseAKeyOverItsLimits) {
  // The text reader is used because the checking constructors would refuse these keys before the
  // setters under test ever saw them.
  LabelPair const over = Zel::strepToValue<LabelPair>("Value('ZelcTest::LabelPair', ** {'tag': 'xyz'})");
  Label const longLabel = Zel::strepToValue<Label>("'abcde'");
  struct Case {
    std::function<void()> call;
    std::string error;
  } const cases[] = {
      {[&] { dir->pairsIs(over, true); }, "Tag too long"},
      {[&] { dir->newPairs(over, false); }, "Tag too long"},
      {[&] { dir->byLabelIs(longLabel, 1); }, "Label::bytes > 4 not allowed"},
      {[&] { dir->newByLabel(longLabel, 1); }, "Label::bytes > 4 not allowed"},
  };
  for (auto const& c : cases) EXPECT_EQ(rangeError(c.call), c.error);
  // A refusal must come before any effect: no entry added, no version step and no callback.
  EXPECT_EQ(dir->pairsCount() + dir->byLabelCount(), 0u);
  EXPECT_EQ(dir->version(), 0u);
  EXPECT_TRUE(log->calls.empty());

  // Reading and deleting an oversize key is no error: it is simply absent.
  EXPECT_FALSE(dir->pairs(over));
  EXPECT_FALSE(dir->pairsDel(over));
  dir->pairsIs(LabelPair(Label("ab"), Tag("xy")), false);
  EXPECT_THAT(log->calls, ElementsAre("pairs ab"));
}

TEST_F(CheckedFixture, DeferredDeliveryGivesOneChangeItsKeyAndSeveralTheWholeCollection) {
  // The mutators themselves call the per-key callback at once and leave the slots alone.
  dir->byLabelIs(Label("a"), 1);
  EXPECT_THAT(log->calls, ElementsAre("byLabel a"));
  EXPECT_EQ(log->zelByLabelDeferred().pending(), 0);
  log->calls.clear();

  // A fresh slot remembers the key type's default and nothing pending.
  EXPECT_EQ(log->zelPairsDeferred().key(), LabelPair());
  // One pending change is delivered with its key, here "pairs p". Two changes to byLabel leave
  // only the later key, c, in the slot, so delivery uses the callback without a key; naming c
  // alone would hide the change to b.
  log->zelPairsDefer(LabelPair(Label("p"), Tag("q")));
  log->zelByLabelDefer(Label("b"));
  log->zelByLabelDefer(Label("c"));
  EXPECT_EQ(log->zelByLabelDeferred().pending(), 2);
  EXPECT_EQ(log->zelByLabelDeferred().key(), Label("c"));
  log->zelDeliverDeferred();
  EXPECT_THAT(log->calls, ElementsAre("pairs p", "byLabel"));
  EXPECT_EQ(log->zelPairsDeferred().pending() + log->zelByLabelDeferred().pending(), 0);

  // Delivered slots are empty: nothing more is heard.
  log->calls.clear();
  log->zelDeliverDeferred();
  EXPECT_TRUE(log->calls.empty());

  // The count stops at its maximum instead of wrapping round to "one".
  for (int i = 0; i < 300; ++i) log->zelByLabelDefer(Label("d"));
  EXPECT_EQ(log->zelByLabelDeferred().pending(), 255);
  log->zelDeliverDeferred();
  EXPECT_THAT(log->calls, ElementsAre("byLabel"));
}

TEST_F(CheckedFixture, ADeliveredCallbacksExceptionIsReportedAndTheOtherSlotsStillDeliver) {
  // Each slot holds one change, so both use the callback with a key. The first throws, and the
  // second must still be called.
  log->zelPairsDefer(LabelPair());
  log->zelByLabelDefer(Label("x"));
  log->throwing = true;
  log->zelDeliverDeferred();
  EXPECT_THAT(log->calls, ElementsAre("pairs ", "byLabel x"));
  EXPECT_EQ(log->failed, 259u);  // byLabel, the last to fail
}

// A callback may let go of the last reference to its own observer: the observer stays whole until
// every slot is delivered, and goes then.
TEST(DeferredDelivery, ACallbackMayLetGoOfItsObserver) {
  // The list and the flag live outside the observer, because they are read after it has been
  // destroyed. The destructor sets the flag, so a callback that ran too late would record ",
  // gone".
  struct SelfReleasing : Checked::Notifiee {
    Zel::Ptr<SelfReleasing>* holder = nullptr;
    std::vector<std::string>* heard = nullptr;
    bool* gone = nullptr;
    ~SelfReleasing() override { *gone = true; }
    void onPairs(LabelPair const&) override {
      heard->push_back(*gone ? "pairs, gone" : "pairs");
      *holder = nullptr;
    }
    void onByLabel(Label) override { heard->push_back(*gone ? "byLabel, gone" : "byLabel"); }
  };
  std::vector<std::string> heard;
  bool gone = false;
  Zel::Ptr<SelfReleasing> observer = new SelfReleasing;
  observer->holder = &observer;
  observer->heard = &heard;
  observer->gone = &gone;
  // Delivery is started through a raw pointer, so `observer` is the only reference this test
  // holds. When onPairs clears it, nothing here keeps the object alive for the byLabel slot; the
  // delivery itself has to.
  SelfReleasing* const raw = observer.ptr();
  raw->zelPairsDefer(LabelPair());
  raw->zelByLabelDefer(Label("x"));
  raw->zelDeliverDeferred();
  EXPECT_THAT(heard, ElementsAre("pairs", "byLabel"));
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace ZelcTest
