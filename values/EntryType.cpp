#include <tolva/values/EntryType.h>

#include <cstdint>
#include <initializer_list>

namespace Bridging {

namespace {

constexpr std::uint32_t bits(std::initializer_list<EntryType> kinds) {
  std::uint32_t mask = 0;
  for (EntryType k : kinds) mask |= std::uint32_t(1) << static_cast<std::uint32_t>(k);
  return mask;
}

constexpr std::uint32_t selfKinds =
    bits({learnedDynamicMac, configuredStaticMac, learnedRemoteMac, configuredRemoteMac, receivedRemoteMac,
          evpnDynamicRemoteMac, evpnConfiguredRemoteMac, configuredRouterMac});
// peerSecureMac is not among them: the secure kinds are invalid and nothing else.
constexpr std::uint32_t peerKinds = bits({peerDynamicMac, peerStaticMac, peerLearnedRemoteMac, peerConfiguredRemoteMac,
                                          peerReceivedRemoteMac, peerEvpnRemoteMac, peerRouterMac});
constexpr std::uint32_t localKinds =
    bits({learnedDynamicMac, configuredStaticMac, peerDynamicMac, peerStaticMac, configuredRouterMac, peerRouterMac});
constexpr std::uint32_t remoteKinds =
    bits({learnedRemoteMac, configuredRemoteMac, receivedRemoteMac, peerLearnedRemoteMac, peerConfiguredRemoteMac,
          peerReceivedRemoteMac, evpnDynamicRemoteMac, evpnConfiguredRemoteMac, peerEvpnRemoteMac});
constexpr std::uint32_t configuredKinds =
    bits({configuredStaticMac, peerStaticMac, configuredRemoteMac, peerConfiguredRemoteMac, evpnConfiguredRemoteMac,
          configuredRouterMac, peerRouterMac});
constexpr std::uint32_t dynamicKinds =
    bits({learnedDynamicMac, peerDynamicMac, learnedRemoteMac, peerLearnedRemoteMac});
constexpr std::uint32_t controllerKinds =
    bits({receivedRemoteMac, peerReceivedRemoteMac, evpnDynamicRemoteMac, evpnConfiguredRemoteMac, peerEvpnRemoteMac});
constexpr std::uint32_t evpnKinds = bits({evpnDynamicRemoteMac, evpnConfiguredRemoteMac});
constexpr std::uint32_t invalidKinds =
    bits({learnedSecureMac, configuredDynamicMac, configuredSecureMac, peerSecureMac});

constexpr bool in(std::uint32_t mask, EntryType t) {
  auto n = static_cast<std::uint32_t>(t);
  return n < 32 && (mask >> n & 1u) != 0;
}

constexpr char const* displayTexts[] = {
    "learned dynamic",
    "learned secure",
    "configured dynamic",
    "configured secure",
    "configured",
    "peer dynamic",
    "peer static",
    "peer secure",
    "learned remote",
    "configured remote",
    "received remote ",
    "peer dynamic remote",
    "peer configured remote",
    "peer received remote",
    "EVPN dynamic remote",
    "EVPN configured remote",
    "EVPN peer remote",
    "configured router mac",
    "peer router mac",
};

}  // namespace

bool isEntryTypeSelf(EntryType t) { return in(selfKinds, t); }
bool isEntryTypePeer(EntryType t) { return in(peerKinds, t); }
bool isEntryTypeLocal(EntryType t) { return in(localKinds, t); }
bool isEntryTypeRemote(EntryType t) { return in(remoteKinds, t); }
bool isEntryTypeConfigured(EntryType t) { return in(configuredKinds, t); }
bool isEntryTypeDynamic(EntryType t) { return in(dynamicKinds, t); }
bool isEntryTypeController(EntryType t) { return in(controllerKinds, t); }
bool isEntryTypeEvpn(EntryType t) { return in(evpnKinds, t); }
bool isEntryTypeInvalid(EntryType t) { return in(invalidKinds, t); }

bool isEntryTypeNonAging(EntryType t) {
  return isEntryTypeConfigured(t) || isEntryTypePeer(t) || isEntryTypeController(t);
}

Zel::String8 entryTypeStr(EntryType t) {
  auto n = static_cast<std::uint32_t>(t);
  if (n >= sizeof(displayTexts) / sizeof(displayTexts[0])) return "unknown entry type";
  return displayTexts[n];
}

}  // namespace Bridging
