// The entry pool: blocks stay whole and aligned whichever thread frees them, a new map's entries lie
// together however an older map left its memory, and memory given back goes back to the system.
#include <zel/EntryPool.h>
#include <zel/HashMap.h>
#include <zel/Ptr.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Resident memory of the process, in bytes.
std::size_t resident() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long size = 0, pages = 0;
  if (f) {
    if (std::fscanf(f, "%lu %lu", &size, &pages) != 2) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Many more blocks than the pool keeps ready go back in random order: the pages of most of them go
// back to the system, and the same number of blocks taken again are all distinct and keep what is
// written into them (slabs whose pages went back come into use again).
TEST(EntryPoolTest, PagesGoBackAndSlabsComeAgain) {
  constexpr std::size_t size = 256;
  constexpr std::size_t count = (std::size_t(64) << 20) / size;
  std::vector<unsigned char*> blocks(count);
  auto take = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      blocks[i] = static_cast<unsigned char*>(Zel::Detail::entryAllocate(size));
      std::memset(blocks[i], static_cast<int>(i), size);
    }
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_TRUE(std::all_of(blocks[i], blocks[i] + size, [&](unsigned char c) { return c == (i & 0xff); })) << i;
    EXPECT_EQ(std::set<unsigned char*>(blocks.begin(), blocks.end()).size(), count);
  };
  take();
  std::size_t const full = resident();
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(3));
  for (unsigned char* b : blocks) Zel::Detail::entryFree(b);
  // Under AddressSanitizer its own bookkeeping of memory hides what went back.
  EXPECT_TRUE(!Zel::Detail::entryPooled || resident() + (std::size_t(24) << 20) < full) << full;
  take();
  for (unsigned char* b : blocks) Zel::Detail::entryFree(b);
}

// A map's table memory starts zeroed, below and above the size from which it is mapped on its own,
// also where an earlier table was written and given back.
TEST(EntryPoolTest, TablesStartZeroed) {
  for (std::size_t bytes :
       {std::size_t(160), Zel::Detail::tableLargeBytes - 16, Zel::Detail::tableLargeBytes, std::size_t(5) << 20}) {
    for (int round = 0; round < 2; ++round) {
      auto* t = static_cast<unsigned char*>(Zel::Detail::tableAllocate(bytes));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(t) % 16, 0u);
      EXPECT_TRUE(std::all_of(t, t + bytes, [](unsigned char c) { return c == 0; })) << bytes;
      std::memset(t, 0xa5, bytes);
      Zel::Detail::tableFree(t, bytes);
    }
  }
}

}  // namespace
