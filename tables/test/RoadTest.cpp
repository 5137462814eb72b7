// The learned-host road across processes: a writer process's Bridging::Status, published through
// its writer machine into a mounted table, mirrored by a reader machine in another process. After
// every step the writer sends the digest of its status and waits until the reader's mirror has
// the same one. Counts are a million hosts in an optimised build, fewer under Debug and sanitizers.
#include "TablesTestSupport.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace TablesTest;

namespace {

std::uint32_t const hostCount = std::uint32_t(scaled(1'000'000, 50'000, 10'000));
std::uint16_t const fidCount = 16;

// Host n of a writer's status: its FID, and the host with `round` folded into its fields.
std::uint16_t fidOf(std::uint32_t n) { return std::uint16_t(1 + n % fidCount); }
Bridging::LearnedHost roadHost(std::uint32_t n, std::uint32_t round = 0) {
  char intf[32];
  std::snprintf(intf, sizeof intf, "Ethernet%u", 1 + (n + round) % 48);
  return host(n, round, 100.0 + round + n % 1000 * 0.001, intf);
}

// Fixed-size messages through a pipe, read with a deadline.
class Channel {
 public:
  struct Msg {
    std::uint32_t kind;  // 1: converge on `digest`, 2: done
    Digest digest;
  };
  Channel() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~Channel() {
    close(fds_[0]);
    close(fds_[1]);
  }
  void send(Msg const& m) { (void)!write(fds_[1], &m, sizeof m); }
  // A message within the timeout, or false.
  bool receive(Msg& m, int timeoutMs) {
    pollfd p{fds_[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    return read(fds_[0], &m, sizeof m) == sizeof m;
  }

 private:
  int fds_[2];
};

// The writer's side of a step: tell the reader what to converge on and wait for it to get there.
bool converged(Channel& toReader, Channel& fromReader, Bridging::Status const& status) {
  Digest const d = digest(status);
  toReader.send({1, d});
  Channel::Msg ack{};
  if (!fromReader.receive(ack, 100'000) || !(ack.digest == d)) {
    std::fprintf(stderr, "writer %d: the reader did not converge on %llu hosts\n", getpid(),
                 static_cast<unsigned long long>(d.hosts));
    return false;
  }
  return true;
}

// The reader process: mirrors the table, and answers each target once its mirror matches it.
bool readerAgent(ZelQuilt::MountSettings const& settings, Channel& fromWriter, Channel& toWriter) {
  ZelQuilt::mountIs(settings);
  auto table = Quilt::Bridging::statusFactory("fdb");
  auto mirror = Bridging::statusFactory("mirror");
  auto reader = Bridging::readerFdbStatusSmFactory(mirror, table);
  std::optional<Digest> target;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(110);
  while (std::chrono::steady_clock::now() < deadline) {
    Channel::Msg m{};
    if (fromWriter.receive(m, 0)) {
      if (m.kind == 2) return true;
      target = m.digest;
    }
    table->quiltFdbStatusBinding().waitForChange(std::chrono::milliseconds(5));
    if (table->quiltFdbStatusBinding().handleChanges() == 0 && target && digest(*mirror) == *target) {
      toWriter.send({1, *target});
      target.reset();
    }
  }
  std::fprintf(stderr, "reader %d: out of time\n", getpid());
  return false;
}

struct RoadTest : MountedTest {
  void SetUp() override {
    MountedTest::SetUp();
    settings.capacity = 2 * hostCount + 1024;
  }
  Channel toReader, fromReader;
  Child startReader() {
    return Child([this] { return readerAgent(settings, toReader, fromReader); });
  }
  // A writer of hosts [first, first + count) at `round`, built before or after the mount; it waits
  // for the reader, then leaves without tearing anything down, its rows left in the table.
  bool restartedWriter(std::uint32_t first, std::uint32_t round, bool beforeMount,
                       QuiltTest::Signal* published = nullptr) {
    auto status = Bridging::statusFactory("status");
    for (std::uint32_t n = first; n < first + hostCount; ++n)
      status->fdbStatusIs(Bridging::Fid(fidOf(n)))->learnedHostIs(roadHost(n, round));
    if (!beforeMount) ZelQuilt::mountIs(settings);
    auto table = Quilt::Bridging::statusFactory("fdb");
    // Held, not read: the writer publishes while it lives (until _exit).
    auto w = Bridging::writerFdbStatusSmFactory(status, table);  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (beforeMount) ZelQuilt::mountIs(settings);                // the whole-table notification: clean, then publish
    if (published) published->raise();
    bool ok = converged(toReader, fromReader, *status);
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
  }
};

TEST_F(RoadTest, LearnMoveAgeAndRemoveAFid) {
  Child reader = startReader();
  Child writer([this] {
    ZelQuilt::mountIs(settings);
    auto status = Bridging::statusFactory("status");
    auto table = Quilt::Bridging::statusFactory("fdb");
    auto w = Bridging::writerFdbStatusSmFactory(status, table);
    for (std::uint32_t n = 0; n < hostCount; ++n)
      status->fdbStatusIs(Bridging::Fid(fidOf(n)))->learnedHostIs(roadHost(n));
    if (!converged(toReader, fromReader, *status)) return false;
    for (std::uint32_t n = 0; n < hostCount; n += 7)  // moved
      status->fdbStatus(Bridging::Fid(fidOf(n)))->learnedHostIs(roadHost(n, 1));
    if (!converged(toReader, fromReader, *status)) return false;
    for (std::uint32_t n = 3; n < hostCount; n += 5)  // aged out
      status->fdbStatus(Bridging::Fid(fidOf(n)))->learnedHostDel(mac(n));
    if (!converged(toReader, fromReader, *status)) return false;
    status->fdbStatusDel(Bridging::Fid(3));
    if (!converged(toReader, fromReader, *status)) return false;
    toReader.send({2, {}});
    return true;
  });
  EXPECT_TRUE(writer.succeeded());
  EXPECT_TRUE(reader.succeeded());
}

TEST_F(RoadTest, AWriterRestartedOverStaleRowsBeforeTheMountAndAReaderStartedAfterIt) {
  {
    // The first writer fills the table and goes without withdrawing its rows.
    Child first([this] {
      ZelQuilt::mountIs(settings);
      auto status = Bridging::statusFactory("status");
      auto table = Quilt::Bridging::statusFactory("fdb");
      auto w = Bridging::writerFdbStatusSmFactory(status, table);
      for (std::uint32_t n = 0; n < hostCount; ++n)
        status->fdbStatusIs(Bridging::Fid(fidOf(n)))->learnedHostIs(roadHost(n));
      _exit(0);
      return true;
    });
    ASSERT_TRUE(first.succeeded());
  }
  // The second writer holds half of those hosts, changed, and as many new ones; the reader starts
  // once it has published them.
  QuiltTest::Signal published;
  Child second([&] { return restartedWriter(hostCount / 2, 2, true, &published); });
  published.await();
  Child reader = startReader();
  EXPECT_TRUE(second.succeeded());
  toReader.send({2, {}});
  EXPECT_TRUE(reader.succeeded());
}

TEST_F(RoadTest, AWriterKilledMidStreamIsReplacedAndTheMirrorConvergesOnTheNewOne) {
  Child reader = startReader();
  QuiltTest::Signal caughtUp;
  Child first([&] {
    ZelQuilt::mountIs(settings);
    auto status = Bridging::statusFactory("status");
    auto table = Quilt::Bridging::statusFactory("fdb");
    auto w = Bridging::writerFdbStatusSmFactory(status, table);
    for (std::uint32_t n = 0; n < hostCount; ++n)
      status->fdbStatusIs(Bridging::Fid(fidOf(n)))->learnedHostIs(roadHost(n));
    if (!converged(toReader, fromReader, *status)) return false;
    caughtUp.raise();
    // Keeps changing hosts until it is killed.
    for (std::uint32_t round = 1;; ++round)
      for (std::uint32_t n = round % 3; n < hostCount; n += 3) {
        auto f = status->fdbStatusIs(Bridging::Fid(fidOf(n)));
        if (round % 2)
          f->learnedHostDel(mac(n));
        else
          f->learnedHostIs(roadHost(n, round));
      }
  });
  // Killed once the reader has caught up with it once, while it is busy again.
  caughtUp.await();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  first.killNow();
  Child second([this] { return restartedWriter(hostCount / 3, 5, false); });
  EXPECT_TRUE(second.succeeded());
  toReader.send({2, {}});
  EXPECT_TRUE(reader.succeeded());
}

}  // namespace
