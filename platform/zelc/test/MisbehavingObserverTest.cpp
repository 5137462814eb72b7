// Observers that misbehave against a generated entity: they throw, re-enter the mutator that is
// notifying them, or take a new reference to the entity while it is being destroyed. Whatever they
// do, no exception leaves the mutator, the model stays consistent and nothing is freed twice or
// leaked (the asan preset checks the last two).
#include <platform/zelc/test/Model.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ZelcTest {
namespace {

using ::testing::ElementsAre;

enum class Act {
  none,
  throws,        // every callback throws
  setsAgain,     // onAgingTime sets the attribute again (once)
  deletesNew,    // onPlain deletes the member it is told of, if present
  reAdds,        // onPlain re-creates the member it is told of, if absent
  keepsOwner,    // onZeroReferences / onPlain keeps a new reference to the owner
  takesAndDrops  // every callback takes and drops a reference to the owner
};

struct Misbehaver : Root::Notifiee {
  Root* root = nullptr;
  Act act = Act::none;
  std::vector<std::string> heard;
  std::vector<Zel::AttributeId> failed;
  Zel::Ptr<Root> kept;
  bool reentered = false;

  void misbehave() {
    if (act == Act::throws) throw std::runtime_error("observer failure");
    if (act == Act::takesAndDrops) Zel::Ptr<Root> held(root);
    if (act == Act::keepsOwner && !kept) kept = root;
  }
  void onPlain(Fid k) override {
    heard.push_back("plain " + std::to_string(k.value()));
    if (act == Act::deletesNew && root->plain(k)) root->plainDel(k);
    if (act == Act::reAdds && !root->plain(k) && !reentered) {
      reentered = true;
      root->plainIs(k);
    }
    misbehave();
  }
  void onAgingTime() override {
    heard.push_back("agingTime " + std::to_string(int(root->agingTime())));
    if (act == Act::setsAgain && !reentered) {
      reentered = true;
      root->agingTimeIs(root->agingTime() + 1);
    }
    misbehave();
  }
  void onZeroReferences() override {
    heard.push_back("zeroReferences");
    misbehave();
  }
  void onNotificationException(Zel::AttributeId id) override { failed.push_back(id); }
};

// A well-behaved observer after the misbehaving one: it must hear everything.
struct Listener : Root::Notifiee {
  std::vector<std::string> heard;
  void onPlain(Fid k) override { heard.push_back("plain " + std::to_string(k.value())); }
  void onAgingTime() override { heard.push_back("agingTime"); }
  void onZeroReferences() override { heard.push_back("zeroReferences"); }
};

struct World {
  Zel::Ptr<Root> root = rootFactory("r");
  Zel::Ptr<Misbehaver> bad = new Misbehaver;
  Zel::Ptr<Listener> good = new Listener;
  explicit World(Act act) {
    bad->root = root.ptr();
    bad->act = act;
    bad->notifierIs(root);
    good->notifierIs(root);
  }
};

TEST(MisbehavingObserver, MutatorsCompleteAndTheModelStaysConsistent) {
  struct Case {
    Act act;
    std::vector<std::string> heard;  // by the misbehaving observer
    std::uint32_t members;           // after plainIs(1) then plainIs(2)
    double agingTime;                // after agingTimeIs(10)
    std::uint64_t version;
  };
  Case const cases[] = {
      {Act::throws, {"plain 1", "plain 2", "agingTime 10"}, 2, 10, 3},
      {Act::setsAgain, {"plain 1", "plain 2", "agingTime 10", "agingTime 11"}, 2, 11, 4},
      {Act::deletesNew, {"plain 1", "plain 1", "plain 2", "plain 2", "agingTime 10"}, 0, 10, 5},
      {Act::takesAndDrops, {"plain 1", "plain 2", "agingTime 10"}, 2, 10, 3},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(int(c.act));
    World w(c.act);
    EXPECT_NO_THROW(w.root->plainIs(Fid(1)));
    EXPECT_NO_THROW(w.root->plainIs(Fid(2)));
    EXPECT_NO_THROW(w.root->agingTimeIs(10));
    EXPECT_EQ(w.bad->heard, c.heard);
    EXPECT_EQ(w.root->plainCount(), c.members);
    EXPECT_EQ(w.root->agingTime(), c.agingTime);
    EXPECT_EQ(w.root->version(), c.version);
    // The listener hears every change, in order, however the first observer behaved.
    EXPECT_EQ(w.good->heard.size(), c.heard.size());
    if (c.act == Act::throws)
      EXPECT_THAT(w.bad->failed, ElementsAre(260, 260, 262));
    else
      EXPECT_TRUE(w.bad->failed.empty());
    for (auto it = w.root->plainIterator(); it != w.root->plainIteratorEnd(); ++it)
      EXPECT_EQ(it->member()->parent(), w.root.ptr());
  }
}

TEST(MisbehavingObserver, DelAllAndTeardownEmptyTheOwnerWhateverTheObserverDoes) {
  struct Case {
    Act act;
    bool teardown;  // release the owner instead of calling DelAll
    std::vector<std::string> heard;
  };
  std::vector<std::string> const zeroThenBoth = {"zeroReferences", "plain 1", "plain 2"};
  Case const cases[] = {
      {Act::throws, false, {"plain 1", "plain 2"}},
      {Act::throws, true, zeroThenBoth},
      {Act::reAdds, false, {"plain 1", "plain 1", "plain 2"}},
      {Act::reAdds, true, {"zeroReferences", "plain 1", "plain 1", "plain 2"}},
      {Act::keepsOwner, true, zeroThenBoth},
      {Act::takesAndDrops, true, zeroThenBoth},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(int(c.act) * 2 + c.teardown);
    World w(Act::none);
    std::vector<Zel::Ptr<Plain>> members = {w.root->plainIs(Fid(1)), w.root->plainIs(Fid(2))};
    w.bad->heard.clear();
    w.good->heard.clear();
    w.bad->act = c.act;
    Root* raw = w.root.ptr();
    if (c.teardown)
      EXPECT_NO_THROW(w.root = nullptr);
    else
      EXPECT_NO_THROW(raw->plainDelAll());
    EXPECT_EQ(w.bad->heard, c.heard);
    EXPECT_EQ(w.good->heard.size(), c.heard.size());
    for (auto const& m : members) EXPECT_EQ(m->parent(), nullptr);
    if (c.teardown) {
      // Observers are gone from the owner; an owner kept alive by one is empty and is freed,
      // once, when that reference goes.
      EXPECT_EQ(w.bad->notifier(), nullptr);
      EXPECT_EQ(w.good->notifier(), nullptr);
      if (c.act == Act::keepsOwner) {
        ASSERT_EQ(w.bad->kept.ptr(), raw);
        EXPECT_EQ(raw->plainCount(), 0u);
        EXPECT_FALSE(raw->hasNotifiee());
        w.bad->kept = nullptr;
      }
    } else {
      // DelAll removes every member present when it began; a member re-created during it stays.
      EXPECT_EQ(raw->plainCount(), c.act == Act::reAdds ? 1u : 0u);
    }
  }
}

}  // namespace
}  // namespace ZelcTest
