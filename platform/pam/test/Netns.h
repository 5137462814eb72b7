// Network namespaces and veth pairs for the tests, benchmarks and examples that need real devices,
// and a plain AF_PACKET socket to read and write the far end of a pair.
//
// Everything happens inside a network namespace that the process (or a child of it) made for
// itself: its devices vanish with it, however it ends, and no frame leaves it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace PamNetns {

// Moves the calling thread into a network namespace of its own, with IPv6 off so that the kernel
// sends nothing of its own accord on new devices. Returns "" on success, else why it could not
// (without CAP_NET_ADMIN and CAP_SYS_ADMIN it cannot).
std::string enter();

// A veth pair of two devices, both up, in the current namespace. Raises std::system_error.
void vethPairIs(std::string const& a, std::string const& b);
void mtuIs(std::string const& dev, unsigned mtu);
void upIs(std::string const& dev, bool up);
// Deletes the device (a veth device takes its peer with it). Raises std::system_error.
void linkDel(std::string const& dev);
// The frames the kernel dropped because a CPU's input backlog was full, on every CPU and in every
// namespace: frames that crossed a veth pair into no socket at all.
std::uint64_t backlogDrops();
// How many holders keep the device in promiscuous mode.
unsigned promiscuity(std::string const& dev);

enum class Outcome { passed, failed, unavailable };
struct Result {
  Outcome outcome;
  std::string message;
};

// The devices runInNetns makes.
inline constexpr char const* devA = "veth0";
inline constexpr char const* devB = "veth1";

// Runs `body` in a forked child that has entered a namespace of its own and made the pair devA -
// devB. Its return value is the child's exit status: 0 passes. A child still running after
// `timeout` is killed. Unavailable when the namespace or the pair cannot be made for lack of
// privilege.
Result runInNetns(std::function<int()> const& body, std::chrono::seconds timeout = std::chrono::seconds(60));

// True when a missing privilege must fail a test rather than skip it: the CI variable is set.
bool unavailableFails();

// A plain packet socket bound to one device: the reference the device endpoint is checked
// against, written without it. Receiving puts back the outer tag that the kernel hands over apart
// from the frame and skips the frames the device sends.
class RawSocket {
 public:
  explicit RawSocket(std::string const& dev);
  ~RawSocket();
  RawSocket(RawSocket const&) = delete;
  RawSocket& operator=(RawSocket const&) = delete;

  int fd() const noexcept { return fd_; }
  // False when the kernel refused the frame.
  bool send(std::span<std::uint8_t const> frame);
  // Without waiting: the next received frame, read into `buf` (which starts at buf's 5th byte,
  // or at its first when a tag was put back), or empty when none is waiting. A frame longer than
  // the buffer is skipped.
  std::span<std::uint8_t> receive(std::span<std::uint8_t> buf);
  // The next received frame, waiting up to `timeout`.
  std::optional<std::vector<std::uint8_t>> next(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

}  // namespace PamNetns
