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
#include <tolva/status/Status.h>
#include <tolva/tables/FdbTable.h>
#include <zel/Machine.h>

#include <cstdint>
#include <exception>
#include <string>

namespace Bridging {

class TOLVA_EXPORT WriterFdbStatusSm : public Zel::Machine {
 public:
  class TOLVA_EXPORT ZelStatus : public Zel::MachineNotifiee<Status::NotifieeConst, WriterFdbStatusSm, Status const> {
   public:
    using MachineNotifiee::MachineNotifiee;
    void onFdbStatus(Fid fid) override {
      forward([&](WriterFdbStatusSm& m) { m.handleFdbStatus(fid); });
    }
    void onFdbStatuszelImmediate() override {
      forward([](WriterFdbStatusSm& m) { m.reconcileFdbStatuses(); });
    }
    void writerFdbStatusSmIs(WriterFdbStatusSm* writer) noexcept { machineIs(writer); }

   protected:
    void onNotifierIs() override { machine()->reconcileFdbStatuses(); }
  };

  class TOLVA_EXPORT ZelFdbStatus
      : public Zel::MachineNotifiee<FdbStatus::NotifieeConst, WriterFdbStatusSm, FdbStatus const> {
   public:
    // Publishes every host of the FdbStatus (once the writer is initialized).
    ZelFdbStatus(WriterFdbStatusSm* writer, Zel::Ptr<FdbStatus const> const& fdbStatus);
    void onLearnedHost(Corvid::EthAddr const& address) override {
      forward([&](WriterFdbStatusSm&) { handleLearnedHost(address); });
    }
    void onLearnedHostzelImmediate() override {}

    void handleLearnedHosts();
    void handleLearnedHost(Corvid::EthAddr const& address);
    // Removes the row of every host the FdbStatus holds now.
    void cleanLearnedHosts();
    // The FID of the watched FdbStatus, 0 without one.
    Fid fwkKey() const;
    void writerFdbStatusSmIs(WriterFdbStatusSm* writer) noexcept { machineIs(writer); }

   protected:
    void onNotifierIs() override { handleLearnedHosts(); }
    // Marking withdraws the hosts' rows; unmarking publishes them again.
    void onZombieReactors(bool mark) override;
  };

  // Watches the table entity for its whole-table notification (a mount, a table switch).
  class TOLVA_EXPORT ZelQuiltStatus : public Zel::MachineNotifiee<Quilt::Bridging::Status::NotifieeConst,
                                                                  WriterFdbStatusSm, Quilt::Bridging::Status const> {
   public:
    using MachineNotifiee::MachineNotifiee;
    void onQuiltFdbStatuszelImmediate() override {
      forward([](WriterFdbStatusSm& m) { m.handleTableSwitch(); });
    }
  };

  using FdbStatusIterator = Zel::WatcherCollection<Fid, ZelFdbStatus>::Iterator;

  // Built through WriterFdbStatusSmIs, which then switches its notifications on.
  WriterFdbStatusSm(Zel::Ptr<Status const> const& status, Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus);
  static Zel::Ptr<WriterFdbStatusSm> WriterFdbStatusSmIs(Zel::Ptr<Status const> const& status,
                                                         Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus);
  ~WriterFdbStatusSm() override;

  Zel::Ptr<Status const> status() const noexcept { return status_.get(); }
  Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus() const noexcept { return quiltStatus_; }
  bool initialized() const noexcept { return initialized_; }

  void hasNotificationActiveIs(bool on) override;
  virtual void handleInitialized();
  virtual Zel::Ptr<FdbStatus const> fdbStatusDel(Fid fid);
  virtual Zel::Ptr<FdbStatus const> fdbStatusDel(FdbStatusIterator& it);
  virtual void fdbStatusNotify(Fid) {}  // the machine has no observers
  virtual Zel::Ptr<ZelFdbStatus> fdbStatusIs(Zel::Ptr<FdbStatus const> const& fdbStatus);
  virtual void initializedIs(bool initialized) { initialized_ = initialized; }
  virtual Zel::Ptr<Status const> statusDel() { return status_.del(); }
  virtual void statusIs(Zel::Ptr<Status const> const& status) { status_.set(status); }

  Zel::Ptr<ZelStatus> newStatus(Zel::Ptr<Status const> const& status) { return status_.add(status); }
  Zel::Ptr<ZelFdbStatus> newFdbStatus(Zel::Ptr<FdbStatus const> const& fdbStatus);
  Zel::Ptr<ZelFdbStatus> fdbStatus(Fid fid) const { return fdbStatus_.find(fid); }
  std::uint32_t fdbStatusCount() const noexcept { return std::uint32_t(fdbStatus_.size()); }
  void fdbStatusDelAll() { fdbStatus_.delAll(); }

 private:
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

  Zel::NestedObserver<ZelStatus> status_{*this, Zel::CreateThen::pointAt};
  Zel::Ptr<Quilt::Bridging::Status> const quiltStatus_;
  Zel::WatcherCollection<Fid, ZelFdbStatus> fdbStatus_{*this, "fdbStatus", "Bridging::WriterFdbStatusSm"};
  Zel::NestedObserver<ZelQuiltStatus> quiltWatcher_{*this, Zel::CreateThen::attach};
  bool initialized_ = false;
  bool switchedOff_ = false;  // notifications were off since the last pass
  std::uint64_t* const unpublished_;
  int passDepth_ = 0;
  std::exception_ptr refusal_;  // the first refused write of the pass under way
  std::string refusalText_;
};

TOLVA_EXPORT Zel::Ptr<WriterFdbStatusSm> writerFdbStatusSmFactory(Zel::Ptr<Status const> const& status,
                                                                  Zel::Ptr<Quilt::Bridging::Status> const& quiltStatus);

}  // namespace Bridging
