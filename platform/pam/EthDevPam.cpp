#include <pam/EthDevPam.h>

#include <zel/Exception.h>
#include <zel/Machine.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

namespace Corvid {

namespace {

constexpr std::size_t ethHeaderLen = EthHdr::size;
// Room beyond the MTU and the Ethernet header: an inner tag that the kernel leaves in the frame,
// and one more in case the device counts the outer one differently.
constexpr std::size_t extraTagRoom = 8;

}  // namespace

EthDevPam::EthDevPam(Zel::String8 name) : name_(std::move(name)) {
  bool const plausible = !name_.empty() && name_.size() < IFNAMSIZ && name_.view().find('\0') == std::string_view::npos;
  // Looked up before the socket is made, so that a wrong name is reported as such even to a
  // caller without the privilege to open one.
  ifIndex_ = plausible ? int(::if_nametoindex(name_.c_str())) : 0;
  if (ifIndex_ == 0) {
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

    ifreq req{};
    std::memcpy(req.ifr_name, name_.c_str(), name_.size());
    if (::ioctl(fd_, SIOCGIFMTU, &req) < 0) fail("SIOCGIFMTU", errno);
    frameMax_ = std::size_t(req.ifr_mtu) + ethHeaderLen + extraTagRoom;

    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_ALL);
    addr.sll_ifindex = ifIndex_;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) fail("bind", errno);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

EthDevPam::~EthDevPam() { ::close(fd_); }

void EthDevPam::fail(char const* call, int err) const {
  throw std::system_error(err, std::generic_category(), "EthDevPam \"" + name_.string() + "\": " + call);
}

void EthDevPam::sendPriorityIs(std::uint32_t priority) {
  if (priority == sendPriority_) return;
  int const p = int(priority);
  if (priority > 0x7fffffffu || ::setsockopt(fd_, SOL_SOCKET, SO_PRIORITY, &p, sizeof p) < 0)
    fail("SO_PRIORITY", priority > 0x7fffffffu ? EINVAL : errno);
  sendPriority_ = priority;
}

void EthDevPam::membership(int type, EthAddr const* addr, bool add) {
  packet_mreq req{};
  req.mr_ifindex = ifIndex_;
  req.mr_type = std::uint16_t(type);
  if (addr) {
    req.mr_alen = 6;
    std::memcpy(req.mr_address, addr->bytes().data(), 6);
  }
  if (::setsockopt(fd_, SOL_PACKET, add ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &req, sizeof req) < 0)
    fail(add ? "PACKET_ADD_MEMBERSHIP" : "PACKET_DROP_MEMBERSHIP", errno);
}

void EthDevPam::multicastAddrIs(EthAddr const& addr) {
  if (addr == multicastAddr_) return;
  EthAddr const none;
  if (addr != none && !(addr.byte(0) & 1))
    Zel::throwRangeException("EthDevPam::multicastAddr unicast address not allowed");
  // Join the new address before leaving the old one, so that a refusal leaves the old one joined.
  if (addr != none) membership(PACKET_MR_MULTICAST, &addr, true);
  if (multicastAddr_ != none) membership(PACKET_MR_MULTICAST, &multicastAddr_, false);
  multicastAddr_ = addr;
}

void EthDevPam::promiscuousIs(bool on) {
  if (on == promiscuous_) return;
  membership(PACKET_MR_PROMISC, nullptr, on);
  promiscuous_ = on;
}

bool EthDevPam::send(Zel::Ptr<Pkt> const& pkt) {
  if (!pkt || pkt->len() == 0) {
    lastSendErrno_ = EINVAL;
    return sent(false);
  }
  ssize_t n;
  do {
    n = ::send(fd_, pkt->data(), pkt->len(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    lastSendErrno_ = errno;
    return sent(false);
  }
  return sent(std::size_t(n) == pkt->len());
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
  std::size_t read = 0;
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
      spare_ = std::move(pkt);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) ++devCounters_.receiveErrors;
      break;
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
        ++devCounters_.truncatedDropped;
        spare_ = std::move(pkt);
        break;
      case RxVerdict::frame:
        deliver(pkt);
        break;
    }
  }
  return read;
}

bool EthDevPam::readable(std::chrono::milliseconds timeout) const {
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, int(timeout.count()));
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN);
}

}  // namespace Corvid
