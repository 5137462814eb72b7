// The table entities: what each operation counts, versions and notifies, their failure paths
// through the table service's fault injection, and the two VLAN counter entities side by side.
#include "TablesTestSupport.h"

#include <zel/OwningCollection.h>
#include <zel/TypeRegistry.h>

#include <sys/stat.h>

#include <functional>
#include <stdexcept>

using namespace TablesTest;
using Quilt::Bridging::QuiltFdbStatus;
using Quilt::Bridging::VlanCounter;

namespace {

// A snapshot of three named counters and one entity's version. Tests take one before and one after
// an operation and compare the difference as a whole, so a failure prints all four numbers
// together.
struct Counts {
  std::uint64_t is, del, notify, version;
  friend bool operator==(Counts const&, Counts const&) = default;
  friend std::ostream& operator<<(std::ostream& os, Counts const& c) {
    return os << "{is " << c.is << ", del " << c.del << ", notify " << c.notify << ", version " << c.version << "}";
  }
};

// The counter names are built from the table name: "quiltFdbStatus" reads quiltFdbStatusIs,
// quiltFdbStatusDel and quiltFdbStatusNotify. Counters go by name, so every entity with that table
// adds to the same three; only the version belongs to the entity passed in.
Counts counts(Zel::Entity const& e, char const* table) {
  std::string t = table;
  return {counter((t + "Is").c_str()), counter((t + "Del").c_str()), counter((t + "Notify").c_str()), e.version()};
}
// The later snapshot goes on the left. The fields are unsigned, so swapped operands would wrap to
// huge numbers instead of going negative.
Counts operator-(Counts const& a, Counts const& b) {
  return {a.is - b.is, a.del - b.del, a.notify - b.notify, a.version - b.version};
}

// Every row made here is in FID 1, so key(1, n) finds the row of fdbRow(n).
QuiltFdbStatus fdbRow(std::uint32_t n, std::uint32_t moves = 0) { return row(1, host(n, moves)); }

// Each test starts on the local, unmounted table; those that need a shared one call mount()
// themselves. The table entity already exists by then, so mounting moves it to another table and
// the log hears "whole".
struct TableEntityTest : MountedTest {
  Zel::Ptr<Quilt::Bridging::Status> table = Quilt::Bridging::statusFactory("fdb");
  Zel::Ptr<TableLog> log = new TableLog;
  void SetUp() override {
    MountedTest::SetUp();
    log->notifierIs(table);
  }
};

// Each case runs alone on an emptied table: its set-up runs first, then the log is cleared and the
// counters are read, so only the operation itself is measured.
TEST_F(TableEntityTest, EachOperationCountsVersionsAndNotifiesAsItShould) {
  struct Case {
    char const* what;
    std::function<void(Quilt::Bridging::Status&)> before;
    std::function<void(Quilt::Bridging::Status&)> op;
    Counts delta;
    std::vector<std::string> log;
  };
  auto three = [](Quilt::Bridging::Status& t) {
    for (std::uint32_t n : {1, 2, 3}) t.quiltFdbStatusIs(fdbRow(n));
  };
  auto none = [](Quilt::Bridging::Status&) {};
  std::string const k1 = "key 02:00:00:00:00:01";
  // The expected differences are in the order is, del, notify, version. An attempt is counted even
  // when it finds nothing, while notify and version move only when a row changes: removing an
  // absent key gives {0, 1, 0, 0}, removing three rows gives {0, 3, 3, 3}. Notifying by hand moves
  // no version.
  std::vector<Case> cases = {
      {"write a new row", none, [](auto& t) { t.quiltFdbStatusIs(fdbRow(1)); }, {1, 0, 1, 1}, {k1}},
      // Not compared with the stored row: an equal row counts, writes and notifies again.
      {"write an equal row",
       [](auto& t) { t.quiltFdbStatusIs(fdbRow(1)); },
       [](auto& t) { t.quiltFdbStatusIs(fdbRow(1)); },
       {1, 0, 1, 1},
       {k1}},
      {"store a row", none, [](auto& t) { EXPECT_EQ(t.newQuiltFdbStatus(fdbRow(1)), fdbRow(1)); }, {0, 0, 0, 0}, {}},
      {"commit a row written in place",
       none,
       [](auto& t) {
         // directIs hands out the row's place in the table and the caller fills it there.
         // Counting, versioning and notifying come with the commit, which must be given this same
         // pointer.
         QuiltFdbStatus* staged = t.quiltFdbStatusBinding().directIs(key(1, 1));
         *staged = fdbRow(1, 9);
         t.quiltFdbStatusCommit(staged);
         EXPECT_EQ(t.quiltFdbStatus(key(1, 1)).moves(), 9u);
       },
       {1, 0, 1, 1},
       {k1}},
      {"remove a row",
       [](auto& t) { t.quiltFdbStatusIs(fdbRow(1, 4)); },
       [](auto& t) { EXPECT_EQ(t.quiltFdbStatusDel(key(1, 1)), fdbRow(1, 4)); },
       {0, 1, 1, 1},
       {k1}},
      {"remove an absent key",
       none,
       [](auto& t) { EXPECT_EQ(t.quiltFdbStatusDel(key(1, 1)), QuiltFdbStatus()); },
       {0, 1, 0, 0},
       {}},
      {"remove under a cursor, counted once",
       [](auto& t) { t.quiltFdbStatusIs(fdbRow(1)); },
       [](auto& t) {
         auto c = t.quiltFdbStatusCursor();
         ASSERT_TRUE(c.first());
         EXPECT_EQ(t.quiltFdbStatusDel(c), fdbRow(1));
         EXPECT_FALSE(c.next());
       },
       {0, 1, 1, 1},
       {k1}},
      {"remove under an ended cursor",
       none,
       [](auto& t) {
         // first() on an empty table leaves the cursor without a row, so removal through it acts
         // like removal of an absent key: the default row comes back and only the attempt is
         // counted.
         auto c = t.quiltFdbStatusCursor();
         EXPECT_FALSE(c.first());
         EXPECT_EQ(t.quiltFdbStatusDel(c), QuiltFdbStatus());
       },
       {0, 1, 0, 0},
       {}},
      {"remove all", three, [](auto& t) { t.quiltFdbStatusDelAll(); }, {0, 3, 3, 3}, {"key", "key", "key"}},
      {"remove all of nothing", none, [](auto& t) { t.quiltFdbStatusDelAll(); }, {0, 0, 0, 0}, {}},
      {"notify a key", none, [](auto& t) { t.quiltFdbStatusNotify(key(1, 1)); }, {0, 0, 1, 0}, {k1}},
      {"notify the whole table", none, [](auto& t) { t.quiltFdbStatusNotifyCollection(); }, {0, 0, 0, 0}, {"whole"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the table and the set-up step both count and notify, so the baseline must be taken
    // after them, not before.
    table->quiltFdbStatusDelAll();
    c.before(*table);
    log->log.clear();
    Counts const before = counts(*table, "quiltFdbStatus");
    c.op(*table);
    EXPECT_EQ(counts(*table, "quiltFdbStatus") - before, c.delta);
    std::vector<std::string> seen = log->log;
    // A bare "key" as the expected entry means that only the kind and number of callbacks matter,
    // not which row came first. Cutting to three characters turns "key 02:00:00:00:00:03" into
    // "key", while a stray "whole" becomes "who" and still fails.
    if (!c.log.empty() && c.log.front() == "key")
      for (auto& s : seen) s = s.substr(0, 3);
    EXPECT_EQ(seen, c.log);
  }
  // Without an observer the per-key notification still counts.
  log->notifierIs(nullptr);
  Counts const before = counts(*table, "quiltFdbStatus");
  table->quiltFdbStatusNotify(key(1, 1));
  EXPECT_EQ(counts(*table, "quiltFdbStatus") - before, (Counts{0, 0, 1, 0}));
}

// Removes another row from inside the removal's notification.
class Meddler : public Quilt::Bridging::Status::NotifieeConst {
 public:
  // The nested removal notifies this observer again with key(1, 2), which matches neither
  // condition, so the recursion ends there. The cast is needed because a NotifieeConst sees its
  // notifier as const.
  void onQuiltFdbStatus(Bridging::HostKey const& k) override {
    auto* t = const_cast<Quilt::Bridging::Status*>(notifier());
    if (k == key(1, 1)) t->quiltFdbStatusDel(key(1, 2));
    if (k == key(1, 3)) throw std::runtime_error("observer failed");
  }
  void onNotificationException(Zel::AttributeId id) override { exceptions.push_back(id); }
  std::vector<Zel::AttributeId> exceptions;
};

TEST_F(TableEntityTest, ARemovalGivesItsOwnRowWhateverTheObserversDoAndTheirErrorsStayWithThem) {
  // Each row carries its own number as its moves, so a row returned for the wrong key would
  // compare unequal.
  for (std::uint32_t n : {1, 2, 3}) table->quiltFdbStatusIs(fdbRow(n, n));
  Zel::Ptr<Meddler> meddler = new Meddler;
  meddler->notifierIs(table);
  // While this removal notifies, the observer removes row 2 as well. The value returned must still
  // be row 1 with 1 move, not whatever the nested removal left behind.
  EXPECT_EQ(table->quiltFdbStatusDel(key(1, 1)), fdbRow(1, 1));
  EXPECT_EQ(table->quiltFdbStatus(key(1, 2)), QuiltFdbStatus());
  log->log.clear();
  table->quiltFdbStatusIs(fdbRow(3, 5));  // the observer throws: reported to it, the pass goes on
  EXPECT_EQ(meddler->exceptions, std::vector<Zel::AttributeId>{258});
  // The log observes the same table as the meddler and still gets its one line. The write stands
  // too: the row reads back with 5 moves.
  EXPECT_EQ(log->log.size(), 1u);
  EXPECT_EQ(table->quiltFdbStatus(key(1, 3)).moves(), 5u);
}

TEST_F(TableEntityTest, ClearErrorsForBadCommitsAndAFullTable) {
  try {
    table->quiltFdbStatusCommit(nullptr);
    FAIL();
  } catch (Pavo::AssertException const& e) {
    EXPECT_STREQ(e.what(), "QuiltMap::directCommit() given no row");
  }
  QuiltFdbStatus r = fdbRow(1);
  try {
    // This row lives on the test's stack and did not come from directIs, so no direct write is
    // open for the commit to finish.
    table->quiltFdbStatusCommit(&r);
    FAIL();
  } catch (Pavo::AssertException const& e) {
    EXPECT_STREQ(e.what(),
                 "QuiltWriter::directCommit() not in direct mode! Make sure the DirectIs/Commit are properly paired!");
  }
  // Before the mount the local table holds 100 rows; the next one changes nothing.
  for (std::uint32_t n = 1; n <= 100; ++n) table->quiltFdbStatusIs(fdbRow(n));
  log->log.clear();
  Counts const before = counts(*table, "quiltFdbStatus");
  // The write is counted before the table is asked for room. Row 101 therefore raises the Is
  // counter by 1, while notify and version, which follow a successful store, stay where they were.
  EXPECT_THROW(table->quiltFdbStatusIs(fdbRow(101)), Pavo::TableFullException);
  EXPECT_EQ(counts(*table, "quiltFdbStatus") - before, (Counts{1, 0, 0, 0}));
  EXPECT_TRUE(log->log.empty());
  EXPECT_EQ(rows(*table).size(), 100u);
}

TEST_F(TableEntityTest, ACommitOutOfDirectModeNeverWritesTheCallersRow) {
  // Rows in read-only memory: a store through the const pointer would end the process.
  static QuiltFdbStatus const fdb{};
  static VlanCounter const vlan{};
  auto counters = Quilt::Bridging::vlanCounterDirFactory("vlan");
  auto snapshots = Quilt::Bridging::vlanCounterSnapshotDirFactory("vlan");
  // Wrapping each commit in a callable puts all three tables through one check, although their row
  // types and method names differ.
  std::vector<std::pair<char const*, std::function<void()>>> const commits = {
      {"quiltFdbStatus", [&] { table->quiltFdbStatusCommit(&fdb); }},
      {"vlanCounter", [&] { counters->vlanCounterCommit(&vlan); }},
      {"vlanCounterSnapshot", [&] { snapshots->vlanCounterSnapshotCommit(&vlan); }},
  };
  for (auto const& [name, commit] : commits) {
    SCOPED_TRACE(name);
    try {
      commit();
      // ADD_FAILURE lets the loop go on to the remaining tables, where FAIL would return from the
      // test at the first one.
      ADD_FAILURE() << "no error";
    } catch (Pavo::AssertException const& e) {
      EXPECT_STREQ(
          e.what(),
          "QuiltWriter::directCommit() not in direct mode! Make sure the DirectIs/Commit are properly paired!");
    }
  }
  EXPECT_TRUE(rows(*table).empty());
}

TEST_F(TableEntityTest, CorruptionIsReportedOnReadsAndRaisedOnWrites) {
  mount();
  log->log.clear();  // the mount's whole-table notification
  // A second entity of the same name made after the mount: it shares the rows with the first but
  // has its own binding, and so its own corruption report and its own pending changes.
  auto reader = Quilt::Bridging::statusFactory("fdb");
  Zel::Ptr<TableLog> readerLog = new TableLog;
  readerLog->notifierIs(reader);
  for (std::uint32_t n = 1; n <= 20; ++n) table->quiltFdbStatusIs(fdbRow(n));
  Bridging::HostKey const victim = key(1, 7);
  auto bytes = Quilt::Testing::tableBytes(reader->quiltFdbStatusBinding());
  // Only the victim's slot state is overwritten; the other 19 rows keep their bytes. The reader
  // still walks no rows afterwards, because the report it recorded ends every walk of that
  // binding.
  bytes[Quilt::Testing::rowOffset(reader->quiltFdbStatusBinding(), &victim) + Quilt::Testing::slotStateOffset] = 9;
  // A read yields the default row and records the report; walks then end at once.
  EXPECT_EQ(reader->quiltFdbStatus(victim), QuiltFdbStatus());
  EXPECT_TRUE(reader->quiltFdbStatusBinding().corruptionReported());
  EXPECT_TRUE(rows(*reader).empty());
  Counts before = counts(*reader, "quiltFdbStatus");
  reader->quiltFdbStatusDelAll();  // its first step meets the report: nothing removed, nothing raised
  EXPECT_EQ(counts(*reader, "quiltFdbStatus") - before, (Counts{0, 0, 0, 0}));
  // A write meets it and raises; the counter stays counted, the version does not move.
  before = counts(*table, "quiltFdbStatus");
  // The writer's binding has not met the damage yet, so it finds it here by itself. Key 7 is
  // written because the lookup has to pass through the damaged slot.
  EXPECT_THROW(table->quiltFdbStatusIs(fdbRow(7, 1)), Pavo::CorruptionDetectedException);
  EXPECT_EQ(counts(*table, "quiltFdbStatus") - before, (Counts{1, 0, 0, 0}));
  // The writer rebuilt the table: every other binding re-reads it.
  table->quiltFdbStatusIs(fdbRow(1));
  // The rebuild reaches the reader as one whole-table notification rather than one per key, and
  // its report is cleared. Only the row written after the rebuild is left; the other rows are gone
  // and would have to be written again.
  reader->quiltFdbStatusBinding().handleChanges();
  EXPECT_EQ(readerLog->log, std::vector<std::string>{"whole"});
  EXPECT_FALSE(reader->quiltFdbStatusBinding().corruptionReported());
  EXPECT_EQ(rows(*reader), std::vector<Bridging::HostKey>{key(1, 1)});
}

TEST_F(TableEntityTest, ChangesOfOtherBindingsArriveAsNotificationsAndAParentNamesAnotherTable) {
  mount();
  auto other = Quilt::Bridging::statusFactory("fdb");
  Zel::Ptr<TableLog> otherLog = new TableLog;
  otherLog->notifierIs(other);
  table->quiltFdbStatusIs(fdbRow(1));
  table->quiltFdbStatusDel(key(1, 1));
  // Taken after the write and the removal, because both entities add to the same named counters
  // and those two operations would otherwise show up in the difference.
  Counts const before = counts(*other, "quiltFdbStatus");
  // The write and the removal of the same key arrive as two changes; they are not merged, although
  // the row is already gone. Delivery counts notifications only: the receiving entity's version
  // does not move.
  EXPECT_EQ(other->quiltFdbStatusBinding().handleChanges(), 2u);
  EXPECT_EQ(otherLog->log.size(), 2u);
  EXPECT_EQ(counts(*other, "quiltFdbStatus") - before, (Counts{0, 0, 2, 0}));

  table->quiltFdbStatusIs(fdbRow(2));
  Zel::Ptr<Zel::Entity> parent = Quilt::Bridging::statusFactory("p");
  // The parent's name goes in front of the entity's own, so the segment changes from test.fdb to
  // test.p.fdb. Row 2, just written to the old table, tells the two apart: it can't be found in
  // the new one.
  other->handleParent(parent);
  EXPECT_EQ(otherLog->log.back(), "whole");
  EXPECT_EQ(other->quiltFdbStatus(key(1, 2)), QuiltFdbStatus());
  EXPECT_EQ(Quilt::Testing::segmentFileName(other->quiltFdbStatusBinding()),
            settings.prefix + "test.p.fdb.quiltFdbStatus");

  // Rows live in the table: the entity goes, they stay.
  table = nullptr;
  EXPECT_EQ(Quilt::Bridging::statusFactory("fdb")->quiltFdbStatus(key(1, 2)), fdbRow(2));
}

TEST_F(TableEntityTest, AnOwningCollectionGivesTheTableItsParentsPath) {
  mount();
  Zel::Ptr<Zel::Entity> owner = Quilt::Bridging::statusFactory("p");
  Zel::OwningCollection<Zel::Name, Quilt::Bridging::Status> children;
  auto child = Quilt::Bridging::statusFactory("child");
  Zel::Ptr<TableLog> childLog = new TableLog;
  childLog->notifierIs(child);
  // Evaluated anew at each call, since the binding moves to another segment whenever the parent
  // changes.
  auto fileOf = [&] { return Quilt::Testing::segmentFileName(child->quiltFdbStatusBinding()); };
  EXPECT_EQ(fileOf(), settings.prefix + "test.child.quiltFdbStatus");
  child->quiltFdbStatusIs(fdbRow(1));

  children.add(*owner, 258, Zel::Name("child"), child);
  EXPECT_EQ(fileOf(), settings.prefix + "test.p.child.quiltFdbStatus");
  EXPECT_EQ(childLog->log.back(), "whole");
  EXPECT_EQ(child->quiltFdbStatus(key(1, 1)), QuiltFdbStatus());  // another table: empty
  // Row 1 is now only in the child's own table and row 2 only in the one under the parent. After
  // the removal below, finding 1 and missing 2 proves which table is bound.
  child->quiltFdbStatusIs(fdbRow(2));

  // Removed, it is back on the table of its own name.
  children.del(*owner, Zel::Name("child"), [](Zel::Name const&) {});
  EXPECT_EQ(fileOf(), settings.prefix + "test.child.quiltFdbStatus");
  EXPECT_EQ(child->quiltFdbStatus(key(1, 1)), fdbRow(1));
  EXPECT_EQ(child->quiltFdbStatus(key(1, 2)), QuiltFdbStatus());
}

TEST_F(TableEntityTest, AConstTableWaitsForAndDeliversTheChangesOfOtherBindings) {
  mount();
  // Waiting for changes and delivering them are const operations, so a holder that may not write
  // the table can still follow it.
  Zel::Ptr<Quilt::Bridging::Status const> const other = Quilt::Bridging::statusFactory("fdb");
  Zel::Ptr<TableLog> otherLog = new TableLog;
  otherLog->notifierIs(other);
  other->quiltFdbStatusHandleChanges();  // the mount's whole-table notification
  otherLog->log.clear();
  EXPECT_FALSE(other->quiltFdbStatusWaitForChange(std::chrono::milliseconds(1)));
  table->quiltFdbStatusIs(fdbRow(1));
  table->quiltFdbStatusIs(fdbRow(2));
  // Both writes are already pending, so the five seconds are only an upper limit. Waiting consumes
  // nothing: the two changes are still there for the next two calls.
  EXPECT_TRUE(other->quiltFdbStatusWaitForChange(std::chrono::seconds(5)));
  EXPECT_EQ(other->quiltFdbStatusHandleChanges(1), 1u);  // at most the number asked for
  EXPECT_EQ(other->quiltFdbStatusHandleChanges(), 1u);
  EXPECT_EQ(otherLog->log.size(), 2u);
  EXPECT_FALSE(other->quiltFdbStatusWaitForChange(std::chrono::milliseconds(1)));
}

TEST_F(TableEntityTest, TheControlIsReachedThroughTheRegistry) {
  table->quiltFdbStatusIs(fdbRow(1));
  auto const* type = Zel::TypeRegistry::instance().type("Quilt::Bridging::Status");
  ASSERT_NE(type, nullptr);
  auto const* control = type->attribute("quiltFdbStatusControl");
  ASSERT_NE(control, nullptr);
  // Attribute ids are fixed numbers that observers receive: 258, the table itself, is the id
  // reported when an observer of its rows throws.
  EXPECT_EQ(control->id, 259u);
  EXPECT_EQ(table->attributeString(259), "quiltFdbStatusControl");
  EXPECT_EQ(control->getText(*table),
            "Value('ZelQuilt::CollectionControl', ** {'tableName': 'quiltFdbStatus', 'shared': False, 'rows': 1, "
            "'capacity': 100, 'corruptionReport': ''})");
  EXPECT_EQ(type->attribute("quiltFdbStatus")->id, 258u);
  // Factory arguments are passed as text in literal form, so the name needs its own quotes inside
  // the string.
  auto made = type->factory({"'byName'"});
  EXPECT_EQ(dynamic_cast<Quilt::Bridging::Status&>(*made).name(), "byName");
}

class VlanLog : public Quilt::Bridging::VlanCounterDir::NotifieeConst {
 public:
  void onVlanCounter(Bridging::VlanId v) override { keys.push_back(v.value()); }
  std::vector<unsigned> keys;
};

TEST_F(TableEntityTest, TheTwoVlanCounterTablesKeepTheirRowsCountersAndObserversApart) {
  // Both entities have the same name and the same row type, so a mix-up between the two tables
  // would show in the lookups, the counters or the observer.
  auto counters = Quilt::Bridging::vlanCounterDirFactory("vlan");
  auto snapshots = Quilt::Bridging::vlanCounterSnapshotDirFactory("vlan");
  Zel::Ptr<VlanLog> vlanLog = new VlanLog;
  vlanLog->notifierIs(counters);
  Counts const c0 = counts(*counters, "vlanCounter"), s0 = counts(*snapshots, "vlanCounterSnapshot");
  VlanCounter const r(Bridging::VlanId(10), Quilt::Bridging::VlanStats(1, 2, 3, 4, 5, 6, 7, 8), 9.5);
  counters->vlanCounterIs(r);
  counters->vlanCounterIs(r);
  EXPECT_EQ(counts(*counters, "vlanCounter") - c0, (Counts{2, 0, 2, 2}));
  EXPECT_EQ(counts(*snapshots, "vlanCounterSnapshot") - s0, (Counts{0, 0, 0, 0}));
  EXPECT_EQ(snapshots->vlanCounterSnapshot(Bridging::VlanId(10)), VlanCounter());
  EXPECT_EQ(vlanLog->keys, (std::vector<unsigned>{10, 10}));

  snapshots->vlanCounterSnapshotIs(r);
  EXPECT_EQ(vlanLog->keys.size(), 2u);
  EXPECT_EQ(snapshots->vlanCounterSnapshotDel(Bridging::VlanId(11)), VlanCounter());  // key 1, zeros, 0.0
  EXPECT_EQ(snapshots->vlanCounterSnapshotDel(Bridging::VlanId(10)), r);
  // One write and two removals, of which only the one for VLAN 10 found a row: is 1, del 2, and
  // notify and version 1 + 1 = 2.
  EXPECT_EQ(counts(*snapshots, "vlanCounterSnapshot") - s0, (Counts{1, 2, 2, 2}));
  EXPECT_EQ(counters->vlanCounter(Bridging::VlanId(10)), r);
  counters->vlanCounterDelAll();
  EXPECT_EQ(counts(*counters, "vlanCounter") - c0, (Counts{2, 1, 3, 3}));
  EXPECT_EQ(counters->attributeString(259), "vlanCounterControl");
  EXPECT_EQ(snapshots->attributeString(258), "vlanCounterSnapshot");
}

TEST_F(TableEntityTest, TheVlanCounterTablesAreSizedToTheVlanIdsByDefault) {
  // Has to be set before mount(), which takes the settings. The fixed capacity of the test
  // settings would otherwise hide the size each table picks by default.
  settings.capacity = ZelQuilt::defaultCapacity;
  mount();
  auto counters = Quilt::Bridging::vlanCounterDirFactory("vlan");
  auto snapshots = Quilt::Bridging::vlanCounterSnapshotDirFactory("vlan");
  // The two bindings are different types; casting both to their common base lets one list hold
  // them.
  for (auto const* binding : {static_cast<Quilt::QuiltMap const*>(&counters->vlanCounterBinding()),
                              static_cast<Quilt::QuiltMap const*>(&snapshots->vlanCounterSnapshotBinding())}) {
    EXPECT_EQ(binding->capacity(), 4094u);
    struct stat st;
    ASSERT_EQ(stat(Quilt::Testing::segmentPath(*binding).c_str(), &st), 0);
    // 512 KiB over 4094 rows leaves about 128 bytes a row, everything else in the segment
    // included.
    EXPECT_LT(st.st_size, 512 * 1024);
  }
}

}  // namespace
