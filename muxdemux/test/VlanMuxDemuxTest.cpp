// The per-packet paths over packets in memory, the traces, and the lifecycle without a device.
#include <tolva/muxdemux/VlanMuxDemux.h>

#include <pam/test/Frames.h>

#include <zel/Machine.h>
#include <zel/Trace.h>
#include <zel/Tracelet.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Tolva {

// Every field, so that a failure shows which reason moved.
void PrintTo(VlanMuxDemux::Drops const& d, std::ostream* os) {
  *os << "truncated " << d.truncated << ", queueFull " << d.queueFull << ", undelivered " << d.undelivered
      << ", sendErrors " << d.sendErrors << ", inactive " << d.inactive << ", noManyPam " << d.noManyPam
      << ", noOnePam " << d.noOnePam << ", shortFrame " << d.shortFrame << ", reservedVlan " << d.reservedVlan
      << ", keyAbove4094 " << d.keyAbove4094;
}

}  // namespace Tolva

namespace {

using Corvid::PamMuxDemux;
using Corvid::Pkt;
using PamFrames::Bytes;
using PamFrames::frame;
using Tolva::VlanMuxDemux;

// The key untag() returns in place of a VLAN id when it drops a frame. It does so before it writes
// to the packet, so the cases below that expect it also expect the bytes unchanged.
constexpr std::uint32_t drop = PamMuxDemux::dropKey;

// With an empty device name doInitMux() sets the mode and returns before it opens an endpoint, so
// no network device is needed. Each call gives a multiplexer of its own, with its drop counters at
// zero.
Zel::Ptr<VlanMuxDemux> mux(std::uint16_t native, bool leave) {
  return Tolva::vlanMuxDemuxFactory(nullptr, "", Bridging::VlanIdOrNone(native), leave);
}

Bytes bytesOf(Pkt const& p) { return Bytes(p.bytes().begin(), p.bytes().end()); }

// One frame through decapsulate(). A native of 0 stands for no native VLAN, and untag() then
// returns 0 as the key.
struct DecapCase {
  char const* what;
  Bytes in;
  std::uint16_t native;
  bool leave;
  std::uint32_t vlan;        // returned
  std::optional<Bytes> out;  // the packet afterwards; none: unchanged
};

TEST(VlanMuxDemuxTest, Decapsulate) {
  // The tag's low 12 bits are the VLAN id and its top 3 bits the priority: 0xa064 is priority 5 on
  // VLAN 100.
  Bytes const v100 = frame({0x8100, 0xa064, 0x0800}, 64);
  // The same priority over VLAN id 0, for which untag() returns the native VLAN's value.
  Bytes const prio = frame({0x8100, 0xa000, 0x0800}, 64);
  // The lengths sit on both sides of untag()'s two limits: 14 bytes pass untagged and 13 do not,
  // 18 pass tagged and 17 do not. The second limit is tested before leaveVlanHdr_ is looked at, so
  // 17 bytes are dropped with the tag left too. Only 0x8100 counts as a tag, so a length field
  // such as 0x002e takes the same way as an EtherType.
  std::vector<DecapCase> const cases = {
      {"untagged to the native VLAN", frame({0x0800}, 60), 10, false, 10, {}},
      {"untagged without a native VLAN", frame({0x0800}, 60), 0, false, 0, {}},
      {"802.3 length field", frame({0x002e}, 60), 10, false, 10, {}},
      {"tagged: priority and DEI ignored", v100, 10, false, 100, frame({0x0800}, 60)},
      {"tagged, tag left", v100, 10, true, 100, {}},
      {"0x88a8 is not a tag here", frame({0x88a8, 0x0064, 0x0800}, 64), 10, false, 10, {}},
      {"doubly tagged loses the outer tag", frame({0x8100, 0x0064, 0x8100, 0x00c8, 0x0800}, 68), 10, false, 100,
       frame({0x8100, 0x00c8, 0x0800}, 64)},
      {"priority tag to the native VLAN", prio, 10, false, 10, frame({0x0800}, 60)},
      {"priority tag, tag left", prio, 10, true, 10, {}},
      {"priority tag without a native VLAN", frame({0x8100, 0x0000, 0x0800}, 64), 0, false, 0, frame({0x0800}, 60)},
      {"VLAN 4095 dropped", frame({0x8100, 0x0fff, 0x0800}, 64), 10, false, drop, {}},
      {"VLAN 4094", frame({0x8100, 0xeffe, 0x0800}, 64), 10, false, 4094, frame({0x0800}, 60)},
      {"header only, untagged", frame({0x0800}, 14), 10, false, 10, {}},
      {"header only, tagged", frame({0x8100, 0x0064, 0x0800}, 18), 10, false, 100, frame({0x0800}, 14)},
      {"13 bytes dropped", frame({}, 13), 10, false, drop, {}},
      {"tagged, 17 bytes dropped", frame({0x8100, 0x0064, 0x08}, 17), 10, false, drop, {}},
      {"tagged, 17 bytes dropped with the tag left", frame({0x8100, 0x0064, 0x08}, 17), 10, true, drop, {}},
      {"empty dropped", {}, 10, false, drop, {}},
  };
  for (auto const& c : cases) {
    Zel::Ptr<VlanMuxDemux> m = mux(c.native, c.leave);
    Zel::Ptr<Pkt> p = Pkt::copyOf(c.in);
    // The packet is edited in place, so its bytes are compared only after this call: a 64-byte
    // tagged frame is then 60 bytes long, unless the tag is left.
    EXPECT_EQ(m->decapsulate(p), c.vlan) << c.what;
    EXPECT_EQ(bytesOf(*p), c.out.value_or(c.in)) << c.what;
  }
}

// One frame through doEncapsulate(). With less than 4 bytes of headRoom the tag goes in by way of
// pushTagGrowing(), otherwise straight into the room there is.
struct EncapCase {
  char const* what;
  Bytes in;
  std::uint32_t from;
  bool leave;
  std::size_t headRoom;
  std::optional<Bytes> out;  // none: dropped (emptied)
};

TEST(VlanMuxDemuxTest, DoEncapsulate) {
  Bytes const ip = frame({0x0800}, 60);
  Bytes const ip100 = frame({0x8100, 0x0064, 0x0800}, 64);
  // tag() tests the key first, then leaveVlanHdr_, then the length, which is why key 5000 is
  // dropped even with the tag left. Key 4196 is 4096 + 100: cut to 12 bits it would read as VLAN
  // 100.
  std::vector<EncapCase> const cases = {
      {"VLAN 100", ip, 100, false, 32, ip100},
      {"no head room: a new buffer, the same bytes", ip, 100, false, 0, ip100},
      {"3 bytes of head room", ip, 100, false, 3, ip100},
      {"VLAN 4094", ip, 4094, false, 32, frame({0x8100, 0x0ffe, 0x0800}, 64)},
      {"key 0: a priority tag", ip, 0, false, 32, frame({0x8100, 0x0000, 0x0800}, 64)},
      {"a tagged frame gains an outer tag", ip100, 200, false, 32, frame({0x8100, 0x00c8, 0x8100, 0x0064, 0x0800}, 68)},
      {"header only", frame({0x0800}, 14), 7, false, 32, frame({0x8100, 0x0007, 0x0800}, 18)},
      {"tag left", ip, 100, true, 32, ip},
      {"key 4095 dropped", ip, 4095, false, 32, {}},
      {"key 4196 dropped, never VLAN 100", ip, 4196, false, 32, {}},
      {"key above 4094 dropped with the tag left", ip, 5000, true, 32, {}},
      {"13 bytes dropped", frame({}, 13), 100, false, 32, {}},
  };
  for (auto const& c : cases) {
    // The native VLAN plays no part on the way out, since tag() does not read it; one value serves
    // all the cases.
    Zel::Ptr<VlanMuxDemux> m = mux(10, c.leave);
    Zel::Ptr<Pkt> p = Pkt::copyOf(c.in, c.headRoom);
    m->doEncapsulate(p, c.from);
    // A drop shows as an empty packet, because tag() returns nothing and sets the length to 0
    // instead.
    EXPECT_EQ(bytesOf(*p), c.out.value_or(Bytes())) << c.what;
  }
}

TEST(VlanMuxDemuxTest, TagsInPlaceWhileThereIsHeadRoom) {
  Zel::Ptr<VlanMuxDemux> m = mux(10, false);
  // Exactly 4 bytes of head room, the least with which the tag needs no new buffer.
  Zel::Ptr<Pkt> p = Pkt::copyOf(frame({0x0800}, 60), 4);
  std::uint8_t const* const payload = p->data() + 14;
  m->doEncapsulate(p, 100);
  // The packet now begins 4 bytes earlier, so the payload is at offset 14 + 4 = 18 at the same
  // address. In a new buffer the address would differ.
  EXPECT_EQ(p->data() + 18, payload);
  EXPECT_EQ(m->decapsulate(p), 100u);
  EXPECT_EQ(p->data() + 14, payload);
}

// One call reads every reason a frame was lost, the one endpoint's included, and each lost frame
// is under exactly one of them.
TEST(VlanMuxDemuxTest, EveryDropIsCountedOnceUnderItsReason) {
  Zel::Ptr<VlanMuxDemux> m = mux(10, false);
  // Stands in for a device: refuses frames above 100 bytes, and has lost frames below itself.
  struct Sink : Corvid::Pam {
    bool send(Zel::Ptr<Pkt> const& p) override {
      // The limit applies to the frame as tagged: 100 bytes sent from VLAN 100 arrive here as 104
      // and are refused, while 60 arrive as 64 and pass.
      if (p->len() > 100) return sent(false);
      out.push_back(Bytes(p->bytes().begin(), p->bytes().end()));
      return sent(true);
    }
    // Fixed numbers, which drops() must show from the start and which must not grow as the steps
    // run.
    RxDrops rxDrops() const noexcept override { return {.truncated = 3, .queueFull = 5}; }
    std::vector<Bytes> out;
  };
  Zel::Ptr<Sink> one(new Sink);
  m->onePamIs(one);
  std::vector<Bytes> heard;
  // VLAN 200 gets no endpoint, which the noManyPam step relies on. Key 4196 gets one although it
  // is no VLAN id, so that its frame gets as far as tag().
  for (std::uint32_t key : {10u, 100u, 4196u}) {
    m->manyPamIs(key)->receiverIs(
        [&](Zel::Ptr<Pkt> const& p) { heard.push_back(Bytes(p->bytes().begin(), p->bytes().end())); });
  }
  // Carried from step to step, never reset: each comparison shows that the step's own counter rose
  // by one and that no other field moved.
  VlanMuxDemux::Drops expected;
  expected.truncated = 3;
  expected.queueFull = 5;
  EXPECT_EQ(m->drops(), expected);

  struct Step {
    char const* what;
    std::function<void()> run;
    // A pointer to a member of the base's Drops converts to this type, so one field names the
    // base's reasons and the multiplexer's own.
    std::uint64_t VlanMuxDemux::Drops::*reason;  // null: passes
  };
  // The frame is captured by copy because the steps run after the temporary passed in here is
  // gone; the endpoints are captured by reference and outlive the steps.
  auto in = [&](Bytes const& f) { return [&, f] { one->deliver(Pkt::copyOf(f)); }; };
  auto out = [&](std::uint32_t vlan, Bytes const& f) {
    return [&, vlan, f] { m->manyPam(vlan)->send(Pkt::copyOf(f)); };
  };
  using D = VlanMuxDemux::Drops;
  std::vector<Step> const steps = {
      {"in: 10 bytes", in(frame({}, 10)), &D::shortFrame},
      {"in: VLAN 4095", in(frame({0x8100, 0x0fff, 0x0800}, 64)), &D::reservedVlan},
      {"in: VLAN 200 has no endpoint", in(frame({0x8100, 0x00c8, 0x0800}, 64)), &D::noManyPam},
      {"in: VLAN 100", in(frame({0x8100, 0x0064, 0x0800}, 64)), nullptr},
      {"out: key 4196", out(4196, frame({0x0800}, 60)), &D::keyAbove4094},
      {"out: 12 bytes", out(100, frame({}, 12)), &D::shortFrame},
      {"out: refused by the one endpoint", out(100, frame({0x0800}, 100)), &D::sendErrors},
      {"out: VLAN 100", out(100, frame({0x0800}, 60)), nullptr},
      {"in: notifications off",
       [&] {
         m->hasNotificationActiveIs(false);
         one->deliver(Pkt::copyOf(frame({0x0800}, 60)));
         // Switched on again within the step, as the mode is in the next one, so that no setting
         // leaks into what follows.
         m->hasNotificationActiveIs(true);
       },
       &D::undelivered},
      {"out: demultiplexing only",
       [&] {
         m->modeIs(PamMuxDemux::Mode::demux);
         m->manyPam(10)->send(Pkt::copyOf(frame({0x0800}, 60)));
         m->modeIs(PamMuxDemux::Mode::muxDemux);
       },
       &D::inactive},
  };
  for (auto const& step : steps) {
    step.run();
    if (step.reason) ++(expected.*step.reason);
    EXPECT_EQ(m->drops(), expected) << step.what;
  }
  // Of all the steps only the two with no reason get a frame through, one inbound and one
  // outbound. A frame both counted and passed on would show up here or in the sink.
  EXPECT_EQ(heard, (std::vector<Bytes>{frame({0x0800}, 60)}));
  EXPECT_EQ(one->out, (std::vector<Bytes>{frame({0x8100, 0x0064, 0x0800}, 64)}));
  // The sending endpoints keep their own counts besides.
  EXPECT_EQ(m->manyPam(4196)->counters().sendErrors, 1u);
  // The 12-byte frame and the refused one: two reasons in drops(), but one count at the endpoint
  // that sent them.
  EXPECT_EQ(m->manyPam(100)->counters().sendErrors, 2u);
}

struct TraceFixture : ::testing::Test {
  TraceFixture() {
    Zel::traceSinkIs([this](Zel::TraceLine const& l) { lines.push_back(l); });
    Zel::traceLevelEnabledIs("VlanMuxDemux", 8, true);
    // The process's records may include those of earlier tests, so only what is written from here
    // on is compared.
    since = Zel::Tracelet::process().written();
  }
  ~TraceFixture() override {
    Zel::traceLevelEnabledIs("VlanMuxDemux", 8, false);
    // The sink holds a pointer to this fixture and must be taken out before the fixture goes.
    Zel::traceSinkIs(nullptr);
  }
  std::vector<std::pair<int, std::string>> tracelets() const {
    std::vector<std::pair<int, std::string>> out;
    for (auto const& r : Zel::Tracelet::process().recordsSince(since))
      if (std::string(r.sourceTag) == "VlanMuxDemux") out.emplace_back(r.line, r.text);
    return out;
  }
  std::vector<Zel::TraceLine> lines;
  std::uint64_t since;
};

TEST_F(TraceFixture, EachPointTracesAtLevel8AndWritesATracelet) {
  Zel::Ptr<VlanMuxDemux> m = mux(10, false);
  Zel::Ptr<Pkt> p = Pkt::copyOf(frame({0x0800}, 60));
  // The packet gains a tag here, loses it in the first decapsulate() and is untagged in the
  // second, which makes 1 + 2 + 1 = 4 trace lines.
  m->doEncapsulate(p, 100);
  EXPECT_EQ(m->decapsulate(p), 100u);
  EXPECT_EQ(m->decapsulate(p), 10u);  // untagged now: no exit trace
  char const* const enc = "virtual void Tolva::VlanMuxDemux::doEncapsulate(const Ptr&, U32)";
  char const* const dec = "virtual U32 Tolva::VlanMuxDemux::decapsulate(const Ptr&)";
  ASSERT_EQ(lines.size(), 4u);
  struct Expected {
    int line;
    char const* function;
    std::string text;
  };
  std::vector<Expected> const expected = {
      {31, "doEncapsulate", std::string(enc) + "100"},
      {65, "decapsulate", dec},
      {92, "decapsulate", std::string(dec) + "100"},
      {65, "decapsulate", dec},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].facility, "VlanMuxDemux");
    EXPECT_EQ(lines[i].context, "<unknown>");
    EXPECT_EQ(lines[i].level, 8u);
    EXPECT_EQ(lines[i].sourceTag, "VlanMuxDemux");
    EXPECT_EQ(lines[i].line, expected[i].line);
    EXPECT_EQ(lines[i].function, expected[i].function);
    EXPECT_EQ(lines[i].text.string(), expected[i].text);
  }
  using Records = std::vector<std::pair<int, std::string>>;
  // A record holds the fixed text alone, without the VLAN that the trace line appends.
  Records const once = {{31, enc}, {65, dec}, {92, dec}, {65, dec}};
  EXPECT_EQ(tracelets(), once);

  // With the level off the points still write their records: on a thread that has written before,
  // and on one that has not.
  Zel::traceLevelEnabledIs("VlanMuxDemux", 8, false);
  // Pushes the tag and takes it off again, so the packet ends as it began and the round can be
  // repeated.
  auto roundTrip = [&] {
    m->doEncapsulate(p, 100);
    EXPECT_EQ(m->decapsulate(p), 100u);
    EXPECT_EQ(m->decapsulate(p), 10u);
  };
  roundTrip();
  // Joined at once: the packet is used by one thread at a time, and the records keep a known
  // order.
  std::thread(roundTrip).join();
  EXPECT_EQ(lines.size(), 4u);
  Records thrice = once;
  for (int i = 0; i < 2; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
  EXPECT_EQ(tracelets(), thrice);
  // The coverage stream turns every point on, whatever the level.
  Zel::traceCoverageActiveIs(true);
  m->doEncapsulate(p, 200);
  // Switched off before the assertion below, which would leave the test early on failure with the
  // process-wide setting still on.
  Zel::traceCoverageActiveIs(false);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].text.string(), std::string(enc) + "200");
}

TEST(VlanMuxDemuxTest, WithoutADeviceTheGivenEndpointStays) {
  struct Null : Corvid::Pam {
    bool send(Zel::Ptr<Pkt> const&) override { return sent(true); }
  };
  Zel::Ptr<Corvid::Pam> one(new Null);
  Zel::Ptr<VlanMuxDemux> m = Tolva::vlanMuxDemuxFactory(one, "", Bridging::VlanIdOrNone(10), false);
  EXPECT_EQ(m->fwkType(), "Tolva::VlanMuxDemux");
  EXPECT_EQ(m->mode(), PamMuxDemux::Mode::muxDemux);
  EXPECT_TRUE(m->initialized());
  EXPECT_TRUE(m->hasNotificationActive());
  EXPECT_EQ(m->onePam(), one);
  EXPECT_EQ(m->ethPam(), nullptr);
  EXPECT_EQ(m->nativeVlanId(), Bridging::VlanIdOrNone(10));
  // With no ethPam this returns at once, so the given endpoint keeps its receiver until
  // notifications are switched off.
  m->doPrepareToDie();
  EXPECT_EQ(m->onePam(), one);
  EXPECT_TRUE(one->receiver());
  m->hasNotificationActiveIs(false);
  EXPECT_FALSE(one->receiver());
  m->zelDoZombieReactors(true);
  EXPECT_TRUE(m->zelZombieReactors());
  ASSERT_NE(Zel::machineType(*m), nullptr);
  EXPECT_EQ(Zel::machineType(*m)->attribute(264)->name, "decapsulate");
  // The destructor marks the reactors too; they are marked already, so the override's test skips
  // the base call.
  m = nullptr;
  EXPECT_FALSE(one->receiver());
}

TEST(VlanMuxDemuxTest, AnUnknownDeviceLeavesNoMultiplexer) {
  try {
    Tolva::vlanMuxDemuxFactory(nullptr, "nosuchdev7", Bridging::VlanIdOrNone(), false);
    // Reached only if the factory returns; the test would otherwise pass without an exception.
    ADD_FAILURE() << "made a multiplexer";
  } catch (std::system_error const& e) {
    EXPECT_NE(std::string(e.what()).find("\"nosuchdev7\""), std::string::npos) << e.what();
  }
}

}  // namespace
