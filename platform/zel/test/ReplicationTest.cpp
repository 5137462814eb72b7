/*
 * Checks attribute-log replication from both ends: an AttrLogWriter records the changes of one
 * tree, an AttrLogReplica applies the bytes to a second tree, and attrLogState() of the two is
 * compared. Some tests stay in one process; others fork a child that writes while the parent
 * applies. The log gathers bytes until it is cleared, so tests clear it whenever they want the
 * records of one change alone. The last part sends a deliberately damaged stream and compares the
 * trees at agreed byte positions.
 */
#include "ReplicaPipe.h"
#include "Tree.h"
#include "Widget.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using ZelTest::Color;
using ZelTest::Leaf;
using ZelTest::Tree;

// Every call builds the same tree of three entities: the root, leaf 3 and its child 4. Tests rely
// on two such trees having equal state, for instance when a record made on one is applied to
// another.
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

// Returns a copy, so the bytes outlast a later clear of the log and even a temporary writer.
std::vector<std::uint8_t> bytesOf(Zel::AttrLogWriter const& w) { return w.log()->bytes(); }

TEST(ReplicationTest, ReplicaOfAStartingTreeFollowsEveryKindOfChange) {
  Zel::Ptr<Tree> t = sampleTree();
  Zel::AttrLogWriter writer(t);
  Zel::Ptr<Tree> r = new Tree("t");
  Zel::AttrLogReplica replica(r);
  // The writer logged the whole starting tree when it was constructed, so this first apply fills
  // the empty replica.
  replica.apply(bytesOf(writer));
  EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*t));
  EXPECT_EQ(r->leaf(3)->child(4)->label(), "deep");
  EXPECT_EQ(r->leaf(3)->color(), Color::blue);
  // One adapter for each entity: the root, leaf 3 and child 4. After the changes below it is 3
  // again, now for the root, leaf 5 and child 6.
  EXPECT_EQ(writer.adapterCount(), 3u);

  // The order matters, since each change builds on the ones before: leaf 5 and its child must
  // exist before the child is labelled, and leaf 3 goes last because earlier entries use it.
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
  // The watcher is attached before the writer exists, so it would hear changes first if adapters
  // simply queued behind earlier observers.
  w->notifierIs(t);
  Zel::AttrLogWriter writer(t);
  // Must be set before the size changes, because onSize() follows the pointer without checking it.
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

// The body of the first record a change makes, for the bad-record cases to spoil.
std::vector<std::uint8_t> recordOf(std::function<void(Tree&)> const& change) {
  // A fresh sample tree each time makes the record fit any other sample tree. Clearing the log
  // drops the starting state, so body 0 belongs to the change, and at() throws if the change wrote
  // nothing.
  Zel::Ptr<Tree> t = sampleTree();
  Zel::AttrLogWriter writer(t);
  writer.log()->clear();
  change(*t);
  return Zel::attrLogBodies(bytesOf(writer)).at(0);
}

TEST(ReplicationTest, BadRecordsAreRefusedAndChangeNothing) {
  auto sizeRecord = recordOf([](Tree& t) { t.sizeIs(42); });
  auto leafRecord = recordOf([](Tree& t) { t.leafIs(8, Color::green); });
  auto labelRecord = recordOf([](Tree& t) { t.leaf(3)->child(4)->labelIs("x"); });
  ASSERT_FALSE(sizeRecord.empty());
  // These helpers take the record by value and spoil the copy, so one good record serves several
  // cases.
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
  // sizeRecord: kind(1) depth(1) id(4) u16 value(2)
  struct Case {
    // By the layout above, sizeRecord has 8 bytes: cutting it to 1 leaves only the kind, offset 5
    // is the last byte of the id, and offset 7 lies in the value, where 200 makes a size over 100.
    char const* what;
    std::vector<std::uint8_t> bytes;
    char const* text;  // a part of the error's text
  } const cases[] = {
      {"cut in the depth", cut(sizeRecord, 1), "premature end of attribute log"},
      {"cut in the value", cut(sizeRecord, sizeRecord.size() - 1), "premature end of attribute log"},
      {"longer than its value", plus(sizeRecord, {0}), "left over"},
      {"unknown kind", with(sizeRecord, 0, 9), "unknown record kind 9"},
      {"unknown attribute", with(sizeRecord, 5, 0x99), "no replicated attribute"},
      {"delete of a stored attribute", with(sizeRecord, 0, 2), "cannot be deleted"},
      {"value over the setter's limit", with(sizeRecord, 7, 200), "Tree::size > 100 not allowed"},
      {"enumeration out of range", with(leafRecord, 13, 7), "Color"},
      {"step to an absent member", with(labelRecord, 9, 77), "no such member in leaf of ZelTest::Tree"},
      {"step through a stored attribute", with(labelRecord, 5, 2), "size of ZelTest::Tree holds no members"},
      {"deeper than the tree", with(labelRecord, 1, 3), "label of ZelTest::Leaf holds no members"},
  };
  for (auto const& c : cases) {
    // A new tree for each case keeps the cases independent of each other.
    Zel::Ptr<Tree> r = sampleTree();
    auto const before = Zel::attrLogState(*r);
    auto const version = r->version();
    // applyRecord() takes a bare body and works without a start record, unlike apply(), so the
    // good record below is accepted at once.
    Zel::AttrLogReplica replica(r);
    // A good record first: it stays applied, the bad one after it is not.
    replica.applyRecord(recordOf([](Tree& t) { t.weightIs("z", 3.0); }));
    try {
      replica.applyRecord(c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (Zel::Exception const& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(r->weight("z"), 3.0) << c.what;
    // Takes the good record's effect back, so that the state can be compared with the one saved
    // before it.
    r->weightDel("z");
    EXPECT_EQ(Zel::attrLogState(*r), before) << c.what;
    // The two steps are the good record's weight and its deletion here; a refused record must not
    // add a third.
    EXPECT_EQ(r->version(), version + 2) << c.what;
  }
}

// One random change of a tree.
void randomChange(Zel::Entity& e, std::mt19937& rng) {
  // The parameter is an Entity to fit the callback of replicateAcrossProcesses(); the cast is
  // unchecked, so the root passed in must be a Tree.
  Tree& t = static_cast<Tree&>(e);
  auto pick = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
  // Small key ranges make changes hit both present and absent members. The colour follows from the
  // key (4 gives 4 % 3 = 1), so a leaf made again under its key has the same colour.
  std::uint32_t const k = pick(6);
  Color const color = Color(k % 3);
  switch (pick(8)) {
    case 0:
      // Draws 0 to 100, which stays within the setter's limit.
      t.sizeIs(std::uint16_t(pick(101)));
      break;
    case 1:
      t.weightIs(Zel::String8(std::string(1, char('a' + pick(5)))), double(pick(4)));
      break;
    case 2:
      t.weightDel(Zel::String8(std::string(1, char('a' + pick(5)))));
      break;
    case 3:
      t.leafIs(k, color);
      break;
    case 4:
      t.leafDel(k);
      break;
    default:
      // Draws 5, 6 and 7 land here, so three in eight go into a leaf. If leaf k is absent, this
      // step changes nothing.
      if (Zel::Ptr<Leaf> l = t.leaf(k)) {
        switch (pick(4)) {
          case 0:
            l->labelIs(Zel::format("l%u", pick(3)));
            break;
          case 1:
            l->flagIs(pick(4), pick(2) != 0);
            break;
          case 2:
            l->flagDel(pick(4));
            break;
          default:
            if (pick(2))
              l->childIs(pick(3), Color::red);
            else
              l->childDel(pick(3));
        }
      }
  }
}

TEST(ReplicationTest, ReplicaMatchesTheOriginalAcrossTwoProcesses) {
  // Both processes call this, so it must give equal trees; all content then has to arrive through
  // the log.
  auto makeRoot = [] { return Zel::Ptr<Zel::Entity>(new Tree("t")); };
  ZelTest::replicateAcrossProcesses(makeRoot, randomChange, 400);
}

TEST(ReplicationTest, AStartRecordBringsAReplicaToTheWritersStateOnceItHasAllOfIt) {
  Zel::Ptr<Tree> t = sampleTree();
  t->weightIs("b", 2.0);
  t->leaf(3)->flagIs(1, true);
  t->leafIs(5, Color::red);
  Zel::AttrLogWriter writer(t);

  // The replica's tree differs in several ways: a changed size, an extra weight and flag, a
  // missing child, an extra subtree and a leaf of another colour. The start has to remove and
  // remake things as well as add them.
  Zel::Ptr<Tree> r = sampleTree();
  r->sizeIs(1);
  r->weightIs("gone", 1.0);
  r->leaf(3)->flagIs(7, true);
  r->leaf(3)->childDel(4);
  r->leafIs(6, Color::green)->childIs(1, Color::red);  // a subtree the writer does not hold
  r->leafIs(5, Color::blue);                           // made with another parameter
  // Keeps the object itself, so the later comparison tells a leaf that stayed from an equal one
  // made anew.
  Zel::Ptr<Leaf> const shared = r->leaf(3);
  auto const before = Zel::attrLogState(*r);

  Zel::AttrLogReplica replica(r);
  EXPECT_FALSE(replica.synced());
  auto const& log = writer.log()->bytes();
  // Feeds all but the last byte, one at a time. The tree must not move until the starting state is
  // complete, so a stream that breaks off here leaves the old tree whole.
  for (std::size_t i = 0; i + 1 < log.size(); ++i) {
    replica.apply(&log[i], 1);
    ASSERT_EQ(Zel::attrLogState(*r), before) << "after " << i + 1 << " of " << log.size() << " bytes";
  }
  replica.apply(&log.back(), 1);
  EXPECT_TRUE(replica.synced());
  EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*t));
  EXPECT_EQ(r->leaf(5)->color(), Color::red);
  EXPECT_EQ(r->leaf(3), shared);  // what both hold stays, unmade and unmade again
  EXPECT_EQ(replica.streamRefusals(), 0u);

  // A replica that never saw a start refuses the records of changes.
  writer.log()->clear();
  // The log now holds this change alone. The late replica has had no start, so it must refuse the
  // change and keep its size of 7.
  t->sizeIs(9);
  Zel::Ptr<Tree> late = sampleTree();
  Zel::AttrLogReplica lateReplica(late);
  try {
    lateReplica.apply(bytesOf(writer));
    ADD_FAILURE() << "accepted";
  } catch (Zel::RangeException const& e) {
    EXPECT_NE(std::string(e.what()).find("waiting for a start record"), std::string::npos) << e.what();
  }
  EXPECT_EQ(late->size(), 7);
}

TEST(ReplicationTest, NoRecordOverTheLimitIsWrittenOrAwaited) {
  // The key alone is as long as the limit, so a record that holds it together with its other
  // fields must exceed it.
  Zel::String8 const huge(std::string(Zel::AttrLogFrame::recordMax, 'x'));
  Zel::Ptr<Tree> t = sampleTree();
  Zel::AttrLogWriter writer(t);
  writer.log()->clear();
  // The tree takes the change, but the log gets no bytes and the writer counts one lost record.
  t->weightIs(huge, 1.0);
  EXPECT_EQ(writer.log()->size(), 0u);
  EXPECT_EQ(writer.lostCount(), 1u);
  t->sizeIs(8);
  EXPECT_EQ(Zel::attrLogBodies(bytesOf(writer)).size(), 1u);
  // The lost record uses no number, so the size change after it follows on without a gap.
  EXPECT_EQ(writer.sequence(), Zel::attrLogState(*sampleTree()).size() + 2);  // start, state, one change
  try {
    // A new writer has to write the whole state, which includes the huge key, so here the limit
    // raises an exception instead of counting a loss.
    Zel::AttrLogWriter again(t);
    ADD_FAILURE() << "a state over the limit was written";
  } catch (Zel::RangeException const& e) {
    EXPECT_NE(std::string(e.what()).find("over the limit of 65536"), std::string::npos) << e.what();
  }

  // A header announcing 503,382,272 bytes, sound otherwise: refused at once, not waited for.
  std::vector<std::uint8_t> header(std::begin(Zel::AttrLogFrame::magic), std::end(Zel::AttrLogFrame::magic));
  // Record number 7, then the length, both highest byte first: 0x1e010100 is 503,382,272. The size
  // in the expected error is 20 bytes larger than this.
  for (std::uint8_t b : {0, 0, 0, 7, 0x1e, 0x01, 0x01, 0x00}) header.push_back(b);
  // The checksum covers everything before it and must be right; otherwise the header would be
  // refused as damaged and the length check would not be reached.
  std::uint32_t const crc = Zel::AttrLogFrame::crc32c(header.data(), header.size());
  for (int shift = 24; shift >= 0; shift -= 8) header.push_back(std::uint8_t(crc >> shift));
  Zel::Ptr<Tree> r = new Tree("t");
  Zel::AttrLogReplica replica(r);
  try {
    replica.apply(header);
    ADD_FAILURE() << "accepted";
  } catch (Zel::RangeException const& e) {
    EXPECT_EQ(std::string(e.what()),
              "attribute log: record 7 announces a record of 503382292 bytes, over the limit of 65536");
  }
  // The same replica then accepts an ordinary start, so refusing the header has not left it stuck
  // waiting for the announced bytes.
  Zel::Ptr<Tree> small = sampleTree();
  replica.apply(bytesOf(Zel::AttrLogWriter(small)));
  EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*small));
}

// A writer process that dies part way through a record and starts again on the same stream, and
// streams with records damaged, swapped and repeated: the replica process checks its tree at each
// point the writer names, against the writer's state there.
namespace Stream {

// One way to spoil two consecutive records, with what the replica should hold and report
// afterwards.
struct Fault {
  char const* what;
  // The bytes sent for two records of one-record changes a and b.
  std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b)>
      bytes;
  bool keepsA;       // the replica holds a's change afterwards
  char const* text;  // a part of the error the replica raises
};

std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, std::vector<std::uint8_t> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The length must not exceed the record's, since resize() would otherwise pad with zeros.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> a, std::size_t n) {
  a.resize(n);
  return a;
}
// Toggling a bit changes the byte whatever its value was, which storing a fixed value would not
// guarantee.
std::vector<std::uint8_t> flip(std::vector<std::uint8_t> a, std::size_t at) {
  a.at(at) ^= 0x10;
  return a;
}

std::vector<Fault> const& faults() {
  using V = std::vector<std::uint8_t>;
  // After a refusal the replica takes nothing more until the next start. In "swapped", b arrives
  // while a is due, and the a behind it is dropped too, so keepsA is false. In "repeated", the
  // first a is applied, the second is refused and b is lost with it. Both processes build the same
  // list, so an index is enough to name a fault.
  static std::vector<Fault> const all = {
      {"cut to 1 byte", [](V const& a, V const&) { return cut(a, 1); }, false, "bytes skipped"},
      {"cut to 2 bytes", [](V const& a, V const&) { return cut(a, 2); }, false, "bytes skipped"},
      {"cut in half", [](V const& a, V const&) { return cut(a, a.size() / 2); }, false, "checksum does not match"},
      {"cut by 5 bytes", [](V const& a, V const&) { return cut(a, a.size() - 5); }, false, "checksum does not match"},
      {"length damaged", [](V const& a, V const& b) { return cat(flip(a, 9), b); }, false, "header is damaged"},
      {"body damaged", [](V const& a, V const& b) { return cat(flip(a, a.size() - 7), b); }, false,
       "checksum does not match"},
      {"swapped", [](V const& a, V const& b) { return cat(b, a); }, false, "was due"},
      {"repeated", [](V const& a, V const& b) { return cat(cat(a, a), b); }, true, "was due"},
  };
  return all;
}

// The kinds follow each other in a round: good after ordinary changes, fault after the spoiled
// pair, restart after a new writer's start.
enum class Point : std::uint8_t { good, fault, restart };

// What the writer sends beside the stream: where a point falls and the tree's state there.
struct Checkpoint {
  // Counted from the beginning of the stream, not from the previous point; the reader subtracts
  // what it has already taken.
  std::uint64_t streamBytes = 0;
  Point point = Point::good;
  std::uint32_t fault = 0;
  std::vector<std::uint8_t> state;
};

bool sendCheckpoint(int fd, Checkpoint const& c) {
  // The head packs 8 bytes of position, 1 of point and 4 of fault index. Host byte order will do,
  // as both ends are forks of one process.
  std::vector<std::uint8_t> head(13);
  std::memcpy(head.data(), &c.streamBytes, 8);
  head[8] = std::uint8_t(c.point);
  std::memcpy(head.data() + 9, &c.fault, 4);
  return ZelTest::Pipe::send(fd, head) && ZelTest::Pipe::send(fd, c.state);
}

bool receiveCheckpoint(int fd, Checkpoint& c) {
  std::vector<std::uint8_t> head;
  // The size is checked before the copies below read fixed offsets. False also reports the closed
  // pipe, which is how the parent's loop ends.
  if (!ZelTest::Pipe::receive(fd, head) || head.size() != 13 || !ZelTest::Pipe::receive(fd, c.state)) return false;
  std::memcpy(&c.streamBytes, head.data(), 8);
  c.point = Point(head[8]);
  std::memcpy(&c.fault, head.data() + 9, 4);
  return true;
}

std::vector<std::uint8_t> stateOf(Zel::Entity const& root) { return ZelTest::Pipe::flatten(Zel::attrLogState(root)); }

// The writer: for each fault, rounds of random changes, the two changes a fault spoils, and a fresh
// writer on the same tree, as a process that starts again would make.
int writerProcess(int stream, int control, int rounds) {
  // Returns 0 when all was sent, 3 when a send fails and 4 when one of the two changes did not
  // make exactly one record.
  Zel::Ptr<Tree> root = new Tree("t");
  std::mt19937 rng(20261229);
  std::uint64_t sent = 0;
  auto send = [&](std::vector<std::uint8_t> const& bytes) {
    sent += bytes.size();
    return ZelTest::Pipe::writeAll(stream, bytes.data(), bytes.size());
  };
  // Describes the stream as sent so far, so the log has to be flushed first or the state would be
  // ahead of the bytes.
  auto point = [&](Point p, std::uint32_t fault) { return sendCheckpoint(control, {sent, p, fault, stateOf(*root)}); };
  auto writer = std::make_unique<Zel::AttrLogWriter>(root);
  auto flush = [&] {
    bool const ok = send(writer->log()->bytes());
    writer->log()->clear();
    return ok;
  };
  if (!flush() || !point(Point::good, 0)) return 3;
  for (int round = 0; round < rounds; ++round) {
    for (std::uint32_t f = 0; f < faults().size(); ++f) {
      for (int i = 0, n = 1 + int(rng() % 6); i < n; ++i) randomChange(*root, rng);
      if (!flush() || !point(Point::good, f)) return 3;
      // Two changes of one record each; the point after them holds the state the replica keeps.
      auto const before = stateOf(*root);
      // Round and fault index make the key new each time, so the change is real. The length puts
      // the middle of the record past its header, so that "cut in half" fails on the checksum
      // rather than on the header.
      root->weightIs(Zel::format("a key long enough to put half of its record past the header %d %u", round, f), 1.5);
      auto const a = writer->log()->bytes();
      auto const afterA = stateOf(*root);
      writer->log()->clear();
      // Picks whichever of 50 and 51 is not the current size, so that the value really changes.
      root->sizeIs(std::uint16_t(root->size() == 50 ? 51 : 50));
      auto const b = writer->log()->bytes();
      writer->log()->clear();
      if (Zel::attrLogBodies(a).size() != 1 || Zel::attrLogBodies(b).size() != 1) return 4;
      if (!send(faults()[f].bytes(a, b))) return 3;
      // Sent without point(), because the tree already holds both changes while the replica should
      // hold only a's or neither.
      if (!sendCheckpoint(control, {sent, Point::fault, f, faults()[f].keepsA ? afterA : before})) return 3;
      // The old writer goes first, so that its adapters are unlinked before the new one attaches.
      // The new start carries both a and b, which brings the replica level again.
      writer.reset();
      writer = std::make_unique<Zel::AttrLogWriter>(root);
      if (!flush() || !point(Point::restart, f)) return 3;
    }
  }
  return 0;
}

// Reads `n` bytes of the stream into the replica, as they come; the errors raised go to `errors`.
bool feed(int fd, Zel::AttrLogReplica& replica, std::size_t n, std::string& errors) {
  std::uint8_t buf[4096];
  while (n) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most 20 seconds, so a writer that stalls fails the test instead of hanging it.
    if (::poll(&p, 1, 20000) != 1) return false;
    // Never asks for more than is left before the point, since bytes beyond it would change the
    // tree before it is compared.
    ssize_t const r = ::read(fd, buf, std::min(n, sizeof buf));
    if (r <= 0) return false;
    n -= std::size_t(r);
    try {
      replica.apply(buf, std::size_t(r));
    } catch (Zel::Exception const& e) {
      // An error does not stop the feeding, because the replica is expected to find its way back
      // in the bytes that follow.
      errors += e.what();
      errors += "\n";
    }
  }
  return true;
}

}  // namespace Stream

TEST(ReplicationTest, AStreamSurvivesRecordsCutDamagedSwappedAndRepeatedAcrossTwoProcesses) {
  // Checkpoints travel in a pipe of their own, so the damage done to the stream cannot reach them.
  int stream[2], control[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
  ASSERT_EQ(::pipe(control), 0);
  int const rounds = 3;
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(stream[0]);
    ::close(control[0]);
    // Stays 2 if writerProcess() throws. The child leaves through _exit(), so it does not run on
    // into the rest of the test program.
    int status = 2;
    try {
      status = Stream::writerProcess(stream[1], control[1], rounds);
    } catch (...) {
    }
    ::_exit(status);
  }
  ::close(stream[1]);
  ::close(control[1]);
  Zel::Ptr<Tree> r = new Tree("t");
  Zel::AttrLogReplica replica(r);
  std::uint64_t taken = 0;
  std::string errors;  // since the last good point
  std::size_t points = 0;
  Stream::Checkpoint c;
  // Ends when the child exits and the pipe closes, which works only because the parent has closed
  // its own copy of the writing end.
  while (Stream::receiveCheckpoint(control[0], c)) {
    ++points;
    ASSERT_TRUE(Stream::feed(stream[0], replica, std::size_t(c.streamBytes - taken), errors)) << "stream ended early";
    taken = c.streamBytes;
    Stream::Fault const& f = Stream::faults().at(c.fault);
    ASSERT_TRUE(Stream::stateOf(*r) == c.state)
        << f.what << ", point " << int(c.point) << " after " << taken << " bytes";
    switch (c.point) {
      case Stream::Point::good:
        EXPECT_EQ(errors, "") << "before " << f.what;
        EXPECT_TRUE(replica.synced());
        break;
      case Stream::Point::fault:
        break;  // a record cut short is found out only when the bytes after it arrive
      case Stream::Point::restart:
        // The text may have been raised at the fault or only while the new start was read, so it
        // is sought in everything gathered since the last good point.
        EXPECT_NE(errors.find(f.text), std::string::npos) << f.what << ": " << errors;
        EXPECT_TRUE(replica.synced()) << f.what;
        errors.clear();
        break;
    }
  }
  ::close(control[0]);
  ::close(stream[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  // One point for the first start, then three for each fault in each round: 1 + 3 * 8 * 3 = 73.
  EXPECT_EQ(points, 1 + rounds * Stream::faults().size() * 3);
  // Each of the 24 spoiled pairs must be refused at least once, and the total must be higher
  // still.
  EXPECT_GT(replica.streamRefusals(), rounds * Stream::faults().size());
}

}  // namespace
