/*
 * Checks how PamMuxDemux routes packets between one lower endpoint and several keyed ones, using a
 * one-byte key that is easy to read in the expected bytes. Calling deliver on `one` plays arriving
 * traffic, which passes through decapsulate to the receiver under its key and ends in `heard`.
 * Calling send on a keyed endpoint passes through doEncapsulate and ends in `one->sentBytes`. The
 * fixture sets mode, initialization and notifications before it adds endpoints 1, 2 and 99, and
 * the tests then undo one condition at a time.
 */
#include <pam/PamMuxDemux.h>

#include <zel/Exception.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Corvid::Pam;
using Corvid::PamMuxDemux;
using Corvid::Pkt;
using Bytes = std::vector<std::uint8_t>;

// Keeps what it is sent.
class RecordingPam : public Pam {
 public:
  bool send(Zel::Ptr<Pkt> const& pkt) override {
    // Copies the bytes, so later changes to the packet leave the record as it was.
    sentBytes.emplace_back(pkt->bytes().begin(), pkt->bytes().end());
    return sent(true);
  }
  std::vector<Bytes> sentBytes;
};

// The key is the packet's first byte, which decapsulate pops and doEncapsulate pushes. 0xff is
// dropped inbound, key 99 outbound, each counted by the hook.
class ByteMux : public PamMuxDemux {
 public:
  using PamMuxDemux::PamMuxDemux;
  // With no return value to use, the hook signals a drop by emptying the packet; the sender then
  // sees false and a send error.
  void doEncapsulate(Zel::Ptr<Pkt> const& pkt, std::uint32_t from) override {
    if (from == 99) {
      ++hookDrops;
      pkt->lenIs(0);
      return;
    }
    *pkt->newSharedHeadData(1) = std::uint8_t(from);
  }
  // Reads the first byte without checking the length, so tests must deliver packets of at least
  // one byte. The key is taken before the pop, which moves the start of the data.
  std::uint32_t decapsulate(Zel::Ptr<Pkt> const& pkt) override {
    std::uint8_t const key = pkt->data()[0];
    if (key == 0xff) {
      ++hookDrops;
      return dropKey;
    }
    pkt->delSharedHeadData(1);
    return key;
  }
  std::uint64_t hookDrops = 0;
};

Zel::Ptr<Pkt> pkt(Bytes const& b) { return Pkt::copyOf(b); }

struct MuxFixture : ::testing::Test {
  MuxFixture() {
    mux->modeIs(PamMuxDemux::Mode::muxDemux);
    mux->initializedIs(true);
    mux->hasNotificationActiveIs(true);
    for (std::uint32_t key : {1u, 2u, 99u}) {
      auto many = mux->manyPamIs(key);
      many->receiverIs([this, key](Zel::Ptr<Pkt> const& p) {
        heard.push_back({key, Bytes(p->bytes().begin(), p->bytes().end())});
      });
    }
  }
  // Declared before `mux`, whose initializer uses it.
  Zel::Ptr<RecordingPam> one{new RecordingPam};
  Zel::Ptr<ByteMux> mux{new ByteMux(one)};
  std::vector<std::pair<std::uint32_t, Bytes>> heard;
};

TEST_F(MuxFixture, PassesPacketsBothWaysThroughTheHooks) {
  one->deliver(pkt({2, 10, 11}));
  one->deliver(pkt({1, 12}));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], (std::pair<std::uint32_t, Bytes>{2, {10, 11}}));
  EXPECT_EQ(heard[1], (std::pair<std::uint32_t, Bytes>{1, {12}}));

  EXPECT_TRUE(mux->manyPam(2)->send(pkt({20, 21})));
  EXPECT_EQ(one->sentBytes, (std::vector<Bytes>{{2, 20, 21}}));
  EXPECT_EQ(mux->manyPam(2)->counters().framesSent, 1u);
  EXPECT_EQ(mux->manyPam(1)->counters().framesReceived, 1u);
}

TEST_F(MuxFixture, EachDropIsCountedUnderItsReason) {
  one->deliver(pkt({0xff, 1}));  // decapsulate drops it
  one->deliver(pkt({7, 1}));     // no endpoint under 7
  EXPECT_FALSE(mux->manyPam(99)->send(pkt({1})));
  // The hooks' drops are the hooks' to count; the multiplexer counts only its own.
  EXPECT_EQ(mux->hookDrops, 2u);
  PamMuxDemux::Drops expected;
  expected.noManyPam = 1;
  EXPECT_EQ(mux->drops(), expected);
  EXPECT_EQ(mux->manyPam(99)->counters().sendErrors, 1u);

  // The inactive count reaches 4 step by step: an arrival in mux mode, a send in demux mode, an
  // arrival while zombie reactors are on, and a send while uninitialized. The send in mux mode
  // succeeds and is the single entry in sentBytes.
  mux->modeIs(PamMuxDemux::Mode::mux);
  one->deliver(pkt({1, 1}));
  EXPECT_TRUE(mux->manyPam(1)->send(pkt({1})));
  mux->modeIs(PamMuxDemux::Mode::demux);
  EXPECT_FALSE(mux->manyPam(1)->send(pkt({1})));
  mux->modeIs(PamMuxDemux::Mode::muxDemux);
  mux->zelDoZombieReactors(true);
  one->deliver(pkt({1, 1}));
  mux->zelDoZombieReactors(false);
  mux->initializedIs(false);
  EXPECT_FALSE(mux->manyPam(1)->send(pkt({1})));
  EXPECT_EQ(mux->drops().inactive, 4u);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(one->sentBytes.size(), 1u);

  // Initialized again so that the missing lower endpoint is the reason counted, not inactivity.
  mux->onePamIs(nullptr);
  mux->initializedIs(true);
  EXPECT_FALSE(mux->manyPam(1)->send(pkt({1})));
  EXPECT_EQ(mux->drops().noOnePam, 1u);
}

TEST_F(MuxFixture, ListensToTheOneEndpointOnlyWhileNotificationsAreActive) {
  mux->hasNotificationActiveIs(false);
  one->deliver(pkt({1, 1}));
  // With notifications off the multiplexer has no receiver installed, so the loss shows in the
  // lower endpoint's own counters.
  EXPECT_EQ(one->counters().undelivered, 1u);
  mux->hasNotificationActiveIs(true);
  one->deliver(pkt({1, 1}));
  EXPECT_EQ(heard.size(), 1u);

  Zel::Ptr<RecordingPam> other(new RecordingPam);
  // Switching must clear the receiver on the old endpoint as well as set it on the new one;
  // destroying the multiplexer must clear it too.
  mux->onePamIs(other);
  EXPECT_FALSE(one->receiver());
  other->deliver(pkt({2, 5}));
  EXPECT_EQ(heard.size(), 2u);
  mux = nullptr;
  EXPECT_FALSE(other->receiver());
}

TEST_F(MuxFixture, DetachedEndpointsSendNothing) {
  EXPECT_THROW(mux->manyPamIs(PamMuxDemux::dropKey), Zel::RangeException);
  // Asking for a key that already exists returns the same endpoint.
  EXPECT_EQ(mux->manyPamIs(1), mux->manyPam(1));
  Zel::Ptr<PamMuxDemux::ManyPam> removed = mux->manyPamDel(1);
  EXPECT_EQ(removed->muxDemux(), nullptr);
  EXPECT_EQ(mux->manyPamDel(1), nullptr);
  EXPECT_FALSE(removed->send(pkt({1})));
  one->deliver(pkt({1, 1}));
  EXPECT_EQ(mux->drops().noManyPam, 1u);

  // Holding a reference keeps the endpoint alive after its multiplexer is gone; its back pointer
  // must then be null, and a send must fail and be counted.
  Zel::Ptr<PamMuxDemux::ManyPam> kept = mux->manyPam(2);
  mux = nullptr;
  EXPECT_EQ(kept->muxDemux(), nullptr);
  EXPECT_FALSE(kept->send(pkt({1})));
  EXPECT_EQ(kept->counters().sendErrors, 1u);
  EXPECT_TRUE(one->sentBytes.empty());
}

// The receiver drops the endpoint it is running on and the fixture's reference to the multiplexer,
// both in the middle of a delivery. The delivery has to finish without touching anything already
// freed.
TEST_F(MuxFixture, AReceiverMayLetGoOfTheMultiplexer) {
  mux->manyPam(1)->receiverIs([this](Zel::Ptr<Pkt> const&) {
    mux->manyPamDel(1);
    mux = nullptr;
  });
  one->deliver(pkt({1, 1}));
  EXPECT_EQ(mux, nullptr);
  EXPECT_FALSE(one->receiver());
}

}  // namespace
