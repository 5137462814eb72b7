// The FDB writer's handlers. What every machine shares (marks, switches, watchers that follow a
// collection, teardown) is the runtime's, in <zel/Machine.h>.
#include <tolva/tables/WriterFdbStatusSm.h>

#include <quilt/Pavo.h>
#include <quilt/Thrum.h>
#include <zel/Collection.h>
#include <zel/Trace.h>
#include <zel/Tracelet.h>

#include <vector>

namespace Bridging {

namespace {
ZEL_TRACE_FACILITY(fdbStatusSmTrace, "FdbStatusSm")

Quilt::Bridging::QuiltFdbStatus rowOf(Fid fid, LearnedHost const& host) {
  return Quilt::Bridging::QuiltFdbStatus(HostKey(fid, host.address()), host.intf(), host.moves(), host.lastMoveTime(),
                                         host.entryType());
}
}  // namespace

// A pass over many rows (see the header): refusals wait for its end.
template <class F>
void WriterFdbStatusSm::pass(F&& f) {
  ++passDepth_;
  try {
    f();
  } catch (...) {
    if (--passDepth_ == 0) {
      refusal_ = nullptr;
      refusalText_.clear();
    }
    throw;
  }
  if (--passDepth_ == 0 && refusal_) {
    refusalText_.clear();
    std::rethrow_exception(std::exchange(refusal_, nullptr));
  }
}

// ---- ZelFdbStatus ----

Fid WriterFdbStatusSm::ZelFdbStatus::fwkKey() const { return watched() ? watched()->fid() : Fid(); }

void WriterFdbStatusSm::ZelFdbStatus::handleLearnedHosts() {
  WriterFdbStatusSm* writer = machine();
  if (!writer || !watched()) return;
  if (!writer->initialized()) {
    ZEL_TRACE_AT(
        fdbStatusSmTrace(), 5, "FdbStatusSm", 47, "handleLearnedHosts",
        "void Bridging::WriterFdbStatusSm::ZelFdbStatus::handleLearnedHosts() Quilt collection not initialized yet");
    return;
  }
  ZEL_TRACE_AT(fdbStatusSmTrace(), 5, "FdbStatusSm", 52, "handleLearnedHosts",
               "void Bridging::WriterFdbStatusSm::ZelFdbStatus::handleLearnedHosts()");
  ZEL_TRACELET("FdbStatusSm", 53, "WriterFdbStatusSm::handleLearnedHosts()");
  Zel::Ptr<FdbStatus const> f = watched();
  Fid const fid = f->fid();
  writer->pass([&] {
    for (auto it = f->learnedHostIteratorConst(); it != f->learnedHostIteratorConstEnd(); ++it)
      writer->writeHost(fid, it->value());
  });
}

void WriterFdbStatusSm::ZelFdbStatus::handleLearnedHost(Corvid::EthAddr const& address) {
  WriterFdbStatusSm* writer = machine();
  if (!writer) return;
  Fid const fid = fwkKey();
  LearnedHost const host = watched() ? watched()->learnedHost(address) : LearnedHost();
  if (!host)
    writer->removeRow(HostKey(fid, address));
  else
    writer->writeHost(fid, host);
}

void WriterFdbStatusSm::ZelFdbStatus::cleanLearnedHosts() {
  WriterFdbStatusSm* writer = machine();
  Zel::Ptr<FdbStatus const> f = watched();
  if (!writer || !f) return;
  writer->pass([&] {
    for (auto it = f->learnedHostIteratorConst(); it != f->learnedHostIteratorConstEnd(); ++it)
      writer->removeRow(HostKey(f->fid(), it->key()));
  });
}

void WriterFdbStatusSm::ZelFdbStatus::onZombieReactors(bool mark) {
  if (mark)
    cleanLearnedHosts();
  else
    handleLearnedHosts();
}

// ---- the writer ----

WriterFdbStatusSm::WriterFdbStatusSm(Zel::Ptr<Status const> const& status,
                                     Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus)
    : WriterFdbStatusSmBase(quiltStatus),
      unpublished_(Thrum::writer().write(Thrum::CounterKey("fdbStatusSmUnpublished"), 0)) {
  if (!quiltStatus_) Zel::throwNullMutatorParameter("quiltStatus", "Bridging::WriterFdbStatusSm");
  if (status) newStatus(status);
  reconcileFdbStatuses();
  quiltWatcher_.add(quiltStatus_);
  handleInitialized();
}

WriterFdbStatusSm::~WriterFdbStatusSm() = default;

Zel::Ptr<WriterFdbStatusSm> WriterFdbStatusSm::WriterFdbStatusSmIs(
    Zel::Ptr<Status const> const& status, Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus) {
  return Zel::makeMachine<WriterFdbStatusSm>(status, quiltStatus);
}

Zel::Ptr<WriterFdbStatusSm> writerFdbStatusSmFactory(Zel::Ptr<Status const> const& status,
                                                     Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus) {
  return WriterFdbStatusSm::WriterFdbStatusSmIs(status, quiltStatus);
}

void WriterFdbStatusSm::handleInitialized() {
  ZEL_TRACE_AT(fdbStatusSmTrace(), 5, "FdbStatusSm", 21, "handleInitialized",
               "virtual void Bridging::WriterFdbStatusSm::handleInitialized()");
  ZEL_TRACELET("FdbStatusSm", 22, "WriterFdbStatusSm::handleInitialized()");
  pass([&] {
    cleanRows();
    initializedIs(true);
    publishAll();
  });
}

void WriterFdbStatusSm::cleanRows() {
  Zel::Ptr<Status const> s = status();
  // Without a status the writer cannot tell a stale row from a host's: it leaves them all.
  if (!s) return;
  auto cursor = quiltStatus_->quiltFdbStatusCursor();
  // The walk survives the removal of the row it stands on.
  for (bool more = cursor.first(); more; more = cursor.next()) {
    HostKey const key = cursor.key();
    Zel::Ptr<FdbStatus> f = s->fdbStatus(key.fid());
    if (!f || !f->learnedHost(key.addr())) removeRow(key);
  }
}

void WriterFdbStatusSm::publishAll() {
  fdbStatus_.forEach([](Zel::Ptr<ZelFdbStatus> const& w) {
    if (!w->zelZombieReactors()) w->handleLearnedHosts();
  });
}

void WriterFdbStatusSm::handleTableSwitch() {
  if (!initialized_) return;
  pass([&] {
    cleanRows();
    publishAll();
  });
}

void WriterFdbStatusSm::writeHost(Fid fid, LearnedHost const& host) {
  HostKey const key(fid, host.address());
  if (refusal_) return unpublished("writeHost", "not published", key, refusalText_.c_str());
  try {
    quiltStatus_->quiltFdbStatusIs(rowOf(fid, host));
  } catch (Pavo::TableFullException const& e) {
    // Traced, or the notification pass would swallow it: the host stays unpublished until it changes.
    unpublished("writeHost", "not published", key, e.what());
  } catch (Pavo::WriterExistsException const& e) {
    // Published once the other writer has gone: the binding then asks for the whole table again.
    unpublished("writeHost", "not published", key, e.what());
    refused(e.what());
  }
}

void WriterFdbStatusSm::removeRow(HostKey const& key) {
  if (refusal_) return unpublished("removeRow", "not removed", key, refusalText_.c_str());
  try {
    quiltStatus_->quiltFdbStatusDel(key);
  } catch (Pavo::WriterExistsException const& e) {
    unpublished("removeRow", "not removed", key, e.what());
    refused(e.what());
  }
}

void WriterFdbStatusSm::unpublished(char const* function, char const* what, HostKey const& key, char const* why) {
  ++*unpublished_;
  ZEL_TRACE(fdbStatusSmTrace(), 5, "FdbStatusSm", function, "host " << valueToStrep(key) << " " << what << ": " << why);
}

void WriterFdbStatusSm::refused(char const* why) {
  if (passDepth_ == 0) throw;
  refusal_ = std::current_exception();
  refusalText_ = why;
}

void WriterFdbStatusSm::handleFdbStatus(Fid fid) {
  Zel::Ptr<Status const> s = status();
  if (!s) return;
  if (Zel::Ptr<FdbStatus> f = s->fdbStatus(fid))
    fdbStatusIs(f);
  else
    fdbStatusDel(fid);
}

void WriterFdbStatusSm::reconcileFdbStatuses() {
  Zel::Ptr<Status const> s = status();
  if (!s) return;
  for (auto it = s->fdbStatusIteratorConst(); it != s->fdbStatusIteratorConstEnd(); ++it) fdbStatusIs(it->member());
  std::vector<Fid> gone;
  for (auto const& e : fdbStatus_)
    if (!s->fdbStatus(e.key())) gone.push_back(e.key());
  for (Fid fid : gone) fdbStatusDel(fid);
}

Zel::Ptr<WriterFdbStatusSm::ZelFdbStatus> WriterFdbStatusSm::fdbStatusIs(Zel::Ptr<FdbStatus const> const& fdbStatus) {
  if (!fdbStatus) Zel::throwNullMutatorParameter("fdbStatus", "Bridging::WriterFdbStatusSm");
  Fid const fid = fdbStatus->fid();
  Zel::Ptr<ZelFdbStatus> w = fdbStatus_.find(fid);
  // One pass: the watchers follow the status even while the table refuses its rows, since they are
  // what a later pass publishes.
  pass([&] {
    if (w && w->watched() && w->watched() != fdbStatus && !w->zelZombieReactors()) {
      // Another entity under the FID: the old one's hosts that the new one lacks lose their rows
      // (the new one's are published as the watcher moves), or nothing would ever remove them.
      Zel::Ptr<FdbStatus const> old = w->watched();
      for (auto it = old->learnedHostIteratorConst(); it != old->learnedHostIteratorConstEnd(); ++it)
        if (!fdbStatus->learnedHost(it->key())) removeRow(HostKey(fid, it->key()));
    }
    w = fdbStatus_.set(fdbStatus, [fid](FdbStatus const&) { return fid; });
  });
  return w;
}

void WriterFdbStatusSm::hasNotificationActiveIs(bool on) {
  if (on == hasNotificationActive()) return;
  Machine::hasNotificationActiveIs(on);
  if (!on) {
    switchedOff_ = true;
    return;
  }
  // Back on: what changed while the writer was deaf reaches the table now.
  if (std::exchange(switchedOff_, false) && initialized_ && !zelZombieReactors()) {
    pass([&] {
      reconcileFdbStatuses();
      cleanRows();
      publishAll();
    });
  }
}

}  // namespace Bridging
