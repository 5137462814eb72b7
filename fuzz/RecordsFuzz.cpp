// The readers of the records: the text reader and the attribute-log reader. The first byte picks
// the record and the reader.
#include "FuzzCheck.h"

#include <values/RemoteMacTable.h>
#include <values/Values.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template <class T>
void check(bool fromLog, std::uint8_t const* data, std::size_t size) {
  T v;
  bool const accepted = fromLog ? FuzzCheck::readLog(data, size, v)
                                : FuzzCheck::readText(std::string(reinterpret_cast<char const*>(data), size), v);
  // Records re-check their members when read from the log, so either way the value is one that
  // both readers take back.
  if (accepted) {
    FuzzCheck::textReadsBack(v);
    FuzzCheck::logReadsBack(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t const selector = data[0];
  bool const fromLog = (selector & 0x80) != 0;
  ++data;
  --size;
  using namespace Bridging;
  switch (selector & 0x7f) {
    case 0: check<HostKey>(fromLog, data, size); break;
    case 1: check<LearnedHost>(fromLog, data, size); break;
    case 2: check<ConfiguredHost>(fromLog, data, size); break;
    case 3: check<HostTableFlushRequest>(fromLog, data, size); break;
    case 4: check<VlanPortConfig>(fromLog, data, size); break;
    case 5: check<VlanPortStatus>(fromLog, data, size); break;
    case 6: check<SwitchportModeAndNativeVlan>(fromLog, data, size); break;
    case 7: check<VlanTypeAndPrimaryVlan>(fromLog, data, size); break;
    case 8: check<InternalVlanRange>(fromLog, data, size); break;
    case 9: check<IntfTpidStatusEntry>(fromLog, data, size); break;
    case 10: check<VlanXlateKey>(fromLog, data, size); break;
    case 11: check<VlanXlateMapping>(fromLog, data, size); break;
    case 12: check<MacVlanPair>(fromLog, data, size); break;
    case 13: check<RemoteMacEntry>(fromLog, data, size); break;
    default: break;
  }
  return 0;
}
