// What only the hash map has: bucket choice, growth and hash order. The behaviour it shares with
// RbTreeMap (ownership, removal during iteration, clear) is tested for both in KeyedMapTest.cpp.
#include <zel/HashMap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// A key whose hash is given, so that tests can place it in a bucket of their choice.
struct HashedKey {
  std::uint32_t id;
  std::uint32_t h;
  std::uint32_t hash() const noexcept { return h; }
  friend bool operator==(HashedKey const& a, HashedKey const& b) noexcept { return a.id == b.id; }
};

struct HashedEntry : Zel::HashMapLink {
  HashedEntry(HashedKey k, int v) : k_(k), value(v) {}
  HashedKey const& key() const noexcept { return k_; }
  HashedKey k_;
  int value;
};
using HashedMap = Zel::HashMap<HashedEntry>;

struct U32Entry : Zel::HashMapLink {
  explicit U32Entry(std::uint32_t k) : k_(k) {}
  std::uint32_t key() const noexcept { return k_; }
  std::uint32_t k_;
};
using U32Map = Zel::HashMap<U32Entry>;

void add(HashedMap& m, std::uint32_t id, std::uint32_t h, int v = 0) {
  ASSERT_TRUE(m.insert(HashedMap::Owned(new HashedEntry({id, h}, v))).inserted);
}

std::vector<std::uint32_t> ids(HashedMap const& m) {
  std::vector<std::uint32_t> out;
  for (auto const& e : m) out.push_back(e.key().id);
  return out;
}

TEST(HashMapTest, ReverseBits32) {
  struct Case {
    std::uint32_t in, out;
  } const cases[] = {
      {0, 0},
      {1, 0x80000000u},
      {2, 0x40000000u},
      {0x80000000u, 1},
      {0xffffffffu, 0xffffffffu},
      {0x12345678u, 0x1e6a2c48u},
      {0x0000ffffu, 0xffff0000u},
  };
  for (auto const& c : cases) EXPECT_EQ(Zel::reverseBits32(c.in), c.out) << std::hex << c.in;
}

TEST(HashMapTest, UnsignedKeysHashToThemselves) {
  EXPECT_EQ(Zel::KeyHash<std::uint32_t>::hash(0xdeadbeefu), 0xdeadbeefu);
  EXPECT_EQ(Zel::KeyHash<std::uint16_t>::hash(65535), 65535u);
  EXPECT_EQ(Zel::KeyHash<HashedKey>::hash(HashedKey{1, 77}), 77u);
}

// Bucket = top log2(count) bits of the reversed hash; growth doubles the count and moves the keys
// to where the rule puts them for the new count.
TEST(HashMapTest, BucketIsTopBitsOfReversedHash) {
  HashedMap m;
  EXPECT_EQ(m.bucketCount(), 0u);
  struct Case {
    std::size_t entries;
    std::size_t buckets;
  } const sizes[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}};
  std::uint32_t next = 100;
  for (auto const& s : sizes) {
    while (m.size() < s.entries) add(m, next, next), ++next;
    ASSERT_EQ(m.bucketCount(), s.buckets) << s.entries << " entries";
    std::size_t const n = s.buckets;
    struct Placement {
      std::uint32_t hash;
      std::size_t bucket;
    } const placements[] = {
        {0, 0}, {1, n / 2}, {2, n / 4}, {3, 3 * n / 4}, {0x80000000u, 0}, {0xffffffffu, n - 1},
    };
    for (auto const& p : placements)
      EXPECT_EQ(m.bucket(HashedKey{0, p.hash}), p.bucket) << "hash " << p.hash << ", " << n << " buckets";
  }
}

// Iteration goes bucket by bucket, so the order shows where entries really are.
TEST(HashMapTest, IterationFollowsBuckets) {
  HashedMap m;
  add(m, 1, 1);  // bucket 4 of 8
  add(m, 2, 2);  // bucket 2
  add(m, 3, 3);  // bucket 6
  add(m, 0, 0);  // bucket 0
  add(m, 4, 4);  // bucket 1
  EXPECT_EQ(ids(m), (std::vector<std::uint32_t>{0, 4, 2, 1, 3}));

  // Same hash, different keys: one bucket, in insertion order, and they stay so across growth.
  HashedMap t;
  for (std::uint32_t id = 10; id < 13; ++id) add(t, id, 5);
  add(t, 1, 1);
  for (std::uint32_t id = 20; id < 40; ++id) add(t, id, 0x100 + id);  // forces two doublings
  ASSERT_EQ(t.bucketCount(), 32u);
  std::vector<std::uint32_t> order = ids(t);
  auto at = [&](std::uint32_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_EQ(at(10) + 1, at(11));
  EXPECT_EQ(at(11) + 1, at(12));
  EXPECT_LT(at(1), at(10));  // reversed 1 (0x80000000) sorts before reversed 5 (0xa0000000)
}

// The whole order is ascending by reversed hash whatever the bucket count, so an entry's place in
// the order never changes as the table grows.
TEST(HashMapTest, OrderIsIndependentOfGrowth) {
  std::mt19937 rng(7);
  U32Map m;
  std::vector<std::uint32_t> keys;
  for (int i = 0; i < 3000; ++i) {
    std::uint32_t k = rng();
    if (m.insert(U32Map::Owned(new U32Entry(k))).inserted) keys.push_back(k);
    if (i % 250 == 0 || i == 2999) {
      std::vector<std::uint32_t> expected = keys;
      std::sort(expected.begin(), expected.end(),
                [](std::uint32_t a, std::uint32_t b) { return Zel::reverseBits32(a) < Zel::reverseBits32(b); });
      std::vector<std::uint32_t> seen;
      for (auto const& e : m) seen.push_back(e.key());
      ASSERT_EQ(seen, expected) << "after " << i << " inserts, " << m.bucketCount() << " buckets";
    }
  }
}

TEST(HashMapTest, TableIsMadeLazilyAndFreedByClear) {
  U32Map m;
  EXPECT_EQ(m.find(1), nullptr);
  EXPECT_EQ(m.remove(1), nullptr);
  EXPECT_EQ(m.begin(), m.end());
  EXPECT_EQ(m.bucketCount(), 0u);
  m.insert(U32Map::Owned(new U32Entry(1)));
  EXPECT_EQ(m.bucketCount(), 8u);
  m.remove(1);
  EXPECT_EQ(m.bucketCount(), 8u);  // removal never shrinks
  m.insert(U32Map::Owned(new U32Entry(1)));
  m.clear();
  EXPECT_EQ(m.bucketCount(), 0u);
  EXPECT_EQ(m.find(1), nullptr);
}

// Growth while an iterator is out: every entry that was there is visited exactly once, however
// many entries the loop adds behind and ahead of it.
TEST(HashMapTest, GrowthDuringIterationVisitsEachEntryOnce) {
  U32Map m;
  for (std::uint32_t k = 0; k < 8; ++k) m.insert(U32Map::Owned(new U32Entry(k * 0x10000001u)));
  std::vector<std::uint32_t> before;
  for (auto const& e : m) before.push_back(e.key());
  std::vector<std::uint32_t> visited;
  std::uint32_t added = 0;
  for (auto it = m.begin(); it != m.end(); ++it) {
    visited.push_back(it->key());
    for (int i = 0; i < 5 && added < 200; ++i, ++added) m.insert(U32Map::Owned(new U32Entry(0x7000u + added)));
  }
  EXPECT_GE(m.bucketCount(), 32u);
  for (std::uint32_t k : before) EXPECT_EQ(std::count(visited.begin(), visited.end(), k), 1) << k;
  std::vector<std::uint32_t> unique = visited;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end()) << "an entry was visited twice";
}

// A long run of mixed operations against std::unordered_map, with a hash that collides a lot so
// that chains are long; the order is checked against its definition (ascending reversed hash,
// equal hashes in insertion order, insertOrReplace keeping the place).
TEST(HashMapTest, RandomOperationsMatchUnorderedMap) {
  std::mt19937 rng(12345);
  HashedMap m;
  std::unordered_map<std::uint32_t, int> ref;
  std::vector<std::uint32_t> order;  // ids in expected iteration order
  auto hashOf = [](std::uint32_t id) { return (id % 13) * 0x9e3779b9u; };
  auto place = [&](std::uint32_t id) {
    std::uint32_t const r = Zel::reverseBits32(hashOf(id));
    auto pos =
        std::find_if(order.begin(), order.end(), [&](std::uint32_t o) { return Zel::reverseBits32(hashOf(o)) > r; });
    order.insert(pos, id);
  };
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t const id = rng() % 600;
    HashedKey const key{id, hashOf(id)};
    switch (rng() % 5) {
      case 0:
      case 1: {
        auto r = m.insert(HashedMap::Owned(new HashedEntry(key, i)));
        bool const fresh = ref.emplace(id, i).second;
        ASSERT_EQ(r.inserted, fresh);
        ASSERT_EQ(r.entry == nullptr, fresh);
        ASSERT_EQ(r.position->value, ref[id]);
        if (fresh) place(id);
        break;
      }
      case 2: {
        auto old = m.insertOrReplace(HashedMap::Owned(new HashedEntry(key, i)));
        ASSERT_EQ(old != nullptr, ref.count(id) == 1);
        if (old) {
          ASSERT_EQ(old->value, ref[id]);
        } else {
          place(id);
        }
        ref[id] = i;
        break;
      }
      case 3: {
        auto out = m.remove(key);
        ASSERT_EQ(out != nullptr, ref.erase(id) == 1);
        if (out) order.erase(std::find(order.begin(), order.end(), id));
        break;
      }
      default: {
        HashedEntry* e = m.find(key);
        auto it = ref.find(id);
        ASSERT_EQ(e != nullptr, it != ref.end());
        if (e) {
          ASSERT_EQ(e->value, it->second);
        }
      }
    }
    ASSERT_EQ(m.size(), ref.size());
    if (i % 500 == 0) {
      ASSERT_EQ(ids(m), order) << "after " << i << " operations";
    }
  }
  ASSERT_EQ(ids(m), order);
}

}  // namespace
