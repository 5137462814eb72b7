// The VLAN tag multiplexer: one packet endpoint, normally an Ethernet device opened by name,
// joined to one endpoint per VLAN (the base's per-key endpoints, keyed by VLAN id).
//
// Outbound, a frame sent by the endpoint of VLAN v gains an IEEE 802.1Q tag (TPID 0x8100,
// priority 0, VLAN id v) after its addresses; inbound, a frame tagged 0x8100 loses its tag and goes
// to the endpoint of its VLAN id, and any other frame (untagged, or tagged with another TPID such
// as 0x88a8) goes to the native VLAN unchanged. With leaveVlanHdr tags are neither pushed nor
// removed. Tagging and untagging move the addresses in place; a new buffer is taken only when a
// packet lacks 4 bytes of head room.
//
// Also:
//   - a frame tagged with VLAN id 0 (priority-tagged) belongs to the native VLAN, and loses its
//     tag unless leaveVlanHdr is set;
//   - these are dropped, each counted under its reason: a frame too short for what its path reads
//     (14 bytes to tell its type and to be tagged, 18 to be untagged), a frame received with the
//     reserved VLAN id 4095, and a frame sent by an endpoint whose key is above 4094 (it is no VLAN
//     id; its low 12 bits would put the frame on another VLAN). An endpoint under key 0 sends with
//     a priority tag: untagged frames reach it when there is no native VLAN;
//   - drops() reads these beside every other reason a frame is lost on its way through: the base's
//     (no endpoint for its VLAN, ...) and the one endpoint's (the device's receive queue full, a
//     frame the device refused, ...), each lost frame under exactly one of them.
//
// The device endpoint opened for a device name gets send priority 3, joins the Slow Protocols
// multicast address 01:80:c2:00:00:02 and is made promiscuous; doPrepareToDie turns promiscuous
// mode off again and lets go of ethPam, while the endpoint stays the one endpoint: whoever drives
// the multiplexer polls onePam() (any endpoint can be polled), before and after.
#pragma once

#include <tolva/Export.h>
#include <tolva/values/Values.h>

#include <pam/EthDevPam.h>
#include <pam/PamMuxDemux.h>
#include <pam/Pkt.h>

#include <zel/Ptr.h>
#include <zel/String8.h>

#include <cstdint>

namespace Tolva {

class TOLVA_EXPORT VlanMuxDemux : public Corvid::PamMuxDemux {
 public:
  // The base's drops and the hooks' own.
  struct Drops : Corvid::PamMuxDemux::Drops {
    std::uint64_t shortFrame = 0;    // too short for the header fields its path reads
    std::uint64_t reservedVlan = 0;  // received with VLAN id 4095
    std::uint64_t keyAbove4094 = 0;  // sent by an endpoint whose key is no VLAN id
    bool operator==(Drops const&) const = default;
  };

  // Constructs the multiplexer, then switches its notifications on.
  static Zel::Ptr<VlanMuxDemux> VlanMuxDemuxIs(Zel::Ptr<Corvid::Pam> const& onePam, Zel::String8 deviceName,
                                               Bridging::VlanIdOrNone nativeVlanId, bool leaveVlanHdr);
  ~VlanMuxDemux() override;

  Zel::String8 fwkType() const override;

  Zel::String8 const& deviceName() const noexcept { return deviceName_; }
  Bridging::VlanIdOrNone nativeVlanId() const noexcept { return nativeVlanId_; }
  bool leaveVlanHdr() const noexcept { return leaveVlanHdr_; }
  Zel::Ptr<Corvid::EthDevPam> const& ethPam() const noexcept { return ethPam_; }
  void ethPamIs(Zel::Ptr<Corvid::EthDevPam> const& ethPam) { ethPam_ = ethPam; }

  void doEncapsulate(Zel::Ptr<Corvid::Pkt> const& pkt, std::uint32_t from) override;
  std::uint32_t decapsulate(Zel::Ptr<Corvid::Pkt> const& pkt) override;
  void doPrepareToDie();
  void doInitMux();
  void hasNotificationActiveIs(bool active) override;
  void zelDoZombieReactors(bool mark) override;

  Drops drops() const noexcept;

 protected:
  VlanMuxDemux(Zel::Ptr<Corvid::Pam> const& onePam, Zel::String8 deviceName, Bridging::VlanIdOrNone nativeVlanId,
               bool leaveVlanHdr);

 private:
  // The per-packet work, and the paths that test each trace point's gate on its own.
  void tag(Corvid::Pkt& p, std::uint32_t from);
  std::uint32_t untag(Corvid::Pkt& p, bool& untagged);
  [[gnu::noinline]] void doEncapsulateGated(Corvid::Pkt& p, std::uint32_t from);
  [[gnu::noinline]] std::uint32_t decapsulateGated(Corvid::Pkt& p);

  Zel::String8 deviceName_;
  Bridging::VlanIdOrNone nativeVlanId_;
  bool leaveVlanHdr_;
  Zel::Ptr<Corvid::EthDevPam> ethPam_;
  std::uint64_t shortFrame_ = 0;
  std::uint64_t reservedVlan_ = 0;
  std::uint64_t keyAbove4094_ = 0;
};

TOLVA_EXPORT Zel::Ptr<VlanMuxDemux> vlanMuxDemuxFactory(Zel::Ptr<Corvid::Pam> const& onePam, Zel::String8 deviceName,
                                                        Bridging::VlanIdOrNone nativeVlanId, bool leaveVlanHdr);

}  // namespace Tolva
