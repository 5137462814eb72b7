// One process: the local table, mounting, writes and reads, change delivery, direct mode, limits,
// names and corruption reports.
#include "QuiltTestSupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <map>

#include <thread>

using namespace QuiltTest;

namespace {

Key k(std::uint32_t id) { return Key{id, 7}; }

std::vector<Key> walk(Table const& t) {
  std::vector<Key> keys;
  auto c = t.cursor();
  for (bool more = c.first(); more; more = c.next()) keys.push_back(c.key());
  return keys;
}

class QuiltMapTest : public MountedTest {};

TEST_F(QuiltMapTest, LocalTableHoldsAHundredRowsAndSharesThemByName) {
  Owner a("e"), b("e"), other("f");
  for (std::uint32_t i = 1; i <= 100; ++i) a.rows.safeWrite(Row::make(k(i), 1));
  EXPECT_FALSE(a.rows.shared());
  EXPECT_EQ(b.rows.find(k(42)), Row::make(k(42), 1));  // same entity name, same local table
  EXPECT_EQ(other.rows.find(k(42)), Row());            // another name, another table
  // The 101st distinct row is refused and changes nothing; an update of a stored row still works.
  EXPECT_THROW(a.rows.safeWrite(Row::make(k(101), 1)), Pavo::TableFullException);
  EXPECT_FALSE(b.rows.contains(k(101)));
  EXPECT_EQ(a.rows.rowCount(), 100u);
  a.rows.safeWrite(Row::make(k(5), 2));
  EXPECT_EQ(b.rows.find(k(5)).version, 2u);
  Row removed;
  EXPECT_TRUE(a.rows.safeRemove(k(5), &removed));
  EXPECT_EQ(removed, Row::make(k(5), 2));
  EXPECT_FALSE(a.rows.safeRemove(k(5), &removed));
  EXPECT_EQ(walk(b.rows).size(), 99u);
  // Each binding hears of the other's changes, never of its own.
  EXPECT_EQ(a.rows.handleChanges(), 0u);
  EXPECT_EQ(b.rows.handleChanges(), 102u);
  EXPECT_EQ(b.keys.back(), k(5));
}

TEST_F(QuiltMapTest, LocalTablesAreKeptApartByThePairOfNames) {
  // Joined, both pairs read "a/b/c": still two tables, each showing the name so joined.
  Owner first("a/b", "c"), second("a", "b/c");
  for (std::uint32_t i = 0; i < 100; ++i) first.rows.safeWrite(Row::make(k(i), 1));
  EXPECT_EQ(second.rows.rowCount(), 0u);
  EXPECT_EQ(second.rows.find(k(1)), Row());
  for (Owner* o : {&first, &second}) {
    o->rows.safeWrite(Row::make(k(1), 2));  // an update fits either table
    try {
      for (std::uint32_t i = 100; i < 201; ++i) o->rows.safeWrite(Row::make(k(i), 1));
      ADD_FAILURE();
    } catch (Pavo::TableFullException const& e) {
      EXPECT_NE(std::string(e.what()).find("local quilt table 'a/b/c'"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(second.rows.find(k(150)).version, 1u);
  EXPECT_EQ(first.rows.find(k(150)), Row());
}

TEST_F(QuiltMapTest, MountMovesEveryBindingToItsSharedTable) {
  Owner a("e"), b("e");
  a.rows.safeWrite(Row::make(k(1), 1));
  mount();
  // Local rows stood in until the mount; both bindings were told to re-read.
  EXPECT_EQ(a.wholes, 1);
  EXPECT_EQ(b.wholes, 1);
  EXPECT_TRUE(a.rows.shared());
  EXPECT_EQ(a.rows.find(k(1)), Row());
  EXPECT_EQ(a.rows.capacity(), 1000u);
  a.rows.safeWrite(Row::make(k(2), 1));
  EXPECT_EQ(b.rows.find(k(2)), Row::make(k(2), 1));
  EXPECT_EQ(Quilt::Testing::segmentFileName(a.rows), settings.prefix + "test.e.rows");
  Owner late("e");  // made after the mount: starts on the shared table, no signal
  EXPECT_EQ(late.wholes, 0);
  EXPECT_EQ(late.rows.find(k(2)).version, 1u);
  ZelQuilt::mountDel();
  EXPECT_EQ(late.wholes, 1);
  EXPECT_FALSE(late.rows.shared());
  EXPECT_EQ(late.rows.rowCount(), 0u);
}

TEST_F(QuiltMapTest, ChangesArriveInOrderAtEveryOtherBinding) {
  mount();
  Owner w("e"), r1("e"), r2("e");
  w.rows.safeWrite(Row::make(k(1), 1));
  w.rows.safeWrite(Row::make(k(2), 1));
  Row removed;
  w.rows.safeRemove(k(1), &removed);
  r1.rows.safeWrite(Row::make(k(3), 1));  // any binding of the writer's process may write
  EXPECT_EQ(r2.rows.handleChanges(2), 2u);
  EXPECT_EQ(r2.rows.handleChanges(), 2u);
  EXPECT_EQ(r2.keys, (std::vector<Key>{k(1), k(2), k(1), k(3)}));
  EXPECT_EQ(r1.rows.handleChanges(), 3u);
  EXPECT_EQ(r1.keys, (std::vector<Key>{k(1), k(2), k(1)}));
  EXPECT_EQ(w.rows.handleChanges(), 1u);
  EXPECT_EQ(w.keys, (std::vector<Key>{k(3)}));
  EXPECT_EQ(w.rows.handleChanges(), 0u);
}

TEST_F(QuiltMapTest, WaitForChangeSleepsUntilAChangeOrTheTimeout) {
  mount();
  Owner w("e"), r("e");
  EXPECT_FALSE(r.rows.waitForChange(std::chrono::milliseconds(20)));
  w.rows.safeWrite(Row::make(k(1), 1));
  EXPECT_FALSE(w.rows.waitForChange(std::chrono::milliseconds(1)));  // its own change is not news
  EXPECT_TRUE(r.rows.waitForChange(std::chrono::seconds(5)));
  r.rows.handleChanges();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    w.rows.safeWrite(Row::make(k(2), 1));
  });
  EXPECT_TRUE(r.rows.waitForChange(std::chrono::seconds(30)));
  writer.join();
  EXPECT_EQ(r.rows.handleChanges(), 1u);
  // After a wait that found something it watches the head first, and still ends at its timeout.
  EXPECT_FALSE(r.rows.waitForChange(std::chrono::milliseconds(5)));
}

TEST_F(QuiltMapTest, FallingBehindTheChangeRecordAsksForARereadTakenFirst) {
  settings.changeRecord = 16;
  mount();
  Owner w("e"), r("e");
  for (std::uint32_t i = 0; i < 100; ++i) w.rows.safeWrite(Row::make(k(i % 30), i + 1));
  std::size_t seenRows = 0;
  r.whole = [&] {
    seenRows = walk(r.rows).size();
    w.rows.safeWrite(Row::make(k(500), 1));  // changed during the re-read: must still arrive
  };
  EXPECT_EQ(r.rows.handleChanges(), 1u);
  EXPECT_EQ(r.wholes, 1);
  EXPECT_TRUE(r.keys.empty());
  EXPECT_EQ(seenRows, 30u);
  EXPECT_EQ(r.rows.handleChanges(), 1u);
  EXPECT_EQ(r.keys, std::vector<Key>{k(500)});
}

TEST_F(QuiltMapTest, AReaderSlowerThanItsWriterForAWhileCatchesUpKeyByKey) {
  settings.changeRecord = 16;
  mount();
  Owner w("e"), r("e");
  std::vector<Key> written;
  auto write = [&](std::uint32_t id) {
    w.rows.safeWrite(Row::make(k(id), id + 1));
    written.push_back(k(id));
  };
  for (std::uint32_t i = 0; i < 8; ++i) write(i);
  // Each delivery lets the writer make three more changes: far more than the record holds before
  // the reader is through.
  std::uint32_t id = 8;
  r.perKey = [&](Key const&) {
    for (int n = 0; n < 3 && id < 200; ++n) write(id++);
  };
  while (r.rows.handleChanges() > 0) {
  }
  EXPECT_EQ(r.wholes, 0);
  EXPECT_EQ(r.keys, written);
  EXPECT_EQ(written.size(), 200u);

  // A re-read during which the writer makes more changes than the record holds: they arrive key by
  // key after it, and the re-read is not repeated.
  r.perKey = nullptr;
  r.keys.clear();
  written.clear();
  for (std::uint32_t i = 0; i < 40; ++i) w.rows.safeWrite(Row::make(k(i), 500));  // lost: a re-read
  r.whole = [&] {
    if (r.wholes > 1) return;
    auto c = r.rows.cursor();
    for (bool more = c.first(); more; more = c.next())
      if (c.key().id < 1000) write(1000 + c.key().id);
  };
  std::size_t calls = 0;
  while (std::size_t n = r.rows.handleChanges()) calls += n;
  EXPECT_EQ(r.wholes, 1);
  EXPECT_EQ(written.size(), 200u);
  EXPECT_EQ(r.keys, written);
  EXPECT_EQ(calls, 1 + written.size());
}

TEST_F(QuiltMapTest, DirectModeStagesTheRowUntilItsCommit) {
  mount();
  Owner w("e"), r("e");
  try {
    Row row = Row::make(k(1), 1);
    w.rows.directCommit(&row);
    FAIL();
  } catch (Pavo::AssertException const& e) {
    EXPECT_STREQ(e.what(),
                 "QuiltWriter::directCommit() not in direct mode! Make sure the DirectIs/Commit are properly paired!");
  }
  w.rows.safeWrite(Row::make(k(1), 1));
  Row* staged = w.rows.directIs(k(1));
  EXPECT_EQ(*staged, Row::make(k(1), 1));
  *staged = Row::make(k(1), 2);
  EXPECT_EQ(r.rows.find(k(1)).version, 1u);  // not visible yet
  w.rows.directCommit(staged);
  EXPECT_EQ(r.rows.find(k(1)), Row::make(k(1), 2));
  EXPECT_FALSE(w.rows.direct());
  Row* fresh = w.rows.directIs(k(9));
  EXPECT_EQ(fresh->key, k(9));
  EXPECT_EQ(fresh->version, 0u);
}

TEST_F(QuiltMapTest, AFullSharedTableRefusesANewRowAndChangesNothing) {
  settings.capacity = 10;
  mount();
  Owner w("e"), r("e");
  for (std::uint32_t i = 0; i < 10; ++i) w.rows.safeWrite(Row::make(k(i), 1));
  try {
    w.rows.safeWrite(Row::make(k(10), 1));
    FAIL();
  } catch (Pavo::TableFullException const& e) {
    EXPECT_NE(std::string(e.what()).find("is full"), std::string::npos) << e.what();
  }
  w.rows.safeWrite(Row::make(k(3), 2));
  EXPECT_EQ(walk(r.rows).size(), 10u);
  EXPECT_EQ(r.rows.handleChanges(), 11u);
}

TEST_F(QuiltMapTest, NamesNeverReachOutsideTheDirectory) {
  struct Case {
    std::vector<std::string> path;
    char const* table;
    bool mappable;
  };
  std::string const longName(300, 'a');
  for (Case const& c : {Case{{"e"}, "../../etc/passwd", true}, Case{{".."}, "x", true}, Case{{"a/b", "c"}, "t", true},
                        Case{{"%2F"}, ".", true}, Case{{std::string("n\0l", 3)}, "t\n", true}, Case{{}, "", false},
                        Case{{longName}, "t", false}}) {
    try {
      std::string file = ZelQuilt::segmentFileName(settings, c.path, c.table);
      EXPECT_TRUE(c.mappable) << file;
      EXPECT_EQ(file.find('/'), std::string::npos) << file;
      EXPECT_EQ(file.rfind(settings.prefix, 0), 0u) << file;
    } catch (Pavo::InvalidNameException const&) {
      EXPECT_FALSE(c.mappable) << c.table;
    }
  }
  // Distinct names stay distinct.
  EXPECT_NE(ZelQuilt::segmentFileName(settings, {"a.b"}, "c"), ZelQuilt::segmentFileName(settings, {"a"}, "b.c"));
  EXPECT_NE(ZelQuilt::segmentFileName(settings, {"a%2E"}, "c"), ZelQuilt::segmentFileName(settings, {"a."}, "c"));
  auto bad = settings;
  for (std::string prefix : {"", "../x", "a/b", "x.y"}) {
    bad.prefix = prefix;
    EXPECT_THROW(ZelQuilt::mountIs(bad), Pavo::InvalidNameException) << prefix;
  }
  EXPECT_THROW(Owner("e", ""), Pavo::InvalidNameException);
  mount();
  Owner hostile("../../../tmp/x", "../y");
  hostile.rows.safeWrite(Row::make(k(1), 1));
  EXPECT_EQ(Quilt::Testing::segmentFileName(hostile.rows),
            settings.prefix + "test.%2E%2E%2F%2E%2E%2F%2E%2E%2Ftmp%2Fx.%2E%2E%2Fy");
}

TEST_F(QuiltMapTest, AMountWithCapacitiesOrAChangeRecordOutOfRangeIsRefusedAndChangesNothing) {
  mount();
  Owner w("e");
  w.rows.safeWrite(Row::make(k(1), 1));
  struct Case {
    std::uint32_t capacity, changeRecord;
    std::map<std::string, std::uint32_t> tables;
  };
  for (Case const& c : {Case{0, 0, {}}, Case{(1u << 28) + 1, 0, {}}, Case{1000, 100, {}}, Case{1000, 8, {}},
                        Case{1000, 1u << 25, {}}, Case{1000, 0, {{"rows", 0}}}}) {
    auto bad = settings;
    bad.name = "other";
    bad.capacity = c.capacity;
    bad.changeRecord = c.changeRecord;
    bad.tableCapacity = c.tables;
    EXPECT_THROW(ZelQuilt::mountIs(bad), Pavo::AssertException) << c.capacity << " " << c.changeRecord;
  }
  // Still the table of the last good mount, for bindings made before and after.
  EXPECT_EQ(w.wholes, 0);
  EXPECT_EQ(Quilt::Testing::segmentFileName(w.rows), settings.prefix + "test.e.rows");
  Owner late("e");
  EXPECT_EQ(late.rows.find(k(1)).version, 1u);
}

TEST_F(QuiltMapTest, ATableWhoseFileNowNamesAnotherIsLeftForTheNewOne) {
  // A table's file removed (a cleaner of the directory, say) and made anew by the next binding: the
  // old table is never retired, yet its writer and its readers must all move to the new one.
  mount();
  Owner w("e"), r("e");
  w.rows.safeWrite(Row::make(k(1), 1));
  ASSERT_EQ(r.rows.find(k(1)).version, 1u);
  ASSERT_EQ(ZelQuilt::removeSegments(settings.directory, settings.prefix), 1u);
  Owner fresh("e");  // finds no file: makes the table anew
  for (std::uint32_t i = 0; i < 100; ++i) w.rows.safeWrite(Row::make(k(100), i + 1));
  EXPECT_EQ(fresh.rows.find(k(100)).version, 100u);
  EXPECT_TRUE(r.rows.waitForChange(std::chrono::seconds(20)));
  r.rows.handleChanges();
  EXPECT_EQ(r.wholes, 1);
  EXPECT_EQ(walk(r.rows), std::vector<Key>{k(100)});
  w.rows.handleChanges();
  EXPECT_EQ(w.wholes, 1);
}

TEST_F(QuiltMapTest, AFileThatIsNoTableCostsNoMemory) {
  mount();
  std::string const path = tables() + "/" + ZelQuilt::segmentFileName(settings, {"e"}, "rows");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  off_t const size = off_t(256) << 20;
  ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: no pages yet
  ASSERT_EQ(pwrite(fd, "garbage!", 8, 0), 8);
  Owner r("e");
  EXPECT_TRUE(r.rows.corruptionReported());
  EXPECT_NE(r.rows.corruptionReport().find("bad magic"), std::string::npos) << r.rows.corruptionReport();
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_LT(st.st_blocks * 512, std::int64_t(1) << 20);
}

TEST_F(QuiltMapTest, AParentNamesAnotherTable) {
  mount();
  Owner w("e"), r("e");
  w.rows.safeWrite(Row::make(k(1), 1));
  Owner parent("p");
  r.rows.handleParent(&parent);
  EXPECT_EQ(r.wholes, 1);
  EXPECT_EQ(Quilt::Testing::segmentFileName(r.rows), settings.prefix + "test.p.e.rows");
  EXPECT_EQ(r.rows.find(k(1)), Row());
  r.rows.handleParent(&parent);  // the same parent: nothing
  EXPECT_EQ(r.wholes, 1);
}

TEST_F(QuiltMapTest, SizeComesFromTheSegmentAndAWriterSwitchesAnother) {
  settings.capacity = 500;
  mount();
  {
    Owner w("e");
    w.rows.safeWrite(Row::make(k(1), 1));
  }  // the writer goes: the table stays
  settings.capacity = 50;
  mount();  // this process now asks for 50 rows
  Owner r("e");
  EXPECT_EQ(r.rows.capacity(), 500u);  // a reader takes the table as it is
  EXPECT_EQ(r.rows.find(k(1)).version, 1u);
  Owner w2("e");
  w2.rows.safeWrite(Row::make(k(2), 1));  // a writer replaces it by one of its own capacity
  EXPECT_EQ(w2.rows.capacity(), 50u);
  EXPECT_EQ(r.rows.handleChanges(), 1u);
  EXPECT_EQ(r.wholes, 1);
  EXPECT_EQ(r.rows.capacity(), 50u);
  EXPECT_EQ(walk(r.rows), std::vector<Key>{k(2)});
}

TEST_F(QuiltMapTest, MountingAgainWithAnotherCapacityReplacesTheWritersTable) {
  settings.capacity = 500;
  mount();
  Owner w("e"), r("e");
  w.rows.safeWrite(Row::make(k(1), 1));
  settings.capacity = 50;
  mount();
  w.rows.safeWrite(Row::make(k(2), 1));
  EXPECT_EQ(w.rows.capacity(), 50u);
  EXPECT_EQ(r.rows.handleChanges(), 1u);  // the switch: a re-read
  EXPECT_EQ(r.rows.capacity(), 50u);
  EXPECT_EQ(walk(r.rows), std::vector<Key>{k(2)});
  settings.tableCapacity["rows"] = 70;  // as does a capacity given for the table
  mount();
  w.rows.safeWrite(Row::make(k(3), 1));
  EXPECT_EQ(w.rows.capacity(), 70u);
  mount();  // the same capacity again: the table stays
  w.rows.safeWrite(Row::make(k(4), 1));
  EXPECT_EQ(w.rows.rowCount(), 2u);
}

// A key with as few values as a VLAN id.
struct Vlan {
  std::uint16_t value = 1;
  static constexpr std::uint16_t min = 1;
  static constexpr std::uint16_t max = 4094;
  std::uint32_t hash() const { return value * 2654435761u; }
};
struct VlanRow {
  Vlan key;
  std::uint16_t pad = 0;
  std::uint32_t counts[18] = {};
};
static_assert(sizeof(VlanRow) == 76);

class VlanOwner : public Zel::Entity {
 public:
  VlanOwner() : Entity("v") { rows.entity("counters", this, &VlanOwner::onRow, &VlanOwner::onRows); }
  void onRow(Vlan const&) {}
  void onRows() {}
  ZelQuilt::ZelQuiltMap<Vlan, VlanRow> rows;
};

TEST_F(QuiltMapTest, ATableOfBoundedKeysIsMadeNoLargerThanItsKeysNeed) {
  struct Case {
    std::uint32_t capacity;
    std::map<std::string, std::uint32_t> tables;
    std::uint32_t expected;
  };
  for (Case const& c : {Case{ZelQuilt::defaultCapacity, {}, 4094}, Case{1000, {}, 1000},
                        Case{ZelQuilt::defaultCapacity, {{"counters", 8000}}, 8000}}) {
    settings.capacity = c.capacity;
    settings.tableCapacity = c.tables;
    mount();
    VlanOwner v;
    VlanRow row;
    row.key.value = 4094;
    v.rows.safeWrite(row);  // the writer keeps the table it made
    EXPECT_EQ(v.rows.capacity(), c.expected);
    struct stat st;
    ASSERT_EQ(stat(Quilt::Testing::segmentPath(v.rows).c_str(), &st), 0);
    if (c.expected == 4094) {
      EXPECT_LT(st.st_size, 512 * 1024);
    }
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
  }
}

// Pages of the process's memory now, from /proc/self/statm.
std::size_t residentPages() {
  std::size_t size = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu %zu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident;
}

TEST_F(QuiltMapTest, AReaderMapsOnlyThePagesItReads) {
  settings.capacity = ZelQuilt::defaultCapacity;  // a 62 MB table
  mount();
  Owner w("e");
  w.rows.safeWrite(Row::make(k(1), 1));
  Child reader([&] {
    ZelQuilt::mountIs(settings);
    std::size_t const before = residentPages();
    Owner r("e");
    bool const read = r.rows.find(k(1)) == Row::make(k(1), 1);
    std::size_t const grown = (residentPages() - before) * std::size_t(sysconf(_SC_PAGESIZE));
    std::fprintf(stderr, "reader: %zu bytes more resident\n", grown);
    return read && grown < (8u << 20);
  });
  EXPECT_TRUE(reader.succeeded());
}

// A binding whose handler returns: the operation then raises the "no man's land" error.
class Lenient : public Zel::Entity {
 public:
  struct Map : Table {
    void corruptionDetected(std::string const& msg) override { reports.push_back(msg); }
    std::vector<std::string> reports;
  };
  Lenient() : Entity("e") { rows.entity("rows", this, &Lenient::onRow, &Lenient::onRows); }
  void onRow(Key const&) {}
  void onRows() {}
  Map rows;
};

TEST_F(QuiltMapTest, CorruptSlotsAreReportedNeverACrash) {
  mount();
  Owner w("e"), r("e");
  for (std::uint32_t i = 0; i < 20; ++i) w.rows.safeWrite(Row::make(k(i), 1));
  Key const victim = k(7);
  std::int64_t at = Quilt::Testing::rowOffset(r.rows, &victim);
  ASSERT_GT(at, 0);
  auto bytes = Quilt::Testing::tableBytes(r.rows);
  bytes[at + Quilt::Testing::slotStateOffset] = 9;
  try {
    Row out;
    r.rows.rawFind(&victim, &out);
    FAIL();
  } catch (Pavo::CorruptionDetectedException const& e) {
    EXPECT_NE(std::string(e.what()).find("slot"), std::string::npos) << e.what();
  }
  // The safe read records the report: finds give the default row, walks end.
  EXPECT_EQ(r.rows.find(victim), Row());
  EXPECT_TRUE(r.rows.corruptionReported());
  EXPECT_EQ(r.rows.find(k(1)), Row());
  EXPECT_TRUE(walk(r.rows).empty());
  // The report reaches the writer, whose next write rebuilds the table; every binding re-reads.
  EXPECT_THROW(w.rows.safeWrite(Row::make(k(1), 2)), Pavo::CorruptionDetectedException);
  w.rows.safeWrite(Row::make(k(1), 3));
  EXPECT_EQ(r.rows.handleChanges(), 1u);
  EXPECT_EQ(r.wholes, 1);
  EXPECT_FALSE(r.rows.corruptionReported());
  EXPECT_EQ(walk(r.rows), std::vector<Key>{k(1)});
  EXPECT_EQ(w.rows.handleChanges(), 1u);  // the writer's own binding re-reads too
  EXPECT_EQ(w.wholes, 1);

  Lenient lenient;
  Key const one = k(1);
  bytes = Quilt::Testing::tableBytes(lenient.rows);
  bytes[Quilt::Testing::rowOffset(lenient.rows, &one) + Quilt::Testing::slotStateOffset] = 5;
  try {
    lenient.rows.safeWrite(Row::make(one, 4));
    FAIL();
  } catch (Pavo::AssertException const& e) {
    EXPECT_STREQ(e.what(), "QuiltMap::safeWrite() in no man's land");
  }
  Row removed;
  EXPECT_THROW(lenient.rows.safeRemove(one, &removed), Pavo::AssertException);
  EXPECT_EQ(lenient.rows.reports.size(), 2u);
}

TEST_F(QuiltMapTest, CorruptHeadersAreReportedWhereverTheyAreMet) {
  mount();
  Owner w("e"), r("e");
  w.rows.safeWrite(Row::make(k(1), 1));
  auto bytes = Quilt::Testing::tableBytes(w.rows);
  for (std::size_t offset : {Quilt::Testing::headerMagicOffset, Quilt::Testing::headerCapacityOffset}) {
    std::vector<unsigned char> saved(bytes.begin(), bytes.begin() + 64);
    bytes[offset] ^= 0x5a;
    // A binding mapping it now finds the header bad; one that mapped it earlier sees it change.
    Owner late("e");
    EXPECT_TRUE(late.rows.corruptionReported());
    EXPECT_NE(late.rows.corruptionReport().find("header"), std::string::npos) << late.rows.corruptionReport();
    EXPECT_EQ(late.rows.find(k(1)), Row());
    r.rows.handleChanges();
    EXPECT_TRUE(r.rows.corruptionReported());
    EXPECT_NE(r.rows.corruptionReport().find("offset"), std::string::npos) << r.rows.corruptionReport();
    std::copy(saved.begin(), saved.end(), bytes.begin());
    // The writer rebuilds on its next write; both readers move to the fresh table.
    EXPECT_THROW(w.rows.safeWrite(Row::make(k(1), 2)), Pavo::CorruptionDetectedException);
    w.rows.safeWrite(Row::make(k(2), 1));
    late.rows.handleChanges();
    r.rows.handleChanges();
    EXPECT_EQ(late.rows.find(k(2)).version, 1u);
    EXPECT_EQ(r.rows.find(k(2)).version, 1u);
    bytes = Quilt::Testing::tableBytes(w.rows);
    Row removed;
    w.rows.safeRemove(k(2), &removed);
  }
}

TEST_F(QuiltMapTest, ASegmentOfAnotherLayoutIsRefusedThenMadeAnew) {
  mount();
  {
    Owner w("e");
    for (std::uint32_t i = 0; i < 20; ++i) w.rows.safeWrite(Row::make(k(i), 1));
    // As a writer of the earlier layout would have left it: a sound header of version 2.
    auto bytes = Quilt::Testing::tableBytes(w.rows);
    std::uint32_t const old = 2;
    std::memcpy(&bytes[Quilt::Testing::headerVersionOffset], &old, 4);
    Quilt::Testing::sealHeader(bytes);
  }
  Owner r("e");
  EXPECT_TRUE(r.rows.corruptionReported());
  EXPECT_NE(r.rows.corruptionReport().find("format version 2, expected 3"), std::string::npos)
      << r.rows.corruptionReport();
  EXPECT_EQ(r.rows.find(k(3)), Row());
  EXPECT_TRUE(walk(r.rows).empty());
  // A writer takes it for corrupt as well and makes the table anew in the current layout; the
  // reader moves to it.
  Owner w("e");
  EXPECT_THROW(w.rows.safeWrite(Row::make(k(5), 1)), Pavo::CorruptionDetectedException);
  w.rows.safeWrite(Row::make(k(5), 2));
  EXPECT_EQ(w.rows.rowCount(), 1u);
  r.rows.handleChanges();
  EXPECT_FALSE(r.rows.corruptionReported());
  EXPECT_EQ(walk(r.rows), std::vector<Key>{k(5)});
}

TEST_F(QuiltMapTest, TheWriterKeepsItsOwnRowCountAndTakesAnotherForCorruption) {
  mount();
  struct Case {
    char const* what;
    std::uint32_t word;
    std::function<void(Owner&)> write;
  };
  std::vector<Case> const cases = {
      {"an insert into a table said to be full", 1000, [](Owner& w) { w.rows.safeWrite(Row::make(k(100), 1)); }},
      {"an update", 5, [](Owner& w) { w.rows.safeWrite(Row::make(k(3), 2)); }},
      {"a removal from a table said to be empty", 0, [](Owner& w) {
         Row removed;
         w.rows.safeRemove(k(3), &removed);
       }}};
  Owner w("e"), r("e");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t i = 0; i < 17; ++i) w.rows.safeWrite(Row::make(k(i), 1));
    r.rows.handleChanges();
    r.wholes = 0;
    // Another party writes the shared word; the writer's own count still says 17.
    auto bytes = Quilt::Testing::tableBytes(r.rows);
    std::uint32_t const word = c.word;
    std::memcpy(&bytes[Quilt::Testing::headerRowCountOffset], &word, 4);
    try {
      c.write(w);
      ADD_FAILURE() << "no corruption report";
    } catch (Pavo::CorruptionDetectedException const& e) {
      EXPECT_NE(std::string(e.what()).find("offset 72"), std::string::npos) << e.what();
    }
    // Rebuilt, as for every corruption: the readers re-read, the writer writes on.
    EXPECT_EQ(r.rows.handleChanges(), 1u);
    EXPECT_EQ(r.wholes, 1);
    EXPECT_TRUE(walk(r.rows).empty());
    w.rows.safeWrite(Row::make(k(1), 3));
    EXPECT_EQ(r.rows.find(k(1)).version, 3u);
    EXPECT_EQ(r.rows.rowCount(), 1u);
    w.rows.handleChanges();
  }
}

TEST_F(QuiltMapTest, ATableTooBigForItsDirectoryFailsWhenItIsMade) {
  // A file size limit stands in for a small /dev/shm: the space is reserved at creation.
  Child child([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &lim);
    settings.capacity = 1 << 20;
    ZelQuilt::mountIs(settings);
    try {
      Owner o("e");
      return false;
    } catch (Pavo::SystemException const& e) {
      return std::string(e.what()).find("cannot reserve") != std::string::npos;
    }
  });
  EXPECT_TRUE(child.succeeded());
}

}  // namespace
