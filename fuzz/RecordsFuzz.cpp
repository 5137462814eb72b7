// The readers of the records: the text reader and the attribute-log reader. The first byte picks
// the record and the reader.
#include "FuzzCheck.h"

#include <tolva/values/RemoteMacTable.h>
#include <tolva/values/Values.h>

#include <cstddef>
#include <cstdint>

namespace {

template <class T>
void check(FuzzCheck::SelectedInput const& in) {
  T v;
  // Records re-check their members when read from the log, so either way the value is one that
  // both readers take back.
  if (in.fromLog ? FuzzCheck::readLog(in.data, in.size, v) : FuzzCheck::readText(in.text(), v)) FuzzCheck::readsBack(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  auto const in = FuzzCheck::selectReader(data, size);
  if (!in) return 0;
  using namespace Bridging;
  switch (in->type) {
    case 0:
      check<HostKey>(*in);
      break;
    case 1:
      check<LearnedHost>(*in);
      break;
    case 2:
      check<ConfiguredHost>(*in);
      break;
    case 3:
      check<HostTableFlushRequest>(*in);
      break;
    case 4:
      check<VlanPortConfig>(*in);
      break;
    case 5:
      check<VlanPortStatus>(*in);
      break;
    case 6:
      check<SwitchportModeAndNativeVlan>(*in);
      break;
    case 7:
      check<VlanTypeAndPrimaryVlan>(*in);
      break;
    case 8:
      check<InternalVlanRange>(*in);
      break;
    case 9:
      check<IntfTpidStatusEntry>(*in);
      break;
    case 10:
      check<VlanXlateKey>(*in);
      break;
    case 11:
      check<VlanXlateMapping>(*in);
      break;
    case 12:
      check<MacVlanPair>(*in);
      break;
    case 13:
      check<RemoteMacEntry>(*in);
      break;
    default:
      break;
  }
  return 0;
}
