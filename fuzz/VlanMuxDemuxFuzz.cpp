// Arbitrary frames through the multiplexer's two hooks and through the device endpoint's receive
// path (what follows the read: putting back a tag the kernel handed over apart). Whatever comes
// in, nothing is read or written beyond a packet (the sanitizers watch the exact-size buffers),
// and the results keep their promises.
//
// Input: byte 0 picks the path and the options, byte 1 the head room; for the receive path the
// next 12 bytes are the kernel's metadata. The rest is the frame.
#include <tolva/muxdemux/VlanMuxDemux.h>

#include <pam/EthDevPam.h>
#include <pam/PamMuxDemux.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

void require(bool ok, char const* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

std::uint16_t u16(std::uint8_t const* p) { return std::uint16_t(p[0] << 8 | p[1]); }

void hooks(std::uint8_t options, std::size_t headRoom, std::span<std::uint8_t const> frame) {
  bool const leave = options & 2;
  std::uint16_t const native = std::uint16_t(options >> 2) * 97 % 4095;
  Zel::Ptr<Tolva::VlanMuxDemux> mux = Tolva::vlanMuxDemuxFactory(nullptr, "", Bridging::VlanIdOrNone(native), leave);

  Zel::Ptr<Corvid::Pkt> in = Corvid::Pkt::copyOf(frame, headRoom);
  std::uint32_t const vlan = mux->decapsulate(in);
  require(vlan == Corvid::PamMuxDemux::dropKey || vlan <= 4094, "decapsulate returns a VLAN id or the drop key");
  bool const stripped = in->len() + 4 == frame.size();
  require(in->len() == frame.size() || (stripped && !leave), "decapsulate removes one tag or nothing");
  if (stripped) require(std::memcmp(in->data(), frame.data(), 12) == 0, "the addresses are kept");

  // The frame's first two bytes are the sender's key.
  std::uint32_t const from = frame.size() >= 2 ? u16(frame.data()) : 0;
  Zel::Ptr<Corvid::Pkt> out = Corvid::Pkt::copyOf(frame, headRoom);
  mux->doEncapsulate(out, from);
  if (out->len() == 0) return;
  if (leave) {
    require(out->len() == frame.size(), "a tag is left as it is");
    return;
  }
  require(from <= 4094 && out->len() == frame.size() + 4, "a VLAN's frame leaves with one more tag");
  require(u16(out->data() + 12) == 0x8100 && u16(out->data() + 14) == from, "the tag carries the VLAN id");
  require(std::memcmp(out->data() + 16, frame.data() + 12, frame.size() - 12) == 0, "the rest follows unchanged");
}

void receivePath(std::size_t headRoom, std::span<std::uint8_t const> data) {
  if (data.size() < 12) return;
  Corvid::EthDevPam::RxMeta meta;
  meta.auxValid = data[0] & 1;
  meta.pktType = data[0] >> 1 & 7;
  meta.status = data[1];
  meta.vlanTci = u16(&data[2]);
  meta.vlanTpid = u16(&data[4]);
  meta.origLen = u16(&data[6]);
  meta.snapLen = u16(&data[8]);
  std::span<std::uint8_t const> const frame = data.subspan(12);
  meta.frameLen = frame.size() + (data[10] & 1 ? data[11] : 0);
  Zel::Ptr<Corvid::Pkt> pkt = Corvid::Pkt::copyOf(frame, headRoom);
  auto const verdict = Corvid::EthDevPam::rxFrame(*pkt, meta);
  if (verdict != Corvid::EthDevPam::RxVerdict::frame) {
    require(pkt->len() == frame.size(), "a dropped frame is left alone");
    return;
  }
  require(frame.size() >= 14 && meta.frameLen == frame.size(), "only whole frames are taken");
  require(pkt->len() == frame.size() || pkt->len() == frame.size() + 4, "at most one tag is put back");
  require(std::memcmp(pkt->data(), frame.data(), 12) == 0, "the addresses are kept");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t const headRoom = data[1] % 40;
  std::span<std::uint8_t const> const rest(data + 2, size - 2);
  if (data[0] & 1)
    receivePath(headRoom, rest);
  else
    hooks(data[0], headRoom, rest);
  return 0;
}
