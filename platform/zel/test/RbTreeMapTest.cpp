// What only the tree map has: ascending order by `<` and the bounds. The behaviour it shares with
// HashMap (ownership, removal during iteration, clear) is tested for both in KeyedMapTest.cpp.
#include <zel/RbTreeMap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <vector>

namespace {

// A key with nothing but `<`: the tree must not need anything else.
struct LessOnly {
  std::uint32_t v;
  friend bool operator<(LessOnly a, LessOnly b) noexcept { return a.v < b.v; }
};

struct Entry : Zel::RbTreeMapLink {
  Entry(std::uint32_t k, int val) : k_{k}, value(val) {}
  LessOnly key() const noexcept { return k_; }
  LessOnly k_;
  int value;
};
using Tree = Zel::RbTreeMap<Entry>;

std::vector<std::uint32_t> keys(Tree const& t) {
  std::vector<std::uint32_t> out;
  for (auto const& e : t) out.push_back(e.key().v);
  return out;
}

TEST(RbTreeMapTest, AscendingWhateverTheInsertionOrder) {
  std::vector<std::uint32_t> up(200);
  std::iota(up.begin(), up.end(), 0u);
  std::vector<std::uint32_t> down(up.rbegin(), up.rend());
  std::vector<std::uint32_t> zigzag;
  for (std::uint32_t i = 0; i < 100; ++i) zigzag.push_back(i), zigzag.push_back(199 - i);
  std::vector<std::uint32_t> shuffled = up;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  struct Case {
    char const* name;
    std::vector<std::uint32_t> const& in;
  } const cases[] = {{"ascending", up}, {"descending", down}, {"zigzag", zigzag}, {"shuffled", shuffled}};
  for (auto const& c : cases) {
    Tree t;
    for (std::uint32_t k : c.in) t.insert(Tree::Owned(new Entry(k, 0)));
    EXPECT_EQ(keys(t), up) << c.name;
  }
}

TEST(RbTreeMapTest, Bounds) {
  Tree t;
  for (std::uint32_t k : {10u, 20u, 30u}) t.insert(Tree::Owned(new Entry(k, 0)));
  struct Case {
    std::uint32_t key;
    int lower, upper;  // expected key, -1 for end
  } const cases[] = {
      {0, 10, 10}, {10, 10, 20}, {15, 20, 20}, {20, 20, 30}, {30, 30, -1}, {31, -1, -1},
  };
  auto keyOf = [&](Tree::Iterator it) { return it == t.end() ? -1 : int(it->key().v); };
  for (auto const& c : cases) {
    EXPECT_EQ(keyOf(t.lowerBound({c.key})), c.lower) << c.key;
    EXPECT_EQ(keyOf(t.upperBound({c.key})), c.upper) << c.key;
    EXPECT_TRUE(std::as_const(t).upperBound({c.key}) == t.upperBound({c.key}));
  }
  Tree empty;
  EXPECT_EQ(empty.lowerBound({1}), empty.end());
}

// A long run of mixed operations against std::map, with the order and the bounds checked on the
// way; small key ranges make the tree rebalance all the time.
TEST(RbTreeMapTest, RandomOperationsMatchStdMap) {
  for (std::uint32_t range : {16u, 300u, 100000u}) {
    std::mt19937 rng(range);
    Tree t;
    std::map<std::uint32_t, int> ref;
    for (int i = 0; i < 20000; ++i) {
      std::uint32_t const k = rng() % range;
      switch (rng() % 6) {
        case 0:
        case 1: {
          auto r = t.insert(Tree::Owned(new Entry(k, i)));
          ASSERT_EQ(r.inserted, ref.emplace(k, i).second);
          ASSERT_EQ(r.position->value, ref[k]);
          break;
        }
        case 2: {
          auto old = t.insertOrReplace(Tree::Owned(new Entry(k, i)));
          ASSERT_EQ(old != nullptr, ref.count(k) == 1);
          ref[k] = i;
          break;
        }
        case 3:
          ASSERT_EQ(t.remove({k}) != nullptr, ref.erase(k) == 1);
          break;
        case 4: {
          auto it = t.upperBound({k});
          auto rit = ref.upper_bound(k);
          ASSERT_EQ(it == t.end(), rit == ref.end());
          if (rit != ref.end()) {
            ASSERT_EQ(it->key().v, rit->first);
          }
          break;
        }
        default: {
          Entry* e = t.find({k});
          auto rit = ref.find(k);
          ASSERT_EQ(e != nullptr, rit != ref.end());
          if (e) {
            ASSERT_EQ(e->value, rit->second);
          }
        }
      }
      ASSERT_EQ(t.size(), ref.size());
      if (i % 1000 == 0) {
        std::vector<std::uint32_t> expected;
        for (auto const& [key, value] : ref) expected.push_back(key);
        ASSERT_EQ(keys(t), expected) << "range " << range << ", after " << i << " operations";
      }
    }
    // Empty it through the iterator, which also walks every rebalancing case of removal.
    std::vector<std::uint32_t> removed;
    for (auto it = t.begin(); it != t.end();) removed.push_back(t.remove(it)->key().v);
    ASSERT_EQ(removed.size(), ref.size());
    ASSERT_TRUE(std::equal(removed.begin(), removed.end(), ref.begin(),
                           [](std::uint32_t a, auto const& kv) { return a == kv.first; }));
    EXPECT_TRUE(t.empty());
  }
}

}  // namespace
