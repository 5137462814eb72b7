// Views of the Ethernet headers at the front of a packet.
//
// An EthHdr is the 14-byte Ethernet II header: destination, source, EtherType (or length). An
// Eth8021QHdr is the 4 bytes that an IEEE 802.1Q tag adds after the addresses: the tag control
// (priority in bits 15-13, drop eligible in bit 12, VLAN id in bits 11-0) and the EtherType of the
// untagged frame. The tag protocol identifier itself (0x8100) sits in the EthHdr's typeOrLen, so a
// tagged frame reads as an EthHdr followed by an Eth8021QHdr:
//
//   0 dst(6) | 6 src(6) | 12 typeOrLen = 0x8100 | 14 tagControl | 16 typeOrLen | 18 payload
//
// Both are byte arrays with no alignment, laid over the packet's bytes (Pkt::hdr).
#pragma once

#include <pam/NetU16.h>

#include <corvid/EthAddr.h>

#include <cstdint>
#include <cstring>

namespace Corvid {

namespace EtherType {
inline constexpr std::uint16_t vlan8021Q = 0x8100;
inline constexpr std::uint16_t vlan8021AD = 0x88a8;
}  // namespace EtherType

class EthHdr {
 public:
  static constexpr std::size_t size = 14;

  EthAddr dst() const noexcept { return addr(dst_); }
  void dstIs(EthAddr const& a) noexcept { std::memcpy(dst_, a.bytes().data(), 6); }
  EthAddr src() const noexcept { return addr(src_); }
  void srcIs(EthAddr const& a) noexcept { std::memcpy(src_, a.bytes().data(), 6); }
  NetU16 typeOrLen() const noexcept { return typeOrLen_; }
  void typeOrLenIs(NetU16 t) noexcept { typeOrLen_ = t; }

 private:
  static EthAddr addr(std::uint8_t const* b) noexcept {
    EthAddr::Bytes bytes;
    std::memcpy(bytes.data(), b, 6);
    return EthAddr(bytes);
  }
  std::uint8_t dst_[6];
  std::uint8_t src_[6];
  NetU16 typeOrLen_;
};

class Eth8021QHdr {
 public:
  static constexpr std::size_t size = 4;

  NetU16 tagControl() const noexcept { return tagControl_; }
  void tagControlIs(NetU16 t) noexcept { tagControl_ = t; }
  std::uint16_t vlanId() const noexcept { return tagControl_.value() & 0x0fff; }
  NetU16 typeOrLen() const noexcept { return typeOrLen_; }
  void typeOrLenIs(NetU16 t) noexcept { typeOrLen_ = t; }

 private:
  NetU16 tagControl_;
  NetU16 typeOrLen_;
};

static_assert(sizeof(EthHdr) == EthHdr::size && alignof(EthHdr) == 1);
static_assert(sizeof(Eth8021QHdr) == Eth8021QHdr::size && alignof(Eth8021QHdr) == 1);

}  // namespace Corvid
