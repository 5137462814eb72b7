// Bridging::WriterFdbStatusSm: publishes the learned hosts of a Bridging::Status into the
// shared-memory table quiltFdbStatus of a Quilt::Bridging::Status, one row per host.
//
// It watches the status (ZelStatus), each of its FdbStatus members (ZelFdbStatus, one per FID) and
// its table entity (ZelQuiltStatus). At start, and again whenever the table is mounted or switched,
// it removes the rows that match no host and publishes every host; a host's change rewrites or
// removes its row; a FID's FdbStatus that goes, and the writer itself when it goes, withdraw the rows
// of the hosts they still hold. A host that does not fit the table is traced and skipped.
//
// While another live process writes the table, every row this writer cannot write or remove is
// traced and counted ("fdbStatusSmUnpublished"), and Pavo::WriterExistsException leaves the
// reaction (a pass over many hosts counts them all first, without trying each one again).
//
// The agent delivers its table's changes on its own thread
// (quiltStatus->quiltFdbStatusHandleChanges()): that is how the writer learns that its table was
// rebuilt or switched, or that the other writer has gone, and publishes every host again.
#pragma once

#include <tolva/Export.h>
#include <tolva/tables/FdbStatusMachines.h>
#include <zel/Machine.h>

#include <cstdint>
#include <exception>
#include <string>

namespace Bridging {

// Its parts (the observers of the status, of each FdbStatus and of the table entity, the table
// entity, the flag) are declared in FdbStatusMachines.zel.
class TOLVA_EXPORT WriterFdbStatusSm : public WriterFdbStatusSmBase {
 public:
  // Built through WriterFdbStatusSmIs, which then switches its notifications on.
  WriterFdbStatusSm(Zel::Ptr<Status const> const& status, Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus);
  static Zel::Ptr<WriterFdbStatusSm> WriterFdbStatusSmIs(Zel::Ptr<Status const> const& status,
                                                         Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus);
  ~WriterFdbStatusSm() override;

  void hasNotificationActiveIs(bool on) override;
  virtual void handleInitialized();
  Zel::Ptr<ZelFdbStatus> fdbStatusIs(Zel::Ptr<FdbStatus const> const& fdbStatus) override;

 private:
  // Its observers forward to these.
  friend class WriterFdbStatusSmBase;

  void handleFdbStatus(Fid fid);
  // A watcher per FdbStatus of the status, none for a FID it no longer holds.
  void reconcileFdbStatuses();
  // Removes every row whose host is gone; without a status the rows are left alone.
  void cleanRows();
  void publishAll();
  void handleTableSwitch();
  void writeHost(Fid fid, LearnedHost const& host);
  void removeRow(HostKey const& key);
  // Runs f as one pass over many rows: after a refused write the pass goes on counting the rows it
  // cannot write, and the outermost pass then raises the refusal.
  template <class F>
  void pass(F&& f);
  // Traces and counts a row that could not be written or removed.
  void unpublished(char const* function, char const* what, HostKey const& key, char const* why);
  // In the catch block of a refused write: raised now, or at the end of the pass.
  void refused(char const* why);

  bool switchedOff_ = false;  // notifications were off since the last pass
  std::uint64_t* const unpublished_;
  int passDepth_ = 0;
  std::exception_ptr refusal_;  // the first refused write of the pass under way
  std::string refusalText_;
};

TOLVA_EXPORT Zel::Ptr<WriterFdbStatusSm> writerFdbStatusSmFactory(Zel::Ptr<Status const> const& status,
                                                                  Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus);

}  // namespace Bridging
