/*
 * Carries packets between one endpoint and many keyed ones: fromOnePam decapsulates and looks up
 * the key, toOnePam encapsulates and sends. Both check passes() before changing a packet, then
 * hold a reference to the multiplexer while hooks and endpoints run. Construction leaves the one
 * endpoint's receiver alone; hookOnePam sets it once notifications are active.
 */
#include <pam/PamMuxDemux.h>

#include <zel/Exception.h>

namespace Corvid {

PamMuxDemux::PamMuxDemux(Zel::Ptr<Pam> const& onePam) : onePam_(onePam) {}

PamMuxDemux::~PamMuxDemux() {
  // The receiver captures a plain this, and the one endpoint may outlive the multiplexer.
  hookOnePam(false);
  for (auto& [key, many] : many_) many->mux_ = nullptr;
}

void PamMuxDemux::onePamIs(Zel::Ptr<Pam> const& onePam) {
  if (onePam == onePam_) return;
  // Must precede the assignment: hookOnePam acts on whatever onePam_ holds.
  hookOnePam(false);
  onePam_ = onePam;
  hookOnePam(hasNotificationActive());
}

void PamMuxDemux::hasNotificationActiveIs(bool active) {
  Machine::hasNotificationActiveIs(active);
  hookOnePam(hasNotificationActive());
}

void PamMuxDemux::hookOnePam(bool on) {
  if (!onePam_) {
    hooked_ = false;
    return;
  }
  // Without this, switching off when never hooked would clear a receiver set by someone else.
  if (on == hooked_) return;
  hooked_ = on;
  if (on)
    onePam_->receiverIs([this](Zel::Ptr<Pkt> const& pkt) { fromOnePam(pkt); });
  else
    onePam_->receiverIs(nullptr);
}

PamMuxDemux::Drops PamMuxDemux::drops() const noexcept {
  Drops d;
  if (onePam_) {
    // Assigns just the RxDrops base; the other counts follow.
    static_cast<Pam::RxDrops&>(d) = onePam_->rxDrops();
    d.undelivered = onePam_->counters().undelivered;
    d.sendErrors = onePam_->counters().sendErrors;
  }
  d.inactive = inactive_;
  d.noManyPam = noManyPam_;
  d.noOnePam = noOnePam_;
  return d;
}

Zel::Ptr<PamMuxDemux::ManyPam> PamMuxDemux::manyPam(std::uint32_t key) const {
  auto it = many_.find(key);
  return it == many_.end() ? nullptr : it->second;
}

Zel::Ptr<PamMuxDemux::ManyPam> PamMuxDemux::manyPamIs(std::uint32_t key) {
  if (key == dropKey) Zel::throwRangeException("PamMuxDemux::manyPam key == dropKey not allowed");
  auto& slot = many_[key];
  if (!slot) slot = new ManyPam(this, key);
  return slot;
}

Zel::Ptr<PamMuxDemux::ManyPam> PamMuxDemux::manyPamDel(std::uint32_t key) {
  auto it = many_.find(key);
  if (it == many_.end()) return nullptr;
  Zel::Ptr<ManyPam> many = std::move(it->second);
  many_.erase(it);
  many->mux_ = nullptr;
  return many;
}

void PamMuxDemux::fromOnePam(Zel::Ptr<Pkt> const& pkt) {
  if (!pkt || !passes(Mode::demux)) {
    ++inactive_;
    return;
  }
  // A receiver may let go of the last reference to this multiplexer; it stays whole until the
  // packet has been handed on.
  Zel::Keep<PamMuxDemux> const self(this);
  std::uint32_t const key = decapsulate(pkt);
  if (key == dropKey) return;  // counted by the hook
  auto it = many_.find(key);
  if (it == many_.end()) {
    ++noManyPam_;
    return;
  }
  // Its own reference, since the receiver may call manyPamDel for this key during delivery.
  Zel::Ptr<ManyPam> const many = it->second;
  many->deliver(pkt);
}

bool PamMuxDemux::toOnePam(Zel::Ptr<Pkt> const& pkt, std::uint32_t from) {
  // For example, mode demux (1) & mux (2) is 0, so the send is refused.
  if (!passes(Mode::mux)) {
    ++inactive_;
    return false;
  }
  if (!onePam_) {
    ++noOnePam_;
    return false;
  }
  Zel::Keep<PamMuxDemux> const self(this);
  doEncapsulate(pkt, from);
  if (pkt->len() == 0) return false;  // counted by the hook
  // Keeps the endpoint alive if onePamIs replaces it during send.
  Zel::Ptr<Pam> const one = onePam_;
  return one->send(pkt);
}

PamMuxDemux::ManyPam::~ManyPam() = default;

// A null packet or detached endpoint stops the chain early and still counts as a sendError.
bool PamMuxDemux::ManyPam::send(Zel::Ptr<Pkt> const& pkt) { return sent(pkt && mux_ && mux_->toOnePam(pkt, key_)); }

}  // namespace Corvid
