// The learned-host road: hosts per second from the writer process's learnedHostIs until a reader
// process's Bridging::Status holds them all, through the writer machine, a mounted shared-memory
// table and the reader machine; beside it the same road with writer and reader in one process,
// the reader delivering the table's changes after every batch the writer learns. Each runs on the
// mount's defaults (record:0) and with a change record of 2^21 entries, room for the whole burst
// (record:21); the counters give the reader's handler calls and whole-table re-reads per run.
#include <benchmark/benchmark.h>

#include <quilt/Mount.h>
#include <signal.h>
#include <sys/wait.h>
#include <tolva/status/Status.h>
#include <tolva/tables/FdbTable.h>
#include <tolva/tables/ReaderFdbStatusSm.h>
#include <tolva/tables/WriterFdbStatusSm.h>
#include <unistd.h>
#include "RunDirectory.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Hosts are learned into a Bridging::Status, a writer machine carries them into a table under a
// per-run mount, and a reader machine fills a mirror status from that table. The clock stops once
// the mirror's host count reaches the number learned. Both benchmarks share the host list, built
// before timing begins, and one sequence per iteration: remove old segments, mount, build the
// machines, run, drop the machines, unmount, remove the segments.
constexpr std::uint16_t fidCount = 16;
constexpr std::uint32_t batch = 4096;

std::vector<Bridging::LearnedHost> const& hostsFor(std::uint32_t count) {
  static std::vector<Bridging::LearnedHost> all;
  // The list only grows, so a later, smaller count gets a longer vector: callers must go by their
  // own count, never by size().
  if (all.size() < count) {
    all.clear();
    // The number n fills the low four address bytes, which keeps addresses distinct: n = 258 gives
    // 02:00:00:00:01:02 with IntfId(19, 0).
    for (std::uint32_t n = 0; n < count; ++n)
      all.emplace_back(
          Corvid::EthAddr(0x02, 0, std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)),
          Corvid::IntfId(1u + n % 48, 0), n % 7, 1000.0 + n * 0.001, Bridging::learnedDynamicMac);
  }
  return all;
}
// Fids run from 1 to 16 in rotation: n = 15 gives 16 and n = 16 gives 1 again, so neighbouring
// hosts land in different tables.
Bridging::Fid fidOf(std::uint32_t n) { return Bridging::Fid(std::uint16_t(1 + n % fidCount)); }

std::uint64_t hostsIn(Bridging::Status const& s) {
  std::uint64_t n = 0;
  for (auto f = s.fdbStatusIteratorConst(); f != s.fdbStatusIteratorConstEnd(); ++f)
    n += f->member()->learnedHostCount();
  return n;
}

// recordLog2 0: the mount's defaults; otherwise a change record of 2^recordLog2 entries and room
// for twice the hosts.
ZelQuilt::MountSettings mountFor(std::uint32_t count, std::int64_t recordLog2) {
  ZelQuilt::MountSettings s;
  s.directory = Bench::runDirectory();
  s.name = "bench";
  // The process id keeps simultaneous runs apart. The forked reader uses settings made before the
  // fork, so it carries the writer's id and finds the same segments.
  s.prefix = "fdbroad-" + std::to_string(getpid()) + "-";
  if (recordLog2 != 0) {
    // For 1,000,000 hosts this is 2,001,024.
    s.capacity = 2 * count + 1024;
    s.changeRecord = 1u << recordLog2;
  }
  return s;
}

// What the reader's binding delivered: handler calls (handleChanges' count) and, among them,
// whole-table re-reads.
struct Deliveries {
  // Plain integers only, because the reader process sends this struct as raw bytes through a pipe.
  std::uint64_t calls = 0;
  std::uint64_t wholes = 0;
};

class WholeCounter : public Quilt::Bridging::Status::NotifieeConst {
 public:
  void onQuiltFdbStatuszelImmediate() override { ++wholes; }
  std::uint64_t wholes = 0;
};

void report(benchmark::State& state, Deliveries const& d) {
  // Totals go in and the library divides by the iterations: 12 calls over 3 iterations show as 4.
  state.counters["handlerCalls"] = benchmark::Counter(double(d.calls), benchmark::Counter::kAvgIterations);
  state.counters["wholeRereads"] = benchmark::Counter(double(d.wholes), benchmark::Counter::kAvgIterations);
}

void learnAll(Bridging::Status& status, std::uint32_t count, std::function<void()> const& afterBatch = {}) {
  auto const& hosts = hostsFor(count);
  for (std::uint32_t n = 0; n < count; ++n) {
    status.fdbStatusIs(fidOf(n))->learnedHostIs(hosts[n]);
    // True after hosts 4,096, 8,192 and so on; a last, partial batch gets no call, so the caller
    // must deliver the rest.
    if (afterBatch && n % batch == batch - 1) afterBatch();
  }
}

void BM_RoadCrossProcess(benchmark::State& state) {
  auto const count = std::uint32_t(state.range(0));
  // Built before the fork and the clock, so that the child inherits the list and its making is not
  // measured.
  hostsFor(count);
  Deliveries total;
  for (auto _ : state) {
    ZelQuilt::MountSettings const settings = mountFor(count, state.range(1));
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) state.SkipWithError("pipe");
    pid_t reader = fork();
    if (reader == 0) {
      // The loop below ends only when the mirror is full; otherwise SIGALRM's default action ends
      // the reader after 300 seconds.
      alarm(300);
      ZelQuilt::mountIs(settings);
      auto table = Quilt::Bridging::statusFactory("fdb");
      auto mirror = Bridging::statusFactory("mirror");
      auto r = Bridging::readerFdbStatusSmFactory(mirror, table);
      Zel::Ptr<WholeCounter> wholes = new WholeCounter;
      wholes->notifierIs(table);
      Deliveries d;
      char c = 1;
      (void)!write(ready[1], &c, 1);
      while (hostsIn(*mirror) < count) {
        table->quiltFdbStatusBinding().waitForChange(std::chrono::milliseconds(2));
        d.calls += table->quiltFdbStatusBinding().handleChanges();
      }
      d.wholes = wholes->wholes;
      (void)!write(done[1], &d, sizeof d);
      // Leaves without running the parent's copied exit handlers or flushing its copied output
      // buffers a second time.
      _exit(0);
    }
    {
      ZelQuilt::mountIs(settings);
      auto status = Bridging::statusFactory("status");
      auto table = Quilt::Bridging::statusFactory("fdb");
      auto writer = Bridging::writerFdbStatusSmFactory(status, table);
      char c;
      (void)!read(ready[0], &c, 1);
      // The reader's ready byte has arrived, so fork, mounting and setup stay outside the measured
      // time.
      auto const start = std::chrono::steady_clock::now();
      learnAll(*status, count);
      Deliveries d;
      (void)!read(done[0], &d, sizeof d);
      total.calls += d.calls;
      total.wholes += d.wholes;
      // Read after the reader's report has come back, so the time includes that one pipe message
      // but not the reader's exit.
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // The reader must be gone before its segments are removed below.
      waitpid(reader, nullptr, 0);
    }
    ZelQuilt::mountDel();
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * count);
  report(state, total);
}

void BM_RoadOneProcess(benchmark::State& state) {
  auto const count = std::uint32_t(state.range(0));
  hostsFor(count);
  Deliveries total;
  for (auto _ : state) {
    ZelQuilt::MountSettings const settings = mountFor(count, state.range(1));
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
    ZelQuilt::mountIs(settings);
    {
      auto status = Bridging::statusFactory("status");
      auto table = Quilt::Bridging::statusFactory("fdb");
      auto writer = Bridging::writerFdbStatusSmFactory(status, table);
      auto readerTable = Quilt::Bridging::statusFactory("fdb");
      auto mirror = Bridging::statusFactory("mirror");
      auto reader = Bridging::readerFdbStatusSmFactory(mirror, readerTable);
      Zel::Ptr<WholeCounter> wholes = new WholeCounter;
      wholes->notifierIs(readerTable);
      auto& binding = readerTable->quiltFdbStatusBinding();
      auto const start = std::chrono::steady_clock::now();
      // Delivery runs on the learning thread, between batches. With 10,000 hosts that is twice,
      // and the loop below brings over the last 1,808.
      learnAll(*status, count, [&] { total.calls += binding.handleChanges(); });
      while (hostsIn(*mirror) < count) total.calls += binding.handleChanges();
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      total.wholes += wholes->wholes;
    }
    ZelQuilt::mountDel();
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * count);
  report(state, total);
}

// Manual time is needed because the setup inside an iteration must not count, and this process's
// CPU time would leave out the reader's.
BENCHMARK(BM_RoadCrossProcess)
    ->ArgNames({"hosts", "record"})
    ->ArgsProduct({{10'000, 1'000'000}, {0, 21}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The same arguments as above, so the two roads compare row by row.
BENCHMARK(BM_RoadOneProcess)
    ->ArgNames({"hosts", "record"})
    ->ArgsProduct({{10'000, 1'000'000}, {0, 21}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
