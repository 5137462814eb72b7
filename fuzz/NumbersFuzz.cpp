// The readers of the 16-bit values (and of the 32-bit preference): the text reader and the
// value's own attribute-log reader. The first byte picks the type and the reader.
#include "FuzzCheck.h"

#include <tolva/values/RemoteMacTable.h>
#include <tolva/values/Values.h>

#include <cstddef>
#include <cstdint>

namespace {

template <class T>
void check(FuzzCheck::SelectedInput const& in) {
  T v;
  if (in.fromLog) {
    // The value's own log reader takes any 16 bits unchecked, so such a value need not read back
    // from text; it must read back from the log.
    if (FuzzCheck::readLog(in.data, in.size, v)) FuzzCheck::logReadsBack(v);
    return;
  }
  if (FuzzCheck::readText(in.text(), v)) FuzzCheck::readsBack(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  auto const in = FuzzCheck::selectReader(data, size);
  if (!in) return 0;
  switch (in->type) {
    case 0:
      check<Bridging::VlanId>(*in);
      break;
    case 1:
      check<Bridging::VlanIdOrNone>(*in);
      break;
    case 2:
      check<Bridging::VlanIdOrAny>(*in);
      break;
    case 3:
      check<Bridging::VlanIdOrAnyOrNone>(*in);
      break;
    case 4:
      check<Bridging::VlanTpid>(*in);
      break;
    case 5:
      check<Bridging::VlanTpidOrNone>(*in);
      break;
    case 6:
      check<Bridging::Fid>(*in);
      break;
    case 7:
      check<Bridging::Preference>(*in);
      break;
    default:
      break;
  }
  return 0;
}
