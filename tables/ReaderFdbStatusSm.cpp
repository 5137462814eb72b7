// The FDB reader's handlers; the machine plumbing is the runtime's (<zel/Machine.h>).
#include <tolva/tables/ReaderFdbStatusSm.h>

#include <zel/Collection.h>
#include <zel/Trace.h>

#include <vector>

namespace Bridging {

namespace {
ZEL_TRACE_FACILITY(fdbStatusSmTrace, "FdbStatusSm")
constexpr std::uint32_t entryTypeCount = 19;  // learnedDynamicMac (0) to peerRouterMac (18)
}  // namespace

ReaderFdbStatusSm::ReaderFdbStatusSm(Zel::Ptr<Status> const& status,
                                     Zel::Ptr<Quilt::Bridging::Status const> const& quiltStatus)
    : ReaderFdbStatusSmBase(status) {
  if (!status_) Zel::throwNullMutatorParameter("status", "Bridging::ReaderFdbStatusSm");
  if (quiltStatus) newQuiltStatus(quiltStatus);
  handleQuiltFdbStatuses();
}

ReaderFdbStatusSm::~ReaderFdbStatusSm() = default;

Zel::Ptr<ReaderFdbStatusSm> ReaderFdbStatusSm::ReaderFdbStatusSmIs(
    Zel::Ptr<Status> const& status, Zel::Ptr<Quilt::Bridging::Status const> const& quiltStatus) {
  return Zel::makeMachine<ReaderFdbStatusSm>(status, quiltStatus);
}

Zel::Ptr<ReaderFdbStatusSm> readerFdbStatusSmFactory(Zel::Ptr<Status> const& status,
                                                     Zel::Ptr<Quilt::Bridging::Status const> const& quiltStatus) {
  return ReaderFdbStatusSm::ReaderFdbStatusSmIs(status, quiltStatus);
}

void ReaderFdbStatusSm::handleQuiltFdbStatuses() {
  Zel::Ptr<Quilt::Bridging::Status const> table = quiltStatus();
  if (!table) return;
  auto cursor = table->quiltFdbStatusCursor();
  for (bool more = cursor.first(); more; more = cursor.next()) handleQuiltFdbStatus(cursor.key());
}

void ReaderFdbStatusSm::handleQuiltFdbStatus(HostKey const& key) {
  Zel::Ptr<Quilt::Bridging::Status const> table = quiltStatus();
  if (!table) return;
  Quilt::Bridging::QuiltFdbStatus const row = table->quiltFdbStatus(key);
  if (row != Quilt::Bridging::QuiltFdbStatus()) {
    if (std::uint32_t(row.entryType()) >= entryTypeCount) {
      ZEL_TRACE(fdbStatusSmTrace(), 5, "FdbStatusSm", "handleQuiltFdbStatus",
                "row " << valueToStrep(key) << " skipped: entry type " << std::uint32_t(row.entryType()));
      return;
    }
    Zel::Ptr<FdbStatus> f = status_->fdbStatusIs(key.fid());
    f->learnedHostIs(LearnedHost(key.addr(), row.intf(), row.moves(), row.lastMoveTime(), row.entryType()));
    mirrored_.insert(key);
    return;
  }
  // A failed read gives the default row too: while a report stands nothing is removed.
  if (table->quiltFdbStatusBinding().corruptionReported()) return;
  removeHost(key);
}

void ReaderFdbStatusSm::removeHost(HostKey const& key) {
  mirrored_.erase(key);
  Zel::Ptr<FdbStatus> f = status_->fdbStatus(key.fid());
  if (!f) return;
  if (!!f->learnedHost(key.addr())) f->learnedHostDel(key.addr());
  if (f->learnedHostCount() == 0) status_->fdbStatusDel(key.fid());
}

void ReaderFdbStatusSm::handleTableReread() {
  Zel::Ptr<Quilt::Bridging::Status const> table = quiltStatus();
  if (!table || table->quiltFdbStatusBinding().corruptionReported()) return;
  handleQuiltFdbStatuses();
  if (table->quiltFdbStatusBinding().corruptionReported()) return;
  std::vector<HostKey> gone;
  for (HostKey const& key : mirrored_.keys())
    if (!table->quiltFdbStatusBinding().contains(key)) gone.push_back(key);
  for (HostKey const& key : gone) removeHost(key);
}

// ---- MirroredKeys ----

std::uint64_t ReaderFdbStatusSm::MirroredKeys::packed(HostKey const& key) noexcept {
  std::uint64_t v = key.fid().value();
  Corvid::EthAddr const addr = key.addr();
  for (std::uint8_t b : addr.bytes()) v = v << 8 | b;
  return v;
}

std::size_t ReaderFdbStatusSm::MirroredKeys::home(std::uint64_t stored) const noexcept {
  std::uint64_t x = stored;  // MurmurHash3's finaliser
  x = (x ^ (x >> 33)) * 0xff51afd7ed558ccdull;
  x = (x ^ (x >> 33)) * 0xc4ceb9fe1a85ec53ull;
  return std::size_t(x ^ (x >> 33)) & (slots_.size() - 1);
}

void ReaderFdbStatusSm::MirroredKeys::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (std::uint64_t s : old)
    if (s) {
      std::size_t i = home(s);
      while (slots_[i]) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
}

void ReaderFdbStatusSm::MirroredKeys::queue(HostKey const& key, bool inserted) {
  std::uint64_t const s = packed(key) + 1;
  if (!s) {
    allOnes_ = inserted;
    return;
  }
  queued_.push_back({s, inserted});
  if (queued_.size() == 256) apply();
}

void ReaderFdbStatusSm::MirroredKeys::apply() {
  // Room for every insert first, so that no slot asked for goes with a growth.
  std::size_t inserts = 0;
  for (Change const& c : queued_) inserts += c.inserted;
  while (2 * (size_ + inserts) > slots_.size()) grow();
  constexpr std::size_t ahead = 8;
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    if (i + ahead < queued_.size()) __builtin_prefetch(&slots_[home(queued_[i + ahead].stored)]);
    if (queued_[i].inserted)
      add(queued_[i].stored);
    else
      drop(queued_[i].stored);
  }
  queued_.clear();
}

void ReaderFdbStatusSm::MirroredKeys::add(std::uint64_t s) {
  std::size_t i = home(s);
  for (; slots_[i]; i = (i + 1) & (slots_.size() - 1))
    if (slots_[i] == s) return;
  slots_[i] = s;
  ++size_;
}

void ReaderFdbStatusSm::MirroredKeys::drop(std::uint64_t s) {
  if (slots_.empty()) return;
  std::size_t const mask = slots_.size() - 1;
  std::size_t i = home(s);
  for (; slots_[i] != s; i = (i + 1) & mask)
    if (!slots_[i]) return;
  // Backward shift: every later key of the run whose home lies at or before the hole moves into it.
  for (std::size_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
    std::size_t const h = home(slots_[j]);
    bool const movable = i <= j ? (h <= i || h > j) : (h <= i && h > j);
    if (movable) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = 0;
  --size_;
}

std::vector<HostKey> ReaderFdbStatusSm::MirroredKeys::keys() {
  apply();
  std::vector<HostKey> out;
  out.reserve(size_ + allOnes_);
  auto unpack = [](std::uint64_t v) {
    Corvid::EthAddr::Bytes b;
    for (int i = 5; i >= 0; --i, v >>= 8) b[std::size_t(i)] = std::uint8_t(v);
    return HostKey(Fid(std::uint16_t(v)), Corvid::EthAddr(b));
  };
  for (std::uint64_t s : slots_)
    if (s) out.push_back(unpack(s - 1));
  if (allOnes_) out.push_back(unpack(~std::uint64_t(0)));
  return out;
}

void ReaderFdbStatusSm::hasNotificationActiveIs(bool on) {
  if (on == hasNotificationActive()) return;
  Machine::hasNotificationActiveIs(on);
  if (!on) {
    switchedOff_ = true;
    return;
  }
  // Back on: the rows that changed while the reader was deaf reach the mirror now.
  if (std::exchange(switchedOff_, false) && !zelZombieReactors()) handleTableReread();
}

}  // namespace Bridging
