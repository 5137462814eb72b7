// The writer side of the learned-host road: an agent that owns a Bridging::Status, learns, moves
// and ages hosts in it, and publishes them through Bridging::WriterFdbStatusSm into the mounted
// shared-memory table quiltFdbStatus, where FdbReaderAgent (another process) mirrors them.
//
//   fdb_writer_agent [--prefix <segment prefix>] [--pause <milliseconds>]
//
// Both agents must be given the same prefix (letters, digits, _ and -): the table's segment in the
// tables' directory (/run/tolva for root) is found by it, the mount's name and the entities' names
// alone. The writer removes its segments when it is done.
#include <quilt/Mount.h>
#include <tolva/status/Status.h>
#include <tolva/tables/FdbTable.h>
#include <tolva/tables/WriterFdbStatusSm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

Corvid::EthAddr mac(std::uint8_t n) { return Corvid::EthAddr(0x02, 0x00, 0x5e, 0x00, 0x01, n); }

Bridging::LearnedHost learned(std::uint8_t n, char const* intf, std::uint32_t moves, double time) {
  return Bridging::LearnedHost(mac(n), Corvid::IntfId(Zel::String8(intf)), moves, time, Bridging::learnedDynamicMac);
}

// What the table holds now for a host, in the row's compact text.
void show(Quilt::Bridging::Status const& table, char const* what, std::uint16_t fid, std::uint8_t n) {
  Bridging::HostKey const key(Bridging::Fid(fid), mac(n));
  Quilt::Bridging::QuiltFdbStatus const row = table.quiltFdbStatus(key);
  std::cout << "writer: " << what << " fid " << fid << " " << Corvid::valueToStrep(mac(n)) << " -> row "
            << (row == Quilt::Bridging::QuiltFdbStatus() ? std::string("none") : row.quiltString().string()) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  ZelQuilt::MountSettings settings;
  settings.name = "example";
  settings.prefix = "fdbagents-";
  settings.capacity = 1024;
  int pauseMs = 300;
  std::cout << std::unitbuf;  // each line as it happens, also into a pipe
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--prefix"))
      settings.prefix = argv[i + 1];
    else if (!std::strcmp(argv[i], "--dir"))
      settings.directory = argv[i + 1];
    else if (!std::strcmp(argv[i], "--pause"))
      pauseMs = std::atoi(argv[i + 1]);
  }
  auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); };
  try {
    ZelQuilt::mountIs(settings);
    auto status = Bridging::statusFactory("status");
    auto table = Quilt::Bridging::statusFactory("fdb");
    {
      auto writer = Bridging::writerFdbStatusSmFactory(status, table);
      std::cout << "writer: publishing into " << ZelQuilt::tablesDirectory(settings) << "/" << settings.prefix << "*\n";

      // Learning: each learnedHostIs reaches the writer machine, which writes the host's row.
      for (std::uint8_t n = 1; n <= 4; ++n) {
        std::uint16_t const fid = n <= 2 ? 10 : 20;
        status->fdbStatusIs(Bridging::Fid(fid))
            ->learnedHostIs(learned(n, n % 2 ? "Ethernet1" : "Ethernet2", 0, 100.0 + n));
        show(*table, "learned", fid, n);
      }
      pause();
      // A move: the host is seen on another interface.
      status->fdbStatus(Bridging::Fid(10))->learnedHostIs(learned(2, "Ethernet7", 1, 160.5));
      show(*table, "moved", 10, 2);
      pause();
      // Ageing: the host is forgotten, its row removed.
      status->fdbStatus(Bridging::Fid(10))->learnedHostDel(mac(1));
      show(*table, "aged out", 10, 1);
      pause();
      // A FID goes: the rows of every host it still held are withdrawn.
      status->fdbStatusDel(Bridging::Fid(20));
      show(*table, "fid removed", 20, 3);
      show(*table, "fid removed", 20, 4);
      pause();
      std::cout << "writer: done, withdrawing its rows\n";
    }  // the writer machine goes: it withdraws the rows of the hosts it still publishes
    pause();
    ZelQuilt::mountDel();
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
  } catch (std::exception const& e) {
    std::cerr << "writer: " << e.what() << "\n";
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
    return 1;
  }
  return 0;
}
