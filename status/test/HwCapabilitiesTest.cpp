// Hardware capabilities: every stored attribute with its id and default, the constants, the
// frame size without encapsulation, the forwarding modes and the reserved-MAC groups.
#include "Support.h"

#include <tolva/status/HwCapabilities.h>

#include <algorithm>
#include <stdexcept>

using namespace StatusTest;
using Bridging::HwCapabilities;

namespace {

class CapsWatcher : public HwCapabilities::NotifieeConst {
 public:
  // The throws flag affects onL2MtuMax() alone; the other callbacks only log, even on a throwing
  // watcher.
  explicit CapsWatcher(Log& log, bool throws = false) : log_(log), throws_(throws) {}
  void onMaxFrameSize() override { log_("onMaxFrameSize"); }
  void onBridgingSupported() override { log_("onBridgingSupported"); }
  void onL2MtuMax() override {
    log_("onL2MtuMax");
    if (throws_) throw std::runtime_error("observer failed");
  }
  // The key alone is passed, not the mode, so an observer that needs the mode must read it from
  // the entity.
  void onSupportedForwardingMode(std::uint32_t key) override {
    log_("onSupportedForwardingMode(" + std::to_string(key) + ")");
  }
  void onIeeeReservedMacForwardGroup(Zel::Name name) override {
    log_("onIeeeReservedMacForwardGroup(" + std::string(name.c_str()) + ")");
  }
  void onNotificationException(Zel::AttributeId id) override { log_("exception(" + std::to_string(id) + ")"); }

 private:
  Log& log_;
  bool throws_;
};

// One stored attribute: read through its accessor and changed through its setter, as a number.
struct Stored {
  char const* name;
  Zel::AttributeId id;
  // Flags are held as 0 or 1 and the enumeration as its number, so that one loop can compare all
  // kinds of attribute.
  std::uint32_t defaultValue;
  // Takes a non-const reference like the setter; the test calls both on the same object.
  std::function<std::uint32_t(HwCapabilities&)> get;
  std::function<void(HwCapabilities&, std::uint32_t)> set;
};

// One name yields three things: its text, the getter and, by pasting "Is" to it, the setter.
// FLAG(vxlanSupported, 276, 0) gives "vxlanSupported", c.vxlanSupported() and c.vxlanSupportedIs(v
// != 0). A misspelt attribute therefore fails to compile.
#define FLAG(attr, attrId, dflt)                                                                                \
  Stored {                                                                                                      \
#attr, attrId, dflt,                                                                                        \
        [](HwCapabilities & c) { return std::uint32_t(c.attr()); }, [](HwCapabilities & c,                      \
                                                                       std::uint32_t v) { c.attr##Is(v != 0); } \
  }
// As FLAG, but the number goes through unchanged. Using FLAG for a number would reduce each value
// to 0 or 1 on its way to the setter.
#define NUMBER(attr, attrId, dflt)                                                                              \
  Stored {                                                                                                      \
#attr, attrId, dflt,                                                                                        \
        [](HwCapabilities & c) { return c.attr(); }, [](HwCapabilities & c, std::uint32_t v) { c.attr##Is(v); } \
  }

// The ids run from 260 to 313 without 261 and 297, which are checked by name in the test: 54 - 2 =
// 52 rows. internalVlanNeeded is written out by hand because its setter needs a cast to the
// enumeration, which neither macro makes.
std::vector<Stored> const storedAttributes = {
    NUMBER(maxFrameSize, 260, 9236),
    FLAG(bridgingSupported, 262, 1),
    FLAG(dot1qTunnelSupported, 263, 0),
    FLAG(taggedNativeVlanSupported, 264, 0),
    FLAG(pvstSupported, 265, 0),
    FLAG(backupInterfacesSupported, 266, 0),
    FLAG(staticMcastSupported, 267, 0),
    FLAG(noMacLearningSupported, 268, 0),
    FLAG(vlanMacLearningSupported, 269, 0),
    FLAG(privateVlansSupported, 270, 0),
    FLAG(vlanXlateSupported, 271, 0),
    FLAG(doubleVlanXlateSupported, 272, 0),
    FLAG(vlanXlateToDot1qTunnelSupported, 273, 0),
    FLAG(vlanTpidSupported, 274, 0),
    FLAG(loopProtectSupported, 275, 0),
    FLAG(vxlanSupported, 276, 0),
    FLAG(vxlanSupportedOverIpv6, 277, 0),
    FLAG(vxlanRoutingSupported, 278, 0),
    FLAG(vxlanOverlayVrfsSupported, 279, 1),
    FLAG(vxlanMcastGroupSupported, 280, 1),
    FLAG(vxlanMcastDecapOnlySupported, 281, 0),
    FLAG(vxlanTxRawSupported, 282, 1),
    FLAG(vxlanVtepCtrSupported, 283, 0),
    FLAG(vxlanControllerClientSupported, 284, 1),
    FLAG(vxlanVniCtrSupported, 285, 0),
    FLAG(overlayEcmpSupported, 286, 0),
    Stored{"internalVlanNeeded", 287, std::uint32_t(Bridging::intVlanNeeded),
           [](HwCapabilities& c) { return std::uint32_t(c.internalVlanNeeded()); },
           [](HwCapabilities& c, std::uint32_t v) { c.internalVlanNeededIs(Bridging::InternalVlanNeeded(v)); }},
    FLAG(sourceportFilterSupported, 288, 0),
    FLAG(vxlanBfdSupported, 289, 0),
    FLAG(rfc7130Supported, 290, 0),
    FLAG(vxlanLogicalRouterSupported, 291, 0),
    FLAG(vxlanL3EvpnSupported, 292, 1),
    FLAG(l2MtuSupported, 293, 0),
    NUMBER(l2MtuMax, 294, 65535),
    NUMBER(l2MtuMin, 295, 64),
    FLAG(pausePassThroughSupported, 296, 0),
    FLAG(vlanIntfInPktCountersSupported, 298, 0),
    FLAG(vlanIntfOutPktCountersSupported, 299, 0),
    FLAG(vlanIntfInUcastPktCountersSupported, 300, 0),
    FLAG(vlanIntfOutUcastPktCountersSupported, 301, 0),
    FLAG(vlanIntfInMcastPktCountersSupported, 302, 0),
    FLAG(vlanIntfOutMcastPktCountersSupported, 303, 0),
    FLAG(vlanIntfInOctetCountersSupported, 304, 0),
    FLAG(vlanIntfOutOctetCountersSupported, 305, 0),
    FLAG(vlanIntfUcastOctetCountersSupported, 306, 0),
    FLAG(vlanIntfMcastOctetCountersSupported, 307, 0),
    FLAG(vlanIntfL3CountersSupported, 308, 0),
    FLAG(vlanIntfCountersInQuilt, 309, 0),
    FLAG(vlanInCountersSupported, 310, 0),
    FLAG(vlanOutCountersSupported, 311, 0),
    FLAG(vlanBumCountersSupported, 312, 0),
    FLAG(ieeeReservedMacForwardAddrSupported, 313, 0),
};

#undef FLAG
#undef NUMBER

}  // namespace

TEST(HwCapabilities, EveryStoredAttributeHasItsIdDefaultAndSetter) {
  // Guards against a row lost or added by accident. A new stored attribute needs both its row and
  // this number changed.
  ASSERT_EQ(storedAttributes.size(), 52u);
  auto caps = Bridging::hwCapabilitiesFactory("caps");
  // All rows work on the same object, and each leaves its attribute changed. A later row finding
  // its default intact shows that the earlier setters did not touch it.
  for (auto const& a : storedAttributes) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(caps->attributeString(a.id), Zel::String8(a.name));
    EXPECT_EQ(a.get(*caps), a.defaultValue);
    auto const v = caps->version();
    a.set(*caps, a.defaultValue);  // equal: nothing
    EXPECT_EQ(caps->version(), v);
    // Picks a value that differs from the default and is valid for the kind: 0 becomes 1, 1
    // becomes 0, and a number goes up by one, as 9236 to 9237. For l2MtuMax this gives 65536, so
    // the attribute must hold more than 16 bits.
    std::uint32_t const other = a.defaultValue == 0 ? 1 : a.defaultValue == 1 ? 0 : a.defaultValue + 1;
    a.set(*caps, other);
    // Exactly one step: the real change counts once, and the equal write before it did not count.
    EXPECT_EQ(caps->version(), v + 1);
    EXPECT_EQ(a.get(*caps), other);
  }
  // These three have no row in the table. One is computed from maxFrameSize and the other two are
  // collections, so none has a plain value with a setter to run through the loop.
  EXPECT_EQ(caps->attributeString(261), Zel::String8("maxFrameSizeWithoutL2Encapsulation"));
  EXPECT_EQ(caps->attributeString(297), Zel::String8("supportedForwardingMode"));
  EXPECT_EQ(caps->attributeString(315), Zel::String8("ieeeReservedMacForwardGroup"));
}

TEST(HwCapabilities, ConstantsReadWithoutCounting) {
  auto caps = Bridging::hwCapabilitiesFactory("caps");
  // The constants are read through the object but, unlike stored attributes, must leave its access
  // count alone.
  auto const accesses = caps->accessCount();
  EXPECT_EQ(caps->maxFrameSizeDefault(), 9236u);
  EXPECT_EQ(caps->maxFrameSizeTapAgg(), 10240u);
  EXPECT_EQ(caps->ieeeReservedMacForwardAddrAll(), Corvid::EthAddr());
  EXPECT_EQ(caps->accessCount(), accesses);
}

// The difference never wraps: a frame size below the encapsulation leaves 0 bytes.
TEST(HwCapabilities, MaxFrameSizeWithoutL2Encapsulation) {
  struct Case {
    std::uint32_t maxFrameSize, expected;
  };
  auto caps = Bridging::hwCapabilitiesFactory("caps");
  // From the default frame size: 9236 - 22 = 9214.
  EXPECT_EQ(caps->maxFrameSizeWithoutL2Encapsulation(), 9214u);
  // The values lie on both sides of the 22-byte limit: 23 leaves 1, 22 leaves 0, and 10 leaves 0
  // where an unsigned subtraction would give a huge number. The largest 32-bit value checks the
  // upper end.
  for (Case c :
       {Case{10240, 10218}, Case{23, 1}, Case{22, 0}, Case{10, 0}, Case{0, 0}, Case{0xffffffff, 0xffffffff - 22}}) {
    caps->maxFrameSizeIs(c.maxFrameSize);
    // Taken after the setter, so that only the read is measured. The computed attribute counts as
    // one access, although its result depends on another attribute.
    auto const accesses = caps->accessCount();
    EXPECT_EQ(caps->maxFrameSizeWithoutL2Encapsulation(), c.expected) << c.maxFrameSize;
    EXPECT_EQ(caps->accessCount(), accesses + 1);
  }
}

TEST(HwCapabilities, SettersNotifyTheirOwnCallbackAndReportTheirOwnId) {
  auto caps = Bridging::hwCapabilitiesFactory("caps");
  Log log;
  Zel::Ptr<CapsWatcher> thrower = new CapsWatcher(log, true);
  Zel::Ptr<CapsWatcher> quiet = new CapsWatcher(log);
  thrower->notifierIs(caps);
  quiet->notifierIs(caps);

  // Both values are the defaults, so neither setter may call an observer.
  caps->maxFrameSizeIs(9236);
  caps->bridgingSupportedIs(true);
  EXPECT_TRUE(log.take().empty());
  caps->maxFrameSizeIs(10240);
  caps->bridgingSupportedIs(false);
  // Each change appears twice because two watchers are attached. Both hear the first change before
  // the second one is made.
  EXPECT_EQ(log.take(), (Events{"onMaxFrameSize", "onMaxFrameSize", "onBridgingSupported", "onBridgingSupported"}));

  EXPECT_NO_THROW(caps->l2MtuMaxIs(9000));
  // 294 is the id of l2MtuMax in the table above. The report comes right after the failing call
  // and before the quiet watcher is called, so the failure does not stop the round.
  EXPECT_EQ(log.take(), (Events{"onL2MtuMax", "exception(294)", "onL2MtuMax"}));

  // The minimum ends above the maximum of 9000 set just before, and is stored as given.
  caps->l2MtuMinIs(70000);  // no attribute is checked against another
  EXPECT_EQ(caps->l2MtuMin(), 70000u);
}

TEST(HwCapabilities, ForwardingModesAreOrderedByKey) {
  auto caps = Bridging::hwCapabilitiesFactory("caps");
  Log log;
  Zel::Ptr<CapsWatcher> watcher = new CapsWatcher(log);
  watcher->notifierIs(caps);
  auto const v0 = caps->version();
  // Key 2 goes in before key 1 on purpose: iteration must give 1, 2, while the log keeps the order
  // of the calls, 2 then 1. The third call repeats key 2 with the same mode and changes nothing.
  caps->supportedForwardingModeIs(2, Bridging::cutThrough);
  caps->supportedForwardingModeIs(1, Bridging::storeAndForward);
  caps->supportedForwardingModeIs(2, Bridging::cutThrough);
  EXPECT_EQ(caps->version(), v0 + 2);
  auto keys = collect(caps->supportedForwardingModeIteratorConst(), [](auto const& e) { return e.key(); });
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(caps->supportedForwardingMode(1), Bridging::storeAndForward);
  // A missing key reads as defaultMode, so the result alone does not tell a missing entry from one
  // stored with that mode.
  EXPECT_EQ(caps->supportedForwardingMode(7), Bridging::defaultMode);
  EXPECT_EQ(caps->supportedForwardingModeDel(7), Bridging::defaultMode);
  EXPECT_EQ(caps->version(), v0 + 2);
  EXPECT_EQ(log.take(), (Events{"onSupportedForwardingMode(2)", "onSupportedForwardingMode(1)"}));
}

TEST(HwCapabilities, GroupsAreMembersNamedByTheirKey) {
  auto caps = Bridging::hwCapabilitiesFactory("caps");
  Log log;
  Zel::Ptr<CapsWatcher> watcher = new CapsWatcher(log);
  watcher->notifierIs(caps);
  auto const v0 = caps->version();
  auto g1 = caps->ieeeReservedMacForwardGroupIs("g1");
  EXPECT_EQ(g1->name(), Zel::Name("g1"));
  EXPECT_EQ(g1->parent(), caps.ptr());
  EXPECT_EQ(g1->parentAttrId(), 315u);
  // Asking again for an existing name gives back the same group, so the call can be used to get or
  // create.
  EXPECT_EQ(caps->ieeeReservedMacForwardGroupIs("g1"), g1);
  // The two calls together raise the version by 2 but give one callback. Versions and callbacks do
  // not match one to one here, as they do for the forwarding modes.
  EXPECT_EQ(caps->version(), v0 + 2);
  EXPECT_EQ(log.take(), Events{"onIeeeReservedMacForwardGroup(g1)"});
  EXPECT_EQ(caps->ieeeReservedMacForwardGroup("g1"), g1);
  // Looking up an unknown name gives a null pointer and does not create the group.
  EXPECT_FALSE(caps->ieeeReservedMacForwardGroup("g2"));
}

TEST(HwCapabilities, DestructionRemovesGroupsButNotForwardingModes) {
  auto caps = Bridging::hwCapabilitiesFactory("caps");
  // This pointer keeps the group alive past its parent, which allows the check of its parent at
  // the end.
  auto g1 = caps->ieeeReservedMacForwardGroupIs("g1");
  caps->ieeeReservedMacForwardGroupIs("g2");
  caps->supportedForwardingModeIs(1, Bridging::cutThrough);
  caps->supportedForwardingModeIs(2, Bridging::storeAndForward);
  Log log;
  // Attached after everything is in place, so the log holds only what the destruction reports.
  Zel::Ptr<CapsWatcher> watcher = new CapsWatcher(log);
  watcher->notifierIs(caps);
  caps = nullptr;
  auto events = log.take();
  // Sorted so that the test does not depend on the order in which the groups are removed. The two
  // forwarding modes must be missing from the list.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (Events{"onIeeeReservedMacForwardGroup(g1)", "onIeeeReservedMacForwardGroup(g2)"}));
  // The surviving group no longer points to the destroyed parent.
  EXPECT_EQ(g1->parent(), nullptr);
}
