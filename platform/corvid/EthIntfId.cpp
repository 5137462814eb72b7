#include <corvid/EthIntfId.h>

#include <zel/Exception.h>

namespace Corvid {

std::uint32_t EthIntfId::subIntf(IntfId intfId) {
  ZEL_ASSERT(isEthIntfId( intfId ));
  return part(intfId, 0);
}

IntfId EthIntfId::parentIntfIdFromSubIntf(IntfId intfId) {
  ZEL_ASSERT(isEthIntfId( intfId ));
  return IntfId(intfId.firstWord(), 0);
}

std::uint16_t EthIntfId::module(IntfId intfId) {
  ZEL_ASSERT(isEthIntfId( intfId ));
  return static_cast<std::uint16_t>(part(intfId, 3));
}

std::uint16_t EthIntfId::port(IntfId intfId) {
  ZEL_ASSERT(isEthIntfId( intfId ));
  return static_cast<std::uint16_t>(part(intfId, 1));
}

std::uint16_t EthIntfId::lane(IntfId intfId) {
  ZEL_ASSERT(isEthIntfId( intfId ));
  return static_cast<std::uint16_t>(part(intfId, 2));
}

}  // namespace Corvid
