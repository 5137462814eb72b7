#include <tolva/values/IntfIdKinds.h>
#include <tolva/values/PseudowireIntfId.h>

#include <zel/Exception.h>
#include <zel/TypeRegistry.h>

#include <initializer_list>

namespace Corvid {

// ---- CPU ----

bool CpuIntfId::isCpuIntfId(IntfId intfId) { return GenericIntfId::typeId(intfId) == cpuIntfIdType; }

// ---- port-channels ----

bool PortChannelIntfId::isPortChannelIntfId(IntfId intfId) { return GenericIntfId::typeId(intfId) == poIntfIdType; }

bool PortChannelIntfId::isRecirc(IntfId intfId) {
  return isPortChannelIntfId(intfId) && GenericIntfId::subType(intfId) == recircSubType;
}

bool PortChannelIntfId::isEcmp(IntfId intfId) {
  return isPortChannelIntfId(intfId) && GenericIntfId::subType(intfId) == ecmpSubType;
}

std::uint16_t PortChannelIntfId::portChannel(IntfId intfId) {
  ZEL_ASSERT(isPortChannelIntfId( intfId ));
  return static_cast<std::uint16_t>(GenericIntfId::part(intfId, 1));
}

std::uint32_t PortChannelIntfId::subIntf(IntfId intfId) {
  ZEL_ASSERT(isPortChannelIntfId( intfId ));
  return GenericIntfId::part(intfId, 0);
}

IntfId PortChannelIntfId::parentIntfIdFromSubIntf(IntfId subIntfId) {
  ZEL_ASSERT(isPortChannelIntfId( subIntfId ));
  ZEL_ASSERT(subIntf( subIntfId ));
  return IntfId(subIntfId.firstWord(), 0);
}

// ---- the peer switch's interfaces ----

bool PeerEthIntfId::isPeerEthIntfId(IntfId intfId) { return GenericIntfId::typeId(intfId) == peerEthIntfIdType; }

IntfId PeerEthIntfId::toPeerEthIntfId(IntfId intfId) {
  ZEL_ASSERT(EthIntfId::isEthIntfId( intfId ));
  return GenericIntfId::typeIdIs(intfId, peerEthIntfIdType);
}

IntfId PeerEthIntfId::fromPeerEthIntfId(IntfId intfId) {
  ZEL_ASSERT(isPeerEthIntfId( intfId ));
  return GenericIntfId::typeIdIs(intfId, 0);
}

bool PeerPortChannelIntfId::isPeerPortChannelIntfId(IntfId intfId) {
  return GenericIntfId::typeId(intfId) == peerPortChannelIntfIdType;
}

IntfId PeerPortChannelIntfId::toPeerPortChannelIntfId(IntfId intfId) {
  ZEL_ASSERT(PortChannelIntfId::isPortChannelIntfId( intfId ));
  return GenericIntfId::typeIdIs(intfId, peerPortChannelIntfIdType);
}

IntfId PeerPortChannelIntfId::fromPeerPortChannelIntfId(IntfId intfId) {
  ZEL_ASSERT(isPeerPortChannelIntfId( intfId ));
  return GenericIntfId::typeIdIs(intfId, PortChannelIntfId::poIntfIdType);
}

// ---- sub-interfaces ----

bool SubIntfId::isSubIntfId(IntfId intfId) {
  if (EthIntfId::isEthIntfId(intfId)) return EthIntfId::subIntf(intfId) != 0;
  if (PortChannelIntfId::isPortChannelIntfId(intfId)) return PortChannelIntfId::subIntf(intfId) != 0;
  return false;
}

IntfId SubIntfId::parentIntfId(IntfId intfId) {
  if (EthIntfId::isEthIntfId(intfId)) return EthIntfId::parentIntfIdFromSubIntf(intfId);
  if (PortChannelIntfId::isPortChannelIntfId(intfId)) return PortChannelIntfId::parentIntfIdFromSubIntf(intfId);
  ZEL_ASSERT(0);
  return IntfId();
}

// ---- text ----

namespace KindDetail {

Zel::String8 kindNumberText(IntfId const& id) { return Zel::valueToStrep(id.value()); }

IntfId readKind(Zel::TextCursor& cursor, Zel::TextCursor const& end, char const* qualifiedName, char const* shortName) {
  // The bare number, which is what the kinds write.
  Zel::skipSpace(cursor, end);
  if (cursor != end && *cursor >= '0' && *cursor <= '9') {
    std::uint64_t number = 0;
    Zel::deserializeAttr(cursor, end, number, "intfId");
    return IntfId(number);
  }

  // The record form.
  IntfId id;
  Zel::needString(cursor, end, " Value");
  Zel::needString(cursor, end, " (");
  Zel::needString(cursor, end, (Zel::String8(" '") + qualifiedName + "'").c_str());
  Zel::needString(cursor, end, " ,");
  Zel::needString(cursor, end, " **");
  Zel::needString(cursor, end, " {");
  for (bool first = true;; first = false) {
    Zel::needString(cursor, end, " ");
    if (cursor == end) Zel::throwRangeException(Zel::String8("premature end of value type ") + shortName);
    if (*cursor == '}') {
      Zel::needString(cursor, end, "} ");
      Zel::needString(cursor, end, ") ");
      return id;
    }
    if (!first) Zel::needString(cursor, end, ", ");
    Zel::String8 name;
    Zel::sequenceToValue(cursor, end, name);
    Zel::needString(cursor, end, " : ");
    if (name == "intfId") {
      std::uint64_t number = 0;
      Zel::deserializeAttr(cursor, end, number, name);
      id = IntfId(number);
    } else if (name == "stringValue") {
      Zel::String8 ignored;
      Zel::deserializeAttr(cursor, end, ignored, name);
    } else {
      Zel::throwRangeException(Zel::String8(shortName) + " has no such attribute: " + name);
    }
  }
}

}  // namespace KindDetail

// ---- registration ----

namespace {

// The kinds as the reflection sees them: the id as one number, the interface's name, then the
// constants and the static functions, with ids from 2 in that order. The functions are callable by
// name through the registry.
struct KindFunction {
  char const* name;
  Zel::FunctionCall call;
};

Zel::TypeInfo kindType(char const* name, std::initializer_list<char const*> constants,
                       std::initializer_list<KindFunction> functions) {
  Zel::TypeInfo info;
  info.name = name;
  info.baseName = "Corvid::GenericIntfId";
  info.kind = Zel::TypeInfo::Kind::value;
  Zel::AttributeId id = 2;
  info.attributes.push_back({"intfId", id++, "U64", Zel::AttributeInfo::stored, {}, {}});
  info.attributes.push_back({"stringValue", id++, "Zel::String8", Zel::AttributeInfo::view, {}, {}});
  for (char const* c : constants) info.attributes.push_back({c, id++, "U8", Zel::AttributeInfo::constant, {}, {}});
  for (auto const& f : functions)
    info.attributes.push_back({f.name, id++, "", Zel::AttributeInfo::function, {}, {}, f.call});
  return info;
}

using Zel::textCall;
using Cpu = CpuIntfId;
using Po = PortChannelIntfId;
using PeerEth = PeerEthIntfId;
using PeerPo = PeerPortChannelIntfId;
using Pw = PseudowireIntfId;

Zel::TypeRegistration const registration({
    kindType("Corvid::CpuIntfId", {"cpuIntfIdType"}, {{"isCpuIntfId", textCall(&Cpu::isCpuIntfId)}}),
    kindType("Corvid::PortChannelIntfId", {"poIntfIdType", "recircSubType", "ecmpSubType"},
             {{"isPortChannelIntfId", textCall(&Po::isPortChannelIntfId)},
              {"isRecirc", textCall(&Po::isRecirc)},
              {"isEcmp", textCall(&Po::isEcmp)},
              {"portChannel", textCall(&Po::portChannel)},
              {"subIntf", textCall(&Po::subIntf)},
              {"parentIntfIdFromSubIntf", textCall(&Po::parentIntfIdFromSubIntf)}}),
    kindType("Corvid::PeerEthIntfId", {"peerEthIntfIdType"},
             {{"isPeerEthIntfId", textCall(&PeerEth::isPeerEthIntfId)},
              {"toPeerEthIntfId", textCall(&PeerEth::toPeerEthIntfId)},
              {"fromPeerEthIntfId", textCall(&PeerEth::fromPeerEthIntfId)}}),
    kindType("Corvid::PeerPortChannelIntfId", {"peerPortChannelIntfIdType"},
             {{"isPeerPortChannelIntfId", textCall(&PeerPo::isPeerPortChannelIntfId)},
              {"toPeerPortChannelIntfId", textCall(&PeerPo::toPeerPortChannelIntfId)},
              {"fromPeerPortChannelIntfId", textCall(&PeerPo::fromPeerPortChannelIntfId)}}),
    kindType("Corvid::SubIntfId", {},
             {{"isSubIntfId", textCall(&SubIntfId::isSubIntfId)},
              {"parentIntfId", textCall(&SubIntfId::parentIntfId)}}),
    kindType("Corvid::PseudowireIntfId", {"pseudowireIntfIdType"},
             {{"isPseudowireIntfId", textCall(&Pw::isPseudowireIntfId)},
              {"vlanId", textCall(&Pw::vlanId)},
              {"isPortPseudowireIntfId", textCall(&Pw::isPortPseudowireIntfId)},
              {"connectorId", textCall(&Pw::connectorId)},
              {"connectorType", textCall(&Pw::connectorType)},
              {"parentIntfId", textCall(&Pw::parentIntfId)},
              {"intfIdFromIntfIdVlan", textCall(&Pw::intfIdFromIntfIdVlan)},
              {"portIntfIdFromIntfId", textCall(&Pw::portIntfIdFromIntfId)},
              {"localIntfIdFromString", textCall(&Pw::localIntfIdFromString)},
              {"pseudowireIntfId", textCall(&Pw::pseudowireIntfId)}}),
});

}  // namespace

}  // namespace Corvid
