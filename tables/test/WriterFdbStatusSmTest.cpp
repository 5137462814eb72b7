// The FDB writer in one process: the initial clean-and-publish pass, host and FID changes,
// re-pointing, marks, notification switches, teardown, its traces, and a mount under it.
#include "TablesTestSupport.h"

#include <zel/Trace.h>
#include <zel/Tracelet.h>
#include <zel/TypeRegistry.h>

using namespace TablesTest;
using Bridging::WriterFdbStatusSm;
using Quilt::Bridging::QuiltFdbStatus;

namespace {

struct WriterTest : MountedTest {
  Zel::Ptr<Bridging::Status> status = Bridging::statusFactory("status");
  Zel::Ptr<Quilt::Bridging::Status> table = Quilt::Bridging::statusFactory("fdb");
  std::vector<Zel::TraceLine> traced;
  std::uint64_t traceletMark = Zel::Tracelet::process().written();

  void SetUp() override {
    MountedTest::SetUp();
    Zel::traceLevelEnabledIs("FdbStatusSm", 5, true);
    Zel::traceSinkIs([this](Zel::TraceLine const& l) { traced.push_back(l); });
  }
  void TearDown() override {
    Zel::traceSinkIs(nullptr);
    Zel::traceLevelEnabledIs("FdbStatusSm", 5, false);
    MountedTest::TearDown();
  }
  Zel::Ptr<WriterFdbStatusSm> writer() { return Bridging::writerFdbStatusSmFactory(status, table); }
  void learn(std::uint16_t fid, Bridging::LearnedHost const& h) {
    status->fdbStatusIs(Bridging::Fid(fid))->learnedHostIs(h);
  }
  // The table as the hosts it holds, in key order.
  std::vector<std::pair<Bridging::HostKey, QuiltFdbStatus>> tableRows() const {
    std::vector<std::pair<Bridging::HostKey, QuiltFdbStatus>> out;
    for (auto const& k : rows(*table)) out.emplace_back(k, table->quiltFdbStatus(k));
    std::sort(out.begin(), out.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    return out;
  }
  // What the table must hold for the status: one row per host.
  std::vector<std::pair<Bridging::HostKey, QuiltFdbStatus>> statusRows() const {
    std::vector<std::pair<Bridging::HostKey, QuiltFdbStatus>> out;
    for (auto f = status->fdbStatusIteratorConst(); f != status->fdbStatusIteratorConstEnd(); ++f)
      for (auto h = f->member()->learnedHostIteratorConst(); h != f->member()->learnedHostIteratorConstEnd(); ++h)
        out.emplace_back(Bridging::HostKey(f->key(), h->key()), row(f->key().value(), h->value()));
    std::sort(out.begin(), out.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    return out;
  }
  std::vector<int> traceLines() const {
    std::vector<int> out;
    for (auto const& l : traced) out.push_back(l.line);
    return out;
  }
  std::vector<int> traceletLines() const {
    std::vector<int> out;
    for (auto const& r : Zel::Tracelet::process().recordsSince(traceletMark))
      if (std::string(r.sourceTag) == "FdbStatusSm") out.push_back(r.line);
    return out;
  }
};

TEST_F(WriterTest, StartsByRemovingStaleRowsAndPublishingEveryHost) {
  learn(1, host(1, 3));
  learn(1, host(3));
  table->quiltFdbStatusIs(row(1, host(1, 0)));  // an existing host with old values: rewritten
  table->quiltFdbStatusIs(row(1, host(2)));     // an address FID 1 lacks
  table->quiltFdbStatusIs(row(9, host(1)));     // a FID the status lacks
  auto w = writer();
  EXPECT_TRUE(w->initialized());
  EXPECT_EQ(tableRows(), statusRows());
  EXPECT_EQ(tableRows().size(), 2u);

  // The FID's watcher is made before the writer is initialized: its pass only traces.
  EXPECT_EQ(traceLines(), (std::vector<int>{47, 21, 52}));
  EXPECT_EQ(
      traced[0].text,
      "void Bridging::WriterFdbStatusSm::ZelFdbStatus::handleLearnedHosts() Quilt collection not initialized yet");
  EXPECT_EQ(traced[1].text, "virtual void Bridging::WriterFdbStatusSm::handleInitialized()");
  EXPECT_EQ(traced[2].text, "void Bridging::WriterFdbStatusSm::ZelFdbStatus::handleLearnedHosts()");
  for (auto const& l : traced) {
    EXPECT_EQ(l.facility, "FdbStatusSm");
    EXPECT_EQ(l.context, "<unknown>");
    EXPECT_EQ(l.sourceTag, "FdbStatusSm");
    EXPECT_EQ(l.level, 5u);
  }
  EXPECT_EQ(traceletLines(), (std::vector<int>{22, 53}));
  auto records = Zel::Tracelet::process().recordsSince(traceletMark);
  EXPECT_STREQ(records.front().text, "WriterFdbStatusSm::handleInitialized()");
  EXPECT_STREQ(records.back().text, "WriterFdbStatusSm::handleLearnedHosts()");
}

TEST_F(WriterTest, AnEmptyStatusOverAnEmptyTableWritesNothing) {
  std::uint64_t const before = counter("quiltFdbStatusIs");
  auto w = writer();
  EXPECT_EQ(counter("quiltFdbStatusIs"), before);
  EXPECT_EQ(traceLines(), std::vector<int>{21});
  EXPECT_EQ(w->fdbStatusCount(), 0u);
}

TEST_F(WriterTest, EachHostChangeRewritesOrRemovesItsRow) {
  auto w = writer();
  learn(1, host(1));
  learn(2, host(1));
  EXPECT_EQ(tableRows(), statusRows());
  std::uint64_t writes = counter("quiltFdbStatusIs");
  learn(1, host(1));  // unchanged: the status does not notify, no row is written
  EXPECT_EQ(counter("quiltFdbStatusIs"), writes);
  learn(1, host(1, 1));  // only the moves change: rewritten
  EXPECT_EQ(counter("quiltFdbStatusIs"), writes + 1);
  EXPECT_EQ(table->quiltFdbStatus(key(1, 1)).moves(), 1u);
  status->fdbStatus(Bridging::Fid(2))->learnedHostDel(mac(1));
  EXPECT_EQ(tableRows(), statusRows());
  // A host equal to the default counts as absent: its change removes its row.
  table->quiltFdbStatusIs(QuiltFdbStatus(Bridging::HostKey(Bridging::Fid(1), Corvid::EthAddr())));
  status->fdbStatus(Bridging::Fid(1))->learnedHostIs(Bridging::LearnedHost());
  EXPECT_EQ(table->quiltFdbStatus(Bridging::HostKey(Bridging::Fid(1), Corvid::EthAddr())), QuiltFdbStatus());
}

TEST_F(WriterTest, AFidThatGoesWithdrawsTheRowsOfTheHostsItStillHolds) {
  learn(1, host(1));
  learn(1, host(2));
  learn(2, host(3));
  auto w = writer();
  status->fdbStatus(Bridging::Fid(1))->learnedHostDel(mac(2));
  status->fdbStatusDel(Bridging::Fid(1));
  EXPECT_EQ(rows(*table), std::vector<Bridging::HostKey>{key(2, 3)});
  EXPECT_EQ(w->fdbStatus(Bridging::Fid(1)), nullptr);
  EXPECT_EQ(w->fdbStatusDel(Bridging::Fid(7)), nullptr);  // no watcher: nothing
  EXPECT_EQ(rows(*table).size(), 1u);
}

TEST_F(WriterTest, RepointingAFidsWatcherReplacesTheOldEntitysRows) {
  learn(1, host(1));
  learn(1, host(2));
  auto w = writer();
  auto other = Bridging::statusFactory("other");
  auto replacement = other->fdbStatusIs(Bridging::Fid(1));
  replacement->learnedHostIs(host(1, 7));
  replacement->learnedHostIs(host(5));
  w->fdbStatusIs(replacement);
  EXPECT_EQ(w->fdbStatus(Bridging::Fid(1))->watched(), replacement);
  auto sorted = rows(*table);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<Bridging::HostKey>{key(1, 1), key(1, 5)}));
  EXPECT_EQ(table->quiltFdbStatus(key(1, 1)).moves(), 7u);
  replacement->learnedHostDel(mac(5));  // the watcher follows the new entity
  EXPECT_EQ(rows(*table), std::vector<Bridging::HostKey>{key(1, 1)});

  // The status re-pointed: FIDs the new status lacks are withdrawn, its own published.
  learn(3, host(9));
  w->statusIs(other);
  EXPECT_EQ(w->status(), other);
  EXPECT_EQ(rows(*table), std::vector<Bridging::HostKey>{key(1, 1)});
  EXPECT_EQ(w->fdbStatus(Bridging::Fid(3)), nullptr);
  try {
    w->fdbStatusIs(nullptr);
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(),
                 "null _fdbStatus parameter to mutator for Bridging::WriterFdbStatusSm::fdbStatus not allowed");
  }
}

TEST_F(WriterTest, MarkingWithdrawsUnmarkingAndSwitchingOnAgainCatchUp) {
  learn(1, host(1));
  learn(2, host(2));
  auto w = writer();
  w->zelDoZombieReactors(true);
  EXPECT_TRUE(rows(*table).empty());
  learn(1, host(3));  // heard by nobody
  EXPECT_TRUE(rows(*table).empty());
  w->zelDoZombieReactors(false);
  EXPECT_EQ(tableRows(), statusRows());

  w->hasNotificationActiveIs(false);
  learn(1, host(4));
  status->fdbStatusDel(Bridging::Fid(2));
  learn(5, host(5));
  EXPECT_EQ(tableRows().size(), 3u);
  w->hasNotificationActiveIs(true);
  EXPECT_EQ(tableRows(), statusRows());
  EXPECT_EQ(tableRows().size(), 4u);
  learn(5, host(6));  // and it hears again
  EXPECT_EQ(tableRows(), statusRows());
}

TEST_F(WriterTest, ItsTeardownWithdrawsOnlyTheRowsOfHostsItWatches) {
  learn(1, host(1));
  learn(2, host(2));
  auto w = writer();
  table->quiltFdbStatusIs(row(7, host(7)));  // a row of no host
  w = nullptr;
  EXPECT_EQ(rows(*table), std::vector<Bridging::HostKey>{key(7, 7)});
  learn(1, host(3));  // nobody listens any more
  EXPECT_EQ(rows(*table).size(), 1u);
}

TEST_F(WriterTest, NullArgumentsGiveAClearErrorOrLeaveTheRowsAlone) {
  EXPECT_THROW(Bridging::writerFdbStatusSmFactory(status, nullptr), Zel::RangeException);
  table->quiltFdbStatusIs(row(1, host(1)));
  auto w = Bridging::writerFdbStatusSmFactory(nullptr, table);  // no status: it cannot judge the rows
  EXPECT_EQ(rows(*table).size(), 1u);
  learn(2, host(2));
  w->statusIs(status);  // given a status later, it publishes the status's hosts at once
  EXPECT_EQ(table->quiltFdbStatus(key(2, 2)), row(2, host(2)));
  learn(2, host(3));
  EXPECT_EQ(table->quiltFdbStatus(key(2, 3)), row(2, host(3)));
  EXPECT_EQ(w->statusDel(), status);
  EXPECT_EQ(w->status(), nullptr);
}

TEST_F(WriterTest, HostsThatDoNotFitAreTracedAndSkipped) {
  for (std::uint32_t n = 1; n <= 105; ++n) learn(1, host(n));
  traced.clear();
  auto w = writer();  // the local table of the unmounted process holds 100 rows
  EXPECT_EQ(rows(*table).size(), 100u);
  std::size_t skipped = 0;
  for (auto const& l : traced) skipped += l.function == "writeHost";
  EXPECT_EQ(skipped, 5u);
  EXPECT_NE(traced.back().text.string().find("not published"), std::string::npos) << traced.back().text;
}

TEST_F(WriterTest, WhileAnotherProcessWritesTheTableHostsAreCountedThenPublishedOnceItGoes) {
  mount();
  auto w = writer();  // an empty table: it writes nothing yet
  QuiltTest::Signal written, done;
  Child other([&] {
    ZelQuilt::mountIs(settings);
    auto t = Quilt::Bridging::statusFactory("fdb");
    t->quiltFdbStatusIs(row(9, host(9)));  // now the table's writer; a row of no host of ours
    written.raise();
    done.await();
    return true;
  });
  written.await();
  auto& binding = table->quiltFdbStatusBinding();
  binding.handleChanges();
  std::uint64_t const before = counter("fdbStatusSmUnpublished");
  traced.clear();
  for (std::uint32_t n = 1; n <= 5; ++n) learn(1, host(n));  // each refused inside a notification
  EXPECT_EQ(counter("fdbStatusSmUnpublished") - before, 5u);
  std::size_t lines = 0;
  for (auto const& l : traced)
    lines += l.function == "writeHost" && l.text.string().find("not published") != std::string::npos &&
             l.text.string().find("already has a writer") != std::string::npos;
  EXPECT_EQ(lines, 5u);
  // The refusal still leaves the reaction, to reach the observer's onNotificationException.
  EXPECT_THROW(w->fdbStatus(Bridging::Fid(1))->handleLearnedHost(mac(1)), Pavo::WriterExistsException);
  // A pass over every row counts each of them (the stale row and the five hosts), then raises.
  EXPECT_THROW(w->handleInitialized(), Pavo::WriterExistsException);
  EXPECT_EQ(counter("fdbStatusSmUnpublished") - before, 12u);
  EXPECT_EQ(rows(*table), std::vector<Bridging::HostKey>{key(9, 9)});
  binding.handleChanges();
  EXPECT_FALSE(binding.waitForChange(std::chrono::milliseconds(0)));

  // The other writer goes: the next wait says so, and the next delivery publishes everything
  // without another host having to change.
  done.raise();
  ASSERT_TRUE(other.succeeded());
  EXPECT_TRUE(binding.waitForChange(std::chrono::seconds(10)));
  binding.handleChanges();
  EXPECT_EQ(tableRows(), statusRows());
  EXPECT_EQ(tableRows().size(), 5u);
  learn(1, host(6));
  EXPECT_EQ(tableRows().size(), 6u);
}

TEST_F(WriterTest, AWriterBuiltBeforeTheMountEndsAsIfTheTableWasMountedFirst) {
  // A shared table left by an earlier writer: one stale row, one row of a host with old values.
  mount();
  {
    auto earlier = Quilt::Bridging::statusFactory("fdb");
    earlier->quiltFdbStatusIs(row(1, host(1, 0)));
    earlier->quiltFdbStatusIs(row(4, host(4)));
  }
  ZelQuilt::mountDel();
  learn(1, host(1, 5));
  learn(2, host(2));
  auto w = writer();
  EXPECT_EQ(tableRows(), statusRows());  // on the local table
  mount();
  EXPECT_TRUE(table->quiltFdbStatusBinding().shared());
  EXPECT_EQ(tableRows(), statusRows());
  learn(2, host(3));
  EXPECT_EQ(tableRows(), statusRows());
}

TEST_F(WriterTest, ItsHandlersAreCalledByNameThroughTheRegistry) {
  learn(1, host(1));
  auto w = writer();
  ASSERT_NE(Zel::machineType(*w), nullptr);
  EXPECT_EQ(Zel::machineType(*w)->attribute("handleInitialized")->flags, Zel::AttributeInfo::function);
  auto& registry = Zel::TypeRegistry::instance();
  registry.call(*w, "zelDoZombieReactors", {"True"});
  EXPECT_TRUE(rows(*table).empty());
  registry.call(*w, "zelDoZombieReactors", {"False"});
  registry.call(*w, "hasNotificationActiveIs", {"False"});
  learn(1, host(2));
  registry.call(*w, "hasNotificationActiveIs", {"True"});
  EXPECT_EQ(tableRows(), statusRows());
  table->quiltFdbStatusIs(row(8, host(8)));
  traced.clear();
  EXPECT_EQ(registry.call(*w, "handleInitialized", {}), "");
  EXPECT_EQ(tableRows(), statusRows());
  EXPECT_EQ(traceLines(), (std::vector<int>{21, 52}));
}

}  // namespace
