// A packet endpoint: something that sends packets out and hands the packets it receives on.
//
// send() puts a packet on its way out of the endpoint. Received packets go to the endpoint's
// receiver through deliver(), which the endpoint's implementation calls for each one; with no
// receiver set the packet is dropped and counted as undelivered. An endpoint that reads its
// packets from below when asked (a device) does so in poll(); readable() waits for something to
// read. Everything runs on the thread that drives the endpoint: there are no locks.
#pragma once

#include <pam/Export.h>
#include <pam/Pkt.h>

#include <zel/Ptr.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Corvid {

class PAM_EXPORT Pam : public Zel::PtrInterface {
 public:
  using Receiver = std::function<void(Zel::Ptr<Pkt> const&)>;

  struct Counters {
    std::uint64_t framesReceived = 0;  // delivered to the receiver
    std::uint64_t undelivered = 0;     // received while no receiver was set
    std::uint64_t framesSent = 0;
    std::uint64_t sendErrors = 0;  // refused on the way out, by the endpoint or below it
  };

  // Frames lost below the endpoint on their way in, before it could deliver them, each under one
  // reason. Only an endpoint over a device has any.
  struct RxDrops {
    std::uint64_t truncated = 0;  // arrived cut short, or shorter than an Ethernet header
    std::uint64_t queueFull = 0;  // dropped by the kernel: the endpoint's receive queue was full
    bool operator==(RxDrops const&) const = default;
  };

  Pam() = default;
  ~Pam() override;

  // Sends the packet out; false when it was refused (and counted in sendErrors).
  virtual bool send(Zel::Ptr<Pkt> const& pkt) = 0;

  // Reads up to `budget` waiting packets and delivers each; returns how many were read. An
  // endpoint that delivers as packets come to it has nothing to read: 0.
  virtual std::size_t poll(std::size_t budget);
  std::size_t poll() { return poll(defaultPollBudget); }
  // Waits until poll has something to do or the timeout has passed; without anything to read,
  // false at once.
  virtual bool readable(std::chrono::milliseconds timeout) const;
  static constexpr std::size_t defaultPollBudget = 64;

  Receiver const& receiver() const noexcept { return receiver_; }
  void receiverIs(Receiver receiver) { receiver_ = std::move(receiver); }

  // Hands a packet that the endpoint received to its receiver.
  void deliver(Zel::Ptr<Pkt> const& pkt) {
    if (!receiver_) {
      ++counters_.undelivered;
      return;
    }
    ++counters_.framesReceived;
    receiver_(pkt);
  }

  Counters const& counters() const noexcept { return counters_; }
  virtual RxDrops rxDrops() const noexcept { return {}; }

 protected:
  // Implementations count what they send here.
  bool sent(bool ok) noexcept {
    ++(ok ? counters_.framesSent : counters_.sendErrors);
    return ok;
  }

 private:
  Receiver receiver_;
  Counters counters_;
};

}  // namespace Corvid
