// The readers of the topology values and of the internal VLAN allocation records: text and
// attribute-log readers of the port state's name, the port change record, the bounded key and
// source and their pair. The first byte picks the type and the reader.
#include "FuzzCheck.h"

#include <tolva/dynvlan/InternalVlan.h>
#include <tolva/topology/PortState.h>

#include <cstddef>
#include <cstdint>

namespace {

template <class T>
bool read(FuzzCheck::SelectedInput const& in, T& v) {
  return in.fromLog ? FuzzCheck::readLog(in.data, in.size, v) : FuzzCheck::readText(in.text(), v);
}

template <class T>
void check(FuzzCheck::SelectedInput const& in) {
  T v;
  if (read(in, v)) FuzzCheck::readsBack(v);
}

// The text reader takes a pair over the limits, which its log reader must then refuse; a pair the
// log reader accepts is within them.
void checkPair(FuzzCheck::SelectedInput const& in) {
  Bridging::InternalVlanKeySourcePair v;
  if (!read(in, v)) return;
  bool within = true;
  try {
    v.zelCheck();
  } catch (Zel::RangeException const&) {
    within = false;
  }
  if (in.fromLog && !within) FuzzCheck::fail("log reader took a pair over the limits", valueToStrep(v).string(), "");
  if (within) return FuzzCheck::readsBack(v);
  FuzzCheck::textReadsBack(v);
  Zel::Ptr<Zel::NboAttrLog::Out> out = new Zel::NboAttrLog::Out;
  out << v;
  Bridging::InternalVlanKeySourcePair back;
  if (FuzzCheck::readLog(out->bytes().data(), out->size(), back))
    FuzzCheck::fail("log reader took back a pair over the limits", valueToStrep(v).string(), "");
}

void checkPortState(FuzzCheck::SelectedInput const& in) {
  using namespace Bridging::Topology;
  PortState v{};
  if (in.fromLog || !FuzzCheck::readText(in.text(), v)) return;
  FuzzCheck::textReadsBack(v);
  if (PortStateInstance(unsigned(v)) != v) FuzzCheck::fail("state does not convert back", stringValue(v).string(), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  auto const in = FuzzCheck::selectReader(data, size);
  if (!in) return 0;
  switch (in->type) {
    case 0:
      checkPortState(*in);
      break;
    case 1:
      check<Bridging::Topology::TopoPortChangeInfo>(*in);
      break;
    case 2:
      check<Bridging::InternalVlanKey>(*in);
      break;
    case 3:
      check<Bridging::InternalVlanSource>(*in);
      break;
    case 4:
      checkPair(*in);
      break;
    default:
      break;
  }
  return 0;
}
