// A packet endpoint on a Linux network device, through an AF_PACKET socket bound to it.
//
// It sends and receives whole Ethernet frames, exactly as they are on the wire. The kernel takes
// the outermost VLAN tag off a received frame and hands it over apart from it; the endpoint puts
// it back, with the protocol identifier the kernel reports (0x8100, 0x88a8), VLAN id 0 included.
// Frames that the device sends on behalf of other sockets, which the kernel shows to every packet
// socket of the device, are not taken for received ones; neither are this endpoint's own.
//
// Receiving is driven by the caller: poll(budget) reads the frames waiting, without blocking, and
// delivers each to the receiver; fd() and readable() let it wait in an event loop. The socket is
// non-blocking both ways.
//
// The device may go away (deleted, or moved to another namespace) and a device of the same name
// come back in its place. The kernel unbinds the socket then, and drops its memberships. The
// endpoint notices (from the error the kernel reports on the socket, or from a send that finds no
// device), says so (gone(), a trace line of the "EthDevPam" facility, devCounters().deviceGone)
// and, while gone, looks the name up again on each poll or send, at most once every
// lookupInterval. When a device of that name is there, the endpoint binds to it: it reads its MTU
// again and joins the multicast address and promiscuous mode again, as set; the send priority,
// which belongs to the socket, stays. While gone, sends fail with ENODEV and the socket hears
// nothing: readable() returns when a look-up is due, so a loop that waits on it and polls goes on
// looking; a caller that waits on fd() itself should poll at least that often. A device that only
// goes down and up again keeps the binding: frames flow again once it is up.
//
// Settings:
//   sendPriority      the kernel's priority of the frames it sends (SO_PRIORITY): the band a
//                     queueing discipline puts them in, and the 802.1Q priority a VLAN device maps
//                     them to. 0 to 6 for anyone; above 6 needs CAP_NET_ADMIN. Starts at 0.
//   multicastAddr     a multicast address the device is made to accept (the socket joins it);
//                     setting another leaves the previous one, the all-zero address joins none.
//                     A unicast address raises Zel::RangeException. Starts all zero.
//   promiscuous       whether the device accepts frames for every destination while the endpoint
//                     is open, which a device multiplexing many addresses needs. Starts false.
// Memberships belong to the socket: the kernel drops them when the endpoint closes.
//
// Counts: besides the endpoint's own counters, frames dropped because they arrived cut short
// (longer than the room for the device's MTU when it was bound, shorter than an Ethernet header,
// or cut by the kernel), frames the kernel dropped because the socket's receive queue was full
// (read from the kernel after each poll that read anything), the outgoing frames ignored, receive
// errors other than an empty queue, and the times the device went away. A frame the kernel
// refuses to send (too long for the device, queue full, device down or gone) is a send error,
// with its errno kept in lastSendErrno().
//
// Errors: an unknown device raises std::system_error (ENODEV) naming it; any other failure to open
// or to apply a setting raises std::system_error naming the device and the call.
#pragma once

#include <pam/Export.h>
#include <pam/Pam.h>
#include <pam/Pkt.h>

#include <corvid/EthAddr.h>
#include <zel/String8.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Corvid {

class PAM_EXPORT EthDevPam : public Pam {
 public:
  // The frames lost on the way in (RxDrops: truncated, queueFull), and the rest.
  struct DevCounters : RxDrops {
    std::uint64_t outgoingIgnored = 0;
    std::uint64_t receiveErrors = 0;
    std::uint64_t deviceGone = 0;  // times the device went away
    bool operator==(DevCounters const&) const = default;
  };

  // How often a gone device's name is looked up again, at most.
  static constexpr std::chrono::milliseconds lookupInterval{100};

  // What the kernel said about one frame it handed over.
  struct RxMeta {
    std::size_t frameLen = 0;   // the frame's whole length (beyond what was read when cut short)
    bool auxValid = false;      // whether the packet metadata below came with it
    std::uint32_t status = 0;   // tp_status: TP_STATUS_VLAN_VALID, TP_STATUS_VLAN_TPID_VALID, ...
    std::uint32_t origLen = 0;  // tp_len
    std::uint32_t snapLen = 0;  // tp_snaplen
    std::uint16_t vlanTci = 0;
    std::uint16_t vlanTpid = 0;
    std::uint8_t pktType = 0;  // sll_pkttype: PACKET_HOST, ..., PACKET_OUTGOING
  };
  enum class RxVerdict { frame, outgoing, truncated };

  // Head room of a received frame: room for its tag to be put back and for two more.
  static constexpr std::size_t rxHeadRoom = Pkt::defaultHeadRoom + 4;

  explicit EthDevPam(Zel::String8 name);
  ~EthDevPam() override;

  Zel::String8 const& name() const noexcept { return name_; }
  // The index of the device bound to (the last one while gone).
  int ifIndex() const noexcept { return ifIndex_; }
  int fd() const noexcept { return fd_; }
  // The longest frame that is received whole.
  std::size_t frameMax() const noexcept { return frameMax_; }
  // Whether the device went away and no device of its name has been bound to since.
  bool gone() const noexcept { return watch_ == Watch::gone; }

  std::uint32_t sendPriority() const noexcept { return sendPriority_; }
  void sendPriorityIs(std::uint32_t priority);
  EthAddr const& multicastAddr() const noexcept { return multicastAddr_; }
  void multicastAddrIs(EthAddr const& addr);
  bool promiscuous() const noexcept { return promiscuous_; }
  void promiscuousIs(bool on);

  bool send(Zel::Ptr<Pkt> const& pkt) override;
  int lastSendErrno() const noexcept { return lastSendErrno_; }

  // Reads up to `budget` waiting frames and delivers each; returns how many were read, dropped
  // and ignored ones included. A receiver may let go of the last reference to the endpoint: it
  // goes when poll returns.
  using Pam::poll;
  std::size_t poll(std::size_t budget) override;
  // Waits until a frame or an error is waiting, or a look-up for a gone device is due, or the
  // timeout has passed.
  bool readable(std::chrono::milliseconds timeout) const override;

  DevCounters const& devCounters() const noexcept { return devCounters_; }
  RxDrops rxDrops() const noexcept override { return devCounters_; }

  // The receive path after the read: `pkt` holds the bytes read, `meta` what came with them. Puts
  // a tag the kernel took off back in front of the frame; reads and writes nothing beyond pkt.
  static RxVerdict rxFrame(Pkt& pkt, RxMeta const& meta);

 private:
  // Watching the device: none while all is well; down after the kernel said it went down (it may
  // be going away, which the kernel says no more once it is down); gone once the binding is lost.
  enum class Watch : std::uint8_t { none, down, gone };

  struct Failure {
    char const* call = nullptr;
    int err = 0;
    explicit operator bool() const noexcept { return call != nullptr; }
  };
  // Binds the socket to the device under `index` and joins what the settings ask on it.
  Failure bindTo(int index);
  // Joins or leaves on the device bound to; 0, or the errno.
  int membership(int type, EthAddr const* addr, bool add);
  // The kernel reported the device down or missing: is it gone, or back already?
  void deviceError();
  // The device's binding is lost.
  void lose();
  // While watching, at most once every lookupInterval unless `now`: looks again at the device.
  void recheck(bool now);
  int boundIndex() const noexcept;
  void readKernelDrops() noexcept;
  [[noreturn]] void fail(char const* call, int err) const;

  Zel::String8 name_;
  int fd_ = -1;
  int ifIndex_ = 0;
  std::size_t frameMax_ = 0;
  std::uint32_t sendPriority_ = 0;
  EthAddr multicastAddr_;
  bool promiscuous_ = false;
  int lastSendErrno_ = 0;
  Watch watch_ = Watch::none;
  std::chrono::steady_clock::time_point nextCheck_{};
  Zel::Ptr<Pkt> spare_;  // a buffer left over by a frame that was not delivered
  DevCounters devCounters_;
};

}  // namespace Corvid
