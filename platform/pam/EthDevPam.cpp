#include <pam/EthDevPam.h>

#include <zel/Exception.h>
#include <zel/Machine.h>
#include <zel/Trace.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace Corvid {

namespace {

constexpr std::size_t ethHeaderLen = EthHdr::size;
// Room beyond the MTU and the Ethernet header: an inner tag that the kernel leaves in the frame,
// and one more in case the device counts the outer one differently.
constexpr std::size_t extraTagRoom = 8;

ZEL_TRACE_FACILITY(th, "EthDevPam")
// The device's comings and goings: rare, and what a reader of the trace looks for first.
constexpr unsigned traceLevel = 1;

}  // namespace

EthDevPam::EthDevPam(Zel::String8 name) : name_(std::move(name)) {
  bool const plausible = !name_.empty() && name_.size() < IFNAMSIZ && name_.view().find('\0') == std::string_view::npos;
  // Looked up before the socket is made, so that a wrong name is reported as such even to a
  // caller without the privilege to open one.
  int const index = plausible ? int(::if_nametoindex(name_.c_str())) : 0;
  if (index == 0) {
    if (plausible && errno != ENODEV && errno != ENXIO) fail("if_nametoindex", errno);
    throw std::system_error(ENODEV, std::generic_category(),
                            "EthDevPam: no network device named \"" + name_.string() + "\"");
  }
  // Protocol 0 until bound: a socket opened for every protocol would queue frames of every
  // device before bind narrows it to ours.
  fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) fail("socket", errno);
  try {
    int on = 1;
    if (::setsockopt(fd_, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) < 0) fail("PACKET_AUXDATA", errno);
    // Kernels before 4.20 lack it; the receive path checks the packet type anyway.
    (void)::setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
    if (Failure const f = bindTo(index)) fail(f.call, f.err);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

EthDevPam::~EthDevPam() { ::close(fd_); }

void EthDevPam::fail(char const* call, int err) const {
  throw std::system_error(err, std::generic_category(), "EthDevPam \"" + name_.string() + "\": " + call);
}

EthDevPam::Failure EthDevPam::bindTo(int index) {
  ifreq req{};
  std::memcpy(req.ifr_name, name_.c_str(), name_.size());
  if (::ioctl(fd_, SIOCGIFMTU, &req) < 0) return {"SIOCGIFMTU", errno};
  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  addr.sll_protocol = htons(ETH_P_ALL);
  addr.sll_ifindex = index;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return {"bind", errno};
  ifIndex_ = index;
  std::size_t const frameMax = std::size_t(req.ifr_mtu) + ethHeaderLen + extraTagRoom;
  // A spare buffer has room for the old MTU only.
  if (frameMax != frameMax_) spare_ = nullptr;
  frameMax_ = frameMax;
  EthAddr const none;
  if (multicastAddr_ != none) {
    if (int const err = membership(PACKET_MR_MULTICAST, &multicastAddr_, true)) return {"PACKET_ADD_MEMBERSHIP", err};
  }
  if (promiscuous_) {
    if (int const err = membership(PACKET_MR_PROMISC, nullptr, true)) {
      // Left, so that the next attempt joins it once, not twice.
      if (multicastAddr_ != none) (void)membership(PACKET_MR_MULTICAST, &multicastAddr_, false);
      return {"PACKET_ADD_MEMBERSHIP", err};
    }
  }
  return {};
}

int EthDevPam::boundIndex() const noexcept {
  sockaddr_ll addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return ifIndex_;
  return addr.sll_ifindex;
}

void EthDevPam::lose() {
  watch_ = Watch::gone;
  ++devCounters_.deviceGone;
  ZEL_TRACE(th(), traceLevel, "EthDevPam", "lose",
            "device \"" << name_ << "\" (index " << ifIndex_ << ") is gone; looking for its name again");
}

void EthDevPam::deviceError() {
  if (watch_ == Watch::gone) return;
  if (boundIndex() == ifIndex_) {
    // Down, or on its way out: the kernel says nothing more once it is down, so look again.
    if (watch_ == Watch::none) nextCheck_ = std::chrono::steady_clock::now() + lookupInterval;
    watch_ = Watch::down;
    return;
  }
  lose();
  recheck(true);
}

void EthDevPam::recheck(bool now) {
  if (watch_ == Watch::none) return;
  auto const t = std::chrono::steady_clock::now();
  if (!now && t < nextCheck_) return;
  nextCheck_ = t + lookupInterval;
  ifreq req{};
  std::memcpy(req.ifr_name, name_.c_str(), name_.size());
  if (watch_ == Watch::down) {
    if (boundIndex() != ifIndex_) {
      lose();
    } else {
      if (::ioctl(fd_, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_UP)) watch_ = Watch::none;
      return;
    }
  }
  // The socket's own namespace, which need not be the calling thread's, is where the name is
  // looked up.
  if (::ioctl(fd_, SIOCGIFINDEX, &req) < 0) return;
  int const index = req.ifr_ifindex;
  if (Failure const f = bindTo(index)) {
    ZEL_TRACE(th(), traceLevel, "EthDevPam", "recheck",
              "device \"" << name_ << "\" is back (index " << index << ") but not bound to: " << f.call << ": "
                          << std::strerror(f.err));
    return;
  }
  watch_ = Watch::none;
  ZEL_TRACE(th(), traceLevel, "EthDevPam", "recheck",
            "device \"" << name_ << "\" is back (index " << index << ", MTU " << frameMax_ - ethHeaderLen - extraTagRoom
                        << "); bound to it");
}

void EthDevPam::sendPriorityIs(std::uint32_t priority) {
  if (priority == sendPriority_) return;
  int const p = int(priority);
  if (priority > 0x7fffffffu || ::setsockopt(fd_, SOL_SOCKET, SO_PRIORITY, &p, sizeof p) < 0)
    fail("SO_PRIORITY", priority > 0x7fffffffu ? EINVAL : errno);
  sendPriority_ = priority;
}

int EthDevPam::membership(int type, EthAddr const* addr, bool add) {
  packet_mreq req{};
  req.mr_ifindex = ifIndex_;
  req.mr_type = std::uint16_t(type);
  if (addr) {
    req.mr_alen = 6;
    std::memcpy(req.mr_address, addr->bytes().data(), 6);
  }
  if (::setsockopt(fd_, SOL_PACKET, add ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &req, sizeof req) < 0)
    return errno;
  return 0;
}

void EthDevPam::multicastAddrIs(EthAddr const& addr) {
  if (addr == multicastAddr_) return;
  EthAddr const none;
  if (addr != none && !(addr.byte(0) & 1))
    Zel::throwRangeException("EthDevPam::multicastAddr unicast address not allowed");
  // While gone there is nothing to join: the setting waits for the device to come back.
  if (watch_ != Watch::gone) {
    // Join the new address before leaving the old one, so that a refusal leaves the old one joined.
    char const* call = "PACKET_ADD_MEMBERSHIP";
    int err = addr != none ? membership(PACKET_MR_MULTICAST, &addr, true) : 0;
    if (!err && multicastAddr_ != none) {
      call = "PACKET_DROP_MEMBERSHIP";
      err = membership(PACKET_MR_MULTICAST, &multicastAddr_, false);
    }
    if (err) {
      // A device that went away took the memberships with it.
      if (boundIndex() == ifIndex_) fail(call, err);
      lose();
    }
  }
  multicastAddr_ = addr;
}

void EthDevPam::promiscuousIs(bool on) {
  if (on == promiscuous_) return;
  if (watch_ != Watch::gone) {
    if (int const err = membership(PACKET_MR_PROMISC, nullptr, on)) {
      if (boundIndex() == ifIndex_) fail(on ? "PACKET_ADD_MEMBERSHIP" : "PACKET_DROP_MEMBERSHIP", err);
      lose();
    }
  }
  promiscuous_ = on;
}

bool EthDevPam::send(Zel::Ptr<Pkt> const& pkt) {
  if (!pkt || pkt->len() == 0) {
    lastSendErrno_ = EINVAL;
    return sent(false);
  }
  recheck(false);
  if (watch_ == Watch::gone) {
    lastSendErrno_ = ENODEV;
    return sent(false);
  }
  auto transmit = [&] {
    ssize_t n;
    do {
      n = ::send(fd_, pkt->data(), pkt->len(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) lastSendErrno_ = errno;
    return n;
  };
  ssize_t n = transmit();
  if (n < 0 && (lastSendErrno_ == ENXIO || lastSendErrno_ == ENODEV || lastSendErrno_ == ENETDOWN)) {
    bool const down = lastSendErrno_ == ENETDOWN;
    deviceError();
    // A device of the same name already in the old one's place takes the frame.
    if (!down && watch_ == Watch::none) n = transmit();
  }
  return sent(n >= 0 && std::size_t(n) == pkt->len());
}

EthDevPam::RxVerdict EthDevPam::rxFrame(Pkt& pkt, RxMeta const& meta) {
  if (meta.pktType == PACKET_OUTGOING) return RxVerdict::outgoing;
  if (meta.frameLen > pkt.len() || pkt.len() < ethHeaderLen || (meta.auxValid && meta.snapLen < meta.origLen))
    return RxVerdict::truncated;
  bool const tagged = meta.auxValid && ((meta.status & TP_STATUS_VLAN_VALID) || meta.vlanTci != 0);
  if (!tagged) return RxVerdict::frame;
  std::uint16_t const tpid = (meta.status & TP_STATUS_VLAN_TPID_VALID) ? meta.vlanTpid : EtherType::vlan8021Q;
  std::uint8_t* const p = pkt.newSharedHeadData(4);
  std::memmove(p, p + 4, 12);
  p[12] = std::uint8_t(tpid >> 8);
  p[13] = std::uint8_t(tpid);
  p[14] = std::uint8_t(meta.vlanTci >> 8);
  p[15] = std::uint8_t(meta.vlanTci);
  return RxVerdict::frame;
}

std::size_t EthDevPam::poll(std::size_t budget) {
  // A receiver may let go of the last reference to this endpoint (through a multiplexer that its
  // own receiver tears down, say); it stays whole until the loop is done with it.
  Zel::Keep<EthDevPam> const self(this);
  recheck(false);
  std::size_t read = 0;
  bool errorSeen = false;
  while (read < budget) {
    // A spare buffer was never delivered, so its head room is still whole.
    Zel::Ptr<Pkt> pkt = spare_ ? std::move(spare_) : Zel::Ptr<Pkt>(new Pkt(frameMax_, rxHeadRoom));
    iovec iov{pkt->data(), frameMax_};
    sockaddr_ll from{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t const n = ::recvmsg(fd_, &msg, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
      int const err = errno;
      spare_ = std::move(pkt);
      if (err == EINTR) continue;
      if (err == EAGAIN || err == EWOULDBLOCK) break;
      // The kernel reports a device that went down or away once, ahead of the frames queued.
      if (err == ENETDOWN) {
        deviceError();
      } else {
        ++devCounters_.receiveErrors;
      }
      if (errorSeen) break;
      errorSeen = true;
      continue;
    }
    ++read;
    RxMeta meta;
    meta.frameLen = std::size_t(n);
    meta.pktType = from.sll_pkttype;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA ||
          c->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata)))
        continue;
      tpacket_auxdata aux;
      std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
      meta.auxValid = true;
      meta.status = aux.tp_status;
      meta.origLen = aux.tp_len;
      meta.snapLen = aux.tp_snaplen;
      meta.vlanTci = aux.tp_vlan_tci;
      meta.vlanTpid = aux.tp_vlan_tpid;
    }
    pkt->lenIs(std::min(std::size_t(n), frameMax_));
    // Without its metadata a frame may have lost its tag: it cannot be given back as it was.
    RxVerdict const verdict = (msg.msg_flags & MSG_CTRUNC) ? RxVerdict::truncated : rxFrame(*pkt, meta);
    switch (verdict) {
      case RxVerdict::outgoing:
        ++devCounters_.outgoingIgnored;
        spare_ = std::move(pkt);
        break;
      case RxVerdict::truncated:
        ++devCounters_.truncated;
        spare_ = std::move(pkt);
        break;
      case RxVerdict::frame:
        deliver(pkt);
        break;
    }
  }
  // A frame the kernel dropped was one more than the queue had room for, so there is none to
  // count until some were read.
  if (read > 0) readKernelDrops();
  return read;
}

void EthDevPam::readKernelDrops() noexcept {
  tpacket_stats stats{};
  socklen_t len = sizeof stats;
  // Reading resets the kernel's counts.
  if (::getsockopt(fd_, SOL_PACKET, PACKET_STATISTICS, &stats, &len) == 0) devCounters_.queueFull += stats.tp_drops;
}

bool EthDevPam::readable(std::chrono::milliseconds timeout) const {
  auto wait = timeout;
  if (watch_ != Watch::none) {
    auto const due = std::chrono::ceil<std::chrono::milliseconds>(nextCheck_ - std::chrono::steady_clock::now());
    if (due.count() <= 0) return true;
    wait = std::min(wait, due);
  }
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, int(wait.count()));
  } while (r < 0 && errno == EINTR);
  // An error waiting is the kernel's word on the device, which poll reads.
  if (r > 0) return (p.revents & (POLLIN | POLLERR)) != 0;
  return watch_ != Watch::none && wait < timeout;
}

}  // namespace Corvid
