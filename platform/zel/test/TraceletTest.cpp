#include <zel/Tracelet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(TraceletTest, ReadsBackInOrderAndKeepsTheNewestWhenFull) {
  Zel::Tracelet ring(4);
  EXPECT_TRUE(ring.records().empty());
  char const* texts[] = {"a()", "b()", "c()", "d()", "e()", "f()"};
  for (int i = 0; i < 6; ++i) ring.record("Unit", 10 + i, texts[i]);
  EXPECT_EQ(ring.written(), 6u);

  auto r = ring.records();
  ASSERT_EQ(r.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].sequence, std::uint64_t(i + 3));
    EXPECT_STREQ(r[i].text, texts[i + 2]);
    EXPECT_EQ(r[i].line, 12 + i);
    EXPECT_STREQ(r[i].sourceTag, "Unit");
  }
  auto since = ring.recordsSince(5);
  ASSERT_EQ(since.size(), 1u);
  EXPECT_STREQ(since[0].text, "f()");

  ring.clear();
  EXPECT_TRUE(ring.records().empty());
  ring.record("Unit", 1, "g()");
  r = ring.records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].sequence, 7u);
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
  for (int line = 1; line <= 3; ++line) std::thread([line] { ZEL_TRACELET("Unit", line, "t()"); }).join();
  r = ring.recordsSince(before + 1);
  ASSERT_EQ(r.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].line, i + 1);
  EXPECT_EQ(ring.written(), before + 4);
}

// Records of several threads, one after another: one list in the order they were written, numbered
// across the threads, the newest `capacity` of them kept whichever thread wrote them.
TEST(TraceletTest, RecordsOfSeveralThreadsReadAsOneList) {
  Zel::Tracelet ring(4);
  char const* texts[] = {"a()", "b()", "c()", "d()", "e()", "f()"};
  auto write = [&](int from, int to) {
    for (int i = from; i < to; ++i) ring.record("Unit", i, texts[i]);
  };
  std::thread(write, 0, 2).join();
  write(2, 3);
  std::thread(write, 3, 5).join();
  write(5, 6);
  EXPECT_EQ(ring.written(), 6u);
  auto r = ring.records();
  ASSERT_EQ(r.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].sequence, std::uint64_t(i + 3));
    EXPECT_STREQ(r[i].text, texts[i + 2]);
  }
  auto since = ring.recordsSince(4);
  ASSERT_EQ(since.size(), 2u);
  EXPECT_STREQ(since[0].text, "e()");
  ring.clear();
  std::thread(write, 0, 1).join();
  r = ring.records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].sequence, 7u);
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

}  // namespace
