#include <corvid/GenericIntfId.h>

#include <zel/Exception.h>

namespace Corvid {

IntfId GenericIntfId::typeIdIs(IntfId intfId, std::uint8_t typeId) {
  ZEL_ASSERT(typeId <= typeIdMax);
  return IntfId(static_cast<std::uint32_t>(typeId) << 25 | body(intfId), intfId.secondWord());
}

std::uint8_t GenericIntfId::subType(IntfId intfId) noexcept {
  std::uint8_t type = typeId(intfId);
  if (type != portChannelTypeId && type != peerPortChannelTypeId) return 0;
  return static_cast<std::uint8_t>(body(intfId) >> 16);
}

std::uint32_t GenericIntfId::part(IntfId intfId, unsigned n) {
  if (n == 0) return intfId.secondWord();
  std::uint8_t const type = typeId(intfId);
  std::uint32_t const b = body(intfId);
  switch (type) {
    case ethTypeId:
    case peerEthTypeId:
      if (n == 1) return b >> 6 & 0x1fff;  // port
      if (n == 2) return b & 0x3f;         // lane
      if (n == 3) return b >> 19 & 0x1f;   // module
      break;
    case portChannelTypeId:
    case peerPortChannelTypeId:
      if (n == 1) return b & 0xffff;  // port-channel number
      if (n == 2) return b >> 16;     // sub-type
      break;
    case vlanTypeId:
      if (n == 1) return b & 0xfff;
      break;
    default:
      if (n == 1) return b;
      break;
  }
  Zel::throwRangeException(Zel::format("an interface id of type %u has no part %u", unsigned(type), n));
}

}  // namespace Corvid
