#include <zel/Tracelet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

char const* const texts[] = {"a()", "b()", "c()", "d()", "e()", "f()", "g()"};

// Runs f on a thread of its own, which has ended when this returns.
template <class F>
void onOwnThread(F f) {
  std::thread(std::move(f)).join();
}

// How a test writes: record(), or its two halves once the thread's ring is at hand.
enum class Way { record, halves };

void write(Zel::Tracelet& ring, int from, int to, Way way) {
  for (int i = from; i < to; ++i) {
    Zel::Detail::TraceletRing* const r = way == Way::halves ? ring.ringAtHand() : nullptr;
    if (r)
      ring.recordInto(*r, "Unit", 10 + i, texts[i]);
    else
      ring.record("Unit", 10 + i, texts[i]);
  }
}

// Six records into a ring of four, from one thread or from threads taking turns (each ends before
// the next writes): one list in the order they were written, numbered across the threads, the
// newest four kept whichever thread wrote them; after a clear the numbers go on.
TEST(TraceletTest, ReadsBackInOrderAndKeepsTheNewestWhenFull) {
  struct Run {
    int from, to;
    bool ownThread;
  };
  struct Case {
    char const* what;
    std::vector<Run> runs;  // the seventh record, after the clear, is written as the first run
    Way way;
  };
  std::vector<Run> const turns = {{0, 2, true}, {2, 3, false}, {3, 5, true}, {5, 6, false}};
  Case const cases[] = {
      {"one thread", {{0, 6, false}}, Way::record},
      {"threads taking turns", turns, Way::record},
      {"threads taking turns, by halves", turns, Way::halves},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Zel::Tracelet ring(4);
    EXPECT_TRUE(ring.records().empty());
    EXPECT_EQ(ring.ringAtHand(), nullptr);  // no thread has written to this ring yet
    auto run = [&](Run const& r) {
      if (r.ownThread)
        onOwnThread([&] { write(ring, r.from, r.to, c.way); });
      else
        write(ring, r.from, r.to, c.way);
    };
    for (Run const& r : c.runs) run(r);
    EXPECT_EQ(ring.written(), 6u);

    auto r = ring.records();
    ASSERT_EQ(r.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r[i].sequence, std::uint64_t(i + 3));
      EXPECT_STREQ(r[i].text, texts[i + 2]);
      EXPECT_EQ(r[i].line, 12 + i);
      EXPECT_STREQ(r[i].sourceTag, "Unit");
    }
    auto since = ring.recordsSince(4);
    ASSERT_EQ(since.size(), 2u);
    EXPECT_STREQ(since[0].text, "e()");
    EXPECT_STREQ(since[1].text, "f()");

    ring.clear();
    EXPECT_TRUE(ring.records().empty());
    run({6, 7, c.runs.front().ownThread});
    r = ring.records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].sequence, 7u);
    EXPECT_STREQ(r[0].text, "g()");
  }
}

TEST(TraceletTest, ProcessRingTakesTheMacro) {
  auto& ring = Zel::Tracelet::process();
  std::uint64_t const before = ring.written();
  ZEL_TRACELET("FdbStatusSm", 22, "WriterFdbStatusSm::handleInitialized()");
  auto r = ring.recordsSince(before);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_STREQ(r[0].text, "WriterFdbStatusSm::handleInitialized()");
  EXPECT_EQ(r[0].line, 22);

  // Each thread that ends hands its ring to the next one, which goes on after its records.
  for (int line = 1; line <= 3; ++line) onOwnThread([line] { ZEL_TRACELET("Unit", line, "t()"); });
  r = ring.recordsSince(before + 1);
  ASSERT_EQ(r.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].line, i + 1);
  EXPECT_EQ(ring.written(), before + 4);
}

// Writers on several threads and a reader at the same time: every record read is one that was
// written whole, and nothing is lost while the ring has room.
TEST(TraceletTest, ConcurrentWritersAndReaderSeeWholeRecords) {
  constexpr std::size_t writers = 4, perWriter = 2000;
  Zel::Tracelet ring(writers * perWriter);
  static char const* const tags[writers] = {"w0", "w1", "w2", "w3"};
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (std::size_t i = 0; i < perWriter; ++i) ring.record(tags[w], int(i), tags[w]);
    });
  std::size_t seen = 0;
  while (seen < writers * perWriter) {
    auto r = ring.records();
    for (auto const& x : r) {
      ASSERT_NE(x.text, nullptr);
      ASSERT_EQ(x.text, x.sourceTag);  // both from one write
    }
    seen = r.size();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ring.records().size(), writers * perWriter);
}

// A writer going round a small ring while a reader reads it: what the reader gets is whole (each
// record's text is the one written with its line) and numbered as written, oldest first, however
// far the writer got while it read.
TEST(TraceletTest, AWriterGoingRoundWhileReadLeavesOutWhatItRewrites) {
  constexpr int total = 200000;
  constexpr std::size_t capacity = 16;
  Zel::Tracelet ring(capacity);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < total; ++i) ring.record(texts[i % 7], i, texts[i % 7]);
    done.store(true);
  });
  while (!done.load()) {
    auto const r = ring.records();
    ASSERT_LE(r.size(), capacity);
    for (std::size_t k = 0; k < r.size(); ++k) {
      ASSERT_EQ(r[k].text, texts[r[k].line % 7]);
      ASSERT_EQ(r[k].sourceTag, r[k].text);
      ASSERT_EQ(r[k].sequence, std::uint64_t(r[k].line) + 1);
      if (k > 0) {
        ASSERT_EQ(r[k].sequence, r[k - 1].sequence + 1);
      }
    }
  }
  writer.join();
  auto const r = ring.records();
  ASSERT_EQ(r.size(), capacity);
  EXPECT_EQ(r.back().sequence, std::uint64_t(total));
  EXPECT_EQ(ring.written(), std::uint64_t(total));
}

}  // namespace
