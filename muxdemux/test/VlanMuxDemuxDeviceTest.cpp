// The multiplexer on a real device: one end of a veth pair, in a network namespace of the test's
// own; the other end is a plain packet socket (PamNetns::RawSocket).
#include <tolva/muxdemux/VlanMuxDemux.h>

#include <pam/test/Frames.h>
#include <pam/test/NetnsTest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace {

using Corvid::Pkt;
using PamFrames::Bytes;
using PamFrames::frame;
using Tolva::VlanMuxDemux;
using namespace std::chrono_literals;

// The multiplexer on devA with native VLAN 10 and endpoints for VLANs 10, 100 and 200, recording
// what each endpoint receives.
struct Rig {
  Rig() {
    for (std::uint32_t vlan : {10u, 100u, 200u})
      mux->manyPamIs(vlan)->receiverIs([this, vlan](Zel::Ptr<Pkt> const& p) {
        Bytes b(p->bytes().begin(), p->bytes().end());
        if (PamFrames::fromTests(b)) heard.push_back({vlan, b});
      });
  }
  // Reads the device until `count` test frames were heard or a second has passed.
  void pump(std::size_t count) {
    auto const deadline = std::chrono::steady_clock::now() + 1s;
    while (heard.size() < count && std::chrono::steady_clock::now() < deadline)
      if (mux->onePam()->readable(10ms)) mux->onePam()->poll();
  }
  std::optional<Bytes> farNext() {
    auto const deadline = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto f = far.next(50ms);
      if (f && PamFrames::fromTests(*f)) return f;
    }
    return std::nullopt;
  }
  Zel::Ptr<VlanMuxDemux> mux = Tolva::vlanMuxDemuxFactory(nullptr, PamNetns::devA, Bridging::VlanIdOrNone(10), false);
  PamNetns::RawSocket far{PamNetns::devB};
  std::vector<std::pair<std::uint32_t, Bytes>> heard;
};

TEST(VlanMuxDemuxDeviceTest, FramesFromTheWireReachTheirVlanUntagged) {
  PamNetns::inNetns([] {
    Rig rig;
    struct Case {
      char const* what;
      Bytes wire;
      std::optional<std::pair<std::uint32_t, Bytes>> heard;  // none: dropped
    };
    std::vector<Case> const cases = {
        {"tagged", frame({0x8100, 0xa064, 0x0800}, 64), {{100, frame({0x0800}, 60)}}},
        {"untagged", frame({0x0800}, 60), {{10, frame({0x0800}, 60)}}},
        {"priority-tagged", frame({0x8100, 0xa000, 0x0800}, 64), {{10, frame({0x0800}, 60)}}},
        {"doubly tagged",
         frame({0x8100, 0x0064, 0x8100, 0x00c8, 0x0800}, 68),
         {{100, frame({0x8100, 0x00c8, 0x0800}, 64)}}},
        {"0x88a8", frame({0x88a8, 0x0064, 0x0800}, 64), {{10, frame({0x88a8, 0x0064, 0x0800}, 64)}}},
        {"VLAN 4095", frame({0x8100, 0x0fff, 0x0800}, 64), {}},
        {"a VLAN without endpoint", frame({0x8100, 0x012c, 0x0800}, 64), {}},
        // The kernel drops a tagged frame without 2 bytes beyond the tag.
        {"shortest tagged", frame({0x8100, 0x00c8, 0x0806}, 20), {{200, frame({0x0806}, 16)}}},
        {"shortest untagged", frame({0x0806}, 14), {{10, frame({0x0806}, 14)}}},
        {"largest tagged", frame({0x8100, 0x0064, 0x0800}, 1518), {{100, frame({0x0800}, 1514)}}},
    };
    // A dropped frame is shown dropped by the frame sent after it arriving first.
    Bytes const sentinel = frame({0x0800}, 60, 0x55);
    for (auto const& c : cases) {
      rig.heard.clear();
      ASSERT_TRUE(rig.far.send(c.wire)) << c.what;
      if (!c.heard) {
        ASSERT_TRUE(rig.far.send(sentinel));
      }
      rig.pump(1);
      ASSERT_EQ(rig.heard.size(), 1u) << c.what;
      EXPECT_EQ(rig.heard[0], c.heard.value_or(std::pair<std::uint32_t, Bytes>{10, sentinel})) << c.what;
    }
    EXPECT_EQ(rig.mux->drops().reservedVlan, 1u);
    EXPECT_EQ(rig.mux->drops().noManyPam, 1u);
  });
}

TEST(VlanMuxDemuxDeviceTest, FramesFromAVlanLeaveTagged) {
  PamNetns::inNetns([] {
    Rig rig;
    struct Case {
      char const* what;
      std::uint32_t vlan;
      Bytes sent;
      std::optional<Bytes> wire;  // none: nothing leaves
    };
    std::vector<Case> const cases = {
        {"untagged", 100, frame({0x0800}, 60), frame({0x8100, 0x0064, 0x0800}, 64)},
        {"the native VLAN too", 10, frame({0x0800}, 60), frame({0x8100, 0x000a, 0x0800}, 64)},
        {"a tagged frame gains an outer tag", 200, frame({0x8100, 0x0064, 0x0800}, 64),
         frame({0x8100, 0x00c8, 0x8100, 0x0064, 0x0800}, 68)},
        {"0x88a8 inside", 100, frame({0x88a8, 0x012c, 0x0800}, 64),
         frame({0x8100, 0x0064, 0x88a8, 0x012c, 0x0800}, 68)},
        {"shortest", 100, frame({0x0806}, 16), frame({0x8100, 0x0064, 0x0806}, 20)},
        {"largest", 100, frame({0x0800}, 1514), frame({0x8100, 0x0064, 0x0800}, 1518)},
        {"too large once tagged", 100, frame({0x0800}, 1515), {}},
        {"short", 100, frame({}, 13), {}},
        {"key above 4094", 4196, frame({0x0800}, 60), {}},
    };
    rig.mux->manyPamIs(4196);
    Bytes const sentinel = frame({0x0800}, 60, 0x55);
    for (auto const& c : cases) {
      EXPECT_EQ(rig.mux->manyPam(c.vlan)->send(Pkt::copyOf(c.sent)), c.wire.has_value()) << c.what;
      if (!c.wire) {
        ASSERT_TRUE(rig.mux->manyPam(10)->send(Pkt::copyOf(sentinel)));
      }
      EXPECT_EQ(rig.farNext(), c.wire.value_or(frame({0x8100, 0x000a, 0x0800}, 64, 0x55))) << c.what;
    }
    EXPECT_EQ(rig.mux->ethPam()->counters().sendErrors, 1u);
    EXPECT_EQ(rig.mux->ethPam()->lastSendErrno(), EMSGSIZE);
    EXPECT_EQ(rig.mux->drops().shortFrame, 1u);
    EXPECT_EQ(rig.mux->drops().keyAbove4094, 1u);
    EXPECT_EQ(rig.mux->manyPam(100)->counters().framesSent, 4u);
    EXPECT_EQ(rig.mux->manyPam(100)->counters().sendErrors, 2u);
  });
}

TEST(VlanMuxDemuxDeviceTest, TheDeviceEndpointIsSetUpAndLetGo) {
  PamNetns::inNetns([] {
    Zel::Ptr<VlanMuxDemux> mux = Tolva::vlanMuxDemuxFactory(nullptr, PamNetns::devA, Bridging::VlanIdOrNone(), false);
    Zel::Ptr<Corvid::EthDevPam> const dev = mux->ethPam();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(mux->onePam(), dev);
    EXPECT_EQ(dev->sendPriority(), 3u);
    EXPECT_EQ(dev->multicastAddr(), Corvid::EthAddr(0x01, 0x80, 0xc2, 0x00, 0x00, 0x02));
    EXPECT_TRUE(dev->promiscuous());
    EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 1u);
    mux->doPrepareToDie();
    EXPECT_EQ(mux->ethPam(), nullptr);
    EXPECT_EQ(mux->onePam(), dev);
    EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 0u);
  });
}

// Let go by the multiplexer, the device endpoint is still its one endpoint, and is polled as such.
TEST(VlanMuxDemuxDeviceTest, TheOneEndpointIsPolledAfterPrepareToDie) {
  PamNetns::inNetns([] {
    Rig rig;
    rig.mux->doPrepareToDie();
    ASSERT_EQ(rig.mux->ethPam(), nullptr);
    ASSERT_TRUE(rig.far.send(frame({0x8100, 0x0064, 0x0800}, 64)));
    rig.pump(1);
    EXPECT_EQ(rig.heard, (std::vector<std::pair<std::uint32_t, Bytes>>{{100, frame({0x0800}, 60)}}));
  });
}

// The far end floods the device while the multiplexer reads nothing: the frames it does not
// deliver were dropped, by the kernel (its queue full) or by a full input backlog before any socket
// saw them, and the former are among the multiplexer's drops.
TEST(VlanMuxDemuxDeviceTest, TheKernelsDropsAreAmongTheDrops) {
  PamNetns::inNetns([] {
    Rig rig;
    std::uint64_t const backlogBefore = PamNetns::backlogDrops();
    std::uint64_t sent = 0;
    for (int i = 0; i < 5000; ++i) sent += rig.far.send(frame({0x8100, 0x0064, 0x0800}, 1000, std::uint8_t(i))) ? 1 : 0;
    while (rig.mux->onePam()->readable(200ms)) rig.mux->onePam()->poll();
    std::uint64_t const backlog = PamNetns::backlogDrops() - backlogBefore;
    VlanMuxDemux::Drops const drops = rig.mux->drops();
    std::uint64_t const delivered = rig.mux->manyPam(100)->counters().framesReceived;
    EXPECT_GT(drops.queueFull, 0u);
    EXPECT_EQ(drops.queueFull, rig.mux->ethPam()->devCounters().queueFull);
    VlanMuxDemux::Drops others = drops;
    others.queueFull = 0;
    EXPECT_EQ(others, VlanMuxDemux::Drops());
    EXPECT_LE(delivered + drops.queueFull, sent);
    EXPECT_GE(delivered + drops.queueFull + backlog, sent)
        << delivered << " delivered, " << drops.queueFull << " dropped";
  });
}

// The device goes away and a device of the same name comes back: the multiplexer's endpoint binds
// to it, still promiscuous, and frames flow both ways again.
TEST(VlanMuxDemuxDeviceTest, FramesFlowAgainOnADeviceThatCameBack) {
  PamNetns::inNetns([] {
    Zel::Ptr<VlanMuxDemux> mux = Tolva::vlanMuxDemuxFactory(nullptr, PamNetns::devA, Bridging::VlanIdOrNone(10), false);
    std::vector<Bytes> heard;
    mux->manyPamIs(100)->receiverIs(
        [&](Zel::Ptr<Pkt> const& p) { heard.emplace_back(p->bytes().begin(), p->bytes().end()); });
    PamNetns::linkDel(PamNetns::devA);
    Corvid::Pam& one = *mux->onePam();
    EXPECT_TRUE(one.readable(1s));
    one.poll();
    EXPECT_TRUE(mux->ethPam()->gone());
    EXPECT_FALSE(mux->manyPam(100)->send(Pkt::copyOf(frame({0x0800}, 60))));
    EXPECT_EQ(mux->drops().sendErrors, 1u);

    PamNetns::vethPairIs(PamNetns::devA, PamNetns::devB);
    PamNetns::RawSocket far(PamNetns::devB);
    Bytes const in = frame({0x8100, 0x0064, 0x0800}, 64, 1);
    Bytes const untagged = frame({0x0800}, 60, 1);
    auto const deadline = std::chrono::steady_clock::now() + 3s;
    while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
      far.send(in);
      auto const wait = std::chrono::steady_clock::now() + 50ms;
      while (heard.empty() && std::chrono::steady_clock::now() < wait)
        if (one.readable(10ms)) one.poll();
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], untagged);
    EXPECT_FALSE(mux->ethPam()->gone());
    EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 1u);
    ASSERT_TRUE(mux->manyPam(100)->send(Pkt::copyOf(untagged)));
    std::optional<Bytes> out;
    while (!out && std::chrono::steady_clock::now() < deadline) {
      out = far.next(100ms);
      if (out && !PamFrames::fromTests(*out)) out.reset();
    }
    EXPECT_EQ(out, in);
  });
}

}  // namespace
