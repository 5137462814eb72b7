#include "detail/Segment.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sched.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace Quilt::Detail {

namespace {

std::atomic<Testing::WriteHook> writeHook{nullptr};

std::uint64_t align(std::uint64_t n, std::uint64_t a) { return (n + a - 1) / a * a; }

// The wait on the shared wake-up word is process-shared: no FUTEX_PRIVATE_FLAG.
long futex(void const* word, int op, std::uint32_t value, timespec const* timeout) {
  return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// The high bit of each zero byte of x, exactly (no borrow runs from one byte into the next).
inline std::uint64_t zeroBytes(std::uint64_t x) {
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
  return ~(((x & low7) + low7) | x | low7);
}
// The lowest byte that zeroBytes() marked.
inline unsigned byteIndex(std::uint64_t marks) { return static_cast<unsigned>(__builtin_ctzll(marks)) / 8; }
// The tag of hash h in every byte: tags ^ tagBytes(h) is zero where a slot carries the tag.
inline std::uint64_t tagBytes(std::uint32_t h) { return 0x0101010101010101ull * (0x80 | (h & 0x7f)); }

// The full fence that a sleeping reader puts into every running thread of the writer processes
// that asked for it (below), so that their publishes need none. False when the kernel refuses.
bool fenceWriters() { return syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL_EXPEDITED, 0, 0) == 0; }

}  // namespace

bool fencedByReaders() {
  // A registration is the process's own: a forked child asks again.
  static std::atomic<pid_t> registered{0};
  pid_t const self = getpid();
  if (registered.load(std::memory_order_acquire) == self) return true;
  if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED, 0, 0) != 0) return false;
  registered.store(self, std::memory_order_release);
  return true;
}

void hook(Testing::WritePoint point) {
  if (Testing::WriteHook h = writeHook.load(std::memory_order_relaxed)) [[unlikely]]
    h(point);
}

std::uint32_t defaultRingSize(std::uint32_t capacity) {
  std::uint32_t n = 1024;
  while (n < capacity / 16 && n < (1u << 24)) n <<= 1;
  return n;
}

Geometry Geometry::make(std::uint32_t keySize, std::uint32_t rowSize, std::uint32_t capacity, std::uint32_t ringSize) {
  if (keySize == 0 || keySize > maxKeySize || rowSize < keySize || rowSize > maxRowSize || rowSize % 4 != 0)
    throw Pavo::AssertException(Zel::format("quilt: unusable key size %u / row size %u", keySize, rowSize));
  if (capacity == 0 || capacity > maxCapacity)
    throw Pavo::AssertException(Zel::format("quilt: capacity %u outside 1 to %u rows", capacity, maxCapacity));
  if (ringSize < 16 || ringSize > (1u << 24) || (ringSize & (ringSize - 1)) != 0)
    throw Pavo::AssertException(
        Zel::format("quilt: change record of %u entries is not a power of two from 16 to 2^24", ringSize));
  Geometry g;
  g.keySize = keySize;
  g.rowSize = rowSize;
  g.keyWords = (keySize + 3) / 4;
  g.capacity = capacity;
  // At most four rows in five slots, so that probes stay short when the table is full.
  std::uint64_t slots = std::uint64_t(capacity) + capacity / 4 + 1;
  g.chunkCount = static_cast<std::uint32_t>((slots + slotsPerChunk - 1) / slotsPerChunk);
  g.ringSize = ringSize;
  g.headerSize = static_cast<std::uint32_t>(align(Off::jrow + rowSize, 64));
  g.slotStride = 12 + rowSize;
  g.chunkStride = static_cast<std::uint32_t>(align(16 + slotsPerChunk * g.slotStride, cacheLine));
  g.ringStride = static_cast<std::uint32_t>(align(16 + 4 * g.keyWords, 8));
  g.chunksOff = g.headerSize;
  g.ringOff = align(g.chunksOff + std::uint64_t(g.chunkCount) * g.chunkStride, 64);
  g.fileSize = align(g.ringOff + std::uint64_t(ringSize) * g.ringStride, 4096);
  return g;
}

std::uint32_t headerChecksum(unsigned char const* bytes) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < Off::immutableEnd; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

bool checkHeader(unsigned char const* b, std::size_t size, Geometry* out, std::string* why) {
  auto fail = [&](std::string text) {
    *why = std::move(text);
    return false;
  };
  if (size < 4096) return fail("segment holds " + std::to_string(size) + " bytes, less than a header");
  if (ld64(b + Off::magic) != magicValue) return fail("header at offset 0: not a table segment (bad magic)");
  if (ld32(b + Off::version) != formatVersion)
    return fail("header at offset 8: format version " + std::to_string(ld32(b + Off::version)) + ", expected " +
                std::to_string(formatVersion));
  unsigned char imm[Off::immutableEnd];
  copyOut(imm, b, Off::immutableEnd);
  std::uint32_t sum = ld32(b + Off::checksum);
  if (sum != headerChecksum(imm)) return fail("header at offset 48: checksum does not match the header");
  Geometry g;
  try {
    g = Geometry::make(ld32(b + Off::keySize), ld32(b + Off::rowSize), ld32(b + Off::capacity),
                       ld32(b + Off::ringSize));
  } catch (Pavo::Exception const& e) {
    return fail(std::string("header at offset 16: ") + e.what());
  }
  if (ld32(b + Off::headerSize) != g.headerSize || ld32(b + Off::chunkCount) != g.chunkCount ||
      ld64(b + Off::fileSize) != g.fileSize)
    return fail("header at offset 12: sizes do not follow from the capacity");
  if (g.fileSize != size)
    return fail("segment holds " + std::to_string(size) + " bytes where its header needs " +
                std::to_string(g.fileSize));
  *out = g;
  return true;
}

bool Segment::superseded() const {
  struct stat st;
  return !local() && fstatat(dirFd, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         (st.st_ino != ino || st.st_dev != dev);
}

Segment::~Segment() {
  if (base && !local()) munmap(base, mapSize);
  if (fd >= 0) close(fd);
  if (dirFd >= 0) close(dirFd);
}

// The analyser now and then takes `ap` for uninitialised after va_start; it is not.
// NOLINTBEGIN(clang-analyzer-valist.*)
void Segment::corrupt(char const* fmt, ...) const {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // NOLINTEND(clang-analyzer-valist.*)
  throw Pavo::CorruptionDetectedException(Zel::String8(display + ": " + buf));
}

void Segment::initialise(Geometry const& geometry) {
  g = geometry;
  rows = 0;
  // Fresh memory is zero: every slot empty, every count 0, the change record empty.
  st64(base + Off::magic, magicValue);
  st32(base + Off::version, formatVersion);
  st32(base + Off::headerSize, g.headerSize);
  st32(base + Off::keySize, g.keySize);
  st32(base + Off::rowSize, g.rowSize);
  st32(base + Off::capacity, g.capacity);
  st32(base + Off::chunkCount, g.chunkCount);
  st32(base + Off::ringSize, g.ringSize);
  st64(base + Off::fileSize, g.fileSize);
  unsigned char imm[Off::immutableEnd];
  copyOut(imm, base, Off::immutableEnd);
  st32(base + Off::checksum, headerChecksum(imm));
  std::memcpy(immutable, imm, sizeof imm);
  valid = true;
}

void Segment::checkHeader() const {
  for (std::size_t i = 0; i < Off::immutableEnd; i += 4)
    if (ld32(base + i) != ld32(immutable + i)) corrupt("header at offset %zu changed after the table was mapped", i);
  if (ld32(base + Off::checksum) != headerChecksum(immutable)) corrupt("header at offset 48: checksum changed");
}

bool Segment::keyEquals(void const* row, void const* key) const {
  // Most keys are a few words: compared here rather than in a call.
  auto const* a = static_cast<unsigned char const*>(row);
  auto const* b = static_cast<unsigned char const*>(key);
  if (g.keySize <= 16 && g.keySize % 4 == 0) {
    std::uint32_t x = 0;
    for (std::uint32_t i = 0; i < g.keySize; i += 4) {
      std::uint32_t u, v;
      std::memcpy(&u, a + i, 4);
      std::memcpy(&v, b + i, 4);
      x |= u ^ v;
    }
    return x == 0;
  }
  return std::memcmp(a, b, g.keySize) == 0;
}

int Segment::fromJournal(std::uint64_t i, void* rowOut) const {
  std::uint32_t j1 = ld32(base + Off::jseq, __ATOMIC_ACQUIRE);
  if (j1 & 1) return -2;
  std::uint32_t op = ld32(base + Off::jop);
  std::uint32_t s = ld32(base + Off::jslot);
  if (op == opPut) copyOut(rowOut, base + Off::jrow, g.rowSize);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (ld32(base + Off::jseq) != j1) return -2;
  if (s != i) return -1;
  if (op == opPut) return 1;
  if (op == opRemove) return 0;
  return -1;
}

int Segment::readSlot(std::uint64_t i, void* rowOut) const {
  unsigned char* s = slot(i);
  unsigned unsettled = 0;
  for (unsigned attempt = 0; attempt < 100000; ++attempt) {
    std::uint32_t s1 = ld32(s, __ATOMIC_ACQUIRE);
    if (s1 & 1) {
      // Mid-write: the journal holds what the slot is becoming, from before the slot went odd
      // until after it is even again.
      int j = fromJournal(i, rowOut);
      if (j >= 0) return j;
      if (ld32(s, __ATOMIC_ACQUIRE) == s1) {
        // Still the same write, yet the journal does not name it (or is itself mid-write, which a
        // live writer never does while a slot is odd): left so by a dead writer or damaged.
        if (j == -1 || ++unsettled > 64)
          corrupt("slot %llu stays mid-write and no write in progress names it", (unsigned long long)i);
        spinPause();
      }
      continue;
    }
    std::uint32_t state = ld32(s + 4);
    std::uint32_t h = ld32(s + 8);
    copyOut(rowOut, s + 12, g.rowSize);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (ld32(s) != s1) {
      if (attempt % 1024 == 1023) sched_yield();  // the writer keeps rewriting this very slot
      continue;
    }
    if (state == 0) return 0;
    if (state != 1) corrupt("slot %llu: state %u is neither empty nor a row", (unsigned long long)i, state);
    if (mixHash(hash(rowOut)) != h)
      corrupt("slot %llu: the row's key does not match the slot's hash", (unsigned long long)i);
    return 1;
  }
  corrupt("slot %llu keeps changing while it is read", (unsigned long long)i);
}

bool Segment::find(void const* key, std::uint32_t h, void* rowOut) const {
  std::uint64_t c = home(h);
  std::uint64_t const tagWord = tagBytes(h);
  for (std::uint32_t n = 0; n < g.chunkCount; ++n) {
    prefetchChunk(c);
    unsigned char* ch = chunk(c);
    std::uint64_t tags = ld64(ch, __ATOMIC_ACQUIRE);
    for (std::uint64_t m = zeroBytes(tags ^ tagWord); m; m &= m - 1) {
      std::uint64_t i = c * slotsPerChunk + byteIndex(m);
      int r = readSlot(i, rowOut);
      if (r == 1 && keyEquals(rowOut, key)) return true;
    }
    if (ld32(ch + 8, __ATOMIC_ACQUIRE) == 0) return false;
    c = nextChunk(c);
  }
  return false;
}

std::int64_t Segment::nextRow(std::uint64_t from, void* rowOut) const {
  for (std::uint64_t i = from; i < g.slots(); ++i) {
    if (i % slotsPerChunk == 0 && ld64(chunk(i / slotsPerChunk), __ATOMIC_ACQUIRE) == 0) {
      i += slotsPerChunk - 1;  // an empty chunk
      continue;
    }
    std::uint64_t tags = ld64(chunk(i / slotsPerChunk), __ATOMIC_ACQUIRE);
    if (std::uint8_t(tags >> (8 * (i % slotsPerChunk))) == 0) continue;
    if (readSlot(i, rowOut) == 1) return static_cast<std::int64_t>(i);
  }
  return -1;
}

bool Segment::readChange(std::uint64_t pos, void* keyOut, std::uint64_t* origin) const {
  unsigned char* e = base + g.ringOff + (pos & (g.ringSize - 1)) * g.ringStride;
  std::uint64_t s1 = ld64(e, __ATOMIC_ACQUIRE);
  if (s1 != pos + 1) {
    if (s1 != 0 && s1 < pos + 1)
      corrupt("change record entry %llu holds change %llu", (unsigned long long)pos, (unsigned long long)s1);
    return false;
  }
  *origin = ld64(e + 8);
  std::uint32_t words[maxKeySize / 4];
  copyOut(words, e + 16, std::size_t(4) * g.keyWords);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (ld64(e) != s1) return false;
  std::memcpy(keyOut, words, g.keySize);
  return true;
}

void Segment::waitChange(std::uint64_t next, long long timeoutNs) const {
  // The wake-up word's low bit says "someone sleeps". It is set before head is looked at: either
  // the writer sees the bit and moves the word on (waking us), or this thread sees the new head.
  // A writer that publishes with a full fence of its own between its head store and its look at
  // the bit makes that so by itself; one that publishes without (fencedPublish) relies on this
  // side to fence it: after the bit is set, every running thread of such a writer passes a full
  // fence, so its head store is seen here, or its look at the bit comes after the bit was set.
  auto* w = reinterpret_cast<std::uint32_t*>(base + Off::wake);
  std::uint32_t seen = __atomic_fetch_or(w, 1u, __ATOMIC_SEQ_CST) | 1u;
  // A local table's writer always fences itself. Where the kernel refuses the fence, a wake-up may
  // be missed: the sleep then lasts a millisecond at most before head is looked at again.
  if (!local() && !fenceWriters()) timeoutNs = std::min(timeoutNs, 1000000LL);
  if (ld64(base + Off::head, __ATOMIC_SEQ_CST) == next && !retired()) {
    timespec ts{static_cast<time_t>(timeoutNs / 1000000000), static_cast<long>(timeoutNs % 1000000000)};
    futex(w, FUTEX_WAIT, seen, &ts);
  }
}

void Segment::wakeAll() {
  auto* w = reinterpret_cast<std::uint32_t*>(base + Off::wake);
  std::uint32_t v = ld32(w, __ATOMIC_SEQ_CST);
  // Clearing the bit means only the first change after a reader went to sleep costs a system call;
  // a reader that died asleep costs one, once.
  while (!__atomic_compare_exchange_n(w, &v, (v + 2) & ~1u, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  futex(w, FUTEX_WAKE, INT_MAX, nullptr);
}

void Segment::journalOpen(std::uint32_t op, std::uint32_t h, void const* row) {
  std::uint32_t j = ld32(base + Off::jseq);
  st32(base + Off::jseq, j | 1);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  st32(base + Off::jop, op);
  st32(base + Off::jhash, h);
  st64(base + Off::jchange, ld64(base + Off::head));
  copyIn(base + Off::jrow, row, g.rowSize);
}

void Segment::journalClose(std::uint64_t s) {
  st32(base + Off::jslot, static_cast<std::uint32_t>(s));
  st32(base + Off::jseq, ld32(base + Off::jseq) + 1, __ATOMIC_RELEASE);
}

void Segment::journalIdle() {
  std::uint32_t j = ld32(base + Off::jseq);
  st32(base + Off::jseq, j | 1);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  st32(base + Off::jop, opIdle);
  st32(base + Off::jseq, (j | 1) + 1, __ATOMIC_RELEASE);
}

void Segment::writeSlot(std::uint64_t i, std::uint32_t state, std::uint32_t h, void const* row) {
  unsigned char* s = slot(i);
  std::uint32_t odd = ld32(s) | 1;  // a slot left odd by a dead writer keeps counting from there
  // A reader that sees the slot odd reads the journal instead: the journal written before must be
  // visible to it, so the odd word is published after it (a release store), and the row's words
  // after the odd word (the fence).
  st32(s, odd, __ATOMIC_RELEASE);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  st32(s + 4, state);
  st32(s + 8, h);
  std::size_t half = std::size_t(g.rowSize / 8) * 4;
  copyIn(s + 12, row, half);
  hook(Testing::WritePoint::midSlot);
  copyIn(s + 12 + half, static_cast<unsigned char const*>(row) + half, g.rowSize - half);
  st32(s, odd + 1, __ATOMIC_RELEASE);
}

void Segment::prepareChange(void const* key, std::uint64_t origin) {
  std::uint64_t p = ld64(base + Off::head);
  unsigned char* e = base + g.ringOff + (p & (g.ringSize - 1)) * g.ringStride;
  st64(e, 0);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  st64(e + 8, origin);
  std::uint32_t words[maxKeySize / 4];
  words[g.keyWords - 1] = 0;  // the key's last word, past its last byte
  std::memcpy(words, key, g.keySize);
  copyIn(e + 16, words, std::size_t(4) * g.keyWords);
  // Readers read no entry at or past head: this one stays unseen until commitChange.
  st64(e, p + 1, __ATOMIC_RELEASE);
}

void Segment::commitChange() {
  std::uint64_t p = ld64(base + Off::head);
  // Paired with the sleeper bit in waitChange: either the sleeper sees the new head, or we see it.
  if (fencedPublish) {
    // The sleeper fences for us: only the compiler must keep the store before the load.
    st64(base + Off::head, p + 1, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (ld32(base + Off::wake) & 1u) wakeAll();
  } else {
    st64(base + Off::head, p + 1, __ATOMIC_SEQ_CST);
    if (ld32(base + Off::wake, __ATOMIC_SEQ_CST) & 1u) wakeAll();
  }
}

void Segment::publish(void const* key, std::uint64_t origin) {
  prepareChange(key, origin);
  commitChange();
}

void Segment::retire() {
  st32(base + Off::retired, 1, __ATOMIC_SEQ_CST);
  wakeAll();
}

std::int64_t Segment::locate(void const* key, std::uint32_t h, std::int64_t* firstFree) const {
  std::uint64_t c = home(h);
  std::uint64_t const tagWord = tagBytes(h);
  *firstFree = -1;
  for (std::uint32_t n = 0; n < g.chunkCount; ++n) {
    prefetchChunk(c);
    unsigned char* ch = chunk(c);
    std::uint64_t const tags = ld64(ch);
    for (std::uint64_t m = zeroBytes(tags ^ tagWord); m; m &= m - 1) {
      std::uint64_t const i = c * slotsPerChunk + byteIndex(m);
      unsigned char* s = slot(i);
      std::uint32_t const state = ld32(s + 4);
      if (state != 1) corrupt("slot %llu: state %u where its chunk lists a row", (unsigned long long)i, state);
      if (keyEquals(s + 12, key)) {
        if (ld32(s + 8) != h) corrupt("slot %llu: the row's key does not match the slot's hash", (unsigned long long)i);
        return static_cast<std::int64_t>(i);
      }
    }
    // The free slot's own words are read only if a row goes there: an update never touches them.
    if (std::uint64_t const empty = zeroBytes(tags); empty && *firstFree < 0)
      *firstFree = static_cast<std::int64_t>(c * slotsPerChunk + byteIndex(empty));
    if (ld32(ch + 8) == 0) return -1;
    c = nextChunk(c);
  }
  return -1;
}

void Segment::checkReported() const {
  if (ld32(base + Off::reported, __ATOMIC_ACQUIRE) != 0) corrupt("a reader of the table reported it corrupt");
}

void Segment::checkRowCount() const {
  std::uint32_t const shared = rowCount();
  if (shared != rows)
    corrupt("header at offset %zu: row count %u where the writer holds %u rows", std::size_t(Off::rowCount), shared,
            rows);
}

void Segment::report() { st32(base + Off::reported, 1, __ATOMIC_RELEASE); }

void Segment::put(void const* row, std::uint32_t h, std::uint64_t origin) {
  checkReported();
  checkRowCount();
  // What does not depend on where the row goes (the journal but for the slot, and the change
  // record's entry) is written while the probe's lines are on their way, so that little is left
  // after the probe: the next write's own lines are then asked for while these are still awaited.
  // The entry is written ahead only when the write cannot be refused for a full table.
  journalOpen(opPut, h, row);
  bool const changeReady = rows < g.capacity;
  if (changeReady) prepareChange(row, origin);
  std::int64_t freeSlot;
  std::int64_t at = locate(row, h, &freeSlot);
  if (at >= 0) {
    journalClose(at);
    hook(Testing::WritePoint::afterJournal);
    writeSlot(at, 1, h, row);
  } else {
    if (rows >= g.capacity) {
      journalIdle();
      if (local())
        throw Pavo::TableFullException(Zel::String8(display + " holds " + std::to_string(g.capacity) +
                                                    " rows, the most a table holds before it is mounted"));
      throw Pavo::TableFullException(
          Zel::String8(display + " is full: it holds " + std::to_string(g.capacity) + " rows"));
    }
    std::uint64_t c = home(h);
    std::uint64_t target;
    if (freeSlot >= 0) {
      target = freeSlot;
    } else {
      // Past the last chunk the key's path reached: the first chunk with an empty slot.
      std::uint64_t cc = c;
      std::int64_t found = -1;
      for (std::uint32_t n = 0; n < g.chunkCount && found < 0; ++n, cc = nextChunk(cc)) {
        if (std::uint64_t const empty = zeroBytes(ld64(chunk(cc))))
          found = static_cast<std::int64_t>(cc * slotsPerChunk + byteIndex(empty));
      }
      if (found < 0) corrupt("no empty slot although the table holds %u of %u rows", rows, g.capacity);
      target = found;
    }
    if (ld32(slot(target) + 4) != 0)
      corrupt("slot %llu holds a row that its chunk does not list", (unsigned long long)target);
    journalClose(target);
    hook(Testing::WritePoint::afterJournal);
    std::uint64_t tc = target / slotsPerChunk;
    for (std::uint64_t cc = c; cc != tc; cc = nextChunk(cc))
      __atomic_fetch_add(reinterpret_cast<std::uint32_t*>(chunk(cc) + 8), 1, __ATOMIC_RELEASE);
    writeSlot(target, 1, h, row);
    unsigned char* ch = chunk(tc);
    std::uint64_t tags = ld64(ch) | (std::uint64_t(0x80 | (h & 0x7f)) << (8 * (target % slotsPerChunk)));
    st64(ch, tags, __ATOMIC_RELEASE);
    st32(base + Off::rowCount, ++rows);
  }
  hook(Testing::WritePoint::beforeChange);
  if (changeReady)
    commitChange();
  else
    publish(row, origin);
  journalIdle();
}

bool Segment::remove(void const* key, std::uint32_t h, void* removedOut, std::uint64_t origin) {
  checkReported();
  checkRowCount();
  std::int64_t freeSlot;
  std::int64_t at = locate(key, h, &freeSlot);
  if (at < 0) return false;
  unsigned char* s = slot(at);
  copyOut(removedOut, s + 12, g.rowSize);
  journalOpen(opRemove, h, removedOut);
  journalClose(at);
  hook(Testing::WritePoint::afterJournal);
  std::uint64_t tc = static_cast<std::uint64_t>(at) / slotsPerChunk;
  unsigned char* ch = chunk(tc);
  st64(ch, ld64(ch) & ~(std::uint64_t(0xff) << (8 * (at % slotsPerChunk))), __ATOMIC_RELEASE);
  writeSlot(at, 0, 0, removedOut);
  for (std::uint64_t cc = home(h); cc != tc; cc = nextChunk(cc)) {
    std::uint32_t* ov = reinterpret_cast<std::uint32_t*>(chunk(cc) + 8);
    if (ld32(ov) == 0) corrupt("chunk %llu: overflow count below zero", (unsigned long long)cc);
    __atomic_fetch_sub(ov, 1, __ATOMIC_RELEASE);
  }
  if (rows == 0) corrupt("row count below zero");
  st32(base + Off::rowCount, --rows);
  hook(Testing::WritePoint::beforeChange);
  publish(key, origin);
  journalIdle();
  return true;
}

void Segment::recover() {
  // A table this process made that no writer has taken since (a writer that takes one leaves the
  // journal's sequence moved on, and its pid, even if it died at once): nothing to replay or count.
  bool const untouched = madeHere && ld32(base + Off::jseq) == 0 && ld32(base + Off::writerPid) == 0 &&
                         ld64(base + Off::head) == 0 && ld32(base + Off::rowCount) == 0;
  madeHere = false;
  if (untouched) {
    rows = 0;
    st32(base + Off::writerPid, static_cast<std::uint32_t>(getpid()));
    return;
  }
  std::uint32_t j = ld32(base + Off::jseq);
  std::uint32_t op = ld32(base + Off::jop);
  std::vector<std::uint32_t> row(g.rowSize / 4);
  if (!(j & 1) && op != opIdle) {
    // The last writer stopped inside this write: finish it.
    std::uint64_t s = ld32(base + Off::jslot);
    std::uint64_t change = ld64(base + Off::jchange);
    if (op != opPut && op != opRemove)
      corrupt("journal at offset %zu: unknown operation %u", std::size_t(Off::jop), op);
    if (s >= g.slots())
      corrupt("journal at offset %zu: slot %llu outside the table", std::size_t(Off::jslot), (unsigned long long)s);
    copyOut(row.data(), base + Off::jrow, g.rowSize);
    std::uint32_t h = ld32(base + Off::jhash);
    if (op == opPut) {
      if (mixHash(hash(row.data())) != h) corrupt("journal: the row's key does not match its hash");
      writeSlot(s, 1, h, row.data());
    } else {
      writeSlot(s, 0, 0, row.data());
    }
    std::uint64_t head = ld64(base + Off::head);
    if (head == change)
      publish(row.data(), 0);
    else if (head != change + 1)
      corrupt("journal: change %llu does not follow the change record's head %llu", (unsigned long long)change,
              (unsigned long long)head);
  }
  journalIdle();
  // Tags, overflow counts and the row count follow from the slots.
  std::vector<std::uint32_t> overflow(g.chunkCount, 0);
  std::vector<std::uint64_t> tags(g.chunkCount, 0);
  std::uint64_t found = 0;
  for (std::uint64_t i = 0; i < g.slots(); ++i) {
    unsigned char* s = slot(i);
    std::uint32_t seq = ld32(s);
    if (seq & 1) corrupt("slot %llu was left mid-write and no journal names it", (unsigned long long)i);
    std::uint32_t state = ld32(s + 4);
    if (state == 0) continue;
    if (state != 1) corrupt("slot %llu: state %u is neither empty nor a row", (unsigned long long)i, state);
    copyOut(row.data(), s + 12, g.rowSize);
    std::uint32_t h = ld32(s + 8);
    if (mixHash(hash(row.data())) != h)
      corrupt("slot %llu: the row's key does not match the slot's hash", (unsigned long long)i);
    std::uint64_t c = i / slotsPerChunk;
    tags[c] |= std::uint64_t(0x80 | (h & 0x7f)) << (8 * (i % slotsPerChunk));
    for (std::uint64_t cc = home(h); cc != c; cc = nextChunk(cc)) ++overflow[cc];
    ++found;
  }
  if (found > g.capacity) corrupt("%llu rows in a table of %u", (unsigned long long)found, g.capacity);
  for (std::uint64_t c = 0; c < g.chunkCount; ++c) {
    st64(chunk(c), tags[c], __ATOMIC_RELEASE);
    st32(chunk(c) + 8, overflow[c], __ATOMIC_RELEASE);
  }
  rows = static_cast<std::uint32_t>(found);
  st32(base + Off::rowCount, rows);
  st32(base + Off::writerPid, static_cast<std::uint32_t>(getpid()));
}

void ChangeQueue::restart(std::uint64_t from) {
  next_ = from;
  read_ = 0;
  words_.clear();
  if (words_.capacity() > (1u << 16)) words_.shrink_to_fit();  // a backlog's memory goes with it
}

bool ChangeQueue::pull(Segment const& seg, std::uint64_t origin) {
  std::uint64_t const head = seg.head();
  if (head == next_) return true;
  if (head < next_)
    seg.corrupt("change record head went back from %llu to %llu", (unsigned long long)next_, (unsigned long long)head);
  if (head - next_ > seg.g.ringSize) return false;
  keyWords_ = seg.g.keyWords;
  if (read_ > 0 && 2 * read_ >= words_.size()) {
    words_.erase(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(read_));
    read_ = 0;
  }
  std::size_t const bound = std::size_t(std::max(seg.g.capacity, seg.g.ringSize)) * keyWords_;
  std::uint32_t key[maxKeySize / 4] = {};
  for (; next_ < head; ++next_) {
    std::uint64_t o = 0;
    if (!seg.readChange(next_, key, &o)) return false;
    if (o == origin) continue;
    if (words_.size() - read_ >= bound) return false;
    words_.insert(words_.end(), key, key + keyWords_);
  }
  return true;
}

bool ChangeQueue::pop(std::uint32_t* keyOut) {
  if (empty()) return false;
  std::copy_n(words_.begin() + static_cast<std::ptrdiff_t>(read_), keyWords_, keyOut);
  read_ += keyWords_;
  if (empty()) restart(next_);
  return true;
}

}  // namespace Quilt::Detail

namespace Quilt::Testing {
void writeHookIs(WriteHook hook) noexcept { Detail::writeHook.store(hook, std::memory_order_relaxed); }
void sealHeader(std::span<unsigned char> bytes) noexcept {
  if (bytes.size() < 64) return;
  unsigned char imm[Detail::Off::immutableEnd];
  Detail::copyOut(imm, bytes.data(), sizeof imm);
  Detail::st32(bytes.data() + Detail::Off::checksum, Detail::headerChecksum(imm));
}
}  // namespace Quilt::Testing
