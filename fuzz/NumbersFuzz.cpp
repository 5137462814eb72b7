// The readers of the 16-bit values (and of the 32-bit preference): the text reader and the
// value's own attribute-log reader. The first byte picks the type and the reader.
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
  if (fromLog) {
    // The value's own log reader takes any 16 bits unchecked, so such a value need not read back
    // from text; it must read back from the log.
    if (FuzzCheck::readLog(data, size, v)) FuzzCheck::logReadsBack(v);
    return;
  }
  if (FuzzCheck::readText(std::string(reinterpret_cast<char const*>(data), size), v)) {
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
  switch (selector & 0x7f) {
    case 0: check<Bridging::VlanId>(fromLog, data, size); break;
    case 1: check<Bridging::VlanIdOrNone>(fromLog, data, size); break;
    case 2: check<Bridging::VlanIdOrAny>(fromLog, data, size); break;
    case 3: check<Bridging::VlanIdOrAnyOrNone>(fromLog, data, size); break;
    case 4: check<Bridging::VlanTpid>(fromLog, data, size); break;
    case 5: check<Bridging::VlanTpidOrNone>(fromLog, data, size); break;
    case 6: check<Bridging::Fid>(fromLog, data, size); break;
    case 7: check<Bridging::Preference>(fromLog, data, size); break;
    default: break;
  }
  return 0;
}
