// The reader side of the learned-host road: an agent in another process that mirrors the table
// quiltFdbStatus, which FdbWriterAgent writes, into a Bridging::Status of its own through
// Bridging::ReaderFdbStatusSm, and prints each host as its mirror sees it.
//
//   fdb_reader_agent [--prefix <segment prefix>] [--seconds <at most>] [--idle <milliseconds>]
//
// It delivers the table's changes on its own thread (waitForChange, then handleChanges), and stops
// once it has seen hosts come and go and nothing has changed for --idle milliseconds, or after
// --seconds in any case. It succeeds when its mirror ends as the writer's status ends: empty.
#include <quilt/Mount.h>
#include <tolva/status/Status.h>
#include <tolva/tables/FdbTable.h>
#include <tolva/tables/ReaderFdbStatusSm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Watches the reader's own table entity. Registered after the reader machine, it hears of each
// row once the mirror has taken it in.
class MirrorPrinter : public Quilt::Bridging::Status::Notifiee {
 public:
  explicit MirrorPrinter(Zel::Ptr<Bridging::Status> mirror) : mirror_(std::move(mirror)) {}
  void onQuiltFdbStatus(Bridging::HostKey const& key) override {
    auto fdb = mirror_->fdbStatus(key.fid());
    Bridging::LearnedHost const host = fdb ? fdb->learnedHost(key.addr()) : Bridging::LearnedHost();
    std::cout << "reader: fid " << key.fid() << " " << Corvid::valueToStrep(key.addr()) << " -> "
              << (!host ? std::string(fdb ? "gone" : "gone, and its fid with it")
                        : Bridging::valueToStrep(host).string())
              << "\n";
    ++changes;
    peak = std::max(peak, hosts());
  }
  void onQuiltFdbStatuszelImmediate() override {
    std::cout << "reader: re-read the whole table, " << hosts() << " hosts\n";
    peak = std::max(peak, hosts());
  }
  std::uint64_t hosts() const {
    std::uint64_t n = 0;
    for (auto f = mirror_->fdbStatusIteratorConst(); f != mirror_->fdbStatusIteratorConstEnd(); ++f)
      n += f->member()->learnedHostCount();
    return n;
  }
  std::uint64_t changes = 0;
  std::uint64_t peak = 0;

 private:
  Zel::Ptr<Bridging::Status> mirror_;
};

}  // namespace

int main(int argc, char** argv) {
  ZelQuilt::MountSettings settings;
  settings.name = "example";
  settings.prefix = "fdbagents-";
  settings.capacity = 1024;
  int seconds = 20, idleMs = 1500;
  std::cout << std::unitbuf;  // each line as it happens, also into a pipe
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--prefix"))
      settings.prefix = argv[i + 1];
    else if (!std::strcmp(argv[i], "--dir"))
      settings.directory = argv[i + 1];
    else if (!std::strcmp(argv[i], "--seconds"))
      seconds = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--idle"))
      idleMs = std::atoi(argv[i + 1]);
  }
  try {
    ZelQuilt::mountIs(settings);
    // Held const, as the reader holds it: delivery needs no more.
    Zel::Ptr<Quilt::Bridging::Status const> const table = Quilt::Bridging::statusFactory("fdb");
    auto mirror = Bridging::statusFactory("mirror");
    auto reader = Bridging::readerFdbStatusSmFactory(mirror, table);
    Zel::Ptr<MirrorPrinter> printer = new MirrorPrinter(mirror);
    printer->notifierIs(table);
    std::cout << "reader: mirroring " << ZelQuilt::tablesDirectory(settings) << "/" << settings.prefix << "*, "
              << printer->hosts() << " hosts at start\n";
    using Clock = std::chrono::steady_clock;
    auto const end = Clock::now() + std::chrono::seconds(seconds);
    auto lastChange = Clock::now();
    while (Clock::now() < end) {
      if (table->quiltFdbStatusWaitForChange(std::chrono::milliseconds(50)) && table->quiltFdbStatusHandleChanges() > 0)
        lastChange = Clock::now();
      bool settled = printer->peak > 0 && printer->hosts() == 0;
      if (settled && Clock::now() - lastChange > std::chrono::milliseconds(idleMs)) break;
    }
    std::cout << "reader: saw " << printer->changes << " changes, at most " << printer->peak << " hosts, "
              << printer->hosts() << " at the end\n";
    // Should the writer never have come, the segment this reader made goes too.
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
    return printer->peak > 0 && printer->hosts() == 0 ? 0 : 1;
  } catch (std::exception const& e) {
    std::cerr << "reader: " << e.what() << "\n";
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
    return 1;
  }
}
