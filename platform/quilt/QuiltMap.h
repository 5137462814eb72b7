// Quilt::QuiltMap: the binding of one table to one entity, on raw bytes.
//
// Typed code uses ZelQuilt::ZelQuiltMap<Key, Row> (ZelQuilt.h), a thin layer over this class; the
// logic lives here, once, on rows of any size.
//
// What a table is
//   A hash table of fixed-size rows under fixed-size keys, the key being the first bytes of the row.
//   Rows are copied in and out as 32-bit words, never handed out by reference. Before the process
//   mounts the tables (ZelQuilt::mountIs, Mount.h) a binding serves a local table of 100 rows in
//   process memory, named by the entity's name, "/" and the table name (one per pair of names).
//   Once mounted it serves a segment of POSIX shared memory (a file of the service's directory,
//   Mount.h, mapped shared), found by name alone: the mount's name, the names of the entity's
//   ancestors and of the entity (as handleParent() last gave them) and the table's name. So a
//   writer and its readers in other processes meet on the same segment without passing anything
//   else to each other.
//
// Writers and readers
//   One process writes a table. The first write of a process on a shared table makes it the
//   table's writer (it holds the table's lock file, Mount.h); while another live process writes it,
//   a write raises Pavo::WriterExistsException naming that process; once that process is gone,
//   the refused binding's next handleChanges() (or waitForChange(), which then returns true) makes
//   this process the writer and calls its whole-table handler, so that its owner writes what was
//   refused. A writer that died, even killed in the middle of a write, leaves nothing to clean up:
//   the next writer replays the write it left unfinished (rows are journalled before they are
//   written) and recounts the table. Every binding of the writer's process may write; a process
//   writes from one thread at a time.
//   Readers take no lock and never see a torn row: each slot is guarded by a sequence word, and a
//   slot found in the middle of a write is read from the journal, so a stopped writer stalls nobody.
//   A row stays in its slot for its lifetime, so a walk (RawCursor) sees once every row that is in
//   the table for the whole walk; the row under a cursor may be removed before next().
//
// Changes
//   Every write and removal appends the key to the table's change record, a ring of numbered
//   entries. handleChanges(), called by the agent on its own thread, calls the per-key handler of
//   this binding for each change made by any other binding, in order (the binding that made a
//   change is not called for it: its entity has already told its observers). Whenever it looks
//   (each call, every few handler calls, and every few rows and finds while its whole-table handler
//   runs) the binding copies the record's new entries into a queue of its own, so a writer that
//   outruns the handlers for a while costs it nothing but that memory. When the binding has lost
//   changes (the record moved on more than its size between two looks, or the queue passed the
//   table's capacity), when its table was switched (the writer rebuilt or replaced it, its file now
//   names another table, or handleParent() moved the entity to another table) and after a mount, it
//   calls the whole-table handler instead, meaning "re-read everything"; its position in the change
//   record is taken before that call, so nothing that changes during the re-read is missed. A
//   handleChanges() call delivers what was queued when it began. waitForChange() blocks until
//   there is something to handle or the timeout passes: readers sleep on a word of the segment
//   that the writer bumps only when someone waits (and look at the table's file twice a second).
//   Before it sleeps a reader makes the writer's threads pass a fence (membarrier), which spares
//   the writer one on every change; where the kernel refuses that, the reader looks again every
//   millisecond. A wait that follows one that found changes first watches the change record for
//   up to 50 us, so that a reader keeping up with a writer's burst does not sleep (and fence and
//   wake) between every two changes. The library starts no thread.
//
// Corruption
//   A segment's header (format, version, key and row sizes, capacity, its checksum and the file's
//   size) is checked when it is mapped, the header again on every handleChanges(), and each slot's
//   invariants (state, hash of the key, sequence word) whenever it is read. What is found raises
//   Pavo::CorruptionDetectedException saying what and where (offset, slot), and never crashes the
//   process: every offset comes from the header checked against the segment's own size, and every
//   index is bounded. The one case outside this promise: a segment truncated by another process
//   after it was mapped here, which makes the kernel end the process with SIGBUS on the next access.
//   The safe operations hand a report to corruptionDetected(): on a read it is recorded, after which
//   finds give the default row and walks end until the table is rebuilt; on a write, commit or
//   remove it does not return: the writer rebuilds the table (an empty one, which every binding
//   learns of through its whole-table handler) and the report is raised as
//   Pavo::CorruptionDetectedException. A subclass that overrides it and returns makes the caller
//   raise Pavo::AssertException "QuiltMap::safeWrite() in no man's land" (or directCommit, safeRemove).
//
// Threads
//   A binding belongs to one thread at a time. Bindings on different threads (each its own) may use
//   the same table at once. ZelQuilt::mountIs and mountDel move bindings on the calling thread.
//   A process forked from one that uses tables must not use the bindings it inherited.
#pragma once

#include <quilt/Export.h>
#include <quilt/Pavo.h>
#include <zel/Entity.h>
#include <zel/String8.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quilt {

namespace Detail {
struct Segment;
struct Registry;
class ChangeQueue;
}  // namespace Detail

// What the core needs to know of a row type.
struct RowType {
  std::uint32_t keySize;
  std::uint32_t rowSize;  // a multiple of 4; the key is the row's first keySize bytes
  std::uint32_t (*hash)(void const* key);
  void const* defaultRow;      // rowSize bytes: what a find gives for an absent key
  std::uint32_t keyBound = 0;  // how many values the key type has when that is bounded, else 0
};

class QUILT_EXPORT QuiltMap {
 public:
  using PerKeyHandler = void (*)(void* context, void const* key);
  using WholeTableHandler = void (*)(void* context);

  explicit QuiltMap(RowType const& type);
  QuiltMap(QuiltMap const&) = delete;
  QuiltMap& operator=(QuiltMap const&) = delete;
  virtual ~QuiltMap();

  // Binds the table to the entity (once, from its constructor). Raises Pavo::InvalidNameException
  // for a table name that cannot name a segment, Pavo::AssertException when already bound.
  void bind(Zel::String8 const& tableName, Zel::Entity const* entity, void* context, PerKeyHandler perKey,
            WholeTableHandler wholeTable);
  // The entity has a new parent: once mounted, the table it names may be another one (a switch).
  void handleParent(Zel::Entity const* parent);

  Zel::String8 const& tableName() const noexcept { return tableName_; }
  // Serving a shared table (the process is mounted).
  bool shared() const noexcept;
  // Rows in the table now, or 0 while a corruption report stands.
  std::uint32_t rowCount() const noexcept;
  std::uint32_t capacity() const noexcept;

  // Reading: the stored row, or the default row for an absent key (also while a report stands;
  // a corruption found is reported and the default row given).
  bool find(void const* key, void* rowOut) const;

  // Writing: insert, or update the row stored under the row's key.
  void safeWrite(void const* row);
  // Removes the key's row, copying it to removedOut; false when there was none.
  bool safeRemove(void const* key, void* removedOut);
  // Direct mode: the staging row of the key (its stored row, or the default row with the key),
  // which readers cannot see until directCommit publishes it. directCommit out of direct mode raises
  // Pavo::AssertException "QuiltWriter::directCommit() not in direct mode! Make sure the
  // DirectIs/Commit are properly paired!".
  void* directIs(void const* key);
  void directCommit(void const* row);
  bool direct() const noexcept { return direct_; }

  // The corruption handler (above). Recorded reports clear when the table is rebuilt or switched.
  virtual void corruptionDetected(std::string const& msg);
  bool corruptionReported() const noexcept { return !report_.empty(); }
  std::string const& corruptionReport() const noexcept { return report_; }

  // Delivers up to `max` pending changes (see above); returns how many handler calls it made.
  std::size_t handleChanges(std::size_t max = SIZE_MAX);
  // True as soon as handleChanges() has something to deliver; false when the timeout passed.
  // Sleeps on the table's wake-up word, waking every half second to see whether the table's file
  // still names the table it serves; only while no usable table is there (a corruption report
  // awaiting the rebuild) does it look for a new one every 10 ms instead.
  bool waitForChange(std::chrono::nanoseconds timeout);

  // A walk over the rows. first() and next() tell whether the cursor holds a row; a cursor ends at
  // a corruption report (which it hands to the binding).
  class QUILT_EXPORT RawCursor {
   public:
    explicit RawCursor(QuiltMap const& map);
    ~RawCursor();
    RawCursor(RawCursor&&) noexcept;
    bool first();
    bool next();
    bool holdsRow() const noexcept { return pos_ >= 0; }
    void const* row() const noexcept { return row_.data(); }  // the key is its first bytes

   private:
    bool from(std::uint64_t slot);
    QuiltMap const* map_;
    std::shared_ptr<Detail::Segment> seg_;
    std::int64_t pos_ = -1;
    std::vector<std::uint32_t> row_;
  };

  // Raw operations: as the safe ones, raising Pavo::CorruptionDetectedException instead of
  // reporting. Exposed for the fault-injection tests and the fuzz target.
  bool rawFind(void const* key, void* rowOut) const;
  void rawWrite(void const* row);
  bool rawRemove(void const* key, void* removedOut);

  RowType const& rowType() const noexcept { return type_; }

 private:
  friend struct Detail::Registry;
  friend struct TestingAccess;
  std::uint32_t hashOf(void const* key) const;
  void writer();  // makes the process the table's writer
  void rebuild();
  void switchTo(std::shared_ptr<Detail::Segment> seg);
  void rebindNow();
  [[noreturn]] void reportWriteCorruption(char const* where, Pavo::CorruptionDetectedException const& e);
  void checkSegment();
  // Copies the change record's new entries; on a loss, owes the whole-table handler.
  void keepChanges();
  // During a re-read, every few rows and finds: keepChanges().
  void keepChangesWhileRereading();
  // After a refused write: becomes the writer if it can, and owes the whole-table handler then.
  void retryWriter();
  std::vector<std::string> pathNames() const;

  RowType type_;
  std::vector<std::uint32_t> defaultRow_;
  Zel::String8 tableName_;
  Zel::Entity const* entity_ = nullptr;
  std::vector<std::string> ancestors_;  // names of the entity's ancestors, outermost first
  void* context_ = nullptr;
  PerKeyHandler perKey_ = nullptr;
  WholeTableHandler wholeTable_ = nullptr;
  std::shared_ptr<Detail::Segment> seg_;
  std::unique_ptr<Detail::ChangeQueue> changes_;  // copied from the change record, not yet delivered
  bool rereading_ = false;                        // the whole-table handler runs
  std::uint32_t looks_ = 0;                       // rows and finds during a re-read
  bool wholePending_ = false;                     // the whole-table handler is owed
  std::string report_;
  std::uint64_t origin_;  // marks this binding's own changes
  bool direct_ = false;
  std::vector<std::uint32_t> staging_;
  bool writePath_ = false;
  bool writeRefused_ = false;  // a write met another live writer
  std::shared_ptr<bool> alive_;
  // How often a binding looks whether its table's file still names its table.
  static constexpr std::chrono::milliseconds lookInterval{500};
  // How long a wait after one that found changes watches the head before it sleeps.
  static constexpr std::chrono::microseconds spinLimit{50};
  bool streaming_ = false;  // the last wait found something to deliver
  std::chrono::steady_clock::time_point nextLook_{};
  std::uint32_t writes_ = 0;
  std::uint64_t checkedGeneration_ = 0;  // the mount whose capacity the writer last checked
};

}  // namespace Quilt
