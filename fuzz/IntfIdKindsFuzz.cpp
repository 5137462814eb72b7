// The readers of the interface-id kinds and of pseudowire names, and the kinds' functions on
// arbitrary ids. The first byte picks the reader.
#include "FuzzCheck.h"

#include <tolva/values/IntfIdKinds.h>
#include <tolva/values/PseudowireIntfId.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace Corvid;

// Text the kind refuses ends the check quietly; text it accepts must print a form that reads back
// and prints the same.
template <class K>
void checkKind(std::string const& text) {
  K v;
  if (FuzzCheck::readText(text, v)) FuzzCheck::textReadsBack(v);
}

void checkPseudowireName(std::string const& text) {
  IntfId id;
  try {
    // Arbitrary text may be refused here. Once it is accepted, the name printed for the id must be
    // accepted too, so any framework error on the second reading is a failure.
    id = PseudowireIntfId::localIntfIdFromString(Zel::String8(text));
  } catch (Zel::RangeException const&) {
    return;
  }
  Zel::String8 const first = valueToStrep(PseudowireIntfId(id));
  IntfId back;
  try {
    back = PseudowireIntfId::localIntfIdFromString(first);
  } catch (Zel::Exception const& e) {
    FuzzCheck::fail("pseudowire name does not read back", first.string(), e.what());
  }
  // Compares the ids and not their texts, so two different ids that print alike are caught as
  // well.
  if (back != id) FuzzCheck::fail("pseudowire name reads back to another id", first.string(), back.name().string());
}

// Any id, through every function: each answers, or refuses with a framework error.
template <class F>
void tryCall(F&& f) {
  try {
    // An exception of another kind than the two caught below escapes and is reported as a crash.
    f();
  } catch (Zel::AssertionException const&) {
  } catch (Zel::RangeException const&) {
  }
}

void checkFunctions(std::uint8_t const* data, std::size_t size) {
  std::uint64_t number = 0;
  // Fewer than eight bytes leave the rest of the number zero, so an empty input tests id 0.
  std::memcpy(&number, data, size < sizeof number ? size : sizeof number);
  IntfId const id(number);
  (void)CpuIntfId::isCpuIntfId(id);
  (void)PortChannelIntfId::isRecirc(id);
  (void)PortChannelIntfId::isEcmp(id);
  (void)SubIntfId::isSubIntfId(id);
  // The four calls above run outside tryCall and so must answer for every id; from here on a call
  // may refuse.
  tryCall([&] { (void)PortChannelIntfId::portChannel(id); });
  tryCall([&] { (void)PortChannelIntfId::subIntf(id); });
  tryCall([&] { (void)PortChannelIntfId::parentIntfIdFromSubIntf(id); });
  // The id must survive the way to its peer form and back. An id refused on the way skips the
  // comparison, while a mismatch aborts, which tryCall cannot swallow.
  tryCall([&] {
    if (PeerEthIntfId::fromPeerEthIntfId(PeerEthIntfId::toPeerEthIntfId(id)) != id) std::abort();
  });
  tryCall([&] {
    if (PeerPortChannelIntfId::fromPeerPortChannelIntfId(PeerPortChannelIntfId::toPeerPortChannelIntfId(id)) != id)
      std::abort();
  });
  tryCall([&] { (void)SubIntfId::parentIntfId(id); });
  tryCall([&] { (void)PseudowireIntfId::vlanId(id); });
  tryCall([&] { (void)PseudowireIntfId::isPortPseudowireIntfId(id); });
  tryCall([&] { (void)PseudowireIntfId::connectorId(id); });
  tryCall([&] { (void)PseudowireIntfId::connectorType(id); });
  tryCall([&] { (void)PseudowireIntfId::parentIntfId(id); });
  tryCall([&] { (void)PseudowireIntfId::pseudowireIntfId(id); });
  tryCall([&] { (void)valueToStrep(PseudowireIntfId(id)); });
  // The top 12 bits of the number, brought into 1 to 4095: 0 gives 1, 4094 gives 4095, and 4095
  // wraps to 1.
  std::uint16_t vlan = std::uint16_t(1 + (number >> 52) % 4095);
  IntfId const pw = PseudowireIntfId::intfIdFromIntfIdVlan(id, Bridging::VlanIdOrAny(vlan));
  // The id was built outside tryCall, so any id must take any VLAN in that range, and the VLAN
  // must read back unchanged.
  if (PseudowireIntfId::vlanId(pw).value() != vlan) std::abort();
  (void)PseudowireIntfId::parentIntfId(pw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t const selector = data[0];
  ++data;
  --size;
  std::string const text(reinterpret_cast<char const*>(data), size);
  // Remainders 6 and 7 both reach checkFunctions, which takes the raw bytes instead of the text.
  switch (selector % 8) {
    case 0:
      checkKind<CpuIntfId>(text);
      break;
    case 1:
      checkKind<PortChannelIntfId>(text);
      break;
    case 2:
      checkKind<PeerEthIntfId>(text);
      break;
    case 3:
      checkKind<PeerPortChannelIntfId>(text);
      break;
    case 4:
      checkKind<SubIntfId>(text);
      break;
    case 5:
      checkPseudowireName(text);
      break;
    default:
      checkFunctions(data, size);
      break;
  }
  return 0;
}
