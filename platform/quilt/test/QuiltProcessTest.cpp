// Separate processes over one table: the writer and its readers, a writer killed in the middle of a
// write and the one that takes over, a second writer.
#include "Stress.h"

#include <sched.h>
#include <sys/prctl.h>

#include <bit>
#include <csignal>
#include <memory>

using namespace QuiltTest;

namespace {

class QuiltProcessTest : public MountedTest {};

TEST_F(QuiltProcessTest, EightReadersEndWithExactlyTheWritersRows) {
  StressPlan plan;
  plan.keys = 50000;
  plan.ops = scaled(10000000, 300000, 60000);
  plan.rate = scaled(1000000, 200000, 50000);
  settings.capacity = 65536;
  // Small enough that the sleeping reader falls behind it, whatever the count.
  settings.changeRecord = static_cast<std::uint32_t>(std::bit_floor(std::min<std::uint64_t>(1u << 16, plan.ops / 8)));
  Signal ready, go, passed;
  auto reader = [&](bool sleeper) {
    return [&, sleeper] {
      ZelQuilt::mountIs(settings);
      Owner r("stress");
      ready.raise();
      StressResult res = stressReader(r, plan, sleeper ? std::function<void()>([&] { passed.await(); }) : nullptr);
      std::fprintf(stderr, "reader %d: %llu reads, %llu torn, %d re-reads, %s\n", getpid(),
                   (unsigned long long)res.reads, (unsigned long long)res.torn, res.wholes,
                   res.agreed ? "agrees" : "DISAGREES");
      // The sleeper slept past the change record: it must have re-read the table.
      return res.torn == 0 && res.agreed && (!sleeper || res.wholes >= 1);
    };
  };
  std::vector<std::unique_ptr<Child>> readers;
  for (int i = 0; i < 8; ++i) readers.push_back(std::make_unique<Child>(reader(false)));
  readers.push_back(std::make_unique<Child>(reader(true)));
  for (std::size_t i = 0; i < readers.size(); ++i) ready.await();
  Child writer([&] {
    ZelQuilt::mountIs(settings);
    Owner w("stress");
    stressWriter(w, plan, settings.changeRecord, [&] { passed.raise(); });
    return true;
  });
  EXPECT_TRUE(writer.succeeded());
  for (auto& r : readers) EXPECT_TRUE(r->succeeded());
}

enum class Op { update, insert, remove };
Quilt::Testing::WritePoint stopAt;
bool killAtStop;

void stopHere(Quilt::Testing::WritePoint p) {
  if (p != stopAt) return;
  raise(killAtStop ? SIGKILL : SIGSTOP);
}

TEST_F(QuiltProcessTest, AWriterKilledMidWriteIsReplacedAndItsSlotRepaired) {
  using WP = Quilt::Testing::WritePoint;
  struct Case {
    WP point;
    Op op;
    bool kill;  // killed by the hook itself, else stopped there and killed from outside
  };
  int n = 0;
  for (Case c : {Case{WP::afterJournal, Op::update, false}, Case{WP::midSlot, Op::update, false},
                 Case{WP::midSlot, Op::insert, true}, Case{WP::midSlot, Op::remove, false},
                 Case{WP::beforeChange, Op::remove, true}, Case{WP::beforeChange, Op::insert, false}}) {
    SCOPED_TRACE(n);
    Zel::Name name(Zel::format("e%d", n++));
    Key const target{c.op == Op::insert ? 500u : 5u, 1};
    Child writer([&] {
      ZelQuilt::mountIs(settings);
      Owner w(name);
      for (std::uint32_t i = 0; i < 100; ++i) w.rows.safeWrite(Row::make(Key{i, 1}, 1));
      stopAt = c.point;
      killAtStop = c.kill;
      Quilt::Testing::writeHookIs(stopHere);
      Row removed;
      if (c.op == Op::remove)
        w.rows.safeRemove(target, &removed);
      else
        w.rows.safeWrite(Row::make(target, 2));
      return true;  // not reached
    });
    if (!c.kill) {
      ASSERT_TRUE(writer.waitStopped());
      // The writer is stopped in the middle: readers go on, and read whole rows.
      mount();
      Owner r(name);
      Row row = r.rows.find(target);
      EXPECT_TRUE(row.sound());
      auto cur = r.rows.cursor();
      for (bool more = cur.first(); more; more = cur.next()) EXPECT_TRUE(cur.row().sound());
      writer.killNow();
    } else {
      int status = writer.wait();
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    mount();
    Owner r(name), w(name);
    w.rows.safeWrite(Row::make(Key{1000, 1}, 1));  // takes over: no clean-up needed
    // The write the dead writer had journalled is finished, and its key announced.
    Row row = r.rows.find(target);
    EXPECT_TRUE(row.sound());
    EXPECT_EQ(row.version, c.op == Op::remove ? 0u : 2u);
    std::size_t rows = 0;
    auto cur = r.rows.cursor();
    for (bool more = cur.first(); more; more = cur.next(), ++rows) EXPECT_TRUE(cur.row().sound());
    EXPECT_EQ(rows, c.op == Op::update ? 101u : c.op == Op::insert ? 102u : 100u);
    EXPECT_EQ(r.rows.rowCount(), rows);
    Row removed;
    EXPECT_EQ(w.rows.safeRemove(Key{3, 1}, &removed), true);
    EXPECT_EQ(r.rows.find(Key{3, 1}), Row());
  }
}

TEST_F(QuiltProcessTest, ASecondLiveWriterIsRefused) {
  Signal written, done;
  Child first([&] {
    ZelQuilt::mountIs(settings);
    Owner w("e");
    w.rows.safeWrite(Row::make(Key{1, 1}, 1));
    written.raise();
    done.await();
    return true;
  });
  written.await();
  mount();
  Owner second("e");
  try {
    second.rows.safeWrite(Row::make(Key{2, 1}, 1));
    ADD_FAILURE();
  } catch (Pavo::WriterExistsException const& e) {
    EXPECT_NE(std::string(e.what()).find("process " + std::to_string(first.pid())), std::string::npos) << e.what();
  }
  EXPECT_EQ(second.rows.find(Key{1, 1}).version, 1u);
  EXPECT_FALSE(second.rows.contains(Key{2, 1}));
  done.raise();
  EXPECT_TRUE(first.succeeded());
  second.rows.safeWrite(Row::make(Key{2, 1}, 1));  // the first writer is gone
  EXPECT_EQ(second.rows.rowCount(), 2u);
}

TEST_F(QuiltProcessTest, ATableMadeHereButWrittenFirstElsewhereIsCountedWhenTakenOver) {
  mount();
  Owner maker("e");  // makes the table, and does not write it yet
  Child writer([&] {
    ZelQuilt::mountIs(settings);
    Owner w("e");
    for (std::uint32_t i = 1; i <= 3; ++i) w.rows.safeWrite(Row::make(Key{i, 1}, 1));
    return true;
  });
  ASSERT_TRUE(writer.succeeded());
  maker.rows.safeWrite(Row::make(Key{4, 1}, 1));  // takes the table over
  EXPECT_EQ(maker.rows.rowCount(), 4u);
  EXPECT_EQ(maker.rows.find(Key{2, 1}).version, 1u);
  EXPECT_FALSE(maker.rows.corruptionReported());
}

// Runs `body` as the first process of a new pid namespace, so that its process id is 1, whatever
// others have; exits 2 where namespaces cannot be made here.
std::function<bool()> inPidNamespace(std::function<bool()> body) {
  return [body] {
    if (unshare(CLONE_NEWPID) != 0) _exit(2);
    pid_t inner = fork();
    if (inner == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // init of its namespace: SIGALRM would not end it
      _exit(getpid() == 1 && body() ? 0 : 1);
    }
    int status = 0;
    waitpid(inner, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
}

TEST_F(QuiltProcessTest, ProcessesWithTheSameIdInOtherPidNamespacesHearEachOther) {
  Signal bound, written;
  Child reader(inPidNamespace([&] {
    ZelQuilt::mountIs(settings);
    Owner r("e");
    bound.raise();
    if (!r.rows.waitForChange(std::chrono::seconds(30))) return false;
    r.rows.handleChanges();
    return r.keys == std::vector<Key>{Key{1, 1}} && r.rows.find(Key{1, 1}).version == 1;
  }));
  Child writer(inPidNamespace([&] {
    ZelQuilt::mountIs(settings);
    Owner w("e");
    bound.await();
    w.rows.safeWrite(Row::make(Key{1, 1}, 1));
    written.await();
    return true;
  }));
  int const status = reader.wait();
  bound.raise();  // a writer still waiting for a reader that failed early
  written.raise();
  int const writerStatus = writer.wait();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    if (ciSet()) FAIL() << "no pid namespaces here, and CI is set";
    GTEST_SKIP() << "no pid namespaces here";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0);
}

}  // namespace
