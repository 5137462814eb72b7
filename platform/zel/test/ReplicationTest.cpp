#include "ReplicaPipe.h"
#include "Tree.h"
#include "Widget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ZelTest::Color;
using ZelTest::Leaf;
using ZelTest::Tree;

Zel::Ptr<Tree> sampleTree() {
  Zel::Ptr<Tree> t = new Tree("t");
  t->sizeIs(7);
  t->weightIs("a", 1.5);
  Zel::Ptr<Leaf> l = t->leafIs(3, Color::blue);
  l->labelIs("three");
  l->flagIs(9, false);
  l->childIs(4, Color::green)->labelIs("deep");
  return t;
}

std::vector<std::uint8_t> bytesOf(Zel::AttrLogWriter const& w) { return w.log()->bytes(); }

TEST(ReplicationTest, ReplicaOfAStartingTreeFollowsEveryKindOfChange) {
  Zel::Ptr<Tree> t = sampleTree();
  Zel::AttrLogWriter writer(t);
  Zel::Ptr<Tree> r = new Tree("t");
  Zel::AttrLogReplica replica(r);
  replica.apply(bytesOf(writer));
  EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*t));
  EXPECT_EQ(r->leaf(3)->child(4)->label(), "deep");
  EXPECT_EQ(r->leaf(3)->color(), Color::blue);
  EXPECT_EQ(writer.adapterCount(), 3u);

  std::vector<std::function<void()>> changes = {
      [&] { t->sizeIs(8); },
      [&] { t->weightIs("b", -2.0); },
      [&] { t->weightDel("a"); },
      [&] { t->leaf(3)->flagIs(9, true); },
      [&] { t->leaf(3)->flagDel(9); },
      [&] { t->leafIs(5, Color::red)->childIs(6, Color::red); },  // a new member's own change
      [&] { t->leaf(5)->child(6)->labelIs("six"); },
      [&] { t->leafDel(3); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    writer.log()->clear();
    changes[i]();
    replica.apply(bytesOf(writer));
    EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*t)) << "change " << i;
  }
  EXPECT_EQ(r->leafCount(), 1u);
  EXPECT_EQ(r->leaf(5)->child(6)->label(), "six");
  // The removed subtree lost its adapters: its later changes are not written.
  EXPECT_EQ(writer.adapterCount(), 3u);
}

TEST(ReplicationTest, AdaptersAreLinkedAtTheHeadAndHearChangesFirst) {
  struct Watcher : Tree::NotifieeConst {
    Zel::AttrLogWriter* writer = nullptr;
    std::size_t logged = 0;
    void onSize() override { logged = writer->log()->size(); }
  };
  Zel::Ptr<Tree> t = new Tree("t");
  Zel::Ptr<Watcher> w = new Watcher;
  w->notifierIs(t);
  Zel::AttrLogWriter writer(t);
  w->writer = &writer;
  ASSERT_NE(t->firstNotifiee(), nullptr);
  EXPECT_TRUE(t->firstNotifiee()->isReplicationAdapter());
  writer.log()->clear();
  t->sizeIs(1);
  EXPECT_GT(w->logged, 0u);  // the record was there before the ordinary observer ran
}

TEST(ReplicationTest, WriterUnlinksItsAdaptersWhenItGoes) {
  Zel::Ptr<Tree> t = sampleTree();
  {
    Zel::AttrLogWriter writer(t);
    EXPECT_EQ(t->notifieeCount(), 1u);
  }
  EXPECT_EQ(t->notifieeCount(), 0u);
  EXPECT_EQ(t->leaf(3)->notifieeCount(), 0u);
}

TEST(ReplicationTest, AnUnreplicatedRootIsRefused) {
  Zel::Ptr<ZelTest::Widget> w = new ZelTest::Widget("w");
  try {
    Zel::AttrLogWriter writer(w);
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_NE(std::string(e.what()).find("is not replicated"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Zel::AttrLogReplica{w}, Zel::RangeException);
}

// One record as the writer makes it, for the bad-record cases to spoil.
std::vector<std::uint8_t> recordOf(std::function<void(Tree&)> const& change) {
  Zel::Ptr<Tree> t = sampleTree();
  Zel::AttrLogWriter writer(t);
  writer.log()->clear();
  change(*t);
  return bytesOf(writer);
}

TEST(ReplicationTest, BadRecordsAreRefusedAndChangeNothing) {
  auto sizeRecord = recordOf([](Tree& t) { t.sizeIs(42); });
  auto leafRecord = recordOf([](Tree& t) { t.leafIs(8, Color::green); });
  auto labelRecord = recordOf([](Tree& t) { t.leaf(3)->child(4)->labelIs("x"); });
  ASSERT_FALSE(sizeRecord.empty());
  auto with = [](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
    b.at(at) = v;
    return b;
  };
  auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
  };
  auto plus = [](std::vector<std::uint8_t> b, std::vector<std::uint8_t> tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // sizeRecord: length(4) kind(1) depth(1) id(4) u16 value(2)
  struct Case {
    char const* what;
    std::vector<std::uint8_t> bytes;
    char const* text;  // a part of the error's text
  } const cases[] = {
      {"cut in the length", cut(sizeRecord, 3), "record cut short"},
      {"cut in the body", cut(sizeRecord, sizeRecord.size() - 1), "record cut short"},
      {"longer than announced", with(plus(sizeRecord, {0}), 3, std::uint8_t(sizeRecord[3] + 1)), "left over"},
      {"unknown kind", with(sizeRecord, 4, 9), "unknown record kind 9"},
      {"unknown attribute", with(sizeRecord, 9, 0x99), "no replicated attribute"},
      {"delete of a stored attribute", with(sizeRecord, 4, 2), "cannot be deleted"},
      {"value over the setter's limit", with(sizeRecord, 11, 200), "Tree::size > 100 not allowed"},
      {"enumeration out of range", with(leafRecord, 17, 7), "Color"},
      {"step to an absent member", with(labelRecord, 13, 77), "no such member in leaf of ZelTest::Tree"},
      {"step through a stored attribute", with(labelRecord, 9, 2), "size of ZelTest::Tree holds no members"},
      {"deeper than the tree", with(labelRecord, 5, 3), "label of ZelTest::Leaf holds no members"},
  };
  for (auto const& c : cases) {
    Zel::Ptr<Tree> r = sampleTree();
    auto const before = Zel::attrLogState(*r);
    auto const version = r->version();
    Zel::AttrLogReplica replica(r);
    // A good record first: it stays applied, the bad one after it is not.
    auto bytes = plus(recordOf([](Tree& t) { t.weightIs("z", 3.0); }), c.bytes);
    try {
      replica.apply(bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (Zel::Exception const& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(r->weight("z"), 3.0) << c.what;
    r->weightDel("z");
    EXPECT_EQ(Zel::attrLogState(*r), before) << c.what;
    EXPECT_EQ(r->version(), version + 2) << c.what;
  }
}

TEST(ReplicationTest, ReplicaMatchesTheOriginalAcrossTwoProcesses) {
  auto makeRoot = [] { return Zel::Ptr<Zel::Entity>(new Tree("t")); };
  auto change = [](Zel::Entity& e, std::mt19937& rng) {
    Tree& t = static_cast<Tree&>(e);
    auto pick = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
    std::uint32_t const k = pick(6);
    Color const color = Color(k % 3);
    switch (pick(8)) {
      case 0: t.sizeIs(std::uint16_t(pick(101))); break;
      case 1: t.weightIs(Zel::String8(std::string(1, char('a' + pick(5)))), double(pick(4))); break;
      case 2: t.weightDel(Zel::String8(std::string(1, char('a' + pick(5))))); break;
      case 3: t.leafIs(k, color); break;
      case 4: t.leafDel(k); break;
      default:
        if (Zel::Ptr<Leaf> l = t.leaf(k)) {
          switch (pick(4)) {
            case 0: l->labelIs(Zel::format("l%u", pick(3))); break;
            case 1: l->flagIs(pick(4), pick(2) != 0); break;
            case 2: l->flagDel(pick(4)); break;
            default:
              if (pick(2))
                l->childIs(pick(3), Color::red);
              else
                l->childDel(pick(3));
          }
        }
    }
  };
  ZelTest::replicateAcrossProcesses(makeRoot, change, 400);
}

}  // namespace
