/*
 * Exercises the reference-counted pointer through objects that add one to a caller's counter in
 * their destructor, so a test sees when and how often deletion happens. The count is read from the
 * object itself. The counter is declared before the pointers in each test, because the last
 * release may come at the closing brace and still writes to it.
 */
#include <zel/Ptr.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Counted : Zel::PtrInterface {
  explicit Counted(int& deletes) : deletes_(deletes) {}
  ~Counted() override { ++deletes_; }
  int& deletes_;
};

struct Derived : Counted {
  using Counted::Counted;
};

TEST(PtrTest, CountsAndDeletesOnLastRelease) {
  int deletes = 0;
  {
    Zel::Ptr<Counted> a = new Counted(deletes);
    EXPECT_EQ(a->references(), 1u);
    {
      Zel::Ptr<Counted> b = a;
      Zel::Ptr<Counted const> c = b;
      Zel::Ptr<Zel::PtrInterface const> d = c;
      EXPECT_EQ(a->references(), 4u);
      EXPECT_TRUE(d == a);
    }
    // The inner pointers are gone, so the count is 1 here; a move hands that reference over and
    // leaves it at 1.
    Zel::Ptr<Counted> moved = std::move(a);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is the test
    EXPECT_EQ(moved->references(), 1u);
    EXPECT_EQ(deletes, 0);
  }
  EXPECT_EQ(deletes, 1);
}

TEST(PtrTest, Casts) {
  int deletes = 0;
  Zel::Ptr<Counted> base = new Derived(deletes);
  Zel::Ptr<Derived> d = Zel::dynamicPtrCast<Derived>(base);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->references(), 2u);
  Zel::Ptr<Counted> other = new Counted(deletes);
  EXPECT_FALSE(Zel::dynamicPtrCast<Derived>(other));
  EXPECT_TRUE(d == base);
  EXPECT_TRUE(base != other);
  EXPECT_TRUE(base == base.ptr());
  Zel::Ptr<Counted> none;
  EXPECT_TRUE(none == nullptr);
  EXPECT_TRUE(nullptr != base);
}

TEST(PtrTest, CopiedObjectStartsUncounted) {
  int deletes = 0;
  Zel::Ptr<Counted> a = new Counted(deletes);
  Counted copy(*a);
  EXPECT_EQ(copy.references(), 0u);
}

TEST(PtrTest, ThreadSafeSwitchKeepsCountsExact) {
  Zel::threadSafePtrIs(true);
  int deletes = 0;
  Zel::Ptr<Counted> shared = new Counted(deletes);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads make 400,000 copies and as many releases, so a lost update could show as a
      // count other than 1.
      for (int i = 0; i < 100000; ++i) Zel::Ptr<Counted> copy = shared;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared->references(), 1u);
  shared = nullptr;
  EXPECT_EQ(deletes, 1);
  Zel::threadSafePtrIs(false);
}

}  // namespace
