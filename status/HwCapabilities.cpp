#include <tolva/status/HwCapabilities.h>

namespace Bridging {

// The bytes that layer-2 encapsulation adds to a frame: 14 of Ethernet header, 4 of 802.1Q tag and
// 4 of frame check sequence.
static constexpr uint32_t l2EncapsulationBytes = 22;

uint32_t HwCapabilities::maxFrameSizeWithoutL2Encapsulation() const {
  uint32_t const frameSize = maxFrameSize();
  // A frame smaller than its own encapsulation leaves no room for a payload, not 4 GB of it.
  return frameSize < l2EncapsulationBytes ? 0 : frameSize - l2EncapsulationBytes;
}

}  // namespace Bridging
