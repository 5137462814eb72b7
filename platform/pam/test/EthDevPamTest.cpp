// The device endpoint on a veth pair, each test in a network namespace of its own. The far end is
// a plain packet socket (PamNetns::RawSocket).
#include <pam/EthDevPam.h>
#include <pam/test/Frames.h>
#include <pam/test/NetnsTest.h>

#include <zel/Exception.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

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
  for (char const* name : {"nosuchdev7", "", "a-name-longer-than-ifnamsiz"}) {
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
    EXPECT_EQ(pam.devCounters().truncatedDropped, 0u);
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
    EXPECT_EQ(pam.devCounters().truncatedDropped, 1u);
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

}  // namespace
