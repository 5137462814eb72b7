// The contract HashMap and RbTreeMap share, so that one collection template can take either:
// ownership of entries, the lookup and removal forms, and iteration that survives the map changing
// under it. Each test runs on both maps; "order" means the map's own iteration order.
#include <zel/HashMap.h>
#include <zel/RbTreeMap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

template <class Link>
struct Counted : Link {
  explicit Counted(std::uint32_t k, int v = 0) : k_(k), value(v) { ++live; }
  ~Counted() { --live; }
  std::uint32_t key() const noexcept { return k_; }
  std::uint32_t k_;
  int value;
  inline static int live = 0;
};

// An entry that stores no key of its own: its key is the id of the object it refers to.
struct Target {
  std::uint32_t id;
};
template <class Link>
struct Ref : Link {
  explicit Ref(Target* t) : target(t) {}
  Target* target;
};
template <class Entry>
struct RefTraits {
  static std::uint32_t key(Entry const& e) noexcept { return e.target->id; }
  static void dispose(Entry* e) noexcept {
    ++disposed;
    delete e;
  }
  inline static int disposed = 0;
};

struct HashKind {
  using Link = Zel::HashMapLink;
  template <class E, class T = Zel::MapTraits<E>>
  using Map = Zel::HashMap<E, T>;
  static bool before(std::uint32_t a, std::uint32_t b) { return Zel::reverseBits32(a) < Zel::reverseBits32(b); }
};
struct TreeKind {
  using Link = Zel::RbTreeMapLink;
  template <class E, class T = Zel::MapTraits<E>>
  using Map = Zel::RbTreeMap<E, T>;
  static bool before(std::uint32_t a, std::uint32_t b) { return a < b; }
};

template <class Kind>
class KeyedMapTest : public ::testing::Test {
 protected:
  using Entry = Counted<typename Kind::Link>;
  using Map = typename Kind::template Map<Entry>;
  using Owned = typename Map::Owned;

  void SetUp() override { Entry::live = 0; }
  void TearDown() override {
    m.clear();
    EXPECT_EQ(Entry::live, 0) << "an entry leaked or was disposed of twice";
  }

  static Owned make(std::uint32_t k, int v = 0) { return Owned(new Entry(k, v)); }
  void fill(std::vector<std::uint32_t> const& ks) {
    for (std::uint32_t k : ks) ASSERT_TRUE(m.insert(make(k, int(k))).inserted);
  }
  std::vector<std::uint32_t> keys() const {
    std::vector<std::uint32_t> out;
    for (auto const& e : m) out.push_back(e.key());
    return out;
  }
  static std::vector<std::uint32_t> inOrder(std::vector<std::uint32_t> ks) {
    std::sort(ks.begin(), ks.end(), Kind::before);
    return ks;
  }

  // Keys that spread over several buckets and share some.
  std::vector<std::uint32_t> const some{5, 17, 2, 40, 3, 96, 11, 64, 8, 1, 33, 70};
  Map m;
};

using Kinds = ::testing::Types<HashKind, TreeKind>;
class KindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, HashKind> ? "HashMap" : "RbTreeMap";
  }
};
TYPED_TEST_SUITE(KeyedMapTest, Kinds, KindNames);

TYPED_TEST(KeyedMapTest, FindAndAbsentKeys) {
  auto& m = this->m;
  EXPECT_EQ(m.find(1), nullptr);
  EXPECT_EQ(m.remove(1), nullptr);
  EXPECT_TRUE(m.empty());
  this->fill(this->some);
  EXPECT_EQ(m.size(), this->some.size());
  for (std::uint32_t k : this->some) {
    ASSERT_NE(m.find(k), nullptr) << k;
    EXPECT_EQ(m.find(k)->value, int(k));
  }
  for (std::uint32_t k : {0u, 4u, 100u, 0xffffffffu}) {
    EXPECT_EQ(std::as_const(m).find(k), nullptr) << k;
    EXPECT_EQ(m.remove(k), nullptr) << k;
  }
  EXPECT_EQ(m.size(), this->some.size());
  EXPECT_EQ(this->keys(), this->inOrder(this->some));
}

TYPED_TEST(KeyedMapTest, DuplicateInsertGivesTheEntryBack) {
  auto& m = this->m;
  this->fill(this->some);
  auto r = m.insert(this->make(17, -1));
  EXPECT_FALSE(r.inserted);
  ASSERT_NE(r.entry, nullptr);
  EXPECT_EQ(r.entry->value, -1);
  EXPECT_EQ(r.position, m.find(17));
  EXPECT_EQ(m.find(17)->value, 17);
  EXPECT_EQ(m.size(), this->some.size());

  auto none = m.insert(nullptr);
  EXPECT_FALSE(none.inserted);
  EXPECT_EQ(none.position, nullptr);
  EXPECT_EQ(m.insertOrReplace(nullptr), nullptr);
  EXPECT_EQ(m.size(), this->some.size());
}

TYPED_TEST(KeyedMapTest, ReplaceSwapsTheEntryInPlace) {
  auto& m = this->m;
  this->fill(this->some);
  EXPECT_EQ(m.insertOrReplace(this->make(4, 4)), nullptr);  // absent: plain insert
  auto old = m.insertOrReplace(this->make(40, -40));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->value, 40);
  EXPECT_EQ(m.find(40)->value, -40);
  std::vector<std::uint32_t> all = this->some;
  all.push_back(4);
  EXPECT_EQ(this->keys(), this->inOrder(all));
  EXPECT_EQ(m.size(), all.size());
}

// Removal hands the entry over: it lives as long as the caller holds it, and is disposed of once.
TYPED_TEST(KeyedMapTest, RemoveFormsHandOverTheEntry) {
  using Entry = typename TestFixture::Entry;
  auto& m = this->m;
  this->fill(this->some);
  int const all = Entry::live;

  auto byKey = m.remove(17);
  ASSERT_NE(byKey, nullptr);
  EXPECT_EQ(byKey->key(), 17u);
  EXPECT_EQ(Entry::live, all);
  byKey.reset();
  EXPECT_EQ(Entry::live, all - 1);

  auto byEntry = m.remove(*m.find(40));
  ASSERT_NE(byEntry, nullptr);
  EXPECT_EQ(byEntry->key(), 40u);
  EXPECT_EQ(m.remove(*byEntry), nullptr);  // no longer in the map

  typename TestFixture::Map other;
  other.insert(this->make(5));
  EXPECT_EQ(m.remove(*other.find(5)), nullptr);  // same key, other map's entry
  EXPECT_NE(m.find(5), nullptr);
  EXPECT_EQ(other.size(), 1u);
  auto foreign = other.begin();
  EXPECT_EQ(m.remove(foreign), nullptr);
  EXPECT_EQ(foreign, other.begin());

  auto end = m.end();
  EXPECT_EQ(m.remove(end), nullptr);
  EXPECT_EQ(m.size(), this->some.size() - 2);
  EXPECT_EQ(m.find(17), nullptr);
  EXPECT_EQ(m.find(40), nullptr);
}

// A range-for whose body removes the current entry (by key, as an observer would) sees every
// entry once, whatever it removes.
TYPED_TEST(KeyedMapTest, RemovingTheCurrentEntryDuringIteration) {
  struct Case {
    char const* name;
    bool (*drop)(std::uint32_t key, std::size_t index, std::size_t count);
  } const cases[] = {
      {"every entry", [](std::uint32_t, std::size_t, std::size_t) { return true; }},
      {"odd keys", [](std::uint32_t k, std::size_t, std::size_t) { return k % 2 == 1; }},
      {"the first", [](std::uint32_t, std::size_t i, std::size_t) { return i == 0; }},
      {"the last", [](std::uint32_t, std::size_t i, std::size_t n) { return i + 1 == n; }},
  };
  for (auto const& c : cases) {
    auto& m = this->m;
    m.clear();
    this->fill(this->some);
    std::vector<std::uint32_t> const order = this->keys();
    std::vector<std::uint32_t> visited, kept;
    std::size_t i = 0;
    for (auto& e : m) {
      std::uint32_t const k = e.key();
      visited.push_back(k);
      if (c.drop(k, i++, order.size()))
        EXPECT_NE(m.remove(k), nullptr);
      else
        kept.push_back(k);
    }
    EXPECT_EQ(visited, order) << c.name;
    EXPECT_EQ(this->keys(), kept) << c.name;
  }
}

// The DelAll shape: remove through the iterator until the map is empty, in iteration order, while
// each removal's "notification" may remove another entry too.
TYPED_TEST(KeyedMapTest, RemovingEveryEntryThroughTheIterator) {
  for (bool alsoRemoveNext : {false, true}) {
    auto& m = this->m;
    m.clear();
    this->fill(this->some);
    std::vector<std::uint32_t> const order = this->keys();
    std::vector<std::uint32_t> removed;
    for (auto it = m.begin(); it != m.end();) {
      auto e = m.remove(it);
      ASSERT_NE(e, nullptr);
      removed.push_back(e->key());
      if (alsoRemoveNext && it != m.end()) {
        removed.push_back(it->key());
        m.remove(it->key());  // it now waits on the entry after that one
      }
    }
    EXPECT_EQ(removed, order) << "alsoRemoveNext " << alsoRemoveNext;
    EXPECT_TRUE(m.empty());
  }
}

// Entries removed ahead of the iterator are not visited; removing behind it changes nothing.
TYPED_TEST(KeyedMapTest, RemovingOtherEntriesDuringIteration) {
  auto& m = this->m;
  this->fill(this->some);
  std::vector<std::uint32_t> const order = this->keys();
  std::vector<std::uint32_t> visited;
  for (auto& e : m) {
    std::size_t const i = std::find(order.begin(), order.end(), e.key()) - order.begin();
    visited.push_back(order[i]);
    if (i >= 2) m.remove(order[i - 2]);                              // behind
    if (i % 3 == 0 && i + 1 < order.size()) m.remove(order[i + 1]);  // next in line
  }
  std::vector<std::uint32_t> expected;
  for (std::size_t j = 0; j < order.size(); ++j) {
    expected.push_back(order[j]);
    if (j % 3 == 0) ++j;
  }
  EXPECT_EQ(visited, expected);
}

TYPED_TEST(KeyedMapTest, IteratorsSharingAnEntry) {
  auto& m = this->m;
  this->fill(this->some);
  std::vector<std::uint32_t> const order = this->keys();
  auto a = m.begin();
  auto b = a;
  typename TestFixture::Map::IteratorConst c = a;
  ASSERT_TRUE(a == c);
  m.remove(a);  // a is on the next entry and steps normally
  EXPECT_EQ(a->key(), order[1]);
  EXPECT_EQ(b->key(), order[1]);  // b and c wait there: their next ++ stays
  EXPECT_TRUE(a == b && b == c);
  ++a;
  ++b;
  c++;
  EXPECT_EQ(a->key(), order[2]);
  EXPECT_EQ(b->key(), order[1]);
  EXPECT_EQ(c->key(), order[1]);
  ++b;
  EXPECT_EQ(b->key(), order[2]);
}

TYPED_TEST(KeyedMapTest, ReplacingTheCurrentEntryDuringIteration) {
  auto& m = this->m;
  this->fill(this->some);
  std::vector<std::uint32_t> visited;
  for (auto it = m.begin(); it != m.end(); ++it) {
    visited.push_back(it->key());
    auto old = m.insertOrReplace(this->make(it->key(), -1));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(it->value, -1);  // the iterator moved to the new entry
  }
  EXPECT_EQ(visited, this->inOrder(this->some));
  for (auto const& e : m) EXPECT_EQ(e.value, -1);
}

// Inserting while iterating (enough to grow a hash table twice) never repeats or skips an entry
// that was there before.
TYPED_TEST(KeyedMapTest, InsertingDuringIteration) {
  auto& m = this->m;
  this->fill(this->some);
  std::vector<std::uint32_t> visited;
  std::uint32_t next = 1000;
  for (auto const& e : m) {
    visited.push_back(e.key());
    for (int i = 0; i < 3 && next < 1040; ++i) m.insert(this->make(next++));
  }
  for (std::uint32_t k : this->some) EXPECT_EQ(std::count(visited.begin(), visited.end(), k), 1) << k;
  std::sort(visited.begin(), visited.end());
  EXPECT_EQ(std::adjacent_find(visited.begin(), visited.end()), visited.end());
  EXPECT_EQ(m.size(), this->some.size() + 40);
}

TYPED_TEST(KeyedMapTest, IteratorsOutliveClearAndTheMap) {
  auto& m = this->m;
  this->fill(this->some);
  auto it = m.begin();
  ++it;
  m.clear();
  EXPECT_TRUE(it == m.end());
  ++it;  // harmless on an end iterator
  EXPECT_TRUE(it == m.end());

  auto owner = std::make_unique<typename TestFixture::Map>();
  owner->insert(this->make(1));
  owner->insert(this->make(2));
  auto first = owner->begin();
  auto copy = first;
  owner.reset();
  EXPECT_TRUE(first == typename TestFixture::Map::Iterator());
  ++copy;
}

TYPED_TEST(KeyedMapTest, MoveCarriesEntriesAndIterators) {
  auto& m = this->m;
  this->fill(this->some);
  std::vector<std::uint32_t> const order = this->keys();
  auto it = m.begin();
  typename TestFixture::Map moved(std::move(m));
  EXPECT_TRUE(m.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the test
  EXPECT_EQ(m.begin(), m.end());
  EXPECT_EQ(moved.size(), order.size());
  EXPECT_EQ(it->key(), order[0]);
  moved.remove(it);  // the iterator now belongs to `moved`
  EXPECT_EQ(it->key(), order[1]);
  m = std::move(moved);
  EXPECT_EQ(m.size(), order.size() - 1);
  EXPECT_EQ(it->key(), order[1]);
}

// clear(f) hands every entry over in order, with the map already empty (f may refill it); when f
// throws, the rest are disposed of and the exception reaches the caller.
TYPED_TEST(KeyedMapTest, ClearHandsEntriesOver) {
  using Entry = typename TestFixture::Entry;
  using Owned = typename TestFixture::Owned;
  auto& m = this->m;
  this->fill(this->some);
  std::vector<std::uint32_t> handed;
  std::size_t refilled = 0;
  m.clear([&](Owned e) {
    EXPECT_EQ(m.size(), refilled);
    handed.push_back(e->key());
    if (e->key() % 2 == 0) refilled += m.insert(std::move(e)).inserted;
  });
  EXPECT_EQ(handed, this->inOrder(this->some));
  std::vector<std::uint32_t> even;
  for (std::uint32_t k : this->some)
    if (k % 2 == 0) even.push_back(k);
  EXPECT_EQ(this->keys(), this->inOrder(even));

  int calls = 0;
  EXPECT_THROW(m.clear([&](Owned) {
    if (++calls == 2) throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(Entry::live, 0);
}

// Custom traits: the key is computed from the referenced object and disposal goes through the
// traits, once per entry, on every path that drops one.
TYPED_TEST(KeyedMapTest, TraitsGiveTheKeyAndDispose) {
  using Entry = Ref<typename TypeParam::Link>;
  using Traits = RefTraits<Entry>;
  using Map = typename TypeParam::template Map<Entry, Traits>;
  static_assert(std::is_same_v<typename Map::Key, std::uint32_t>);
  std::vector<Target> targets(20);
  for (std::uint32_t i = 0; i < targets.size(); ++i) targets[i].id = i * 7;
  Traits::disposed = 0;
  {
    Map refs;
    for (auto& t : targets) refs.insert(typename Map::Owned(new Entry(&t)));
    EXPECT_EQ(refs.find(14)->target, &targets[2]);
    refs.remove(14);                                                    // dropped at once
    refs.insertOrReplace(typename Map::Owned(new Entry(&targets[3])));  // displaced one dropped
    EXPECT_EQ(Traits::disposed, 2);
    auto dup = refs.insert(typename Map::Owned(new Entry(&targets[4])));
    EXPECT_FALSE(dup.inserted);
    dup.entry.reset();
    EXPECT_EQ(Traits::disposed, 3);
    for (auto it = refs.begin(); it != refs.end() && Traits::disposed < 8;) refs.remove(it);
    EXPECT_EQ(Traits::disposed, 8);
    EXPECT_EQ(refs.size(), 14u);
  }  // the destructor disposes of the rest
  EXPECT_EQ(Traits::disposed, 22);
}

// Disposing of an entry may run code that refills the map; destruction still ends empty.
template <class Link>
struct Plain : Link {
  explicit Plain(std::uint32_t k) : k_(k) {}
  std::uint32_t k_;
};

template <class Entry>
struct RefillTraits {
  static std::uint32_t key(Entry const& e) noexcept { return e.k_; }
  static void dispose(Entry* e) noexcept {
    std::uint32_t const k = e->k_;
    delete e;
    if (refill && k < 3) refill(k + 100);
  }
  inline static std::function<void(std::uint32_t)> refill;
};

TYPED_TEST(KeyedMapTest, DestructionSurvivesRefillingDisposal) {
  using Entry = Plain<typename TypeParam::Link>;
  using Traits = RefillTraits<Entry>;
  using Map = typename TypeParam::template Map<Entry, Traits>;
  int refills = 0;
  {
    Map refilled;
    Traits::refill = [&](std::uint32_t k) {
      ++refills;
      refilled.insert(typename Map::Owned(new Entry(k)));
    };
    for (std::uint32_t k = 0; k < 6; ++k) refilled.insert(typename Map::Owned(new Entry(k)));
  }
  Traits::refill = nullptr;
  EXPECT_EQ(refills, 3);  // keys 0, 1 and 2 each put one more entry in while the map was dying
}

}  // namespace
