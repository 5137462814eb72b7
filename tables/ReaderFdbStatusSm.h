// Bridging::ReaderFdbStatusSm: mirrors the shared-memory table quiltFdbStatus, which a writer in
// another process keeps, into a Bridging::Status of this process.
//
// Each row sets the learned host of its address in the FdbStatus of its FID (made when absent); a
// row that goes deletes its host, and the FdbStatus once it holds no host. The reader keeps the keys
// it mirrored: on the table's whole-table notification (a mount, a switch, a fall behind its change
// record), when it is pointed at another table and when its notifications come back on, it passes
// over the table and removes the hosts it mirrored that have no row any more. While the table stands
// reported corrupt it removes nothing: a failed read is not a removal. Rows come from another process
// and are checked: one whose entry type is no EntryType is traced and skipped.
//
// The agent delivers the table's changes on its own thread, through the const table it gave the
// reader: quiltStatus->quiltFdbStatusHandleChanges() (or quiltFdbStatusWaitForChange(timeout) first,
// to sleep until there is something to deliver).
#pragma once

#include <tolva/Export.h>
#include <tolva/tables/FdbStatusMachines.h>
#include <zel/Machine.h>

#include <cstdint>
#include <vector>

namespace Bridging {

// Its parts (the status, the observer of the table entity) are declared in FdbStatusMachines.zel.
class TOLVA_EXPORT ReaderFdbStatusSm : public ReaderFdbStatusSmBase {
 public:
  // Built through ReaderFdbStatusSmIs, which then switches its notifications on. A null status
  // raises the range error of a null parameter.
  ReaderFdbStatusSm(Zel::Ptr<Status> const& status, Zel::Ptr<Quilt::Bridging::Status const> const& quiltStatus);
  static Zel::Ptr<ReaderFdbStatusSm> ReaderFdbStatusSmIs(Zel::Ptr<Status> const& status,
                                                         Zel::Ptr<Quilt::Bridging::Status const> const& quiltStatus);
  ~ReaderFdbStatusSm() override;

  // A pass over the rows: adds and updates, removes nothing.
  void handleQuiltFdbStatuses();
  // Mirrors one key's row, or its absence.
  void handleQuiltFdbStatus(HostKey const& key);

  void hasNotificationActiveIs(bool on) override;

 private:
  // Its observer forwards to handleTableReread.
  friend class ReaderFdbStatusSmBase;

  // The keys of the hosts this reader wrote: a flat set, one probe per host in the common case, since
  // the reader takes every row of the table through it. Inserts and erases wait in a short queue
  // and reach the set a run at a time, each asking for its slot a few places ahead, so that their
  // misses overlap instead of costing one each.
  class MirroredKeys {
   public:
    void insert(HostKey const& key) { queue(key, true); }
    void erase(HostKey const& key) { queue(key, false); }
    std::vector<HostKey> keys();

   private:
    struct Change {
      std::uint64_t stored;
      bool inserted;
    };
    static std::uint64_t packed(HostKey const& key) noexcept;
    std::size_t home(std::uint64_t stored) const noexcept;
    void queue(HostKey const& key, bool inserted);
    void apply();
    void add(std::uint64_t stored);
    void drop(std::uint64_t stored);
    void grow();
    std::vector<std::uint64_t> slots_;  // a key packed into 64 bits, plus one; 0 for an empty slot
    std::size_t size_ = 0;
    bool allOnes_ = false;        // the one key whose packed form plus one is 0
    std::vector<Change> queued_;  // in the order they came
  };

  // The pass over the table, then the removal of mirrored hosts without a row.
  void handleTableReread();
  void removeHost(HostKey const& key);

  MirroredKeys mirrored_;
  bool switchedOff_ = false;
};

TOLVA_EXPORT Zel::Ptr<ReaderFdbStatusSm> readerFdbStatusSmFactory(
    Zel::Ptr<Status> const& status, Zel::Ptr<Quilt::Bridging::Status const> const& quiltStatus);

}  // namespace Bridging
