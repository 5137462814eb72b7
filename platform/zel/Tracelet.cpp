#include <zel/Tracelet.h>

#include <bit>
#include <new>
#include <tuple>

namespace Zel {

constinit thread_local Detail::TraceletThreadRing Detail::traceletThreadRing
    [[gnu::tls_model("initial-exec")]]{0, nullptr};
constinit thread_local Detail::TraceletRing* Detail::traceletProcessRing [[gnu::tls_model("initial-exec")]] = nullptr;

namespace {

std::atomic<std::uint64_t> nextTraceletId{1};
std::atomic<std::uint64_t> nextThreadToken{1};
// Tokens are never reused, so a ring owned by a thread that has ended is never taken for the ring
// of a new thread by mistake.
constinit thread_local std::uint64_t threadToken = 0;
// Set once the ending thread has handed its rings of the process's ring back.
constinit thread_local bool threadEnding = false;

std::uint64_t threadTokenOf() noexcept {
  if (threadToken == 0) threadToken = nextThreadToken.fetch_add(1, std::memory_order_relaxed);
  return threadToken;
}

// A record as the reader gathers it, with what orders it among the records of every thread.
struct Gathered {
  std::uint64_t stamp;
  std::uint32_t ring;
  std::uint64_t local;
  bool cleared;
  TraceletRecord record;
};

bool newer(Gathered const& a, Gathered const& b) noexcept {
  return std::tie(a.stamp, a.ring, a.local) > std::tie(b.stamp, b.ring, b.local);
}

// A slot names the low 32 bits of its record's number: a ring of at most 2^31 slots cannot hold
// two records whose numbers differ there only.
constexpr std::size_t capacityMax = std::size_t(1) << 31;

bool holds(Detail::TraceletSlot const& s, std::uint64_t n, std::uint64_t& word) noexcept {
  word = s.numberAndLine.load(std::memory_order_acquire);
  return std::uint32_t(word >> 32) == std::uint32_t(n);
}

// The ring's count, less the newest record while it is being written.
std::uint64_t wholeCount(Detail::TraceletRing const& r) noexcept {
  std::uint64_t const count = r.count.load(std::memory_order_acquire);
  std::uint64_t word;
  return count == 0 || holds(r.slots[(count - 1) & r.mask], count, word) ? count : count - 1;
}

}  // namespace

Tracelet::Tracelet(std::size_t capacity)
    : id_(nextTraceletId.fetch_add(1, std::memory_order_relaxed)),
      capacity_(std::bit_ceil(std::clamp<std::size_t>(capacity, 1, capacityMax))),
      mask_(capacity_ - 1) {}

// A thread whose cached ring belongs to this Tracelet never looks at it again: ids are not reused.
Tracelet::~Tracelet() {
  for (Detail::TraceletRing* r = rings_.load(std::memory_order_acquire); r;) {
    Detail::TraceletRing* const next = r->next;
    delete[] r->slots;
    delete r;
    r = next;
  }
}

// Never destroyed: trace points may run during static destruction of other libraries. Made when
// libZel is loaded, before any library that traces through it.
Tracelet* const Tracelet::processRing_ = new Tracelet;

Detail::TraceletRing* Tracelet::threadRing() noexcept {
  std::uint64_t const me = threadTokenOf();
  bool const processRing = this == processRing_;
  Detail::TraceletRing* mine = nullptr;
  for (Detail::TraceletRing* r = rings_.load(std::memory_order_acquire); r && !mine; r = r->next)
    if (r->owner.load(std::memory_order_relaxed) == me) mine = r;
  // Only the process's ring outlives its threads, so only its rings are handed back and taken over.
  if (!mine && processRing) {
    for (Detail::TraceletRing* r = rings_.load(std::memory_order_acquire); r && !mine; r = r->next) {
      std::uint64_t free = 0;
      if (r->owner.compare_exchange_strong(free, me, std::memory_order_acquire, std::memory_order_relaxed)) mine = r;
    }
  }
  if (!mine) {
    mine = new (std::nothrow) Detail::TraceletRing;
    if (!mine) return nullptr;
    mine->slots = new (std::nothrow) Detail::TraceletSlot[capacity_];
    if (!mine->slots) {
      delete mine;
      return nullptr;
    }
    mine->mask = mask_;
    mine->clock = &clock_;
    mine->owner.store(me, std::memory_order_relaxed);
    mine->index = ringCount_.fetch_add(1, std::memory_order_relaxed);
    mine->next = rings_.load(std::memory_order_relaxed);
    while (!rings_.compare_exchange_weak(mine->next, mine, std::memory_order_release, std::memory_order_relaxed)) {
    }
  }
  if (processRing && !threadEnding) {
    // Hands the thread's ring back when it ends. A record written after that, by a later
    // thread-exit destructor, takes a ring that stays with the ended thread.
    struct HandBack {
      ~HandBack() {
        threadEnding = true;
        Tracelet::process().releaseThreadRings(threadToken);
      }
    };
    static thread_local HandBack handBack;
    (void)handBack;
  }
  Detail::traceletThreadRing = {id_, mine};
  if (processRing) Detail::traceletProcessRing = mine;
  return mine;
}

void Tracelet::releaseThreadRings(std::uint64_t token) noexcept {
  Detail::traceletThreadRing = {0, nullptr};
  Detail::traceletProcessRing = nullptr;
  for (Detail::TraceletRing* r = rings_.load(std::memory_order_acquire); r; r = r->next)
    if (r->owner.load(std::memory_order_relaxed) == token) r->owner.store(0, std::memory_order_release);
}

std::uint64_t Tracelet::written() const noexcept {
  std::uint64_t n = 0;
  for (Detail::TraceletRing* r = rings_.load(std::memory_order_acquire); r; r = r->next) n += wholeCount(*r);
  return n;
}

std::vector<TraceletRecord> Tracelet::records() const { return recordsSince(0); }

// The rings are merged newest first and numbered down from the number of records written. A
// record can be numbered only while every ring still holds all its records that come after it: a
// ring whose older records are gone (overwritten, or being rewritten) hides how many of them come
// after a record older than the oldest one it still holds. Such a record is not among the newest
// `capacity` anyway, unless the ring's writer is overtaking the reader.
std::vector<TraceletRecord> Tracelet::recordsSince(std::uint64_t after) const {
  std::vector<Gathered> all;
  std::uint64_t written = 0;
  bool limited = false;  // some ring hides older records: nothing older than `limit` is numbered
  bool blind = false;    // some ring's newest record could not be read: nothing is numbered
  Gathered limit{};
  for (Detail::TraceletRing* r = rings_.load(std::memory_order_acquire); r; r = r->next) {
    std::size_t const first = all.size();
    std::uint64_t whole = 0, oldest = 0;
    // The newest records of the ring that are whole, newest first and without a gap: the newest
    // one may still be being written. A slot whose words were read while the writer rewrote it is
    // told by the count read after them, which has come within `capacity` of its record. When
    // nothing is left, the writer has gone round since the count was read: look again.
    for (int attempt = 0; attempt < 4 && all.size() == first; ++attempt) {
      std::uint64_t const count = r->count.load(std::memory_order_acquire);
      std::uint64_t const cleared = r->clearedUpTo.load(std::memory_order_acquire);
      whole = count;
      for (oldest = count; oldest > 0 && count - oldest < capacity_; --oldest) {
        Detail::TraceletSlot const& s = r->slots[(oldest - 1) & mask_];
        std::uint64_t word;
        if (!holds(s, oldest, word)) {
          if (oldest != whole) break;
          --whole;  // being written
          continue;
        }
        all.push_back({s.stamp.load(std::memory_order_relaxed),
                       r->index,
                       oldest,
                       oldest <= cleared,
                       {s.sourceTag.load(std::memory_order_relaxed), int(std::uint32_t(word)),
                        s.text.load(std::memory_order_relaxed), 0}});
      }
      std::atomic_thread_fence(std::memory_order_acquire);
      std::uint64_t const begun = r->count.load(std::memory_order_relaxed);
      while (all.size() > first && begun - all.back().local >= capacity_) {
        oldest = all.back().local;  // rewritten while it was read
        all.pop_back();
      }
      if (oldest == 0) break;
    }
    written += whole;
    if (oldest == 0) continue;  // every record the ring ever held is here
    if (all.size() == first) {
      blind = true;
    } else if (!limited || newer(all.back(), limit)) {
      limited = true;
      limit = all.back();
    }
  }
  std::vector<TraceletRecord> out;
  if (blind) return out;
  std::sort(all.begin(), all.end(), newer);
  std::uint64_t sequence = written;
  std::size_t kept = 0;
  for (Gathered& g : all) {
    if (sequence <= after || kept == capacity_ || (limited && newer(limit, g))) break;
    ++kept;
    if (!g.cleared) {
      g.record.sequence = sequence;
      out.push_back(g.record);
    }
    --sequence;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void Tracelet::clear() noexcept {
  for (Detail::TraceletRing* r = rings_.load(std::memory_order_acquire); r; r = r->next)
    r->clearedUpTo.store(r->count.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace Zel
