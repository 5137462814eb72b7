// The FDB reader in one process: a writing table entity and the reader's own entity of the same
// name share the table, and the reader's binding delivers the writer's changes.
#include "TablesTestSupport.h"

#include <zel/Trace.h>
#include <zel/TypeRegistry.h>

using namespace TablesTest;
using Bridging::ReaderFdbStatusSm;
using Quilt::Bridging::QuiltFdbStatus;

namespace {

// Drives a reader machine within one process by writing rows through one entity, pumping the
// changes through the other and checking the status the reader fills. Rows go in with publish()
// and withdraw() on `written`; deliver() makes `table` hand the changes to the reader, which
// alters `mirror`, and mirrored() and fids() look at the outcome. Where a test checks the mirror
// without a deliver() first, the reader has to learn of the rows another way: by a pass over the
// whole table, a notification raised by hand or a direct call of a handler.
struct ReaderTest : MountedTest {
  Zel::Ptr<Quilt::Bridging::Status> written = Quilt::Bridging::statusFactory("fdb");
  Zel::Ptr<Quilt::Bridging::Status> table = Quilt::Bridging::statusFactory("fdb");
  Zel::Ptr<Bridging::Status> mirror = Bridging::statusFactory("mirror");

  Zel::Ptr<ReaderFdbStatusSm> reader() { return Bridging::readerFdbStatusSmFactory(mirror, table); }
  void publish(std::uint16_t fid, Bridging::LearnedHost const& h) { written->quiltFdbStatusIs(row(fid, h)); }
  void withdraw(std::uint16_t fid, std::uint32_t n) { written->quiltFdbStatusDel(key(fid, n)); }
  // As the agent delivers: through the const table it gave the reader.
  void deliver() { Zel::Ptr<Quilt::Bridging::Status const>(table)->quiltFdbStatusHandleChanges(); }
  // A FID the mirror lacks and a host its FdbStatus lacks both give the default LearnedHost, so
  // !mirrored() holds in either case. Whether the FdbStatus itself went needs a separate check
  // against nullptr.
  Bridging::LearnedHost mirrored(std::uint16_t fid, std::uint32_t n) const {
    auto f = mirror->fdbStatus(Bridging::Fid(fid));
    return f ? f->learnedHost(mac(n)) : Bridging::LearnedHost();
  }
  std::size_t fids() const { return mirror->fdbStatusCount(); }
};

TEST_F(ReaderTest, StartsWithAPassThatAddsAndUpdatesOnly) {
  publish(1, host(1, 2, 3.5));
  publish(2, host(2));
  mirror->fdbStatusIs(Bridging::Fid(9))->learnedHostIs(host(9));  // no row: stays
  mirror->fdbStatusIs(Bridging::Fid(1))->learnedHostIs(host(8));
  // Both rows are in the table before the reader exists and nothing is delivered, so the pass made
  // at its start has to bring them in.
  auto r = reader();
  EXPECT_EQ(mirrored(1, 1), host(1, 2, 3.5));
  EXPECT_EQ(mirrored(2, 2), host(2));
  EXPECT_EQ(mirrored(9, 9), host(9));
  EXPECT_EQ(mirrored(1, 8), host(8));
  EXPECT_EQ(fids(), 3u);
}

TEST_F(ReaderTest, RemovedRowsDeleteTheirHostAndAFidLeftWithoutHosts) {
  auto r = reader();
  publish(1, host(1));
  publish(1, host(2));
  publish(2, host(3));
  deliver();
  ASSERT_EQ(fids(), 2u);
  withdraw(1, 1);
  deliver();
  EXPECT_EQ(mirrored(1, 2), host(2));  // the FID's other host stays
  EXPECT_TRUE(!mirrored(1, 1));
  // A FID whose FdbStatus holds no host is deleted even when the removed row's host was not there.
  mirror->fdbStatus(Bridging::Fid(2))->learnedHostDel(mac(3));
  // The host was just taken out of the mirror by hand, so FID 2 has an empty FdbStatus. The row's
  // removal finds no host to delete but must still drop that FdbStatus.
  withdraw(2, 3);
  deliver();
  EXPECT_EQ(mirror->fdbStatus(Bridging::Fid(2)), nullptr);
  std::uint64_t const v = mirror->version();
  r->handleQuiltFdbStatus(key(5, 5));  // a FID the status lacks: nothing
  EXPECT_EQ(mirror->version(), v);
  // A row equal to the default row is a removed row.
  mirror->fdbStatusIs(Bridging::Fid(0))->learnedHostIs(host(4));
  // The key of this row is FID 0 with the zero address. A lookup of an absent row gives the same
  // value, so the reader cannot tell the two apart: FID 0 keeps host 4 alone and gains no host
  // with the zero address.
  written->quiltFdbStatusIs(QuiltFdbStatus());
  deliver();
  EXPECT_EQ(mirror->fdbStatus(Bridging::Fid(0))->learnedHostCount(), 1u);
  EXPECT_EQ(mirrored(0, 4), host(4));
}

TEST_F(ReaderTest, ARowNotifiedTwiceChangesTheStatusOnce) {
  auto r = reader();
  publish(1, host(1, 1));
  deliver();
  auto f = mirror->fdbStatus(Bridging::Fid(1));
  // Taken once the host is stored. The repeated notifications, one on each entity, find a row
  // equal to it and must not move the version.
  std::uint64_t const v = f->version();
  written->quiltFdbStatusNotify(key(1, 1));
  table->quiltFdbStatusNotify(key(1, 1));
  EXPECT_EQ(f->version(), v);
}

TEST_F(ReaderTest, RowsWithAnUnknownEntryTypeAreTracedAndSkipped) {
  std::vector<Zel::TraceLine> traced;
  Zel::traceLevelEnabledIs("FdbStatusSm", 5, true);
  Zel::traceSinkIs([&](Zel::TraceLine const& l) { traced.push_back(l); });
  auto r = reader();
  QuiltFdbStatus bad = row(1, host(1));
  bad.entryTypeIs(Bridging::EntryType(77));
  written->quiltFdbStatusIs(bad);
  publish(1, host(2));
  deliver();
  // The sink refers to the local `traced`, so it is cleared before the ASSERT below, which can
  // leave the test early.
  Zel::traceSinkIs(nullptr);
  Zel::traceLevelEnabledIs("FdbStatusSm", 5, false);
  EXPECT_TRUE(!mirrored(1, 1));
  EXPECT_EQ(mirrored(1, 2), host(2));
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].level, 5u);
  EXPECT_EQ(traced[0].facility, "FdbStatusSm");
  EXPECT_EQ(traced[0].text,
            "row Value('Bridging::HostKey', ** {'fid': 1, 'addr': 02:00:00:00:00:01}) skipped: entry type 77");
}

TEST_F(ReaderTest, AWholeTableNotificationRemovesTheMirroredHostsWithoutARow) {
  auto r = reader();
  publish(1, host(1));
  publish(1, host(2));
  deliver();
  mirror->fdbStatusIs(Bridging::Fid(1))->learnedHostIs(host(3));  // never mirrored: stays
  mirror->fdbStatusIs(Bridging::Fid(4))->learnedHostIs(host(4));
  // Neither this removal nor the new row is delivered singly; the whole-table notification has to
  // find both by comparing the table with the hosts already mirrored.
  withdraw(1, 2);
  publish(2, host(5));
  table->quiltFdbStatusNotifyCollection();  // as the binding does after a mount or a switch
  EXPECT_TRUE(!mirrored(1, 2));
  EXPECT_EQ(mirrored(1, 1), host(1));
  EXPECT_EQ(mirrored(1, 3), host(3));
  EXPECT_EQ(mirrored(4, 4), host(4));
  EXPECT_EQ(mirrored(2, 5), host(5));

  // Another table: the same pass against it.
  auto elsewhere = Quilt::Bridging::statusFactory("other");
  elsewhere->quiltFdbStatusIs(row(1, host(1, 9)));
  // Setting the table runs the pass by itself. Host 1 has a row in both tables and takes the new
  // one's values; host 5 has none here, so it goes and leaves FID 2 empty.
  r->quiltStatusIs(elsewhere);
  EXPECT_EQ(mirrored(1, 1), host(1, 9));
  EXPECT_TRUE(!mirrored(2, 5));
  EXPECT_EQ(mirror->fdbStatus(Bridging::Fid(2)), nullptr);
  EXPECT_EQ(mirrored(4, 4), host(4));
}

TEST_F(ReaderTest, ARereadOfManyHostsRemovesExactlyTheMirroredOnesThatLostTheirRow) {
  mount();
  auto r = reader();
  std::vector<Bridging::HostKey> keys;
  for (std::uint32_t n = 0; n < 900; ++n) keys.push_back(key(std::uint16_t(n % 7 ? n % 5 : 0xffff), n));
  keys.push_back(Bridging::HostKey(Bridging::Fid(0xffff), Corvid::EthAddr(0xff, 0xff, 0xff, 0xff, 0xff, 0xff)));
  for (auto const& k : keys)
    written->quiltFdbStatusIs(QuiltFdbStatus(k, Corvid::IntfId(7, 0), 1, 2.0, Bridging::learnedDynamicMac));
  deliver();
  for (std::size_t i = 0; i < keys.size(); i += 3) written->quiltFdbStatusDel(keys[i]);
  deliver();  // removed one by one
  // This stride also meets keys that are already removed, such as index 9. Of the 901 keys the
  // first loop takes 301 and this one another 150, so 450 rows stay.
  for (std::size_t i = 1; i < keys.size(); i += 4) written->quiltFdbStatusDel(keys[i]);
  written->quiltFdbStatusDel(keys.back());
  table->quiltFdbStatusNotifyCollection();  // removed silently: only the re-read finds them
  std::size_t expected = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    bool const kept = table->quiltFdbStatus(keys[i]) != QuiltFdbStatus();
    expected += kept;
    auto f = mirror->fdbStatus(keys[i].fid());
    EXPECT_EQ(f && !!f->learnedHost(keys[i].addr()), kept) << i;
  }
  // The loop above asks only about known keys; the total over all FIDs also exposes hosts the
  // mirror holds beyond them.
  std::size_t held = 0;
  for (auto f = mirror->fdbStatusIteratorConst(); f != mirror->fdbStatusIteratorConstEnd(); ++f)
    held += f->member()->learnedHostCount();
  EXPECT_EQ(held, expected);
}

TEST_F(ReaderTest, SwitchedOnAgainItCatchesUpAndMarkedOrDroppedItHearsNothing) {
  auto r = reader();
  publish(1, host(1));
  deliver();
  r->hasNotificationActiveIs(false);
  publish(1, host(2));
  withdraw(1, 1);
  deliver();
  EXPECT_EQ(mirrored(1, 1), host(1));
  // The changes made while it was off were delivered without effect, and nothing is delivered
  // after this line. Switching on must therefore pass over the table, both removing host 1 and
  // adding host 2.
  r->hasNotificationActiveIs(true);
  EXPECT_TRUE(!mirrored(1, 1));
  EXPECT_EQ(mirrored(1, 2), host(2));

  r->zelDoZombieReactors(true);
  publish(1, host(3));
  deliver();
  EXPECT_TRUE(!mirrored(1, 3));
  r->zelDoZombieReactors(false);
  EXPECT_EQ(r->quiltStatusDel(), table);
  publish(1, host(4));
  deliver();
  EXPECT_TRUE(!mirrored(1, 4));
  r->handleQuiltFdbStatuses();  // no table: nothing
  r = nullptr;
  EXPECT_EQ(mirrored(1, 2), host(2));  // the mirror outlives its reader
}

TEST_F(ReaderTest, WhileACorruptionReportStandsNothingIsRemoved) {
  mount();
  auto r = reader();
  for (std::uint32_t n = 1; n <= 10; ++n) publish(1, host(n));
  deliver();
  ASSERT_EQ(mirror->fdbStatus(Bridging::Fid(1))->learnedHostCount(), 10u);
  Bridging::HostKey const victim = key(1, 4);
  auto bytes = Quilt::Testing::tableBytes(table->quiltFdbStatusBinding());
  bytes[Quilt::Testing::rowOffset(table->quiltFdbStatusBinding(), &victim) + Quilt::Testing::slotStateOffset] = 9;
  r->handleQuiltFdbStatus(victim);  // the read fails: not a removal
  EXPECT_TRUE(table->quiltFdbStatusBinding().corruptionReported());
  // A pass normally deletes mirrored hosts that have no row. While the report stands a missing row
  // proves nothing, so all ten hosts must survive.
  table->quiltFdbStatusNotifyCollection();
  EXPECT_EQ(mirror->fdbStatus(Bridging::Fid(1))->learnedHostCount(), 10u);
  // Rebuilt (by the writer's next write), the table is passed over again.
  EXPECT_THROW(publish(1, host(4, 1)), Pavo::CorruptionDetectedException);
  // The refused write above left no row, so this one is alone in the rebuilt table. The pass that
  // follows the rebuild removes the other nine hosts.
  publish(1, host(1));
  deliver();
  EXPECT_FALSE(table->quiltFdbStatusBinding().corruptionReported());
  EXPECT_EQ(mirror->fdbStatus(Bridging::Fid(1))->learnedHostCount(), 1u);
}

TEST_F(ReaderTest, MissingArguments) {
  EXPECT_THROW(Bridging::readerFdbStatusSmFactory(nullptr, table), Zel::RangeException);
  publish(1, host(1));
  auto r = Bridging::readerFdbStatusSmFactory(mirror, nullptr);
  EXPECT_EQ(fids(), 0u);
  r->quiltStatusIs(table);  // given its table later, it passes over it
  EXPECT_EQ(mirrored(1, 1), host(1));
}

TEST_F(ReaderTest, ItsHandlersAreCalledByNameThroughTheRegistry) {
  auto r = reader();
  ASSERT_NE(Zel::machineType(*r), nullptr);
  auto& registry = Zel::TypeRegistry::instance();
  publish(2, host(5, 1));
  // The argument travels as text and is parsed into a HostKey for the call; text that does not
  // parse, as in the last check, raises a Zel exception.
  registry.call(*r, "handleQuiltFdbStatus", {Bridging::valueToStrep(key(2, 5))});
  EXPECT_EQ(mirrored(2, 5), host(5, 1));
  publish(2, host(6));
  registry.call(*r, "handleQuiltFdbStatuses", {});
  EXPECT_EQ(mirrored(2, 6), host(6));
  registry.call(*r, "zelDoZombieReactors", {"True"});
  publish(2, host(7));
  deliver();
  EXPECT_TRUE(!mirrored(2, 7));
  EXPECT_THROW(registry.call(*r, "handleQuiltFdbStatus", {"nonsense"}), Zel::Exception);
}

}  // namespace
