// The concurrency test again with writer and readers as threads of one process, each with a binding
// of its own, so that ThreadSanitizer sees every access to the table's memory.
#include "Stress.h"

#include <future>
#include <latch>
#include <thread>

using namespace QuiltTest;

namespace {

class QuiltThreadTest : public MountedTest {};

TEST_F(QuiltThreadTest, ReaderThreadsEndWithExactlyTheWritersRows) {
  StressPlan plan;
  plan.keys = 20000;
  plan.ops = scaled(2000000, 200000, 40000);
  plan.rate = scaled(1000000, 200000, 40000);
  settings.capacity = 32768;
  settings.changeRecord = 4096;
  mount();
  constexpr int readers = 4;
  std::latch ready(readers + 1);
  std::promise<void> passed;
  std::shared_future<void> passedFuture = passed.get_future().share();
  std::vector<StressResult> results(readers + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i <= readers; ++i) {
    threads.emplace_back([&, i] {
      Owner r("stress");
      ready.count_down();
      bool sleeper = i == readers;
      results[i] = stressReader(r, plan, sleeper ? std::function<void()>([&] { passedFuture.wait(); }) : nullptr);
    });
  }
  std::thread writer([&] {
    Owner w("stress");
    ready.wait();
    stressWriter(w, plan, settings.changeRecord, [&] { passed.set_value(); });
  });
  writer.join();
  for (auto& t : threads) t.join();
  for (int i = 0; i <= readers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].torn, 0u);
    EXPECT_TRUE(results[i].agreed);
    EXPECT_GT(results[i].reads, 0u);
  }
  EXPECT_GE(results[readers].wholes, 1);
}

}  // namespace
