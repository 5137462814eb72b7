// The name codec of interface ids; IntfId.h tables it.
#include <corvid/GenericIntfId.h>
#include <corvid/IntfId.h>

#include <zel/Exception.h>
#include <zel/Hash.h>

#include <array>
#include <charconv>
#include <ostream>
#include <string>
#include <string_view>

namespace Corvid {

namespace {

using G = GenericIntfId;

constexpr unsigned laneShift = 0;
constexpr unsigned portShift = 6;
constexpr unsigned moduleShift = 19;
constexpr std::uint32_t laneMax = 63;
constexpr std::uint32_t portMax = 8191;
constexpr std::uint32_t moduleMax = 31;

constexpr unsigned subTypeShift = 16;
constexpr std::uint32_t portChannelMax = 0xffff;
constexpr std::uint32_t vlanMax = 4094;
constexpr std::uint32_t pseudowireVlanMax = 4095;

constexpr std::string_view rawPrefix = "IntfId0x";
constexpr std::string_view peerPrefix = "Peer";

struct PortChannelKind {
  std::string_view prefix;
  std::string_view shortPrefix;
};
// Indexed by sub-type.
constexpr std::array<PortChannelKind, 3> portChannelKinds = {{
    {"Port-Channel", "Po"},
    {"Recirc-Channel", "Rc"},
    {"Ecmp-Channel", "Ec"},
}};

constexpr std::uint32_t firstWordOf(std::uint8_t typeId, std::uint32_t body) {
  return static_cast<std::uint32_t>(typeId) << 25 | body;
}

void appendNumber(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendRaw(std::string& out, IntfId id) {
  static char const hex[] = "0123456789abcdef";
  out += rawPrefix;
  std::uint64_t v = id.value();
  for (int shift = 60; shift >= 0; shift -= 4) out += hex[(v >> shift) & 15];
}

void appendSubIntf(std::string& out, std::uint32_t subIntf) {
  if (subIntf == 0) return;
  out += '.';
  appendNumber(out, subIntf);
}

bool appendName(std::string& out, IntfId id, bool shortForm);

// The name of any id: its codec name, or the raw form when it has none.
void appendAnyName(std::string& out, IntfId id, bool shortForm) {
  std::size_t mark = out.size();
  if (appendName(out, id, shortForm)) return;
  out.resize(mark);
  appendRaw(out, id);
}

// Appends the codec name of `id`; false (with `out` partly written) when the codec has none for it.
bool appendName(std::string& out, IntfId id, bool shortForm) {
  std::uint32_t const second = id.secondWord();
  std::uint8_t const type = G::typeId(id);
  std::uint32_t const body = G::body(id);
  if (id == IntfId()) return true;
  switch (type) {
    case G::ethTypeId:
    case G::peerEthTypeId: {
      std::uint32_t lane = body >> laneShift & laneMax;
      std::uint32_t port = body >> portShift & portMax;
      std::uint32_t module = body >> moduleShift & moduleMax;
      if (body >> 24 || port == 0) return false;
      if (type == G::peerEthTypeId) out += peerPrefix;
      out += shortForm ? "Et" : "Ethernet";
      if (lane || module) {
        appendNumber(out, module);
        out += '/';
      }
      appendNumber(out, port);
      if (lane) {
        out += '/';
        appendNumber(out, lane);
      }
      appendSubIntf(out, second);
      return true;
    }
    case G::portChannelTypeId:
    case G::peerPortChannelTypeId: {
      std::uint32_t number = body & portChannelMax;
      std::uint32_t subType = body >> subTypeShift;
      if (number == 0 || subType >= portChannelKinds.size()) return false;
      if (type == G::peerPortChannelTypeId) out += peerPrefix;
      out += shortForm ? portChannelKinds[subType].shortPrefix : portChannelKinds[subType].prefix;
      appendNumber(out, number);
      appendSubIntf(out, second);
      return true;
    }
    case G::vlanTypeId:
      if (body == 0 || body > vlanMax || second != 0) return false;
      out += shortForm ? "Vl" : "Vlan";
      appendNumber(out, body);
      return true;
    case G::cpuTypeId:
      if (body != 0 || second != 0) return false;
      out += "Cpu";
      return true;
    case G::pseudowireTypeId: {
      std::uint32_t parentType = second & 0xff;
      std::uint32_t vlan = second >> 8;
      if (parentType > G::typeIdMax || parentType == G::pseudowireTypeId || vlan == 0 || vlan > pseudowireVlanMax)
        return false;
      IntfId parent(firstWordOf(static_cast<std::uint8_t>(parentType), body), 0);
      if (parent == IntfId()) return false;
      appendAnyName(out, parent, shortForm);
      out += ':';
      appendNumber(out, vlan);
      return true;
    }
    default:
      return false;
  }
}

Zel::String8 nameOf(IntfId id, bool shortForm) {
  std::string out;
  appendAnyName(out, id, shortForm);
  return Zel::String8(out);
}

// Reads a name from left to right; every failure names the whole name.
class NameReader {
 public:
  explicit NameReader(Zel::String8 const& name) : name_(name) {}

  IntfId read() {
    std::string_view all = name_.view();
    std::size_t colon = all.find(':');
    if (colon == std::string_view::npos) return readInterface(all);
    if (colon == 0) fail("a pseudowire needs a parent interface");
    IntfId parent = readInterface(all.substr(0, colon));
    if (G::typeId(parent) == G::pseudowireTypeId) fail("a pseudowire cannot be the parent of a pseudowire");
    if (parent.secondWord() != 0) fail("a sub-interface cannot be the parent of a pseudowire");
    rest_ = all.substr(colon + 1);
    std::uint32_t vlan = number("pseudowire VLAN", 1, pseudowireVlanMax);
    expectEnd();
    return IntfId(firstWordOf(G::pseudowireTypeId, G::body(parent)), vlan << 8 | G::typeId(parent));
  }

 private:
  // A name without ":" (every kind but the pseudowire).
  IntfId readInterface(std::string_view text) {
    rest_ = text;
    if (eat(rawPrefix)) return readRaw();
    if (eat("Vlan")) {
      std::uint32_t vlan = number("VLAN id", 1, vlanMax);
      expectEnd();
      return IntfId(firstWordOf(G::vlanTypeId, vlan), 0);
    }
    if (eat("Cpu")) {
      expectEnd();
      return IntfId(firstWordOf(G::cpuTypeId, 0), 0);
    }
    bool peer = eat(peerPrefix);
    std::uint32_t first;
    if (eat("Ethernet")) {
      first = firstWordOf(peer ? G::peerEthTypeId : G::ethTypeId, readEthernetBody());
    } else {
      std::size_t subType = 0;
      while (subType < portChannelKinds.size() && !eat(portChannelKinds[subType].prefix)) ++subType;
      if (subType == portChannelKinds.size()) fail("unknown kind of interface");
      std::uint32_t number = this->number("port-channel number", 1, portChannelMax);
      first = firstWordOf(peer ? G::peerPortChannelTypeId : G::portChannelTypeId,
                          static_cast<std::uint32_t>(subType) << subTypeShift | number);
    }
    std::uint32_t subIntf = 0;
    if (eat(".")) subIntf = number("sub-interface number", 1, 0xffffffffu);
    expectEnd();
    return IntfId(first, subIntf);
  }

  // "P", "M/P" or "M/P/L".
  std::uint32_t readEthernetBody() {
    std::uint64_t numbers[3];
    std::size_t count = 0;
    do {
      numbers[count++] = digits("Ethernet number");
    } while (count < 3 && eat("/"));
    std::uint64_t module = 0, port = numbers[0], lane = 0;
    if (count >= 2) {
      module = numbers[0];
      port = numbers[1];
      if (count == 2 && module == 0) fail("module 0 is written without its number");
    }
    if (count == 3) lane = numbers[2];
    check("module", module, 0, moduleMax);
    check("port", port, 1, portMax);
    if (count == 3) check("lane", lane, 1, laneMax);
    return static_cast<std::uint32_t>(module << moduleShift | port << portShift | lane << laneShift);
  }

  IntfId readRaw() {
    if (rest_.size() != 16) fail("expected 16 hex digits after \"IntfId0x\"");
    std::uint64_t v = 0;
    for (char c : rest_) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) fail("expected 16 lower-case hex digits after \"IntfId0x\"");
      v = v << 4 | static_cast<std::uint64_t>(d);
    }
    IntfId id(v);
    std::string canonical;
    if (appendName(canonical, id, false))
      fail(Zel::format("the id is named %s", Zel::valueToStrep(Zel::String8(canonical)).c_str()));
    return id;
  }

  bool eat(std::string_view literal) {
    if (rest_.substr(0, literal.size()) != literal) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }

  // Decimal digits without sign or leading zeros; saturates far above every field's limit.
  std::uint64_t digits(char const* what) {
    std::size_t n = 0;
    std::uint64_t v = 0;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') {
      if (v < (std::uint64_t(1) << 40)) v = v * 10 + static_cast<std::uint64_t>(rest_[n] - '0');
      ++n;
    }
    if (n == 0) fail(Zel::format("missing %s", what));
    if (n > 1 && rest_[0] == '0') fail(Zel::format("leading zero in %s", what));
    rest_.remove_prefix(n);
    return v;
  }

  std::uint32_t number(char const* what, std::uint64_t min, std::uint64_t max) {
    std::uint64_t v = digits(what);
    check(what, v, min, max);
    return static_cast<std::uint32_t>(v);
  }

  void check(char const* what, std::uint64_t v, std::uint64_t min, std::uint64_t max) {
    if (v >= min && v <= max) return;
    if (min == 0) fail(Zel::format("%s > %llu not allowed", what, static_cast<unsigned long long>(max)));
    fail(Zel::format("%s < %llu or > %llu not allowed", what, static_cast<unsigned long long>(min),
                     static_cast<unsigned long long>(max)));
  }

  void expectEnd() {
    if (!rest_.empty()) fail("unexpected " + Zel::valueToStrep(Zel::String8(rest_)));
  }

  [[noreturn]] void fail(Zel::String8 const& why) {
    Zel::throwRangeException("invalid interface name " + Zel::valueToStrep(name_) + ": " + why);
  }

  Zel::String8 const& name_;
  std::string_view rest_;
};

}  // namespace

IntfId::IntfId(Zel::String8 const& name) {
  if (!name.empty()) *this = NameReader(name).read();
}

IntfId::IntfId(Zel::NboAttrLog::In* in, Zel::StreamBogon) {
  firstWord_ = in->nextU32();
  secondWord_ = in->nextU32();
}

Zel::String8 IntfId::name() const { return nameOf(*this, false); }

Zel::String8 IntfId::shortName() const { return nameOf(*this, true); }

std::uint32_t IntfId::hash() const noexcept {
  return Zel::Hash::finish(Zel::Hash::mix(Zel::Hash::mix(0, firstWord_), secondWord_), 8);
}

Zel::String8 valueToStrep(IntfId const& id) { return Zel::valueToStrep(id.name()); }

void sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, IntfId& id) {
  Zel::skipSpace(cursor, end);
  Zel::TextCursor const start = cursor;
  Zel::String8 name;
  Zel::sequenceToValue(cursor, end, name);
  try {
    id = IntfId(name);
  } catch (...) {
    cursor = start;
    throw;
  }
}

std::ostream& operator<<(std::ostream& os, IntfId const& id) { return os << id.name(); }

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, IntfId const& id) {
  log->putU32(id.firstWord());
  log->putU32(id.secondWord());
  return log;
}

}  // namespace Corvid
