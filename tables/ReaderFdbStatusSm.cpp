// The FDB reader's handlers; the machine plumbing is the runtime's (<zel/Machine.h>).
#include <tolva/tables/ReaderFdbStatusSm.h>

#include <zel/Collection.h>
#include <zel/Trace.h>
#include <zel/TypeRegistry.h>

#include <vector>

namespace Bridging {

namespace {
ZEL_TRACE_FACILITY(fdbStatusSmTrace, "FdbStatusSm")
constexpr std::uint32_t entryTypeCount = 19;  // learnedDynamicMac (0) to peerRouterMac (18)
}  // namespace

ReaderFdbStatusSm::ReaderFdbStatusSm(Zel::Ptr<Status> const& status,
                                     Zel::Ptr<Quilt::Bridging::Status const> const& quiltStatus)
    : status_(status) {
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
  for (HostKey const& key : mirrored_)
    if (!table->quiltFdbStatusBinding().contains(key)) gone.push_back(key);
  for (HostKey const& key : gone) removeHost(key);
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

namespace {

// The machine's attributes, its handlers among them, for the framework's generic access.
Zel::TypeRegistration const registration(
    {Zel::machineTypeInfo("Bridging::ReaderFdbStatusSm", "",
                          {{"zelFwkActivity", 258, "Zel::Activity", Zel::AttributeInfo::function, {}, {}},
                           {"status", 259, "Bridging::Status", Zel::AttributeInfo::stored, {}, {}},
                           {"quiltStatus", 260, "Quilt::Bridging::Status", Zel::AttributeInfo::stored, {}, {}},
                           {"handleQuiltFdbStatuses", 261, "void", Zel::AttributeInfo::function, {}, {}},
                           {"handleQuiltFdbStatus", 262, "void", Zel::AttributeInfo::function, {}, {}},
                           {"hasNotificationActiveIs", 263, "void", Zel::AttributeInfo::function, {}, {}},
                           {"zelDoZombieReactors", 264, "void", Zel::AttributeInfo::function, {}, {}}})});

}  // namespace
