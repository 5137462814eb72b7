// The entry pool: blocks stay whole and aligned whichever thread frees them, and a new map's entries
// lie together however an older map left its memory.
#include <zel/EntryPool.h>
#include <zel/HashMap.h>
#include <zel/Ptr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// Blocks are made on some threads and freed on others, some after the thread that made them ended
// (its heap then waits for a new thread), while every thread keeps allocating: each block keeps what
// was written into it until it is freed.
TEST(EntryPoolTest, BlocksCrossThreads) {
  struct Handed {
    unsigned char* p;
    std::size_t size;
  };
  std::mutex mutex;
  std::vector<Handed> pile;  // blocks waiting for another thread to free them
  auto fill = [](Handed h) { std::memset(h.p, static_cast<int>(h.size), h.size); };
  auto whole = [](Handed h) {
    return std::all_of(h.p, h.p + h.size, [&](unsigned char c) { return c == static_cast<unsigned char>(h.size); });
  };
  auto work = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Handed> kept;
    for (int i = 0; i < 20000; ++i) {
      std::size_t const size = 1 + rng() % Zel::Detail::entryPoolMaxSize;
      Handed const h{static_cast<unsigned char*>(Zel::Detail::entryAllocate(size)), size};
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(h.p) % (size % 16 == 0 ? 16 : 8), 0u) << size;
      fill(h);
      switch (rng() % 3) {
        case 0:
          kept.push_back(h);
          break;
        case 1: {
          std::lock_guard const lock(mutex);
          pile.push_back(h);
          break;
        }
        default: {
          Handed other = h;
          {
            std::lock_guard const lock(mutex);
            if (!pile.empty()) {
              std::swap(other, pile[rng() % pile.size()]);
            }
          }
          ASSERT_TRUE(whole(other)) << other.size;
          Zel::Detail::entryFree(other.p);
        }
      }
      if (kept.size() > 500) {
        for (Handed k : kept) {
          ASSERT_TRUE(whole(k)) << k.size;
          Zel::Detail::entryFree(k.p);
        }
        kept.clear();
      }
    }
    std::lock_guard const lock(mutex);
    pile.insert(pile.end(), kept.begin(), kept.end());  // freed by whoever comes later
  };
  for (unsigned round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(work, round * 10 + t);
    for (auto& t : threads) t.join();
  }
  for (Handed h : pile) {
    ASSERT_TRUE(whole(h)) << h.size;
    Zel::Detail::entryFree(h.p);
  }
}

struct U32Entry : Zel::HashMapLink {
  explicit U32Entry(std::uint32_t k) : k_(k) {}
  std::uint32_t key() const noexcept { return k_; }
  std::uint32_t k_;
  std::uint32_t pad[8] = {};
};
using U32Map = Zel::HashMap<U32Entry>;

// A counted entry: it dies where its last reference goes, through its virtual destructor.
struct CountedEntry : Zel::HashMapLink, Zel::PtrInterface {
  explicit CountedEntry(std::uint32_t k) : k_(k) {}
  std::uint32_t key() const noexcept { return k_; }
  std::uint32_t k_;
  std::uint32_t check = ~k_;
};
struct CountedTraits {
  static std::uint32_t key(CountedEntry const& e) noexcept { return e.key(); }
  static void dispose(CountedEntry* e) noexcept { e->deleteRef(); }
};
using CountedMap = Zel::HashMap<CountedEntry, CountedTraits>;

// A map filled on one thread, held by counted pointers on a second and torn down on a third.
TEST(EntryPoolTest, CountedEntriesDieOnAnyThread) {
  Zel::threadSafePtrIs(true);
  constexpr std::uint32_t count = 5000;
  for (int round = 0; round < 3; ++round) {
    auto m = std::make_unique<CountedMap>();
    std::thread([&] {
      for (std::uint32_t k = 0; k < count; ++k) {
        auto* e = new CountedEntry(k);
        e->newRef();
        ASSERT_TRUE(m->insert(CountedMap::Owned(e)).inserted);
      }
    }).join();
    std::vector<Zel::Ptr<CountedEntry>> held;
    for (std::uint32_t k = 0; k < count; k += 2) held.emplace_back(m->find(k));
    std::thread([&] { m.reset(); }).join();
    std::thread([&] {
      for (auto const& e : held) ASSERT_EQ(e->check, ~e->key());
      held.clear();
    }).join();
  }
  Zel::threadSafePtrIs(false);
}

// The entries of a new map come from few slabs, even after a large map freed most of its entries
// in random order and left the rest scattered over all of its slabs.
TEST(EntryPoolTest, NewMapLiesTogether) {
  if (!Zel::Detail::entryPooled) GTEST_SKIP() << "entries are allocations of their own here";
  std::vector<std::uint32_t> keys(100000);
  for (std::uint32_t k = 0; k < keys.size(); ++k) keys[k] = k;
  U32Map big;
  for (std::uint32_t k : keys) big.insert(U32Map::Owned(new U32Entry(k)));
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  for (std::uint32_t k : keys)
    if (k % 64 != 0) big.remove(k);
  U32Map small;
  std::set<std::uintptr_t> slabs;
  for (std::uint32_t k = 0; k < 1000; ++k) {
    small.insert(U32Map::Owned(new U32Entry(k)));
    slabs.insert(reinterpret_cast<std::uintptr_t>(small.find(k)) >> 16);
  }
  EXPECT_LE(slabs.size(), 3u);
}

}  // namespace
