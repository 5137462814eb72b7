// A packet endpoint: something that sends packets out and hands the packets it receives on.
//
// send() puts a packet on its way out of the endpoint. Received packets go to the endpoint's
// receiver through deliver(), which the endpoint's implementation calls for each one; with no
// receiver set the packet is dropped and counted as undelivered. Everything runs on the thread
// that drives the endpoint: there are no locks.
#pragma once

#include <pam/Export.h>
#include <pam/Pkt.h>

#include <zel/Ptr.h>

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

  Pam() = default;
  ~Pam() override;

  // Sends the packet out; false when it was refused (and counted in sendErrors).
  virtual bool send(Zel::Ptr<Pkt> const& pkt) = 0;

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
