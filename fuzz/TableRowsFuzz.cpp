// The readers of the shared-memory table rows: text and attribute-log readers of the learned-host
// row, the VLAN counters and the counter row (types 0 to 2), and rows as another process may leave
// them in a table (type 3): the bytes after the selector, 32 to a row, are stored in a local table
// and mirrored by the FDB reader, which must take exactly the rows whose entry type it knows.
#include "FuzzCheck.h"

#include <tolva/status/Status.h>
#include <tolva/tables/FdbTable.h>
#include <tolva/tables/ReaderFdbStatusSm.h>
#include <tolva/tables/VlanCounter.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

template <class T>
void check(FuzzCheck::SelectedInput const& in) {
  T v;
  bool const read = in.fromLog ? FuzzCheck::readLog(in.data, in.size, v) : FuzzCheck::readText(in.text(), v);
  if (read) FuzzCheck::readsBack(v);
}

void checkMirroredRows(FuzzCheck::SelectedInput const& in) {
  using Quilt::Bridging::QuiltFdbStatus;
  // Bound once: binding a table is the costly part of a run. Each run starts from an empty table.
  static auto const written = Quilt::Bridging::statusFactory("fuzz");
  static auto const table = Quilt::Bridging::statusFactory("fuzz");
  written->quiltFdbStatusDelAll();
  table->quiltFdbStatusBinding().handleChanges();
  for (std::size_t at = 0; at + sizeof(QuiltFdbStatus) <= in.size && at < 100 * sizeof(QuiltFdbStatus);
       at += sizeof(QuiltFdbStatus)) {
    QuiltFdbStatus row;
    std::memcpy(static_cast<void*>(&row), in.data + at, sizeof row);
    written->quiltFdbStatusIs(row);
  }
  auto mirror = Bridging::statusFactory("mirror");
  auto reader = Bridging::readerFdbStatusSmFactory(mirror, table);
  std::size_t expected = 0;
  auto cursor = table->quiltFdbStatusCursor();
  for (bool more = cursor.first(); more; more = cursor.next()) {
    QuiltFdbStatus const row = cursor.row();
    auto fdb = mirror->fdbStatus(row.fid());
    Bridging::LearnedHost const host = fdb ? fdb->learnedHost(row.address()) : Bridging::LearnedHost();
    bool const known = std::uint32_t(row.entryType()) <= std::uint32_t(Bridging::peerRouterMac);
    bool const present = row != QuiltFdbStatus() && known;
    if (present) {
      ++expected;
      Bridging::LearnedHost const want(row.address(), row.intf(), row.moves(), row.lastMoveTime(), row.entryType());
      if (Bridging::valueToStrep(want) != Bridging::valueToStrep(host))
        FuzzCheck::fail("mirrored host differs from its row", Bridging::valueToStrep(want).string(),
                        Bridging::valueToStrep(host).string());
    } else if (!!host) {
      FuzzCheck::fail("mirror holds a host whose row it must skip", Quilt::Bridging::valueToStrep(row).string(),
                      Bridging::valueToStrep(host).string());
    }
  }
  std::size_t held = 0;
  for (auto f = mirror->fdbStatusIteratorConst(); f != mirror->fdbStatusIteratorConstEnd(); ++f)
    held += f->member()->learnedHostCount();
  if (held != expected) FuzzCheck::fail("mirror holds other hosts", std::to_string(held), std::to_string(expected));
  reader->quiltStatusDel();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  auto const in = FuzzCheck::selectReader(data, size);
  if (!in) return 0;
  switch (in->type) {
    case 0:
      check<Quilt::Bridging::QuiltFdbStatus>(*in);
      break;
    case 1:
      check<Quilt::Bridging::VlanStats>(*in);
      break;
    case 2:
      check<Quilt::Bridging::VlanCounter>(*in);
      break;
    case 3:
      checkMirroredRows(*in);
      break;
    default:
      break;
  }
  return 0;
}
