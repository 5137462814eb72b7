#include <tolva/muxdemux/VlanMuxDemux.h>

#include <zel/Machine.h>
#include <zel/Trace.h>
#include <zel/Tracelet.h>
#include <zel/TypeRegistry.h>

#include <cstring>

namespace Tolva {

namespace {

// The facility's handle, made when the library is loaded, so that the per-packet gate reads its
// level with no test of whether it is made yet.
Zel::TraceHandle const traceHandle("VlanMuxDemux");
inline Zel::TraceHandle const& th() noexcept { return traceHandle; }

constexpr unsigned traceLevel = 8;
constexpr char const* sourceTag = "VlanMuxDemux";
constexpr char const* encapsulateText = "virtual void Tolva::VlanMuxDemux::doEncapsulate(const Ptr&, U32)";
constexpr char const* decapsulateText = "virtual U32 Tolva::VlanMuxDemux::decapsulate(const Ptr&)";
// The lines the trace points have always reported; tools that read the trace know them.
constexpr int encapsulateLine = 31;
constexpr int decapsulateLine = 65;
constexpr int decapsulateExitLine = 92;

// Whether the trace points are to build their text: the trace macro's own test, made inline so that
// a point that is off costs a load and a branch, and its text is built out of line only when it is on.
inline bool traceOn() noexcept { return th().enabled(traceLevel) || Zel::traceCoverageActive(); }

// The per-packet paths make no call when nothing is to be traced and the thread's Tracelet ring is
// at hand: their points are then plain records. Otherwise each point tests its own gate and
// records through the macro, which finds or makes the ring.
inline Zel::Detail::TraceletRing* quietRing() noexcept {
  if (traceOn()) return nullptr;
  return Zel::Tracelet::processRingAtHand();
}

[[gnu::noinline, gnu::cold]] void traceEncapsulate(std::uint32_t from) {
  ZEL_TRACE_AT(th(), traceLevel, sourceTag, encapsulateLine, "doEncapsulate", encapsulateText << from);
}
[[gnu::noinline, gnu::cold]] void traceDecapsulate() {
  ZEL_TRACE_AT(th(), traceLevel, sourceTag, decapsulateLine, "decapsulate", decapsulateText);
}
[[gnu::noinline, gnu::cold]] void traceDecapsulateExit(std::uint32_t vlan) {
  ZEL_TRACE_AT(th(), traceLevel, sourceTag, decapsulateExitLine, "decapsulate", decapsulateText << vlan);
}

constexpr std::uint16_t reservedVlanId = 4095;
constexpr std::uint32_t vlanIdMax = 4094;

// Destination and source address, in front of the EtherType or the tag.
constexpr std::size_t addressBytes = 12;
static_assert(addressBytes == Corvid::EthHdr::size - sizeof(Corvid::NetU16));

// A 4-byte store that stays one. Merged with its neighbours into a wider store, as the compiler
// would, a read of a word that starts inside the wider store and not where it starts cannot take
// its bytes from it, and waits until the store has reached the cache; the next push or pop over
// the same bytes reads them so, a word at a time.
inline void storeWord(std::uint8_t* to, std::uint32_t word) noexcept {
  std::memcpy(to, &word, 4);
  asm("" ::: "memory");  // nothing is merged across this
}

// Moves the address bytes by a tag's width, either way, in place: three 4-byte words, all read
// before any is written.
inline void moveAddresses(std::uint8_t* to, std::uint8_t const* from) noexcept {
  std::uint32_t w0, w1, w2;
  std::memcpy(&w0, from, 4);
  std::memcpy(&w1, from + 4, 4);
  std::memcpy(&w2, from + 8, 4);
  storeWord(to, w0);
  storeWord(to + 4, w1);
  storeWord(to + 8, w2);
}

// The addresses move 4 bytes towards the head and the tag takes the 4 bytes they leave; the
// EtherType stays where it was, which is now offset 16. `head` is the packet's new first byte.
inline void pushTag(std::uint8_t* head, std::uint32_t vlan) noexcept {
  moveAddresses(head, head + Corvid::Eth8021QHdr::size);
  std::uint8_t const tag[4] = {Corvid::EtherType::vlan8021Q >> 8, Corvid::EtherType::vlan8021Q & 0xff,
                               std::uint8_t(vlan >> 8), std::uint8_t(vlan)};
  std::uint32_t word;
  std::memcpy(&word, tag, sizeof tag);
  storeWord(head + addressBytes, word);
}

// For a packet without the head room, which moves into a new buffer first: out of line, so that
// the common path keeps nothing across a call.
[[gnu::noinline]] void pushTagGrowing(Corvid::Pkt& p, std::uint32_t vlan) {
  pushTag(p.newSharedHeadData(Corvid::Eth8021QHdr::size), vlan);
}

}  // namespace

VlanMuxDemux::VlanMuxDemux(Zel::Ptr<Corvid::Pam> const& onePam, Zel::String8 deviceName,
                           Bridging::VlanIdOrNone nativeVlanId, bool leaveVlanHdr)
    : PamMuxDemux(onePam),
      deviceName_(std::move(deviceName)),
      nativeVlanId_(nativeVlanId),
      leaveVlanHdr_(leaveVlanHdr) {
  doInitMux();
}

Zel::Ptr<VlanMuxDemux> VlanMuxDemux::VlanMuxDemuxIs(Zel::Ptr<Corvid::Pam> const& onePam, Zel::String8 deviceName,
                                                    Bridging::VlanIdOrNone nativeVlanId, bool leaveVlanHdr) {
  Zel::Ptr<VlanMuxDemux> m(new VlanMuxDemux(onePam, std::move(deviceName), nativeVlanId, leaveVlanHdr));
  m->hasNotificationActiveIs(true);
  return m;
}

Zel::Ptr<VlanMuxDemux> vlanMuxDemuxFactory(Zel::Ptr<Corvid::Pam> const& onePam, Zel::String8 deviceName,
                                           Bridging::VlanIdOrNone nativeVlanId, bool leaveVlanHdr) {
  return VlanMuxDemux::VlanMuxDemuxIs(onePam, std::move(deviceName), nativeVlanId, leaveVlanHdr);
}

VlanMuxDemux::~VlanMuxDemux() { zelDoZombieReactors(true); }

Zel::String8 VlanMuxDemux::fwkType() const { return "Tolva::VlanMuxDemux"; }

void VlanMuxDemux::doInitMux() {
  modeIs(Mode::muxDemux);
  initializedIs(true);
  if (deviceName_.empty()) return;
  Zel::Ptr<Corvid::EthDevPam> const endpoint(new Corvid::EthDevPam(deviceName_));
  endpoint->sendPriorityIs(3);
  endpoint->multicastAddrIs(Corvid::EthAddr(0x01, 0x80, 0xc2, 0x00, 0x00, 0x02));
  endpoint->promiscuousIs(true);
  ethPamIs(endpoint);
  onePamIs(endpoint);
}

void VlanMuxDemux::doPrepareToDie() {
  if (!ethPam_) return;
  ethPam_->promiscuousIs(false);
  ethPamIs(nullptr);
}

void VlanMuxDemux::hasNotificationActiveIs(bool active) {
  if (active != hasNotificationActive()) PamMuxDemux::hasNotificationActiveIs(active);
}

void VlanMuxDemux::zelDoZombieReactors(bool mark) {
  if (mark != zelZombieReactors()) PamMuxDemux::zelDoZombieReactors(mark);
}

VlanMuxDemux::Drops VlanMuxDemux::drops() const noexcept {
  Drops d;
  static_cast<PamMuxDemux::Drops&>(d) = PamMuxDemux::drops();
  d.shortFrame = shortFrame_;
  d.reservedVlan = reservedVlan_;
  d.keyAbove4094 = keyAbove4094_;
  return d;
}

void VlanMuxDemux::doEncapsulate(Zel::Ptr<Corvid::Pkt> const& pkt, std::uint32_t from) {
  Zel::Detail::TraceletRing* const ring = quietRing();
  if (!ring) [[unlikely]]
    return doEncapsulateGated(*pkt, from);
  Zel::Tracelet::recordInto(*ring, sourceTag, encapsulateLine, encapsulateText);
  tag(*pkt, from);
}

void VlanMuxDemux::doEncapsulateGated(Corvid::Pkt& p, std::uint32_t from) {
  if (traceOn()) traceEncapsulate(from);
  ZEL_TRACELET(sourceTag, encapsulateLine, encapsulateText);
  tag(p, from);
}

inline void VlanMuxDemux::tag(Corvid::Pkt& p, std::uint32_t from) {
  if (from > vlanIdMax) {
    ++keyAbove4094_;
    p.lenIs(0);
    return;
  }
  if (leaveVlanHdr_) return;
  if (p.len() < Corvid::EthHdr::size) {
    ++shortFrame_;
    p.lenIs(0);
    return;
  }
  if (p.headRoom() < Corvid::Eth8021QHdr::size) [[unlikely]]
    return pushTagGrowing(p, from);
  pushTag(p.newSharedHeadData(Corvid::Eth8021QHdr::size), from);
}

std::uint32_t VlanMuxDemux::decapsulate(Zel::Ptr<Corvid::Pkt> const& pkt) {
  Zel::Detail::TraceletRing* const ring = quietRing();
  if (!ring) [[unlikely]]
    return decapsulateGated(*pkt);
  std::uint64_t const entry = Zel::Tracelet::recordInto(*ring, sourceTag, decapsulateLine, decapsulateText);
  bool untagged = false;
  std::uint32_t const vlan = untag(*pkt, untagged);
  if (untagged) Zel::Tracelet::recordAfter(*ring, entry, sourceTag, decapsulateExitLine, decapsulateText);
  return vlan;
}

std::uint32_t VlanMuxDemux::decapsulateGated(Corvid::Pkt& p) {
  if (traceOn()) traceDecapsulate();
  ZEL_TRACELET(sourceTag, decapsulateLine, decapsulateText);
  bool untagged = false;
  std::uint32_t const vlan = untag(p, untagged);
  if (!untagged) return vlan;
  if (traceOn()) traceDecapsulateExit(vlan);
  ZEL_TRACELET(sourceTag, decapsulateExitLine, decapsulateText);
  return vlan;
}

// The VLAN of the packet; `untagged` is set when it came tagged 0x8100 and was not dropped, the
// case the exit point traces.
inline std::uint32_t VlanMuxDemux::untag(Corvid::Pkt& p, bool& untagged) {
  // The lengths are tested here rather than by hdr(), whose null the compiler cannot tell from
  // a pointer into the buffer and tests again.
  constexpr std::size_t taggedSize = Corvid::EthHdr::size + Corvid::Eth8021QHdr::size;
  std::size_t const len = p.len();
  if (len < Corvid::EthHdr::size) {
    ++shortFrame_;
    return dropKey;
  }
  std::uint8_t* const head = p.data();
  if (reinterpret_cast<Corvid::EthHdr const*>(head)->typeOrLen().value() != Corvid::EtherType::vlan8021Q)
    return nativeVlanId_.value();
  if (len < taggedSize) {
    ++shortFrame_;
    return dropKey;
  }
  std::uint16_t const vlanId = reinterpret_cast<Corvid::Eth8021QHdr const*>(head + Corvid::EthHdr::size)->vlanId();
  if (vlanId == reservedVlanId) {
    ++reservedVlan_;
    return dropKey;
  }
  std::uint32_t const vlan = vlanId == 0 ? nativeVlanId_.value() : vlanId;
  if (!leaveVlanHdr_) {
    // The packet shrinks first: the byte stores that follow could be stores to the packet itself
    // as far as the compiler knows, and would have it read its length and head again.
    p.delSharedHeadData(Corvid::Eth8021QHdr::size);
    // The addresses move 4 bytes towards the tail, over the tag; the inner EtherType is already
    // where the untagged header has it.
    moveAddresses(head + Corvid::Eth8021QHdr::size, head);
  }
  untagged = true;
  return vlan;
}

}  // namespace Tolva

namespace {

using Zel::AttributeInfo;

Zel::TypeRegistration const registration({Zel::machineTypeInfo(
    "Tolva::VlanMuxDemux", "Corvid::PamMuxDemux",
    {
        {"onePam",
         258,
         "Zel::Ptr<Corvid::Pam>",
         AttributeInfo::stored | AttributeInfo::constructorParameter | AttributeInfo::mutableParameter,
         {},
         {}},
        {"deviceName", 259, "Zel::String8", AttributeInfo::constructorParameter, {}, {}},
        {"nativeVlanId", 260, "Bridging::VlanIdOrNone", AttributeInfo::constructorParameter, {}, {}},
        {"leaveVlanHdr", 261, "bool", AttributeInfo::constructorParameter, {}, {}},
        {"ethPam", 262, "Zel::Ptr<Corvid::EthDevPam>", AttributeInfo::stored, {}, {}},
        {"doEncapsulate", 263, "void", AttributeInfo::function, {}, {}},
        {"decapsulate", 264, "U32", AttributeInfo::function, {}, {}},
        {"doPrepareToDie", 265, "void", AttributeInfo::function, {}, {}},
        {"doInitMux", 266, "void", AttributeInfo::function, {}, {}},
        {"hasNotificationActiveIs", 267, "void", AttributeInfo::function, {}, {}},
        {"zelDoZombieReactors", 268, "void", AttributeInfo::function, {}, {}},
    })});

}  // namespace
