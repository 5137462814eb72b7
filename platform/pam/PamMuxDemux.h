// The endpoint multiplexer: one endpoint joined to many endpoints that are told apart by a key.
//
// The one endpoint (onePam) is typically a device. Each per-key endpoint (a ManyPam, found or
// made by manyPamIs(key)) is an endpoint of its own to whoever holds it: what it is sent goes
// through doEncapsulate(pkt, key) and out of the one endpoint; what the one endpoint receives goes
// through decapsulate(pkt), whose result picks the per-key endpoint that delivers it. A derived
// class supplies the two hooks; both change the packet in place.
//
// The hooks drop a packet this way:
//   - decapsulate returns dropKey, a number that no per-key endpoint can have;
//   - doEncapsulate leaves the packet empty (pkt->lenIs(0)); an empty frame is never sent.
// A hook that drops a packet counts it under a reason of its own; the multiplexer counts only what
// it drops itself. drops() reads, in one call, every frame lost on the way through: the
// multiplexer's own reasons and those of its one endpoint (what that endpoint lost below itself,
// received without a receiver set, or refused to send). A derived class adds its hooks' reasons
// to it. Each lost frame is under exactly one reason; the per-key endpoints keep counts of their
// own besides (a frame they send that is dropped is also one of their sendErrors).
//
// It is a framework machine (Zel::Machine): counted, with the deletion mark and the notification
// switch of every machine. Packets pass only while the multiplexer is initialised
// (initializedIs(true)), not marked for deletion (zelDoZombieReactors), and in the directions its
// mode lets through: Mode::demux passes
// the one endpoint's packets to the per-key ones, Mode::mux the other way, Mode::muxDemux (3) both.
// The multiplexer is the receiver of its one endpoint while its notifications are active
// (hasNotificationActiveIs(true)); switched off, it lets go of that receiver and hears nothing.
//
// A per-key endpoint keeps a plain pointer to its multiplexer, cleared when it is removed
// (manyPamDel) or the multiplexer goes; sending through a detached one fails and is counted there.
#pragma once

#include <pam/Export.h>
#include <pam/Pam.h>
#include <pam/Pkt.h>

#include <zel/Machine.h>
#include <zel/Ptr.h>

#include <cstdint>
#include <unordered_map>

namespace Corvid {

class PAM_EXPORT PamMuxDemux : public Zel::Machine {
 public:
  enum class Mode : std::uint32_t { none = 0, demux = 1, mux = 2, muxDemux = 3 };

  static constexpr std::uint32_t dropKey = 0xffffffffu;

  class ManyPam;

  struct Drops : Pam::RxDrops {
    // The one endpoint's, read from whichever endpoint is the one endpoint now.
    std::uint64_t undelivered = 0;  // received while the multiplexer was not its receiver
    std::uint64_t sendErrors = 0;   // refused on the way out by the one endpoint or below it
    // The multiplexer's own.
    std::uint64_t inactive = 0;   // not initialised, marked, or the mode stops the direction
    std::uint64_t noManyPam = 0;  // decapsulate returned a key with no endpoint
    std::uint64_t noOnePam = 0;   // sent out while there was no one endpoint
    bool operator==(Drops const&) const = default;
  };

  explicit PamMuxDemux(Zel::Ptr<Pam> const& onePam);
  PamMuxDemux(PamMuxDemux const&) = delete;
  PamMuxDemux& operator=(PamMuxDemux const&) = delete;
  ~PamMuxDemux() override;

  Zel::Ptr<Pam> const& onePam() const noexcept { return onePam_; }
  void onePamIs(Zel::Ptr<Pam> const& onePam);

  Mode mode() const noexcept { return mode_; }
  void modeIs(Mode mode) noexcept { mode_ = mode; }
  bool initialized() const noexcept { return initialized_; }
  void initializedIs(bool initialized) noexcept { initialized_ = initialized; }

  // Also takes or lets go of the one endpoint's receiver.
  void hasNotificationActiveIs(bool active) override;

  // The per-key endpoint under `key`, or null.
  Zel::Ptr<ManyPam> manyPam(std::uint32_t key) const;
  // Finds or makes the per-key endpoint under `key`; dropKey raises Zel::RangeException.
  Zel::Ptr<ManyPam> manyPamIs(std::uint32_t key);
  // Detaches and removes the endpoint under `key`; returns it, or null when there was none.
  Zel::Ptr<ManyPam> manyPamDel(std::uint32_t key);
  std::size_t manyPamCount() const noexcept { return many_.size(); }

  virtual void doEncapsulate(Zel::Ptr<Pkt> const& pkt, std::uint32_t from) = 0;
  virtual std::uint32_t decapsulate(Zel::Ptr<Pkt> const& pkt) = 0;

  Drops drops() const noexcept;

 private:
  friend class ManyPam;
  bool passes(Mode direction) const noexcept {
    return initialized_ && !zelZombieReactors() && (std::uint32_t(mode_) & std::uint32_t(direction)) != 0;
  }
  void hookOnePam(bool on);
  void fromOnePam(Zel::Ptr<Pkt> const& pkt);
  bool toOnePam(Zel::Ptr<Pkt> const& pkt, std::uint32_t from);

  Zel::Ptr<Pam> onePam_;
  std::unordered_map<std::uint32_t, Zel::Ptr<ManyPam>> many_;
  Mode mode_ = Mode::none;
  bool initialized_ = false;
  bool hooked_ = false;
  std::uint64_t inactive_ = 0;
  std::uint64_t noManyPam_ = 0;
  std::uint64_t noOnePam_ = 0;
};

class PAM_EXPORT PamMuxDemux::ManyPam : public Pam {
 public:
  ~ManyPam() override;

  std::uint32_t key() const noexcept { return key_; }
  // The multiplexer it belongs to, or null once detached.
  PamMuxDemux* muxDemux() const noexcept { return mux_; }

  // Through the multiplexer's doEncapsulate and out of its one endpoint.
  bool send(Zel::Ptr<Pkt> const& pkt) override;

 private:
  friend class PamMuxDemux;
  ManyPam(PamMuxDemux* mux, std::uint32_t key) noexcept : mux_(mux), key_(key) {}
  PamMuxDemux* mux_;
  std::uint32_t key_;
};

}  // namespace Corvid
