// The device endpoint on a veth pair, each test in a network namespace of its own. The far end is
// a plain packet socket (PamNetns::RawSocket).
#include <pam/EthDevPam.h>
#include <pam/test/Frames.h>
#include <pam/test/NetnsTest.h>

#include <zel/Exception.h>
#include <zel/Trace.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Corvid::EthDevPam;
using Corvid::Pkt;
using PamFrames::Bytes;
using PamFrames::frame;
using namespace std::chrono_literals;

// The next test frame the endpoint delivers, waiting up to a second; other traffic is skipped.
std::optional<Bytes> nextFrom(EthDevPam& pam) {
  std::optional<Bytes> got;
  pam.receiverIs([&](Zel::Ptr<Pkt> const& p) {
    Bytes b(p->bytes().begin(), p->bytes().end());
    if (!got && PamFrames::fromTests(b)) got = std::move(b);
  });
  auto const deadline = std::chrono::steady_clock::now() + 1s;
  while (!got && std::chrono::steady_clock::now() < deadline) {
    if (pam.readable(10ms)) pam.poll();
  }
  pam.receiverIs(nullptr);
  return got;
}

std::optional<Bytes> nextFrom(PamNetns::RawSocket& raw) {
  auto const deadline = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto f = raw.next(100ms);
    if (f && PamFrames::fromTests(*f)) return f;
  }
  return std::nullopt;
}

// Frames as they are on the wire, each of which must cross the pair unchanged both ways.
std::vector<Bytes> const& wireFrames() {
  static std::vector<Bytes> const frames = {
      frame({0x0800}, 60),                                  // untagged
      frame({0x8100, 0xa064, 0x0800}, 64),                  // VLAN 100, priority 5
      frame({0x8100, 0x0000, 0x0800}, 64),                  // priority tag, priority 0: a tag control of 0
      frame({0x8100, 0xa000, 0x86dd}, 64),                  // priority tag, priority 5
      frame({0x8100, 0x0064, 0x8100, 0x00c8, 0x0800}, 68),  // doubly tagged
      frame({0x88a8, 0x012c, 0x8100, 0x0064, 0x0800}, 68),  // 802.1ad outer tag
      frame({0x88a8, 0x0fff, 0x0800}, 64),
      frame({0x0806}, 14),                    // no payload at all
      frame({0x0800}, 1514),                  // the largest untagged frame at MTU 1500
      frame({0x8100, 0x0064, 0x0800}, 1518),  // and tagged
  };
  return frames;
}

TEST(EthDevPamTest, AnUnknownDeviceIsNamedInTheError) {
  // A name of 16 bytes or more has no room for its terminator in the kernel's device names.
  for (char const* name : {"nosuchdev7", "", "sixteen-bytes-xx", "a-name-longer-than-ifnamsiz"}) {
    try {
      EthDevPam pam{Zel::String8(name)};
      ADD_FAILURE() << "opened " << name;
    } catch (std::system_error const& e) {
      EXPECT_EQ(e.code().value(), ENODEV);
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""), std::string::npos) << e.what();
    }
  }
}

TEST(EthDevPamTest, FramesCrossThePairExactlyBothWays) {
  PamNetns::inNetns([] {
    EthDevPam pam(PamNetns::devA);
    PamNetns::RawSocket far(PamNetns::devB);
    for (Bytes const& f : wireFrames()) {
      ASSERT_TRUE(far.send(f)) << f.size();
      EXPECT_EQ(nextFrom(pam), f) << "received, " << f.size() << " bytes";
      EXPECT_TRUE(pam.send(Pkt::copyOf(f)));
      EXPECT_EQ(nextFrom(far), f) << "sent, " << f.size() << " bytes";
    }
    EXPECT_EQ(pam.counters().framesSent, wireFrames().size());
    EXPECT_EQ(pam.counters().sendErrors, 0u);
    EXPECT_EQ(pam.devCounters().truncated, 0u);
  });
}

TEST(EthDevPamTest, OutgoingFramesAreNotTakenForReceivedOnes) {
  PamNetns::inNetns([] {
    EthDevPam pam(PamNetns::devA);
    PamNetns::RawSocket near(PamNetns::devA);  // another socket sending out of the same device
    PamNetns::RawSocket far(PamNetns::devB);
    Bytes const out = frame({0x0800}, 60, 1);
    ASSERT_TRUE(near.send(out));
    ASSERT_TRUE(pam.send(Pkt::copyOf(out)));
    EXPECT_EQ(nextFrom(far), out);
    EXPECT_EQ(nextFrom(far), out);
    Bytes const in = frame({0x0800}, 60, 2);
    ASSERT_TRUE(far.send(in));
    EXPECT_EQ(nextFrom(pam), in);  // the first test frame it hears is the one from the far end
    EXPECT_EQ(pam.counters().framesReceived, 1u);
  });
}

TEST(EthDevPamTest, AFrameTheKernelRefusesIsASendError) {
  PamNetns::inNetns([] {
    EthDevPam pam(PamNetns::devA);
    // One byte beyond what MTU 1500 lets through, untagged and tagged.
    for (Bytes const& f : {frame({0x0800}, 1515), frame({0x8100, 0x0064, 0x0800}, 1519)}) {
      EXPECT_FALSE(pam.send(Pkt::copyOf(f)));
      EXPECT_EQ(pam.lastSendErrno(), EMSGSIZE);
    }
    EXPECT_FALSE(pam.send(Pkt::copyOf({})));
    EXPECT_EQ(pam.counters().sendErrors, 3u);
    EXPECT_EQ(pam.counters().framesSent, 0u);
  });
}

TEST(EthDevPamTest, AFrameCutShortIsDroppedAndCounted) {
  PamNetns::inNetns([] {
    EthDevPam pam(PamNetns::devA);  // sized for MTU 1500
    PamNetns::mtuIs(PamNetns::devA, 3000);
    PamNetns::mtuIs(PamNetns::devB, 3000);
    PamNetns::RawSocket far(PamNetns::devB);
    ASSERT_TRUE(far.send(frame({0x0800}, 2000)));
    Bytes const small = frame({0x0800}, 100);
    ASSERT_TRUE(far.send(small));
    EXPECT_EQ(nextFrom(pam), small);
    EXPECT_EQ(pam.devCounters().truncated, 1u);
    EXPECT_EQ(pam.counters().framesReceived, 1u);
  });
}

// A receiver may let go of the last reference to the endpoint that delivers to it (a multiplexer
// torn down by its own endpoint's receiver, say): the endpoint stays whole until poll returns.
TEST(EthDevPamTest, AReceiverMayLetGoOfTheEndpoint) {
  PamNetns::inNetns([] {
    struct Watched : EthDevPam {
      Watched(Zel::String8 name, bool& gone) : EthDevPam(std::move(name)), gone_(gone) {}
      ~Watched() override { gone_ = true; }
      bool& gone_;
    };
    bool gone = false;
    Zel::Ptr<EthDevPam> pam(new Watched(PamNetns::devA, gone));
    EthDevPam* const raw = pam.ptr();
    std::size_t heard = 0;
    bool goneInCallback = false;
    pam->receiverIs([&](Zel::Ptr<Pkt> const& p) {
      if (!PamFrames::fromTests(Bytes(p->bytes().begin(), p->bytes().end()))) return;
      ++heard;
      pam = nullptr;
      goneInCallback = gone;
    });
    PamNetns::RawSocket far(PamNetns::devB);
    ASSERT_TRUE(far.send(frame({0x0800}, 60, 1)));
    ASSERT_TRUE(far.send(frame({0x0800}, 60, 2)));
    auto const deadline = std::chrono::steady_clock::now() + 1s;
    while (heard == 0 && std::chrono::steady_clock::now() < deadline)
      if (raw->readable(10ms)) raw->poll();
    EXPECT_GE(heard, 1u);
    EXPECT_FALSE(goneInCallback);
    EXPECT_TRUE(gone);
  });
}

// The multicast addresses the device accepts, as the kernel lists them ("0180c2000002").
std::string multicastList(char const* dev) {
  std::ifstream in("/proc/net/dev_mcast");
  std::string line, list;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string index, name, users, global, addr;
    fields >> index >> name >> users >> global >> addr;
    if (name == dev) list += addr + " ";
  }
  return list;
}

TEST(EthDevPamTest, SettingsDoTheirWorkInTheKernel) {
  PamNetns::inNetns([] {
    {
      EthDevPam pam(PamNetns::devA);
      pam.sendPriorityIs(3);
      int prio = -1;
      socklen_t len = sizeof prio;
      ASSERT_EQ(::getsockopt(pam.fd(), SOL_SOCKET, SO_PRIORITY, &prio, &len), 0);
      EXPECT_EQ(prio, 3);

      Corvid::EthAddr const slow(0x01, 0x80, 0xc2, 0x00, 0x00, 0x02);
      Corvid::EthAddr const other(0x01, 0x00, 0x5e, 0x00, 0x00, 0x07);
      pam.multicastAddrIs(slow);
      EXPECT_NE(multicastList(PamNetns::devA).find("0180c2000002"), std::string::npos);
      pam.multicastAddrIs(other);
      EXPECT_EQ(multicastList(PamNetns::devA).find("0180c2000002"), std::string::npos);
      EXPECT_NE(multicastList(PamNetns::devA).find("01005e000007"), std::string::npos);
      EXPECT_THROW(pam.multicastAddrIs(Corvid::EthAddr(0x02, 0, 0, 0, 0, 1)), Zel::RangeException);
      EXPECT_EQ(pam.multicastAddr(), other);
      pam.multicastAddrIs(slow);

      EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 0u);
      pam.promiscuousIs(true);
      EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 1u);
      pam.promiscuousIs(false);
      EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 0u);
      pam.promiscuousIs(true);
    }
    // The memberships went with the endpoint.
    EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 0u);
    EXPECT_EQ(multicastList(PamNetns::devA).find("0180c2000002"), std::string::npos);
  });
}

// The far end sends a burst far larger than the endpoint's receive queue while the endpoint reads
// nothing; what the endpoint did not read, the kernel dropped, and the endpoint counts it. Frames
// a full input backlog dropped before they reached any socket are the only ones missing.
TEST(EthDevPamTest, TheKernelsDropsAreCounted) {
  PamNetns::inNetns([] {
    EthDevPam pam(PamNetns::devA);
    PamNetns::RawSocket far(PamNetns::devB);
    std::uint64_t delivered = 0;
    pam.receiverIs([&](Zel::Ptr<Pkt> const&) { ++delivered; });
    std::uint64_t const backlogBefore = PamNetns::backlogDrops();
    std::uint64_t sent = 0;
    for (int i = 0; i < 5000; ++i) sent += far.send(frame({0x0800}, 1000, std::uint8_t(i))) ? 1 : 0;
    while (pam.readable(200ms)) pam.poll();
    std::uint64_t const backlog = PamNetns::backlogDrops() - backlogBefore;
    std::uint64_t const queueFull = pam.devCounters().queueFull;
    EXPECT_GT(queueFull, 0u);
    EXPECT_EQ(pam.rxDrops().queueFull, queueFull);
    EXPECT_LE(delivered + queueFull, sent);
    EXPECT_GE(delivered + queueFull + backlog, sent) << delivered << " delivered, " << queueFull << " dropped";
    EXPECT_EQ(pam.devCounters().truncated, 0u);
  });
}

// Traces of the "EthDevPam" facility, while the recorder lives.
struct TraceRecorder {
  TraceRecorder() {
    Zel::traceSinkIs([this](Zel::TraceLine const& l) {
      if (l.facility == "EthDevPam") lines.push_back(l.text.string());
    });
    Zel::traceLevelEnabledIs("EthDevPam", 1, true);
  }
  ~TraceRecorder() {
    Zel::traceLevelEnabledIs("EthDevPam", 1, false);
    Zel::traceSinkIs(nullptr);
  }
  TraceRecorder(TraceRecorder const&) = delete;
  TraceRecorder& operator=(TraceRecorder const&) = delete;
  std::vector<std::string> lines;
};

// Polls until `done` or two seconds have passed.
template <class Done>
bool pollUntil(EthDevPam& pam, Done done) {
  auto const deadline = std::chrono::steady_clock::now() + 2s;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    if (pam.readable(10ms)) pam.poll();
  return done();
}

// A frame crosses from the far end to the endpoint and back, sent again while a device just made
// or brought up drops what it is sent, or the endpoint has yet to notice the device is back.
void framesFlow(EthDevPam& pam, PamNetns::RawSocket& far, std::uint8_t seed) {
  Bytes const f = frame({0x0800}, 60, seed);
  bool heard = false;
  pam.receiverIs([&](Zel::Ptr<Pkt> const& p) { heard = heard || Bytes(p->bytes().begin(), p->bytes().end()) == f; });
  auto const deadline = std::chrono::steady_clock::now() + 2s;
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    far.send(f);
    auto const resend = std::chrono::steady_clock::now() + 50ms;
    pollUntil(pam, [&] { return heard || std::chrono::steady_clock::now() > resend; });
  }
  pam.receiverIs(nullptr);
  EXPECT_TRUE(heard) << "far to endpoint, seed " << int(seed);
  std::optional<Bytes> back;
  for (int i = 0; i < 20 && back != f; ++i) {
    pam.send(Pkt::copyOf(f));
    back = far.next(100ms);
  }
  EXPECT_EQ(back, f) << "endpoint to far, seed " << int(seed);
}

bool joined(char const* dev, char const* addr) { return multicastList(dev).find(addr) != std::string::npos; }

// The device goes down and up, or goes away and a device of the same name comes back, noticed
// while it is gone or only once it is back. Frames flow again, on the new device with what the
// endpoint had set, for two endpoints on it.
TEST(EthDevPamTest, ADeviceThatLeavesAndComesBackIsBoundAgain) {
  enum class Way { downUp, goneThenBack, backBeforeNoticed };
  for (Way way : {Way::downUp, Way::goneThenBack, Way::backBeforeNoticed}) {
    SCOPED_TRACE(int(way));
    PamNetns::inNetns([way] {
      TraceRecorder trace;
      EthDevPam pam(PamNetns::devA);
      EthDevPam other(PamNetns::devA);
      pam.sendPriorityIs(3);
      pam.multicastAddrIs(Corvid::EthAddr(0x01, 0x80, 0xc2, 0x00, 0x00, 0x02));
      pam.promiscuousIs(true);
      int const index = pam.ifIndex();
      auto far = std::make_unique<PamNetns::RawSocket>(PamNetns::devB);
      framesFlow(pam, *far, 1);

      if (way == Way::downUp) {
        PamNetns::upIs(PamNetns::devA, false);
        EXPECT_TRUE(pam.readable(1s));  // the kernel's word that the device went down
        pam.poll();
        EXPECT_FALSE(pam.send(Pkt::copyOf(frame({0x0800}, 60))));
        EXPECT_EQ(pam.lastSendErrno(), ENETDOWN);
        PamNetns::upIs(PamNetns::devA, true);
      } else {
        far.reset();
        PamNetns::linkDel(PamNetns::devA);
        if (way == Way::goneThenBack) {
          EXPECT_TRUE(pam.readable(1s));
          pam.poll();
          EXPECT_TRUE(pam.gone());
          EXPECT_FALSE(pam.send(Pkt::copyOf(frame({0x0800}, 60))));
          EXPECT_EQ(pam.lastSendErrno(), ENODEV);
          // Still gone after a look-up is due: the name is looked up again, and is not there.
          auto const until = std::chrono::steady_clock::now() + 2 * EthDevPam::lookupInterval;
          while (std::chrono::steady_clock::now() < until)
            if (pam.readable(10ms)) pam.poll();
          EXPECT_TRUE(pam.gone());
          // Changed while gone: applied to the device that comes back.
          pam.promiscuousIs(false);
          pam.promiscuousIs(true);
        }
        PamNetns::vethPairIs(PamNetns::devA, PamNetns::devB);
        PamNetns::mtuIs(PamNetns::devA, 2000);
        PamNetns::mtuIs(PamNetns::devB, 2000);
        far = std::make_unique<PamNetns::RawSocket>(PamNetns::devB);
        EXPECT_TRUE(pollUntil(pam, [&] { return !pam.gone() && pam.ifIndex() != index; }));
        EXPECT_EQ(pam.frameMax(), 2000u + 14 + 8);
        EXPECT_EQ(pam.devCounters().deviceGone, 1u);
        ASSERT_EQ(trace.lines.size(), 2u);
        EXPECT_NE(trace.lines[0].find("\"veth0\" (index " + std::to_string(index) + ") is gone"), std::string::npos)
            << trace.lines[0];
        EXPECT_NE(trace.lines[1].find("is back (index " + std::to_string(pam.ifIndex()) + ", MTU 2000)"),
                  std::string::npos)
            << trace.lines[1];
      }
      framesFlow(pam, *far, 2);
      framesFlow(other, *far, 3);
      EXPECT_FALSE(pam.gone());
      EXPECT_EQ(pam.ifIndex() == index, way == Way::downUp);
      EXPECT_EQ(other.ifIndex(), pam.ifIndex());
      EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 1u);
      EXPECT_TRUE(joined(PamNetns::devA, "0180c2000002"));
      int prio = -1;
      socklen_t len = sizeof prio;
      ASSERT_EQ(::getsockopt(pam.fd(), SOL_SOCKET, SO_PRIORITY, &prio, &len), 0);
      EXPECT_EQ(prio, 3);
      if (way != Way::downUp) {
        // A frame as long as the new MTU allows arrives whole (after what the other endpoint's
        // frames left waiting).
        while (pam.poll() > 0) {
        }
        Bytes const big = frame({0x0800}, 2014, 4);
        ASSERT_TRUE(far->send(big));
        EXPECT_EQ(nextFrom(pam), big);
      }
      // The settings still work on the device bound to.
      pam.promiscuousIs(false);
      EXPECT_EQ(PamNetns::promiscuity(PamNetns::devA), 0u);
      pam.multicastAddrIs(Corvid::EthAddr());
      EXPECT_FALSE(joined(PamNetns::devA, "0180c2000002"));
    });
  }
}

}  // namespace
