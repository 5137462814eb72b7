/*
 * Builds network namespaces and veth pairs with rtnetlink and ioctl requests, and runs test bodies
 * among them. runInNetns forks; the child calls enter, then vethPairIs, then the body, while the
 * parent waits with a deadline and turns the exit status and the text from a pipe into a Result.
 * NlRequest carries link creation, deletion and queries as one request and one answer, and the
 * flag and MTU changes go through ifreqIoctl. RawSocket gives tests the far end of a pair, and
 * vethPairIs uses it to prove that frames pass before it returns.
 */
#include <pam/test/Netns.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

namespace PamNetns {

namespace {

// Takes the error number as an argument instead of reading errno, so that a caller can save it
// before a close() that might overwrite it.
[[noreturn]] void fail(std::string const& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

// A netlink request built attribute by attribute.
class NlRequest {
 public:
  // The message length stays 0 here, since it is known only when run() sends the finished buffer.
  explicit NlRequest(std::uint16_t type, std::uint16_t flags) {
    nlmsghdr h{};
    h.nlmsg_type = type;
    h.nlmsg_flags = std::uint16_t(NLM_F_REQUEST | flags);
    put(&h, sizeof h);
  }
  void putIfinfo(int index = 0) {
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = index;
    put(&i, sizeof i);
  }
  // rta_len counts the header and the payload but not the padding that put() adds. The name
  // "veth0" with its terminator is 6 bytes, so rta_len is 10 while the buffer grows by 12.
  void attr(std::uint16_t type, void const* data, std::size_t len) {
    rtattr a{};
    a.rta_type = type;
    a.rta_len = std::uint16_t(RTA_LENGTH(len));
    put(&a, sizeof a);
    put(data, len);
  }
  void attr(std::uint16_t type, std::string const& s) { attr(type, s.c_str(), s.size() + 1); }
  // Opens an attribute whose payload is the attributes added next. It returns an offset, not a
  // pointer, because later additions may reallocate the buffer.
  std::size_t nest(std::uint16_t type) {
    std::size_t const at = buf_.size();
    attr(type, nullptr, 0);
    return at;
  }
  // Call this once everything inside the nest has been added: the length is taken from the
  // buffer's present size, so later attributes would fall outside it.
  void end(std::size_t at) {
    auto* a = reinterpret_cast<rtattr*>(buf_.data() + at);
    a->rta_len = std::uint16_t(buf_.size() - at);
  }
  // Sends the request; returns the kernel's answer, or raises its error.
  std::vector<std::uint8_t> run() {
    reinterpret_cast<nlmsghdr*>(buf_.data())->nlmsg_len = std::uint32_t(buf_.size());
    int const fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) fail("netlink socket", errno);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int err = 0;
    std::vector<std::uint8_t> reply(8192);
    if (::sendto(fd, buf_.data(), buf_.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      err = errno;
    } else {
      // This receive blocks, so a request must either carry NLM_F_ACK or be one that the kernel
      // answers with data, as RTM_GETLINK is.
      ssize_t const n = ::recv(fd, reply.data(), reply.size(), 0);
      auto const* h = reinterpret_cast<nlmsghdr const*>(reply.data());
      // An acknowledgement is also an NLMSG_ERROR message, with error 0; a refusal carries a
      // negated errno, hence the sign change. An answer too short for a header is reported as
      // EPROTO.
      if (n < ssize_t(sizeof(nlmsghdr)))
        err = n < 0 ? errno : EPROTO;
      else if (h->nlmsg_type == NLMSG_ERROR)
        err = -static_cast<nlmsgerr const*>(NLMSG_DATA(h))->error;
      reply.resize(n < 0 ? 0 : std::size_t(n));
    }
    ::close(fd);
    if (err) fail("netlink request", err);
    return reply;
  }

 private:
  // Pads with zeros to a multiple of 4, because netlink expects the next header or attribute on
  // such a boundary: 6 bytes take up 8.
  void put(void const* data, std::size_t len) {
    auto const* p = static_cast<std::uint8_t const*>(data);
    buf_.insert(buf_.end(), p, p + len);
    buf_.resize((buf_.size() + 3) & ~std::size_t(3));
  }
  std::vector<std::uint8_t> buf_;
};

// The socket is just a handle for the ioctl. `req` must arrive zeroed apart from its argument,
// since at most 15 bytes of the name are copied and the terminator may come from that zeroing. The
// kernel's answer is left in `req`.
void ifreqIoctl(std::string const& dev, unsigned long request, ifreq& req, char const* what) {
  int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket", errno);
  std::strncpy(req.ifr_name, dev.c_str(), IFNAMSIZ - 1);
  int const r = ::ioctl(fd, request, &req);
  int const err = errno;
  ::close(fd);
  if (r < 0) fail(std::string(what) + " " + dev, err);
}

// Best effort: a setting that is absent, as on a kernel without IPv6, is passed over without an
// error.
void writeSysctl(char const* path, char const* value) {
  std::ofstream f(path);
  if (f) f << value;
}

}  // namespace

std::string enter() {
  if (::unshare(CLONE_NEWNET) < 0) {
    int const err = errno;
    return std::string("cannot make a network namespace (needs CAP_SYS_ADMIN and CAP_NET_ADMIN): ") +
           std::strerror(err);
  }
  // New devices take their setting from `default`, so this has to be written before the veth pair
  // is made.
  writeSysctl("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
  writeSysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
  return "";
}

// One request makes both ends: the outer attributes describe `a`, and those nested in
// VETH_INFO_PEER describe `b`. NLM_F_EXCL turns a name already in use into an error instead of a
// change to the existing device.
void vethPairIs(std::string const& a, std::string const& b) {
  NlRequest req(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK);
  req.putIfinfo();
  req.attr(IFLA_IFNAME, a);
  std::size_t const info = req.nest(IFLA_LINKINFO);
  req.attr(IFLA_INFO_KIND, "veth");
  std::size_t const data = req.nest(IFLA_INFO_DATA);
  std::size_t const peer = req.nest(VETH_INFO_PEER);
  // The peer's payload begins with an ifinfomsg of its own, ahead of its attributes.
  req.putIfinfo();
  req.attr(IFLA_IFNAME, b);
  req.end(peer);
  req.end(data);
  req.end(info);
  req.run();
  upIs(a, true);
  upIs(b, true);
  // A new device drops what it is sent until the kernel has attached its queue, a moment after
  // the carrier comes up; a probe that crosses both ways shows it is ready.
  std::uint8_t probe[60] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0xee, 0xee, 0xee, 0xee, 0xee, 0x88, 0xb5};
  RawSocket sa(a), sb(b);
  // An attempt waits 20 ms for the probe to arrive and is repeated until it does, for up to 10
  // seconds in each direction.
  for (auto [tx, rx] : {std::pair{&sa, &sb}, std::pair{&sb, &sa}}) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(tx->send(probe) && rx->next(std::chrono::milliseconds(20))))
      if (std::chrono::steady_clock::now() > deadline) fail("veth pair " + a + " never came up", ETIMEDOUT);
  }
}

unsigned promiscuity(std::string const& dev) {
  NlRequest req(RTM_GETLINK, 0);
  req.putIfinfo(int(::if_nametoindex(dev.c_str())));
  std::vector<std::uint8_t> const reply = req.run();
  auto const* h = reinterpret_cast<nlmsghdr const*>(reply.data());
  if (reply.size() < NLMSG_LENGTH(sizeof(ifinfomsg)) || h->nlmsg_type != RTM_NEWLINK)
    fail("RTM_GETLINK " + dev, EPROTO);
  // Bounded by both the length the message claims and the bytes received, so a reply cut off by
  // the buffer is not read past its end. The two fixed headers take 32 bytes; attributes fill the
  // rest.
  int left = int(std::min<std::size_t>(h->nlmsg_len, reply.size()) - NLMSG_LENGTH(sizeof(ifinfomsg)));
  for (auto const* a =
           reinterpret_cast<rtattr const*>(static_cast<char const*>(NLMSG_DATA(h)) + NLMSG_ALIGN(sizeof(ifinfomsg)));
       RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    if (a->rta_type == IFLA_PROMISCUITY && RTA_PAYLOAD(a) >= 4) {
      std::uint32_t v;
      std::memcpy(&v, RTA_DATA(a), 4);
      return v;
    }
  }
  fail("RTM_GETLINK " + dev + ": no promiscuity", EPROTO);
}

// Reads the flags first and changes IFF_UP alone, because SIOCSIFFLAGS sets the whole word.
void upIs(std::string const& dev, bool up) {
  ifreq req{};
  ifreqIoctl(dev, SIOCGIFFLAGS, req, "SIOCGIFFLAGS");
  req.ifr_flags = short(up ? req.ifr_flags | IFF_UP : req.ifr_flags & ~IFF_UP);
  ifreqIoctl(dev, SIOCSIFFLAGS, req, "SIOCSIFFLAGS");
}

void linkDel(std::string const& dev) {
  NlRequest req(RTM_DELLINK, NLM_F_ACK);
  // Index 0 names no device, which leaves the kernel to find it by IFLA_IFNAME.
  req.putIfinfo();
  req.attr(IFLA_IFNAME, dev);
  req.run();
}

// The kernel's counts are cumulative, so a caller compares two readings. If the file cannot be
// opened the sum is 0.
std::uint64_t backlogDrops() {
  // One line per CPU of hexadecimal columns; the second is the backlog's drops.
  std::ifstream in("/proc/net/softnet_stat");
  std::uint64_t total = 0;
  std::string processed, dropped, rest;
  while (in >> processed >> dropped && std::getline(in, rest)) total += std::stoull(dropped, nullptr, 16);
  return total;
}

void mtuIs(std::string const& dev, unsigned mtu) {
  ifreq req{};
  req.ifr_mtu = int(mtu);
  ifreqIoctl(dev, SIOCSIFMTU, req, "SIOCSIFMTU");
}

// A CI variable that is set but empty counts as unset.
bool unavailableFails() {
  char const* ci = std::getenv("CI");
  return ci && *ci;
}

Result runInNetns(std::function<int()> const& body, std::chrono::seconds timeout) {
  // Reserved for missing privilege: a body that returned 77 would be reported as unavailable, not
  // failed.
  constexpr int unavailableStatus = 77;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) < 0) return {Outcome::failed, "pipe: " + std::string(std::strerror(errno))};
  // Output still buffered at the fork would be copied into the child and printed a second time by
  // its own flush.
  std::fflush(nullptr);
  pid_t const pid = ::fork();
  if (pid < 0) return {Outcome::failed, "fork: " + std::string(std::strerror(errno))};
  if (pid == 0) {
    ::close(pipeFds[0]);
    // The parent drains the pipe after the child has ended, so messages must fit in the pipe's
    // buffer; a larger one would block the child until the timeout.
    auto say = [&](std::string const& text) { (void)!::write(pipeFds[1], text.data(), text.size()); };
    // Starts as a failure, so a body that throws exits with 1.
    int status = 1;
    std::string why = enter();
    if (!why.empty()) {
      say(why);
      ::_exit(unavailableStatus);
    }
    try {
      vethPairIs(devA, devB);
    } catch (std::system_error const& e) {
      say(std::string("cannot make a veth pair: ") + e.what());
      ::_exit(e.code().value() == EPERM ? unavailableStatus : 1);
    }
    try {
      status = body();
    } catch (std::exception const& e) {
      say(std::string("exception: ") + e.what());
    } catch (...) {
      say("unknown exception");
    }
    // _exit skips the stdio flush along with the exit handlers inherited from the parent, so the
    // body's output is flushed by hand.
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(pipeFds[1]);
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  bool killed = false;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reading ends at end of file, which needs the parent's own copy of the write end to be closed
  // beforehand, as it was right after the fork.
  std::string message;
  char chunk[256];
  ssize_t n;
  while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) message.append(chunk, std::size_t(n));
  ::close(pipeFds[0]);
  // Tested before the signal case, because a child killed for its timeout also counts as ended by
  // a signal.
  if (killed)
    return {Outcome::failed, "timed out and killed after " + std::to_string(timeout.count()) + " s " + message};
  if (WIFSIGNALED(status))
    return {Outcome::failed, "killed by signal " + std::to_string(WTERMSIG(status)) + " " + message};
  if (WEXITSTATUS(status) == unavailableStatus) return {Outcome::unavailable, message};
  if (WEXITSTATUS(status) != 0)
    return {Outcome::failed, "exit status " + std::to_string(WEXITSTATUS(status)) + " " + message};
  return {Outcome::passed, message};
}

RawSocket::RawSocket(std::string const& dev) {
  // Protocol 0 keeps the socket from receiving until bind names the protocol and the device, so
  // frames of other devices are not queued in between.
  fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) fail("packet socket", errno);
  int on = 1;
  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  addr.sll_protocol = htons(ETH_P_ALL);
  addr.sll_ifindex = int(::if_nametoindex(dev.c_str()));
  // Index 0 would bind to every device, so an unknown name is refused here. The destructor does
  // not run when a constructor throws, hence the explicit close.
  if (addr.sll_ifindex == 0 || ::setsockopt(fd_, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) < 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    int const err = errno;
    ::close(fd_);
    fail("packet socket on " + dev, err);
  }
}

RawSocket::~RawSocket() { ::close(fd_); }

bool RawSocket::send(std::span<std::uint8_t const> frame) {
  return ::send(fd_, frame.data(), frame.size(), MSG_DONTWAIT) == ssize_t(frame.size());
}

// `buf` must be longer than 4 bytes: the frame is read in after the first 4, which leaves room to
// put a tag back without moving the payload.
std::span<std::uint8_t> RawSocket::receive(std::span<std::uint8_t> buf) {
  for (;;) {
    iovec iov{buf.data() + 4, buf.size() - 4};
    sockaddr_ll from{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC makes the result the frame's full length even when it exceeds the buffer, which is
    // how the check below spots an oversized frame. Any error is returned as empty, just like an
    // empty queue.
    ssize_t const n = ::recvmsg(fd_, &msg, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) return {};
    if (from.sll_pkttype == PACKET_OUTGOING || std::size_t(n) > iov.iov_len) continue;
    std::uint8_t* start = buf.data() + 4;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA) continue;
      tpacket_auxdata aux;
      std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
      if (!(aux.tp_status & TP_STATUS_VLAN_VALID) || n < 12) continue;
      std::uint16_t const tpid = (aux.tp_status & TP_STATUS_VLAN_TPID_VALID) ? aux.tp_vlan_tpid : 0x8100;
      std::uint8_t const tag[4] = {std::uint8_t(tpid >> 8), std::uint8_t(tpid), std::uint8_t(aux.tp_vlan_tci >> 8),
                                   std::uint8_t(aux.tp_vlan_tci)};
      // Moves the addresses down 4 bytes and writes the tag into the gap. A 60-byte frame at 4 to
      // 63 becomes 64 bytes at 0 to 63. The ranges overlap, so memmove is needed.
      std::memmove(buf.data(), start, 12);
      std::memcpy(buf.data() + 12, tag, 4);
      return buf.subspan(0, std::size_t(n) + 4);
    }
    return buf.subspan(4, std::size_t(n));
  }
}

std::optional<std::vector<std::uint8_t>> RawSocket::next(std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> buf(65536 + 4);
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::span<std::uint8_t> const frame = receive(buf);
    if (!frame.empty()) return std::vector<std::uint8_t>(frame.begin(), frame.end());
    auto const left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked after a receive attempt, so a timeout of 0 still returns a frame that is already
    // waiting. The 1 ms added to the poll makes up for the fraction the cast cut off.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, int(left.count()) + 1);
  }
}

}  // namespace PamNetns
