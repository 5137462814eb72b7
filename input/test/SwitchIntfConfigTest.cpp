// A source's switchport input: defaults, the limits of the truncation sizes, and the input's own
// switchport mode.
#include "Support.h"

#include <tolva/input/Input.h>

#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

// Each override hands its line to note, which records it before any throw, so even a failing
// callback leaves its line in the log. Changes to attributes without an override here leave no
// line, so an exact comparison of the log covers these four callbacks only.
struct SwitchIntfObserver : RecordingObserver<SwitchIntfConfig::Notifiee> {
  void onTapTruncationSize() override { note("tapTruncationSize"); }
  void onToolTruncationSize() override { note("toolTruncationSize"); }
  void onVlanTpid() override { note("vlanTpid"); }
  void onTrunkGroup(Zel::String8 name) override { note("trunkGroup " + name.string()); }
};

// Attaching records nothing by itself: the tests rely on a log that starts empty and holds only
// what changed after this call.
template <class E>
Zel::Ptr<SwitchIntfObserver> observe(Zel::Ptr<E> const& e) {
  Zel::Ptr<SwitchIntfObserver> o = new SwitchIntfObserver;
  o->notifierIs(e);
  return o;
}

Corvid::IntfId const eth3{Zel::String8("Ethernet3")};

// Sets an attribute the way the framework's reflection does: by name, from its text.
void setByReflection(SwitchIntfConfig& intf, char const* attr, std::uint16_t v) {
  auto const* type = Zel::TypeRegistry::instance().type("Bridging::Input::SwitchIntfConfig");
  // ASSERT_NE returns from this helper only, which is why the helper must return void. The calling
  // test carries on, and its own value checks then fail as well because nothing was set.
  ASSERT_NE(type, nullptr);
  auto const* info = type->attribute(Zel::String8(attr));
  ASSERT_NE(info, nullptr);
  // The number travels as decimal text, 9237 as "9237". A RangeException raised on the way must
  // reach the caller, which is where the limit test catches it.
  info->setText(intf, Zel::String8(std::to_string(v)));
}

TEST(InputSwitchIntfConfig, StartsWithTheDefaults) {
  Zel::Ptr<SwitchIntfConfig> intf = switchIntfConfigFactory(eth3, SwitchportMode::trunk);
  EXPECT_EQ(intf->name(), "");
  EXPECT_EQ(intf->intfId(), eth3);
  EXPECT_EQ(intf->switchportMode(), SwitchportMode::trunk);
  EXPECT_TRUE(intf->enabled());
  EXPECT_EQ(intf->accessVlan(), VlanId(1));
  EXPECT_EQ(intf->trunkNativeVlan(), VlanIdOrNone(1));
  EXPECT_EQ(intf->tapNativeVlan(), VlanIdOrNone(1));
  EXPECT_EQ(intf->tapIdentificationVlan(), VlanIdOrNone(0));
  EXPECT_EQ(intf->trunkAllowedVlans(), "1-4094");
  EXPECT_EQ(intf->tapAllowedVlans(), "1-4094");
  EXPECT_EQ(intf->toolAllowedVlans(), "1-4094");
  EXPECT_EQ(intf->toolDot1qRemoveVlans(), "");
  EXPECT_EQ(intf->tapTruncationSize(), 0);
  EXPECT_EQ(intf->toolTruncationSize(), 0);
  EXPECT_TRUE(intf->macLearningEnabled());
  EXPECT_TRUE(intf->floodingEnabled());
  EXPECT_TRUE(intf->defaultPrivateVlanMapping());
  EXPECT_FALSE(intf->tapMplsPop());
  EXPECT_FALSE(intf->blockUnknownUnicast());
  EXPECT_FALSE(intf->blockUnknownMulticast());
  EXPECT_FALSE(intf->toolIdentityTagging());
  EXPECT_FALSE(intf->trunkPrivateVlanMapping());
  EXPECT_EQ(intf->ingressNativeVlanXlate(), VlanIdOrNone(0));
  EXPECT_EQ(intf->vlanTpid(), VlanTpidOrNone(0x8100));
  EXPECT_EQ(intf->sourceportFilterMode(), SourceportFilterMode::sourceportFilterEnabled);
  // The limit test below sets 9236 and 9237 as literals, so a change to this maximum has to be
  // made there too.
  EXPECT_EQ(intf->tapTruncationSizeMax(), 9236);
  EXPECT_EQ(intf->toolTruncationSizeMax(), 9236);
  EXPECT_EQ(intf->tapGroupDefault(), "default.null.group");
  // One check covers seven collections at once; a failure shows the total but not which collection
  // was filled.
  EXPECT_EQ(intf->trunkGroupCount() + intf->privateVlanMappingCount() + intf->tapGroupCount() +
                intf->tapRawIntfCount() + intf->toolGroupCount() + intf->ingressVlanXlateCount() +
                intf->egressVlanXlateCount(),
            0u);
  // Ids are pinned by number because observers receive them as numbers: the throwing observer
  // below expects 291 for vlanTpid, the id just before sourceportFilterMode.
  EXPECT_EQ(intf->attributeString(278), "tapTruncationSize");
  EXPECT_EQ(intf->attributeString(292), "sourceportFilterMode");
}

// One way of setting one truncation size, with what to expect from it. The members are plain
// function pointers, so the lambdas that fill them cannot capture anything.
struct TruncationCase {
  char const* what;
  void (*set)(SwitchIntfConfig&, std::uint16_t);
  std::uint16_t (*get)(SwitchIntfConfig const&);
  // Reads the size that the case does not set. It must stay 0, which catches a setter that writes
  // to the wrong attribute.
  std::uint16_t (*getOther)(SwitchIntfConfig const&);
  char const* callback;
  char const* error;
};

class InputTruncationLimit : public ::testing::TestWithParam<TruncationCase> {};

// The version counts accepted changes: 9236 takes it to 1, the two refused values leave it there,
// and the final 0 takes it to 2.
TEST_P(InputTruncationLimit, TheMaximumIsAcceptedAndAboveItNothingChanges) {
  auto const& c = GetParam();
  Zel::Ptr<SwitchIntfConfig> intf = switchIntfConfigFactory(eth3, SwitchportMode::tap);
  auto observer = observe(intf);
  // The maximum itself is allowed; the error text speaks of a size greater than the maximum, not
  // equal to it.
  c.set(*intf, 9236);
  EXPECT_EQ(c.get(*intf), 9236);
  EXPECT_EQ(observer->log, (std::vector<std::string>{c.callback}));

  // 9237 is the first value past the limit and 65535 the largest a 16-bit size can hold.
  for (std::uint16_t tooBig : {std::uint16_t(9237), std::uint16_t(65535)}) {
    try {
      c.set(*intf, tooBig);
      // Reached only if the setter did not throw. ADD_FAILURE does not end the test, so the other
      // value is still tried.
      ADD_FAILURE() << "no error for " << tooBig;
    } catch (Zel::RangeException const& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // A refused value must leave no trace: the earlier size, the other size, the version and the log
  // are all as they were before the loop.
  EXPECT_EQ(c.get(*intf), 9236);
  EXPECT_EQ(c.getOther(*intf), 0);
  EXPECT_EQ(intf->version(), 1u);
  EXPECT_EQ(observer->log.size(), 1u);

  // Going back to the default is a change like any other, since it differs from the stored 9236.
  c.set(*intf, 0);
  EXPECT_EQ(c.get(*intf), 0);
  EXPECT_EQ(intf->version(), 2u);
}

// The last argument names each test after `what`, which must therefore be unique and made of
// letters and digits. Both direct and reflected cases expect the same callback and the same error
// text.
INSTANTIATE_TEST_SUITE_P(
    Sizes, InputTruncationLimit,
    ::testing::Values(
        TruncationCase{"tap", [](SwitchIntfConfig& i, std::uint16_t v) { i.tapTruncationSizeIs(v); },
                       [](SwitchIntfConfig const& i) { return i.tapTruncationSize(); },
                       [](SwitchIntfConfig const& i) { return i.toolTruncationSize(); }, "tapTruncationSize",
                       "SwitchIntfConfig::tapTruncationSize > "
                       "SwitchIntfConfig::tapTruncationSizeMax not allowed"},
        TruncationCase{"tool", [](SwitchIntfConfig& i, std::uint16_t v) { i.toolTruncationSizeIs(v); },
                       [](SwitchIntfConfig const& i) { return i.toolTruncationSize(); },
                       [](SwitchIntfConfig const& i) { return i.tapTruncationSize(); }, "toolTruncationSize",
                       "SwitchIntfConfig::toolTruncationSize > "
                       "SwitchIntfConfig::toolTruncationSizeMax not allowed"},
        // The limit holds for the framework's reflection too, not only for direct calls.
        TruncationCase{"tapByReflection",
                       [](SwitchIntfConfig& i, std::uint16_t v) { setByReflection(i, "tapTruncationSize", v); },
                       [](SwitchIntfConfig const& i) { return i.tapTruncationSize(); },
                       [](SwitchIntfConfig const& i) { return i.toolTruncationSize(); }, "tapTruncationSize",
                       "SwitchIntfConfig::tapTruncationSize > "
                       "SwitchIntfConfig::tapTruncationSizeMax not allowed"},
        TruncationCase{"toolByReflection",
                       [](SwitchIntfConfig& i, std::uint16_t v) { setByReflection(i, "toolTruncationSize", v); },
                       [](SwitchIntfConfig const& i) { return i.toolTruncationSize(); },
                       [](SwitchIntfConfig const& i) { return i.tapTruncationSize(); }, "toolTruncationSize",
                       "SwitchIntfConfig::toolTruncationSize > "
                       "SwitchIntfConfig::toolTruncationSizeMax not allowed"}),
    [](auto const& info) { return std::string(info.param.what); });

// A throw from a callback reaches neither the setter's caller nor the other observer; it comes
// back to the observer that threw, through onNotificationException with the attribute's id.
TEST(InputSwitchIntfConfig, AThrowingObserverDoesNotStopTheChange) {
  Zel::Ptr<SwitchIntfConfig> intf = switchIntfConfigFactory(eth3, SwitchportMode::access);
  auto thrower = observe(intf);
  thrower->throwing = true;
  // The second observer shows that delivery goes on: its log must hold the change although the
  // first observer threw on it.
  auto after = observe(intf);
  intf->vlanTpidIs(VlanTpidOrNone(0x88a8));
  EXPECT_EQ(intf->vlanTpid(), VlanTpidOrNone(0x88a8));
  EXPECT_EQ(thrower->failures, (std::vector<Zel::AttributeId>{291}));
  EXPECT_EQ(after->log, (std::vector<std::string>{"vlanTpid"}));
}

// A trunk group set to false is an entry with the value false, not an absent one. The version goes
// to 1 when "x" is added and to 2 when it is removed; the second removal finds nothing and adds
// none.
TEST(InputSwitchIntfConfig, SetsKeepFalseAndDelAllNotifiesPerKey) {
  Zel::Ptr<SwitchIntfConfig> intf = switchIntfConfigFactory(eth3, SwitchportMode::access);
  auto observer = observe(intf);
  intf->trunkGroupIs("x", false);
  EXPECT_FALSE(intf->trunkGroup("x"));
  // The count is what proves the entry exists, since the value read above is false either way.
  EXPECT_EQ(intf->trunkGroupCount(), 1u);
  EXPECT_FALSE(intf->trunkGroupDel("x"));
  EXPECT_FALSE(intf->trunkGroupDel("x"));  // absent now: no change
  EXPECT_EQ(intf->version(), 2u);
  for (auto name : {"a", "b", "c"}) intf->trunkGroupIs(name, true);
  // Drops the lines from the calls above, so that the three counted below come from
  // trunkGroupDelAll alone, one for each of "a", "b" and "c".
  observer->log.clear();
  intf->trunkGroupDelAll();
  EXPECT_EQ(intf->trunkGroupCount(), 0u);
  EXPECT_EQ(observer->log.size(), 3u);
  // Removing a key that is not there returns a default-made mapping rather than failing.
  EXPECT_EQ(intf->ingressVlanXlateDel(VlanXlateKey()), VlanXlateMapping());
}

TEST(InputSwitchportMode, TextFormsAndConversions) {
  EXPECT_EQ(stringValue(SwitchportMode::dot1qTunnel), "dot1qTunnel");
  // Formatting accepts a number past the last mode, 4, and prints it, whereas converting the same
  // number with SwitchportModeInstance throws, as the end of this test checks.
  EXPECT_EQ(stringValue(SwitchportMode(5)), "SwitchportMode(5)");
  EXPECT_EQ(valueToStrep(SwitchportMode::tool), "'tool'");
  std::ostringstream os;
  os << SwitchportMode::trunk;
  EXPECT_EQ(os.str(), "trunk");
  EXPECT_EQ(SwitchportModeInstance(4u), SwitchportMode::tool);
  EXPECT_EQ(SwitchportModeInstance(Zel::String8("tap")), SwitchportMode::tap);
  // Names match exactly: an unknown word, a different case and an empty text are all refused.
  for (char const* bad : {"routed", "Trunk", ""}) {
    try {
      SwitchportModeInstance(Zel::String8(bad));
      ADD_FAILURE() << bad;
    } catch (Zel::RangeException const& e) {
      // The message names the type only; the refused text is not part of it.
      EXPECT_STREQ(e.what(), "SwitchportMode");
    }
  }
  EXPECT_THROW(SwitchportModeInstance(5u), Zel::RangeException);
}

}  // namespace
}  // namespace Bridging::Input
