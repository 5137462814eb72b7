// The table engine: one segment's layout and the operations on it. Internal to libQuilt.
//
// Layout (every field a 32- or 64-bit word, read and written with atomic operations, since other
// processes read and write the same bytes):
//
//   header    immutable part (magic, version, sizes, capacity, checksum), then the writer's words
//             (retired flag, row count), the change record's head, the wake-up word, and the journal of the write in
//             progress
//   chunks    chunkCount chunks of 8 slots, each starting on a cache line (64 bytes) and padded to
//             whole lines; a chunk holds 8 tag bytes (0: slot empty, else 0x80 and 7 bits of the
//             hash), an overflow count (rows that passed this chunk when they were placed, so
//             lookups stop at a chunk whose count is 0) and its slots, the first of them on the
//             tags' line; a slot holds a sequence word (odd while it is written), its state (0
//             empty, 1 row), the hash and the row. A probe asks for every line of its home chunk
//             at once (a small chunk) or for the lines where its slots begin, so that the tags and
//             the slot they name arrive together rather than one miss after the other. Rows never
//             move once placed, so a walk by slot index sees every row that stays in the table
//             exactly once.
//   ring      the change record: ringSize entries of {sequence + 1, origin, key}; head counts the
//             changes published.
//
// A write first records itself in the journal (op, slot, hash, change number, whole row), then
// changes the slot under its sequence word, publishes the change and clears the journal. A reader
// that finds a slot mid-write takes the row from the journal, so a stopped writer stalls nobody;
// a writer that takes over replays the journal and recounts tags and overflow counts from the slots.
#pragma once

#include <quilt/Pavo.h>
#include <quilt/QuiltTesting.h>
#include <zel/Hash.h>
#include <zel/Trace.h>

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quilt::Detail {

using HashFn = std::uint32_t (*)(void const* key);
// A table's writer lock, held by this process (QuiltMap.cpp).
struct WriterLock;

inline std::uint32_t ld32(void const* p, int order = __ATOMIC_RELAXED) {
  return __atomic_load_n(static_cast<std::uint32_t const*>(p), order);
}
inline void st32(void* p, std::uint32_t v, int order = __ATOMIC_RELAXED) {
  __atomic_store_n(static_cast<std::uint32_t*>(p), v, order);
}
inline std::uint64_t ld64(void const* p, int order = __ATOMIC_RELAXED) {
  return __atomic_load_n(static_cast<std::uint64_t const*>(p), order);
}
inline void st64(void* p, std::uint64_t v, int order = __ATOMIC_RELAXED) {
  __atomic_store_n(static_cast<std::uint64_t*>(p), v, order);
}
// Asks for the cache line at p. GCC drops a loop of __builtin_prefetch calls as if it did nothing,
// so on x86 the instruction is written out.
inline void prefetchLine(void const* p) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<char const*>(p)));
#else
  __builtin_prefetch(p);
#endif
}
// Tells the CPU that the thread waits for another to write, inside a loop that reads it again.
inline void spinPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
// Word-by-word copies between shared memory and process memory (n bytes, a multiple of 4). A copy
// in writes 64-bit words where the memory is aligned for them: half the stores of a write.
inline void copyIn(void* shm, void const* local, std::size_t n) {
  auto* d = static_cast<unsigned char*>(shm);
  auto const* s = static_cast<unsigned char const*>(local);
  std::size_t i = 0;
  std::uint32_t w;
  if (reinterpret_cast<std::uintptr_t>(d) % 8 != 0 && n >= 4) {
    std::memcpy(&w, s, 4);
    st32(d, w);
    i = 4;
  }
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, s + i, 8);
    st64(d + i, v);
  }
  if (i < n) {
    std::memcpy(&w, s + i, 4);
    st32(d + i, w);
  }
}
inline void copyOut(void* local, void const* shm, std::size_t n) {
  auto const* s = static_cast<std::uint32_t const*>(shm);
  auto* d = static_cast<unsigned char*>(local);
  for (std::size_t i = 0; i < n / 4; ++i) {
    std::uint32_t w = ld32(s + i);
    std::memcpy(d + 4 * i, &w, 4);
  }
}

namespace Off {
enum : std::size_t {
  magic = 0,
  version = 8,
  headerSize = 12,
  keySize = 16,
  rowSize = 20,
  capacity = 24,
  chunkCount = 28,
  ringSize = 32,
  fileSize = 40,
  checksum = 48,
  immutableEnd = 48,  // the checksum covers [0, immutableEnd)
  retired = 64,
  writerPid = 68,
  rowCount = 72,
  reported = 76,  // set by a reader that found the table corrupt, so that the writer rebuilds it
  head = 128,
  wake = 192,  // bit 0: a reader sleeps on this word; the rest counts wake-ups
  jseq = 256,
  jop = 260,
  jslot = 264,
  jhash = 268,
  jchange = 272,
  jrow = 280,
};
}
constexpr std::uint64_t magicValue = 0x31474553544c5551ull;  // "QULTSEG1" read little-endian
// The layout's version: a segment of another layout is never read as this one (readers refuse it,
// a writer makes the table anew). 2: chunks on cache lines. 3: a writer may publish without a
// full fence, for readers that fence before they sleep.
constexpr std::uint32_t formatVersion = 3;
constexpr std::uint32_t cacheLine = 64;
constexpr std::uint32_t slotsPerChunk = 8;
constexpr std::uint32_t maxCapacity = 1u << 28;
constexpr std::uint32_t maxKeySize = 256;
constexpr std::uint32_t maxRowSize = 4096;
enum : std::uint32_t { opIdle = 0, opPut = 1, opRemove = 2 };

struct Geometry {
  std::uint32_t keySize = 0, rowSize = 0, keyWords = 0, capacity = 0, chunkCount = 0, ringSize = 0;
  std::uint32_t headerSize = 0, slotStride = 0, chunkStride = 0, ringStride = 0;
  std::uint64_t chunksOff = 0, ringOff = 0, fileSize = 0;

  // Everything follows from the four parameters; raises Pavo::AssertException for bad ones.
  static Geometry make(std::uint32_t keySize, std::uint32_t rowSize, std::uint32_t capacity, std::uint32_t ringSize);
  std::uint64_t slots() const { return std::uint64_t(chunkCount) * slotsPerChunk; }
};

// The change record size used when the mount gives none: room for a burst of a sixteenth of the
// table, at least 1024.
std::uint32_t defaultRingSize(std::uint32_t capacity);
// MurmurHash3's finaliser: every bit of the key's hash reaches the chunk and the tag.
inline std::uint32_t mixHash(std::uint32_t h) { return Zel::Hash::finish(h, 0); }

// One table's memory in this process: a mapped segment file, or process memory for a local table.
// Shared by every binding of the process on that table.
struct Segment {
  Segment() = default;
  Segment(Segment const&) = delete;
  Segment& operator=(Segment const&) = delete;
  ~Segment();

  // What messages call the table: "quilt table 'x'" or "local quilt table 'e/x'".
  std::string display;
  std::string fileName;  // empty for a local table
  int dirFd = -1;        // a descriptor of the tables' directory, owned
  std::unique_ptr<Zel::TraceHandle> trace;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  unsigned char* base = nullptr;
  std::size_t mapSize = 0;
  std::unique_ptr<std::uint64_t[]> heap;
  Geometry g;
  bool valid = false;         // the header passed its checks
  bool sizeMismatch = false;  // a sound header, but for rows or keys of other sizes
  std::string invalidWhy;     // the report when it did not
  unsigned char immutable[Off::immutableEnd] = {};
  HashFn hash = nullptr;
  std::uint32_t wantedKeySize = 0, wantedRowSize = 0;

  std::mutex writerMutex;
  std::atomic<bool> writer{false};
  // The writer's own count of rows. The shared word only tells readers: others can write it.
  std::uint32_t rows = 0;
  std::shared_ptr<WriterLock> lock;   // held while this process may write it
  std::atomic<bool> replaced{false};  // this process replaced it by a fresh segment
  // This process writes it and publishes without a full fence: sleeping readers fence for it
  // (waitChange). Set before its first write, when the process has asked the kernel for that.
  bool fencedPublish = false;
  // This process made the segment: until a writer takes it, every slot is as made (empty).
  bool madeHere = false;

  bool local() const { return fileName.empty(); }
  // The file's name now names another file: a table made anew in this one's place.
  bool superseded() const;

  [[noreturn]] void corrupt(char const* fmt, ...) const __attribute__((format(printf, 2, 3)));

  // Reading (any thread, any process).
  bool find(void const* key, std::uint32_t h, void* rowOut) const;
  // The first slot at or after `from` holding a row, copying the row; -1 at the end.
  std::int64_t nextRow(std::uint64_t from, void* rowOut) const;
  std::uint64_t head() const { return ld64(base + Off::head, __ATOMIC_ACQUIRE); }
  bool retired() const { return ld32(base + Off::retired, __ATOMIC_ACQUIRE) != 0; }
  std::uint32_t rowCount() const { return ld32(base + Off::rowCount); }
  // Reads change number `pos` (< head). False when the entry was overwritten: the reader fell behind.
  bool readChange(std::uint64_t pos, void* keyOut, std::uint64_t* origin) const;
  // Raises when header bytes changed since the segment was mapped.
  void checkHeader() const;
  // Blocks until the wake-up word moves away from `seen` or the timeout passes.
  // Blocks while head is still `next` and the segment not retired, at most for the timeout.
  void waitChange(std::uint64_t next, long long timeoutNs) const;

  // Writing (the one writing thread of the writer process).
  void put(void const* row, std::uint32_t h, std::uint64_t origin);
  bool remove(void const* key, std::uint32_t h, void* removedOut, std::uint64_t origin);
  // Takes over after another writer: replays the journal, repairs slots and recounts.
  void recover();
  void initialise(Geometry const& geometry);
  void retire();
  void wakeAll();
  // A reader found the table corrupt; the writer's next write rebuilds it.
  void report();
  void checkReported() const;
  // The shared row count still says what the writer counted.
  void checkRowCount() const;

  // Memory of slot i.
  unsigned char* slot(std::uint64_t i) const {
    return base + g.chunksOff + (i / slotsPerChunk) * g.chunkStride + 16 + (i % slotsPerChunk) * g.slotStride;
  }
  unsigned char* chunk(std::uint64_t c) const { return base + g.chunksOff + c * g.chunkStride; }
  // The chunk where a probe for hash h starts.
  std::uint64_t home(std::uint32_t h) const { return (std::uint64_t(h) * g.chunkCount) >> 32; }
  // Asks for the lines of chunk c that a probe reads, before it reads any.
  void prefetchChunk(std::uint64_t c) const {
    unsigned char const* ch = chunk(c);
    if (g.chunkStride <= 8 * cacheLine) {
      for (std::uint32_t off = 0; off < g.chunkStride; off += cacheLine) prefetchLine(ch + off);
    } else {
      prefetchLine(ch);
      for (unsigned b = 0; b < slotsPerChunk; ++b) prefetchLine(ch + 16 + std::size_t{b} * g.slotStride + 12);
    }
  }

 private:
  // 1 row copied, 0 empty, -1 retry (a write moved on meanwhile).
  int readSlot(std::uint64_t i, void* rowOut) const;
  int fromJournal(std::uint64_t i, void* rowOut) const;
  void writeSlot(std::uint64_t i, std::uint32_t state, std::uint32_t h, void const* row);
  // The journal is written in two steps: all but the slot (its sequence odd), then the slot.
  void journalOpen(std::uint32_t op, std::uint32_t h, void const* row);
  void journalClose(std::uint64_t slot);
  void journalIdle();
  // A change is published in two steps: its entry, unseen until head moves past it, then head.
  void prepareChange(void const* key, std::uint64_t origin);
  void commitChange();
  void publish(void const* key, std::uint64_t origin);
  std::uint64_t nextChunk(std::uint64_t c) const { return c + 1 == g.chunkCount ? 0 : c + 1; }
  bool keyEquals(void const* row, void const* key) const;

 public:
  // Where the key sits: its slot, or -1; also the first empty slot on its path (or -1).
  std::int64_t locate(void const* key, std::uint32_t h, std::int64_t* firstFree) const;
};

// The changes of other bindings that a binding has copied out of its table's change record and
// not yet delivered. Copying a change costs far less than delivering it, so a binding that copies
// whenever it looks (every few deliveries, and every few rows of a long re-read) loses no change to
// a writer that outruns its handlers for a while: only changes overwritten in the record before it
// looked, or a backlog past the table's capacity, are lost.
class ChangeQueue {
 public:
  // The next change of the record to copy.
  std::uint64_t next() const noexcept { return next_; }
  // Starts again at change `from`, with nothing queued.
  void restart(std::uint64_t from);
  // Copies the changes [next, head) that do not carry `origin`; false when some are lost.
  bool pull(Segment const& seg, std::uint64_t origin);
  bool empty() const noexcept { return read_ == words_.size(); }
  std::size_t size() const noexcept { return keyWords_ ? (words_.size() - read_) / keyWords_ : 0; }
  // Takes the oldest queued key into keyOut (maxKeySize bytes); false when none is queued.
  bool pop(std::uint32_t* keyOut);
  // The key `ahead` places behind the oldest queued one, or null when fewer are queued.
  std::uint32_t const* peek(std::size_t ahead) const noexcept {
    std::size_t const at = read_ + ahead * keyWords_;
    return at < words_.size() ? words_.data() + at : nullptr;
  }
  // How many deliveries or rows may pass between two copies: a quarter of the record at most.
  static std::uint32_t interval(Segment const& seg) { return std::min<std::uint32_t>(64, seg.g.ringSize / 4); }

 private:
  std::uint64_t next_ = 0;
  std::uint32_t keyWords_ = 0;
  std::vector<std::uint32_t> words_;
  std::size_t read_ = 0;
};

// Checks a header against the segment's size; fills the geometry or gives the report.
bool checkHeader(unsigned char const* bytes, std::size_t size, Geometry* g, std::string* why);
std::uint32_t headerChecksum(unsigned char const* bytes);

void hook(Testing::WritePoint point);
// Asks the kernel that readers' fences reach this process's threads; false when it refuses (the
// writer then fences each publish itself).
bool fencedByReaders();

}  // namespace Quilt::Detail
