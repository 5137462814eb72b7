// Zel::HashMap: an intrusive hash table of caller-defined entries with chained buckets.
//
// Entries. An entry class derives from Zel::HashMapLink (which holds the link to the next entry of
// its bucket) and is given to the map as an Owned pointer; from then on the map owns it, and gets rid
// of it with Traits::dispose (plain `delete` by default, see MapTraits.h) unless it hands it back:
// remove() and insertOrReplace() return the entry they take out as an Owned pointer, which disposes
// of it when dropped. The key is read through Traits::key(entry) and compared with `==`. It is
// hashed with Traits::hash(key) when the traits have one, else with Zel::KeyHash<Key>: the key's own
// 32-bit hash(), or the value itself for unsigned integers of up to 32 bits. Specialise KeyHash for
// a key type whose map hash differs from its hash() member.
//
// Buckets. The bucket count is a power of two, 2^n, and a key's bucket is the top n bits of its hash
// with the 32 bits reversed: reverseBits32(hash) >> (32 - n). So hash 1 lands in bucket count/2 and
// hash 2 in count/4. An empty map holds no table; the first insert makes 8 buckets, and the count
// doubles whenever an insert would leave more entries than buckets. The table never shrinks; clear()
// frees it.
//
// Speed. An entry keeps its hash beside its link, taken when it is stored, so walks and growth never
// hash a key again. A bucket keeps, beside its head, the head's hash, and in an array of its own a
// 32-bit summary of its entries' hashes (two bits each, chosen by a hash of the hash): a lookup of
// an absent key reads the summary only, a quarter of the table, unless the bucket's entries happen
// to cover both of its bits; an insert that goes in front of the head reads no entry either.
// The table comes zeroed from the entry pool's tableAllocate, which maps a large one on its own, on
// huge pages where the system gives them, as the pool's own large regions are.
//
// Order. Within a bucket the chain is kept sorted by the reversed hash (entries with equal hashes in
// insertion order), so iteration visits entries in ascending order of reverseBits32(hash): bucket 0
// first, chain order within a bucket. Doubling splits bucket b into the adjacent buckets 2b and
// 2b+1 without reordering anything, so the order of the entries does not depend on the bucket count
// and growth in the middle of an iteration neither repeats nor skips an entry.
//
// Iterators stay valid whatever happens to the map:
// - An iterator whose entry is removed (by remove(key), remove(entry) or remove(it)) moves on to the
//   entry that followed it; the next ++ then stays there instead of stepping, so a loop that
//   removes the current entry and then does ++ visits every other entry exactly once. remove(it)
//   itself leaves `it` on the following entry, ready to use without ++.
// - insertOrReplace() of the current entry moves the iterator to the new entry, counted as visited.
// - Every entry present from the start to the end of an iteration is visited exactly once, also
//   across growth. An entry inserted during the iteration is visited when it sorts after the
//   iterator's position.
// - When the map is cleared or destroyed, its iterators become end iterators; when it is moved,
//   they follow the entries into the new map.
// Use the map and its iterators from one thread at a time, even for reading: an iterator links
// itself into its map.
#pragma once

#include <zel/EntryPool.h>
#include <zel/MapTraits.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Zel {

constexpr std::uint32_t reverseBits32(std::uint32_t x) noexcept {
#if defined(__clang__)
  return __builtin_bitreverse32(x);
#else
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(x);
#endif
}

// The hash a HashMap uses for a key type that its traits do not hash themselves.
template <class Key>
struct KeyHash {
  static std::uint32_t hash(Key const& key) noexcept(noexcept(key.hash())) {
    return static_cast<std::uint32_t>(key.hash());
  }
};

template <class Key>
requires(std::is_unsigned_v<Key> && sizeof(Key) <= sizeof(std::uint32_t)) struct KeyHash<Key> {
  static constexpr std::uint32_t hash(Key key) noexcept { return key; }
};

template <class Entry, class Traits>
class HashMap;

// Base of every HashMap entry. A copy of an entry is a new, unlinked entry. Entries made with `new`
// take their memory from the framework's entry pool (EntryPool.h) when they are small enough.
class HashMapLink {
 public:
  HashMapLink() noexcept = default;
  HashMapLink(HashMapLink const&) noexcept {}
  HashMapLink& operator=(HashMapLink const&) noexcept { return *this; }

  static void* operator new(std::size_t size) {
    if (Detail::entryPooled && size <= Detail::entryPoolMaxSize) return Detail::entryAllocate(size);
    return ::operator new(size);
  }
  // The size is the one given to new: that of the entry's own class (counted entries have virtual
  // destructors).
  static void operator delete(void* p, std::size_t size) noexcept {
    if (Detail::entryPooled && size <= Detail::entryPoolMaxSize)
      Detail::entryFree(p);
    else
      ::operator delete(p);
  }
  static void* operator new(std::size_t size, std::align_val_t a) { return ::operator new(size, a); }
  static void operator delete(void* p, std::align_val_t a) noexcept { ::operator delete(p, a); }
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

 protected:
  ~HashMapLink() = default;

 private:
  template <class, class>
  friend class HashMap;
  HashMapLink* zelNext_ = nullptr;
  std::uint32_t zelHash_ = 0;  // the entry's hash while it is stored
};

template <class Entry, class Traits = MapTraits<Entry>>
class HashMap : public Detail::MapBase<HashMap<Entry, Traits>, Entry, Traits, HashMapLink, std::size_t> {
  static_assert(std::is_base_of_v<HashMapLink, Entry>, "a HashMap entry derives from Zel::HashMapLink");
  using Link = HashMapLink;
  // A bucket: the head of its chain and the head's hash, so that an insert in front of the head reads
  // no entry. The summary bits (tagOf) of the chain's hashes are in tags_, so that a lookup that
  // misses reads nothing else.
  struct Slot {
    Link* head;
    std::uint32_t headHash;
  };
  // An iterator's place is its entry's bucket.
  using Base = Detail::MapBase<HashMap, Entry, Traits, Link, std::size_t>;
  using Cursor = typename Base::Cursor;
  using Position = typename Cursor::Position;
  friend Base;
  friend Cursor;

 public:
  using typename Base::InsertResult;
  using typename Base::Iterator;
  using typename Base::Key;
  using typename Base::Owned;

  HashMap() noexcept = default;
  HashMap(HashMap const&) = delete;
  HashMap& operator=(HashMap const&) = delete;
  HashMap(HashMap&& other) noexcept { take(other); }
  HashMap& operator=(HashMap&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~HashMap() {
    // Disposing of an entry may run code that inserts into this map again; keep going until empty.
    while (buckets_) clear();
  }

  std::size_t bucketCount() const noexcept { return bucketCount_; }
  // The bucket the key belongs in (0 while the map has no table).
  std::size_t bucket(Key const& key) const { return buckets_ ? bucketOf(hashOf(key)) : 0; }

  // Stores the entry unless its key is present (then the map is unchanged and the entry comes back
  // in the result). A null entry is ignored.
  InsertResult insert(Owned entry) {
    if (!entry) return {nullptr, false, nullptr};
    if (size_ >= bucketCount_) grow();
    decltype(auto) key = Traits::key(*entry);
    std::uint32_t const h = hashOf(key);
    Slot& s = slotFor(h);
    bool hit = false;
    Link** at = seek(s, h, key, hit);
    if (hit) return {entryOf(*at), false, std::move(entry)};
    return {place(s, at, h, std::move(entry)), true, nullptr};
  }

  // The entry under the key, or, when there is none, a new one from make() stored in its place: one
  // walk of the key's chain either way (two only when the insert doubles the table). make() returns
  // an Owned entry with that key. `inserted` says which happened.
  template <class Make>
  std::pair<Entry*, bool> findOrPlace(Key const& key, Make&& make) {
    std::uint32_t const h = hashOf(key);
    if (buckets_) {
      Slot& s = slotFor(h);
      bool hit = false;
      Link** at = seek(s, h, key, hit);
      if (hit) return {entryOf(*at), false};
      if (size_ < bucketCount_) return {place(s, at, h, make()), true};
    }
    grow();
    Slot& s = slotFor(h);
    bool hit = false;
    Link** at = seek(s, h, key, hit);
    return {place(s, at, h, make()), true};
  }

  // Stores the entry, taking the place (and the iteration position) of any entry under the same
  // key; returns that displaced entry, or null. A null entry is ignored.
  Owned insertOrReplace(Owned entry) {
    if (!entry) return nullptr;
    decltype(auto) key = Traits::key(*entry);
    std::uint32_t const h = hashOf(key);
    if (buckets_) {
      bool hit = false;
      Link** at = seek(slotFor(h), h, key, hit);
      if (hit) {
        Link* old = *at;
        Link* l = entry.release();
        l->zelHash_ = h;
        l->zelNext_ = old->zelNext_;
        old->zelNext_ = nullptr;
        *at = l;
        cursors_.entryReplaced(old, l);
        return Owned(entryOf(old));
      }
    }
    insert(std::move(entry));
    return nullptr;
  }

  // Takes the entry under the key out of the map and hands it over; null when the key is absent.
  Owned remove(Key const& key) {
    if (!buckets_) return nullptr;
    std::uint32_t const h = hashOf(key);
    Slot& s = slotFor(h);
    if (!mayHold(tagsOf(s), h)) return nullptr;
    for (Link** at = &s.head; *at; at = &(*at)->zelNext_)
      if ((*at)->zelHash_ == h && Traits::key(*entryOf(*at)) == key) return unlink(s, at);
    return nullptr;
  }

  // Takes this very entry out; null when it is not in this map.
  Owned remove(Entry& entry) {
    if (!buckets_) return nullptr;
    Link* target = &entry;
    // A stored entry's own hash names its bucket; one stored elsewhere is simply not found.
    Slot& s = slotFor(target->zelHash_);
    for (Link** at = &s.head; *at; at = &(*at)->zelNext_)
      if (*at == target) return unlink(s, at);
    return nullptr;
  }

  // Takes out the entry under the iterator, which moves on to the following entry (no ++ needed);
  // null for an end iterator or one of another map.
  Owned remove(Iterator& it) {
    Cursor& c = it;
    if (!c.pos || c.map != this) return nullptr;
    Slot& s = buckets_[slotOfBucket(c.place, shift_)];
    for (Link** at = &s.head; *at; at = &(*at)->zelNext_)
      if (*at == c.pos) {
        Owned out = unlink(s, at);
        c.pending = false;
        return out;
      }
    return nullptr;
  }

  // Empties the map without disposing of anything itself: f receives every entry, as an Owned
  // pointer, in iteration order. The map is already empty when f runs, so f may use it. Should f
  // throw, the remaining entries are disposed of and the exception goes on.
  template <class F>
  void clear(F&& f) {
    Slot* table = buckets_;
    std::size_t const count = bucketCount_;
    unsigned const shift = shift_;
    buckets_ = nullptr;
    tags_ = nullptr;
    bucketCount_ = 0;
    size_ = 0;
    shift_ = 32;
    cursors_.entriesCleared();
    std::size_t b = 0;
    Link* l = nullptr;
    try {
      for (; b < count; ++b) {
        for (l = table[slotOfBucket(b, shift)].head; l;) {
          Link* next = l->zelNext_;
          l->zelNext_ = nullptr;
          Link* current = l;
          l = next;
          f(Owned(entryOf(current)));
        }
      }
    } catch (...) {
      for (; b < count; ++b, l = b < count ? table[slotOfBucket(b, shift)].head : nullptr) {
        while (l) {
          Link* next = l->zelNext_;
          l->zelNext_ = nullptr;
          Traits::dispose(entryOf(l));
          l = next;
        }
      }
      freeTable(table, count);
      throw;
    }
    freeTable(table, count);
  }

  // Empties the map, disposing of every entry; the table is freed. Unlike clear(f), it walks the
  // table in memory order (the order of disposal is nobody's business), fetching the entries a few
  // slots ahead, so that a large map goes at the speed of memory rather than one miss at a time.
  void clear() noexcept {
    Slot* table = buckets_;
    std::size_t const count = bucketCount_;
    buckets_ = nullptr;
    tags_ = nullptr;
    bucketCount_ = 0;
    size_ = 0;
    shift_ = 32;
    cursors_.entriesCleared();
    for (std::size_t s = 0; s < count; ++s) {
      if (s + prefetchAhead < count) prefetch(table[s + prefetchAhead].head);
      for (Link* l = table[s].head; l;) {
        Link* next = l->zelNext_;
        l->zelNext_ = nullptr;
        Traits::dispose(entryOf(l));
        l = next;
      }
    }
    freeTable(table, count);
  }

 private:
  // How many slots ahead the walks over the whole table fetch their entries.
  static constexpr std::size_t prefetchAhead = 8;
  static void prefetch(Link const* l) noexcept {
    if (l) __builtin_prefetch(l);
  }

  static Entry* entryOf(Link* l) noexcept { return static_cast<Entry*>(l); }
  static Entry const* entryOf(Link const* l) noexcept { return static_cast<Entry const*>(l); }

  static std::uint32_t hashOf(Key const& key) {
    if constexpr (requires { Traits::hash(key); })
      return static_cast<std::uint32_t>(Traits::hash(key));
    else
      return KeyHash<Key>::hash(key);
  }
  static std::uint32_t hashOfLink(Link const* l) noexcept { return l->zelHash_; }

  // The summary bits of a hash: two of the 32, so that a bucket of one or two entries lets an absent
  // key through a quarter as often as one bit would. Entries of one bucket share the low bits of
  // their hashes, so the bits are taken from all of them mixed, not from the low ones.
  static std::uint32_t tagOf(std::uint32_t hash) noexcept {
    std::uint32_t const m = hash * 0x9e3779b9u;
    return (1u << (m >> 27)) | (1u << ((m >> 22) & 31));
  }
  // Whether a bucket with these summary bits may hold an entry of the hash.
  static bool mayHold(std::uint32_t tags, std::uint32_t hash) noexcept {
    std::uint32_t const t = tagOf(hash);
    return (tags & t) == t;
  }
  std::uint32_t& tagsOf(Slot const& s) const noexcept { return tags_[&s - buckets_]; }
  static std::uint32_t tagsOf(Link const* l) noexcept {
    std::uint32_t t = 0;
    for (; l; l = l->zelNext_) t |= tagOf(l->zelHash_);
    return t;
  }

  // Whether hash a sorts before hash b, reversed: the lowest bit in which they differ is clear in a.
  static bool reversedLess(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t const d = a ^ b;
    return (a & d & (~d + 1)) == 0 && d != 0;
  }

  // Buckets are numbered by the reversed hash, but the table is laid out by the plain hash: bucket b
  // sits in slot reverse(b), which is the low n bits of its keys' hashes. So a lookup needs no bit
  // reversal, and doubling splits slot s into s and s + count, as in any power-of-two table.
  std::size_t slotOf(std::uint32_t hash) const noexcept { return hash & (bucketCount_ - 1); }
  Slot& slotFor(std::uint32_t hash) const noexcept { return buckets_[slotOf(hash)]; }
  std::size_t bucketOf(std::uint32_t hash) const noexcept { return reverseBits32(hash) >> shift_; }
  static std::size_t slotOfBucket(std::size_t b, unsigned shift) noexcept {
    return reverseBits32(static_cast<std::uint32_t>(b)) >> shift;
  }

  Link* findLink(Key const& key) const {
    if (!buckets_) return nullptr;
    std::uint32_t const h = hashOf(key);
    std::size_t const i = slotOf(h);
    if (!mayHold(tags_[i], h)) return nullptr;
    Slot const& s = buckets_[i];
    // The chain is sorted by reversed hash: a key that sorts before the head is absent.
    if (reversedLess(h, s.headHash)) return nullptr;
    for (Link* l = s.head; l; l = l->zelNext_)
      if (l->zelHash_ == h && Traits::key(*entryOf(l)) == key) return l;
    return nullptr;
  }

  // The link in the key's sorted chain that holds the key's entry (then `hit` is set), or where it
  // would go: before the first entry whose reversed hash is larger, after those with an equal hash
  // and another key.
  template <class K>
  Link** seek(Slot& s, std::uint32_t hash, K const& key, bool& hit) const {
    Link** at = &s.head;
    if (!*at || reversedLess(hash, s.headHash)) return at;
    bool const maybe = mayHold(tagsOf(s), hash);
    for (; *at; at = &(*at)->zelNext_) {
      std::uint32_t const r = (*at)->zelHash_;
      if (reversedLess(hash, r)) break;
      if (maybe && r == hash && Traits::key(*entryOf(*at)) == key) {
        hit = true;
        break;
      }
    }
    return at;
  }

  Entry* place(Slot& s, Link** at, std::uint32_t hash, Owned entry) noexcept {
    Link* l = entry.release();
    l->zelHash_ = hash;
    l->zelNext_ = *at;
    if (at == &s.head) s.headHash = hash;
    *at = l;
    tagsOf(s) |= tagOf(hash);
    ++size_;
    return entryOf(l);
  }

  Position successor(Link const* l, std::size_t b) const noexcept {
    if (l->zelNext_) return {l->zelNext_, b};
    for (++b; b < bucketCount_; ++b)
      if (Link* head = buckets_[slotOfBucket(b, shift_)].head) return {head, b};
    return {nullptr, 0};
  }

  Position first() const noexcept {
    for (std::size_t b = 0; b < bucketCount_; ++b)
      if (Link* head = buckets_[slotOfBucket(b, shift_)].head) return {head, b};
    return {nullptr, 0};
  }

  Owned unlink(Slot& s, Link** at) noexcept {
    Link* l = *at;
    if (!cursors_.empty()) {
      cursors_.entryRemoved(l, successor(l, bucketOf(hashOfLink(l))));
    }
    *at = l->zelNext_;
    l->zelNext_ = nullptr;
    s.headHash = s.head ? s.head->zelHash_ : 0;
    tagsOf(s) = tagsOf(s.head);
    --size_;
    return Owned(entryOf(l));
  }

  // One zeroed block (an empty slot and a summary of nothing are all zero): the slots, then the
  // summary words of the same buckets.
  static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_destructible_v<Slot>);
  static constexpr std::size_t tableBytes(std::size_t count) noexcept {
    return count * (sizeof(Slot) + sizeof(std::uint32_t));
  }
  static Slot* newTable(std::size_t count) { return static_cast<Slot*>(Detail::tableAllocate(tableBytes(count))); }
  static std::uint32_t* tagsOfTable(Slot* t, std::size_t count) noexcept {
    return reinterpret_cast<std::uint32_t*>(t + count);
  }
  static void freeTable(Slot* t, std::size_t count) noexcept { Detail::tableFree(t, tableBytes(count)); }

  void grow() {
    constexpr std::size_t initialBuckets = 8;
    constexpr std::size_t maxBuckets = std::size_t(1) << 31;
    if (!buckets_) {
      buckets_ = newTable(initialBuckets);
      tags_ = tagsOfTable(buckets_, initialBuckets);
      bucketCount_ = initialBuckets;
      shift_ = 32 - 3;
      return;
    }
    if (bucketCount_ >= maxBuckets) return;
    std::size_t const old = bucketCount_;
    Slot* table = newTable(2 * old);
    std::uint32_t* tags = tagsOfTable(table, 2 * old);
    // Slot s splits into s (next hash bit 0: bucket 2b) and s + old (bit 1: bucket 2b+1); each half
    // keeps the chain order.
    // The half is picked by indexing, not by a branch: it is a coin toss for every entry.
    unsigned const bit = 32 - shift_;
    for (std::size_t slot = 0; slot < old; ++slot) {
      if (slot + prefetchAhead < old) prefetch(buckets_[slot + prefetchAhead].head);
      Slot* halves[2] = {&table[slot], &table[slot + old]};
      Link** tails[2] = {&halves[0]->head, &halves[1]->head};
      for (Link* l = buckets_[slot].head; l; l = l->zelNext_) {
        std::uint32_t const h = l->zelHash_;
        std::size_t const half = (h >> bit) & 1;
        if (tails[half] == &halves[half]->head) halves[half]->headHash = h;
        *tails[half] = l;
        tails[half] = &l->zelNext_;
        tags[slot + half * old] |= tagOf(h);
      }
      *tails[0] = nullptr;
      *tails[1] = nullptr;
    }
    freeTable(buckets_, old);
    buckets_ = table;
    tags_ = tags;
    bucketCount_ = 2 * old;
    --shift_;
    cursors_.forEach([this](Cursor* c) { c->place = bucketOf(hashOfLink(c->pos)); });
  }

  void take(HashMap& other) noexcept {
    buckets_ = std::exchange(other.buckets_, nullptr);
    tags_ = std::exchange(other.tags_, nullptr);
    bucketCount_ = std::exchange(other.bucketCount_, 0);
    size_ = std::exchange(other.size_, 0);
    shift_ = std::exchange(other.shift_, 32);
    other.cursors_.handOver(cursors_, this);
  }

  Slot* buckets_ = nullptr;
  std::uint32_t* tags_ = nullptr;
  std::size_t bucketCount_ = 0;
  std::size_t size_ = 0;
  unsigned shift_ = 32;  // 32 - log2(bucketCount_)
  mutable Detail::MapCursorList<Cursor> cursors_;
};

}  // namespace Zel
