// Kinds of interface id that the network library itself does not know: the CPU interface,
// port-channels (with their recirculation and ECMP sub-types and their sub-interfaces), the peer
// switch's Ethernet and port-channel interfaces, and sub-interfaces of either.
//
// Each kind wraps one Corvid::IntfId and adds static functions that recognise, take apart and
// convert ids; conversions replace the type id and keep every other bit. A kind's text is the id as
// one unsigned 64-bit number (second word * 2^32 + first word); its reader takes that number or the
// record form Value('Corvid::CpuIntfId', ** {'intfId': <number>, 'stringValue': '<name>'}), in which
// stringValue is read and ignored.
//
// Functions called with an id of the wrong kind throw Zel::AssertionException carrying the failed
// check, as written below.
#pragma once

#include <tolva/Export.h>

#include <corvid/EthIntfId.h>
#include <corvid/GenericIntfId.h>
#include <corvid/IntfId.h>
#include <zel/String8.h>
#include <zel/Text.h>

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

namespace Corvid {

// Value operations shared by the kinds (and by PseudowireIntfId, which has its own text).
template <class K>
concept IntfIdKind = std::derived_from<K, GenericIntfId> && requires {
  { K::kindQualifiedName } -> std::convertible_to<char const*>;
};

namespace KindDetail {
// Reads the number or record form of a kind; the names serve the record header and the errors.
TOLVA_EXPORT IntfId readKind(Zel::TextCursor& cursor, Zel::TextCursor const& end, char const* qualifiedName,
                             char const* shortName);
TOLVA_EXPORT Zel::String8 kindNumberText(IntfId const& id);
}  // namespace KindDetail

template <IntfIdKind K>
bool operator==(K const& a, K const& b) {
  return a.intfId() == b.intfId();
}
template <IntfIdKind K>
bool operator!=(K const& a, K const& b) {
  return !(a == b);
}
template <IntfIdKind K>
bool operator<(K const& a, K const& b) {
  return a.intfId() < b.intfId();
}
template <IntfIdKind K>
bool operator<=(K const& a, K const& b) {
  return !(b < a);
}
template <IntfIdKind K>
bool operator>(K const& a, K const& b) {
  return !(a <= b);
}
template <IntfIdKind K>
bool operator>=(K const& a, K const& b) {
  return !(a < b);
}

template <IntfIdKind K>
requires(!K::hasOwnText) Zel::String8 valueToStrep(K const& k) { return KindDetail::kindNumberText(k.intfId()); }
template <IntfIdKind K>
requires(!K::hasOwnText) std::ostream& operator<<(std::ostream& os, K const& k) { return os << valueToStrep(k); }
// Picked ahead of the network library's reader of a plain IntfId.
template <IntfIdKind K>
requires(!K::hasOwnText) K sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, K*) {
  return K(cursor, end);
}

class TOLVA_EXPORT CpuIntfId : public GenericIntfId {
 public:
  static constexpr char const* kindQualifiedName = "Corvid::CpuIntfId";
  static constexpr char const* kindShortName = "CpuIntfId";
  static constexpr bool hasOwnText = false;
  static constexpr std::uint8_t cpuIntfIdType = 6;

  CpuIntfId() = default;
  explicit CpuIntfId(IntfId id) : GenericIntfId(id) {}
  CpuIntfId(Zel::TextCursor& cursor, Zel::TextCursor const& end)
      : GenericIntfId(KindDetail::readKind(cursor, end, kindQualifiedName, kindShortName)) {}

  static bool isCpuIntfId(IntfId intfId);
};

class TOLVA_EXPORT PortChannelIntfId : public GenericIntfId {
 public:
  static constexpr char const* kindQualifiedName = "Corvid::PortChannelIntfId";
  static constexpr char const* kindShortName = "PortChannelIntfId";
  static constexpr bool hasOwnText = false;
  static constexpr std::uint8_t poIntfIdType = 7;
  static constexpr std::uint8_t recircSubType = 1;
  static constexpr std::uint8_t ecmpSubType = 2;

  PortChannelIntfId() = default;
  explicit PortChannelIntfId(IntfId id) : GenericIntfId(id) {}
  PortChannelIntfId(Zel::TextCursor& cursor, Zel::TextCursor const& end)
      : GenericIntfId(KindDetail::readKind(cursor, end, kindQualifiedName, kindShortName)) {}

  static bool isPortChannelIntfId(IntfId intfId);
  static bool isRecirc(IntfId intfId);
  static bool isEcmp(IntfId intfId);
  // The port-channel number. Requires a port-channel id.
  static std::uint16_t portChannel(IntfId intfId);
  // The sub-interface number, 0 for the port-channel itself. Requires a port-channel id.
  static std::uint32_t subIntf(IntfId intfId);
  // The port-channel a sub-interface belongs to. Requires a port-channel sub-interface.
  static IntfId parentIntfIdFromSubIntf(IntfId subIntfId);
};

class TOLVA_EXPORT PeerEthIntfId : public GenericIntfId {
 public:
  static constexpr char const* kindQualifiedName = "Corvid::PeerEthIntfId";
  static constexpr char const* kindShortName = "PeerEthIntfId";
  static constexpr bool hasOwnText = false;
  static constexpr std::uint8_t peerEthIntfIdType = 8;

  PeerEthIntfId() = default;
  explicit PeerEthIntfId(IntfId id) : GenericIntfId(id) {}
  PeerEthIntfId(Zel::TextCursor& cursor, Zel::TextCursor const& end)
      : GenericIntfId(KindDetail::readKind(cursor, end, kindQualifiedName, kindShortName)) {}

  static bool isPeerEthIntfId(IntfId intfId);
  // The peer form of an Ethernet id, and back.
  static IntfId toPeerEthIntfId(IntfId intfId);
  static IntfId fromPeerEthIntfId(IntfId intfId);
};

class TOLVA_EXPORT PeerPortChannelIntfId : public GenericIntfId {
 public:
  static constexpr char const* kindQualifiedName = "Corvid::PeerPortChannelIntfId";
  static constexpr char const* kindShortName = "PeerPortChannelIntfId";
  static constexpr bool hasOwnText = false;
  static constexpr std::uint8_t peerPortChannelIntfIdType = 9;

  PeerPortChannelIntfId() = default;
  explicit PeerPortChannelIntfId(IntfId id) : GenericIntfId(id) {}
  PeerPortChannelIntfId(Zel::TextCursor& cursor, Zel::TextCursor const& end)
      : GenericIntfId(KindDetail::readKind(cursor, end, kindQualifiedName, kindShortName)) {}

  static bool isPeerPortChannelIntfId(IntfId intfId);
  // The peer form of a port-channel id, and back.
  static IntfId toPeerPortChannelIntfId(IntfId intfId);
  static IntfId fromPeerPortChannelIntfId(IntfId intfId);
};

// A sub-interface is an Ethernet or port-channel id with a non-zero sub-interface number; it has no
// type id of its own.
class TOLVA_EXPORT SubIntfId : public GenericIntfId {
 public:
  static constexpr char const* kindQualifiedName = "Corvid::SubIntfId";
  static constexpr char const* kindShortName = "SubIntfId";
  static constexpr bool hasOwnText = false;

  SubIntfId() = default;
  explicit SubIntfId(IntfId id) : GenericIntfId(id) {}
  SubIntfId(Zel::TextCursor& cursor, Zel::TextCursor const& end)
      : GenericIntfId(KindDetail::readKind(cursor, end, kindQualifiedName, kindShortName)) {}

  static bool isSubIntfId(IntfId intfId);
  // The Ethernet or port-channel interface a sub-interface belongs to.
  static IntfId parentIntfId(IntfId intfId);
};

}  // namespace Corvid
