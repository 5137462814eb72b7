// The readers of the enumerations: the whole-text reader of a quoted name, the conversion from a
// name and the conversion from a number. The first byte picks the enumeration and the reader.
#include "FuzzCheck.h"

#include <tolva/values/Values.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Reader 0 parses the text, 1 converts from a name, and 2 and 3 both convert from a number. A
// refused input ends the check early; an accepted value goes on to the checks at the end,
// whichever reader made it.
template <class E>
void check(unsigned reader, std::uint8_t const* data, std::size_t size, E (*fromNumber)(unsigned int),
           E (*fromName)(Zel::String8 const&)) {
  std::string const text(reinterpret_cast<char const*>(data), size);
  E v{};
  try {
    switch (reader) {
      case 0:
        if (!FuzzCheck::readText(text, v)) return;
        break;
      case 1:
        v = fromName(Zel::String8(text));
        // The name must come back exactly as given, so a reader that took another spelling of a
        // listed name would fail here.
        if (stringValue(v) != Zel::String8(text))
          FuzzCheck::fail("name converts to another name", text, stringValue(v).string());
        break;
      default: {
        // Starts at zero because fewer than four bytes fill only part of it; an empty input
        // converts 0, and bytes past the fourth are ignored.
        unsigned int n = 0;
        std::memcpy(&n, data, size < sizeof n ? size : sizeof n);
        v = fromNumber(n);
        if (unsigned(v) != n)
          FuzzCheck::fail("number converts to another number", std::to_string(n), std::to_string(unsigned(v)));
        break;
      }
    }
  } catch (Zel::RangeException const&) {
    // Only a range error counts as a refusal. Any other exception escapes and ends the run as a
    // crash.
    return;
  }
  FuzzCheck::textReadsBack(v);
  // Every accepted value has a listed name: it converts back from that name.
  if (fromName(stringValue(v)) != v) FuzzCheck::fail("name does not convert back", stringValue(v).string(), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t const selector = data[0];
  // The top two bits pick the reader and the low six the enumeration: 0x85 gives reader 2 on case
  // 5, TagOnEgress.
  unsigned const reader = selector >> 6;
  ++data;
  --size;
  using namespace Bridging;
  switch (selector & 0x3f) {
    case 0:
      // The same overloaded name is passed twice; check's parameter types pick the conversion from
      // a number first, then the one from a name.
      check<VlanAdminState>(reader, data, size, VlanAdminStateInstance, VlanAdminStateInstance);
      break;
    case 1:
      check<InternalVlanAllocationPolicy>(reader, data, size, InternalVlanAllocationPolicyInstance,
                                          InternalVlanAllocationPolicyInstance);
      break;
    case 2:
      check<SourceportFilterMode>(reader, data, size, SourceportFilterModeInstance, SourceportFilterModeInstance);
      break;
    case 3:
      check<SwitchForwardingMode>(reader, data, size, SwitchForwardingModeInstance, SwitchForwardingModeInstance);
      break;
    case 4:
      check<InternalVlanNeeded>(reader, data, size, InternalVlanNeededInstance, InternalVlanNeededInstance);
      break;
    case 5:
      check<TagOnEgress>(reader, data, size, TagOnEgressInstance, TagOnEgressInstance);
      break;
    case 6:
      check<VlanType>(reader, data, size, VlanTypeInstance, VlanTypeInstance);
      break;
    case 7:
      check<AllowedTrafficDirection>(reader, data, size, AllowedTrafficDirectionInstance,
                                     AllowedTrafficDirectionInstance);
      break;
    case 8:
      check<SwitchportMode>(reader, data, size, SwitchportModeInstance, SwitchportModeInstance);
      break;
    case 9:
      check<EntryType>(reader, data, size, EntryTypeInstance, EntryTypeInstance);
      break;
    // Selectors 10 to 63 name no enumeration, and the input is dropped.
    default:
      break;
  }
  return 0;
}
