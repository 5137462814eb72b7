// A source's input: find-or-create, deletion, doCreateVlan, teardown order, and the virtual
// mutators that a type built on it overrides.
#include "Support.h"

#include <tolva/input/Input.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Bridging::Input {

namespace {

std::string text(VlanId v) { return std::to_string(v.value()); }

// A VLAN id as the attribute log delivers it: read raw, without the range check.
VlanId rawVlanId(std::uint16_t raw) {
  // The high byte goes first, so 4095 (0x0fff) becomes 0x0f, 0xff. Building the id from the stream
  // takes the reading constructor, which lets 0, 4095 and 65535 through unchanged, as the range
  // test below asserts before it relies on them.
  Zel::NboAttrLog::In in(std::vector<std::uint8_t>{std::uint8_t(raw >> 8), std::uint8_t(raw)});
  return VlanId(&in, Zel::StreamBogon());
}

// Each callback adds one entry to the inherited log, so a test can compare both the number and the
// order of notifications. VLAN and FDB entries carry the VLAN id; interface entries carry the bare
// name, so they do not tell which interface changed.
struct ConfigObserver : RecordingObserver<Config::Notifiee> {
  void onVlanConfigPriority() override { note("vlanConfigPriority"); }
  void onSwitchIntfConfigPriority() override { note("switchIntfConfigPriority"); }
  void onFdbConfigPriority() override { note("fdbConfigPriority"); }
  void onVlanConfig(VlanId v) override {
    note("vlanConfig " + text(v));
    // The hook runs after the entry is noted. A test whose hook drops the last reference to the
    // input therefore still finds this callback in the log.
    if (onVlan) onVlan();
  }
  void onSwitchIntfConfig(Corvid::IntfId) override { note("switchIntfConfig"); }
  void onFdbConfig(VlanId v) override { note("fdbConfig " + text(v)); }
  void onSourceDetail() override { note("sourceDetail"); }
  std::function<void()> onVlan;
};

Zel::Ptr<ConfigObserver> observe(Zel::Ptr<Config> const& config) {
  Zel::Ptr<ConfigObserver> o = new ConfigObserver;
  // Attaching calls nothing back, so the log starts empty even when the input already has members.
  // Where a test calls observe decides which changes its log covers.
  o->notifierIs(config);
  return o;
}

Corvid::IntfId const eth1{Zel::String8("Ethernet1")};

// A type built on a source's input that records every use of the sixteen virtual mutators and
// passes it on.
class RecordingConfig : public Config {
 public:
  // The log is borrowed, not owned. It has to outlive this object, because teardown also removes
  // members through the overrides below and they write to it.
  explicit RecordingConfig(Zel::Name name, Log* log) : Config(std::move(name)), log_(log) {}

  void vlanConfigPriorityIs(std::uint32_t v) override {
    // Noting comes before forwarding in each override. When the base implementation calls another
    // virtual mutator, the outer call then stands first in the log, as in "vlanConfigIs 5",
    // "vlanConfigNotify 5".
    note("vlanConfigPriorityIs");
    Config::vlanConfigPriorityIs(v);
  }
  void switchIntfConfigPriorityIs(std::uint32_t v) override {
    note("switchIntfConfigPriorityIs");
    Config::switchIntfConfigPriorityIs(v);
  }
  void fdbConfigPriorityIs(std::uint32_t v) override {
    note("fdbConfigPriorityIs");
    Config::fdbConfigPriorityIs(v);
  }
  Zel::Ptr<VlanConfig> vlanConfigDel(VlanId k) override {
    note("vlanConfigDel " + text(k));
    return Config::vlanConfigDel(k);
  }
  // Bulk removal and teardown come through this overload, removal by id through the one above. The
  // "(it)" in the entry keeps the two paths apart in the expected logs.
  Zel::Ptr<VlanConfig> vlanConfigDel(VlanConfigIterator& it) override {
    note("vlanConfigDel(it)");
    return Config::vlanConfigDel(it);
  }
  // Creation and deletion both end here, after the entry of the operation that caused them. A
  // find-or-create hit does not reach it.
  void vlanConfigNotify(VlanId k) override {
    note("vlanConfigNotify " + text(k));
    Config::vlanConfigNotify(k);
  }
  Zel::Ptr<VlanConfig> vlanConfigIs(VlanId k) override {
    note("vlanConfigIs " + text(k));
    return Config::vlanConfigIs(k);
  }
  Zel::Ptr<SwitchIntfConfig> switchIntfConfigDel(Corvid::IntfId k) override {
    note("switchIntfConfigDel");
    return Config::switchIntfConfigDel(k);
  }
  Zel::Ptr<SwitchIntfConfig> switchIntfConfigDel(SwitchIntfConfigIterator& it) override {
    note("switchIntfConfigDel(it)");
    return Config::switchIntfConfigDel(it);
  }
  void switchIntfConfigNotify(Corvid::IntfId k) override {
    note("switchIntfConfigNotify");
    Config::switchIntfConfigNotify(k);
  }
  Zel::Ptr<SwitchIntfConfig> switchIntfConfigIs(Corvid::IntfId k, SwitchportMode m) override {
    note("switchIntfConfigIs");
    return Config::switchIntfConfigIs(k, m);
  }
  Zel::Ptr<FdbConfig> fdbConfigDel(VlanId k) override {
    note("fdbConfigDel " + text(k));
    return Config::fdbConfigDel(k);
  }
  Zel::Ptr<FdbConfig> fdbConfigDel(FdbConfigIterator& it) override {
    note("fdbConfigDel(it)");
    return Config::fdbConfigDel(it);
  }
  void fdbConfigNotify(VlanId k) override {
    note("fdbConfigNotify " + text(k));
    Config::fdbConfigNotify(k);
  }
  Zel::Ptr<FdbConfig> fdbConfigIs(VlanId k) override {
    note("fdbConfigIs " + text(k));
    return Config::fdbConfigIs(k);
  }
  void sourceDetailIs(Zel::String8 v) override {
    note("sourceDetailIs");
    Config::sourceDetailIs(v);
  }

 private:
  void note(std::string s) { log_->push_back(std::move(s)); }
  Log* log_;
};

class InputVirtualMutators : public ::testing::Test {
 protected:
  // Declared before config on purpose: members are destroyed in reverse order, so the log still
  // exists when the fixture destroys the input and its teardown notes the removals. Swapping the
  // two lines would leave the overrides writing to a destroyed vector.
  Log calls;
  // Held as a pointer to the base type, so every call in these tests reaches the override through
  // virtual dispatch.
  Zel::Ptr<Config> config = new RecordingConfig("src", &calls);
};

TEST_F(InputVirtualMutators, SettersCalledThroughTheBaseReachTheOverride) {
  config->vlanConfigPriorityIs(1);
  config->switchIntfConfigPriorityIs(2);
  config->fdbConfigPriorityIs(3);
  config->sourceDetailIs("cli");
  EXPECT_EQ(calls,
            (Log{"vlanConfigPriorityIs", "switchIntfConfigPriorityIs", "fdbConfigPriorityIs", "sourceDetailIs"}));
  // The log shows that the override ran; reading the values back shows that it also passed them on
  // to the base.
  EXPECT_EQ(config->fdbConfigPriority(), 3u);
  EXPECT_EQ(config->sourceDetail(), "cli");
}

TEST_F(InputVirtualMutators, FindOrCreateNotifiesThroughTheOverride) {
  config->vlanConfigIs(VlanId(5));
  config->switchIntfConfigIs(eth1, SwitchportMode::trunk);
  config->fdbConfigIs(VlanId(5));
  // Each creation gives two entries, because the base find-or-create calls the virtual notify
  // operation itself. A type that overrides just the notify operation thus sees creations too.
  EXPECT_EQ(calls, (Log{"vlanConfigIs 5", "vlanConfigNotify 5", "switchIntfConfigIs", "switchIntfConfigNotify",
                        "fdbConfigIs 5", "fdbConfigNotify 5"}));
  calls.clear();
  // A hit notifies nobody, so no notify operation runs.
  config->vlanConfigIs(VlanId(5));
  EXPECT_EQ(calls, (Log{"vlanConfigIs 5"}));
}

TEST_F(InputVirtualMutators, DeletionAndDelAllGoThroughTheOverrides) {
  config->vlanConfigIs(VlanId(5));
  config->vlanConfigIs(VlanId(6));
  config->switchIntfConfigIs(eth1, SwitchportMode::access);
  config->fdbConfigIs(VlanId(5));
  // Creating the members filled the log as well; clearing it leaves the deletions alone to
  // compare.
  calls.clear();

  config->vlanConfigDel(VlanId(5));
  config->switchIntfConfigDel(eth1);
  config->fdbConfigDel(VlanId(5));
  EXPECT_EQ(calls, (Log{"vlanConfigDel 5", "vlanConfigNotify 5", "switchIntfConfigDel", "switchIntfConfigNotify",
                        "fdbConfigDel 5", "fdbConfigNotify 5"}));
  calls.clear();

  config->vlanConfigDelAll();
  // VLAN 5 went by id above, so VLAN 6 is the one member left. With a single member the expected
  // log does not depend on the hash order in which the collection is walked.
  EXPECT_EQ(calls, (Log{"vlanConfigDel(it)", "vlanConfigNotify 6"}));
}

TEST_F(InputVirtualMutators, DoCreateVlanUsesTheOverriddenFindOrCreate) {
  config->doCreateVlan(VlanId(10));
  // The VLAN input is made and announced before the FDB input is looked up, and both go through
  // the virtual find-or-create. An override of either one therefore also governs doCreateVlan.
  EXPECT_EQ(calls, (Log{"vlanConfigIs 10", "vlanConfigNotify 10", "fdbConfigIs 10", "fdbConfigNotify 10"}));
}

TEST_F(InputVirtualMutators, TeardownRemovesMembersThroughTheOverrides) {
  config->vlanConfigIs(VlanId(1));
  config->switchIntfConfigIs(eth1, SwitchportMode::access);
  config->fdbConfigIs(VlanId(1));
  calls.clear();
  // Drops the last reference. The overrides can run only while the object is still a
  // RecordingConfig: once destruction reaches the base destructor, C++ resolves virtual calls to
  // the base versions. The removals must therefore start before that point, or the log would stay
  // empty.
  config = nullptr;
  EXPECT_EQ(calls, (Log{"vlanConfigDel(it)", "vlanConfigNotify 1", "switchIntfConfigDel(it)", "switchIntfConfigNotify",
                        "fdbConfigDel(it)", "fdbConfigNotify 1"}));
}

// ---- doCreateVlan ------------------------------------------------------------------------------

struct DoCreateVlanCase {
  // Also the suffix of the generated test name, so it must be unique and keep to letters, digits
  // and underscores, as gtest requires.
  char const* what;
  bool vlanBefore;
  bool fdbBefore;
  Log callbacks;
  // How far the input's own version moves during the call. It is kept apart from the callbacks
  // because a find-or-create hit raises the version without notifying.
  std::uint64_t versionRise;
  // Named, so gtest does not print the case as raw bytes (padding included).
  friend void PrintTo(DoCreateVlanCase const& c, std::ostream* os) { *os << c.what; }
};

class InputDoCreateVlan : public ::testing::TestWithParam<DoCreateVlanCase> {};

TEST_P(InputDoCreateVlan, CreatesWhatIsMissing) {
  auto const& c = GetParam();
  Zel::Ptr<Config> config = configFactory("src");
  // The starting state is built before the observer is attached and the version is read, so
  // neither the log nor the difference below includes it.
  if (c.vlanBefore) config->newVlanConfig(VlanId(10));
  if (c.fdbBefore) config->newFdbConfig(VlanId(10));
  // Null when the case starts without an FDB input. Otherwise it is held to check later that the
  // call kept this very object and did not put a new one in its place.
  auto fdbBefore = config->fdbConfig(VlanId(10));
  auto observer = observe(config);
  auto const version = config->version();

  config->doCreateVlan(VlanId(10));

  EXPECT_EQ(observer->log, c.callbacks);
  // A difference, not an absolute number, so the expectation does not depend on what the setup did
  // to the version.
  EXPECT_EQ(config->version() - version, c.versionRise);
  ASSERT_TRUE(config->vlanConfig(VlanId(10)));
  EXPECT_EQ(config->vlanConfig(VlanId(10))->name(), "10");
  // An existing VLAN input stops the call before it looks at the FDB inputs.
  EXPECT_EQ(bool(config->fdbConfig(VlanId(10))), !c.vlanBefore || c.fdbBefore);
  if (fdbBefore) {
    EXPECT_EQ(config->fdbConfig(VlanId(10)), fdbBefore);
  }
}

// In "fdbOnly" the two columns part: the new VLAN input counts one version and notifies, while the
// existing FDB input is a hit that counts one version silently, giving one callback but a rise of
// 2. In "vlanOnly" and "both" the call returns before any find-or-create, hence 0.
INSTANTIATE_TEST_SUITE_P(
    States, InputDoCreateVlan,
    ::testing::Values(DoCreateVlanCase{"empty", false, false, {"vlanConfig 10", "fdbConfig 10"}, 2},
                      DoCreateVlanCase{"vlanOnly", true, false, {}, 0}, DoCreateVlanCase{"both", true, true, {}, 0},
                      DoCreateVlanCase{"fdbOnly", false, true, {"vlanConfig 10"}, 2}),
    [](auto const& info) { return std::string(info.param.what); });

TEST(InputDoCreateVlanRange, AnIdOutsideTheRangeLeavesNothingBehind) {
  // The nearest id below the range 1 to 4094, the nearest above it, and the largest value sixteen
  // bits can hold.
  for (std::uint16_t raw : {std::uint16_t(0), std::uint16_t(4095), std::uint16_t(65535)}) {
    SCOPED_TRACE(raw);
    Zel::Ptr<Config> config = configFactory("src");
    auto observer = observe(config);
    VlanId const bad = rawVlanId(raw);
    ASSERT_EQ(bad.value(), raw);
    // FAIL returns from the test when nothing is thrown. An exception of another type is not
    // caught here and fails the test as well, so both the type and the text of the error are
    // checked.
    try {
      config->doCreateVlan(bad);
      FAIL() << "no error";
    } catch (Zel::RangeException const& e) {
      EXPECT_STREQ(e.what(), "VlanId::value < 1 or > 4094 not allowed");
    }
    EXPECT_EQ(config->vlanConfigCount(), 0u);
    EXPECT_EQ(config->fdbConfigCount(), 0u);
    // Find-or-create counts a version even on a hit, so a version of 0 shows that the id is
    // refused before any counting, and not that a half-made member was taken out again.
    EXPECT_EQ(config->version(), 0u);
    EXPECT_TRUE(observer->log.empty());
  }
}

// ---- collections and setters --------------------------------------------------------------------

TEST(InputConfigCollections, FindOrCreateHitCountsAVersionAndNotifiesNobody) {
  Zel::Ptr<Config> config = configFactory("src");
  auto observer = observe(config);
  auto first = config->vlanConfigIs(VlanId(5));
  EXPECT_EQ(first->parent(), config.ptr());
  // The id of the collection the member sits in: 261 is the attribute that attributeString names
  // "vlanConfig". Interface inputs report 262 and FDB inputs 263 in the same way.
  EXPECT_EQ(first->parentAttrId(), 261u);
  auto const version = config->version();
  EXPECT_EQ(config->vlanConfigIs(VlanId(5)), first);
  EXPECT_EQ(config->version(), version + 1);
  // One entry for two calls: the creation notified, the hit did not.
  EXPECT_EQ(observer->log, (Log{"vlanConfig 5"}));

  auto fdb = config->fdbConfigIs(VlanId(5));
  EXPECT_EQ(fdb->parentAttrId(), 263u);
  EXPECT_EQ(fdb->name(), "");
}

// Observes the member rather than the input, since a mode change on an existing interface is
// announced by the member alone.
struct SwitchIntfObserver : SwitchIntfConfig::Notifiee {
  int modes = 0;
  void onSwitchportMode() override { ++modes; }
};

TEST(InputConfigCollections, SwitchIntfHitAppliesTheModeToTheMember) {
  Zel::Ptr<Config> config = configFactory("src");
  auto intf = config->switchIntfConfigIs(eth1, SwitchportMode::access);
  EXPECT_EQ(intf->parentAttrId(), 262u);
  auto observer = observe(config);
  Zel::Ptr<SwitchIntfObserver> memberObserver = new SwitchIntfObserver;
  // Attached after the creation with access mode, so the count of 1 below stands for the change to
  // trunk alone.
  memberObserver->notifierIs(intf);
  auto const version = config->version();

  EXPECT_EQ(config->switchIntfConfigIs(eth1, SwitchportMode::trunk), intf);
  EXPECT_EQ(intf->switchportMode(), SwitchportMode::trunk);
  EXPECT_EQ(memberObserver->modes, 1);
  // The hit counts on the input even though the input's observers hear nothing. Code that waits
  // for a callback on the input would miss this mode change.
  EXPECT_EQ(config->version(), version + 1);
  EXPECT_TRUE(observer->log.empty());
}

// An observer that drops the last reference to the input in the middle of an operation: the input
// lives until the operation returns, finishes it, and then goes with its usual teardown.
TEST(InputConfigLifetime, AnOperationKeepsItsInputAliveWhenAnObserverDropsIt) {
  struct DropOnMode : SwitchIntfConfig::Notifiee {
    // Points at the test's own pointer to the input, so clearing it inside the callback releases
    // the last outside reference while switchIntfConfigIs is still running.
    Zel::Ptr<Config>* holder = nullptr;
    void onSwitchportMode() override { *holder = nullptr; }
  };
  {
    SCOPED_TRACE("a member's observer during a find-or-create hit");
    Zel::Ptr<Config> config = configFactory("src");
    auto intf = config->switchIntfConfigIs(eth1, SwitchportMode::access);
    Zel::Ptr<DropOnMode> dropper = new DropOnMode;
    dropper->holder = &config;
    dropper->notifierIs(intf);
    // The call must still return the right member after its input has lost its holder. The local
    // intf keeps the member readable after that.
    EXPECT_EQ(config->switchIntfConfigIs(eth1, SwitchportMode::trunk), intf);
    EXPECT_FALSE(config);
    // The delayed teardown has run by now: it removed the member, which cleared its parent.
    EXPECT_EQ(intf->parent(), nullptr);
  }
  {
    SCOPED_TRACE("the input's observer during doCreateVlan");
    Zel::Ptr<Config> config = configFactory("src");
    auto observer = observe(config);
    // Fires on the first callback, before the FDB input exists, so the rest of doCreateVlan runs
    // on an input that nobody outside holds any more.
    observer->onVlan = [&] { config = nullptr; };
    config->doCreateVlan(VlanId(5));
    EXPECT_FALSE(config);
    // The first two entries come from the operation, which still creates the FDB input after the
    // drop. The last two come from the teardown that follows and removes both members.
    EXPECT_EQ(observer->log, (Log{"vlanConfig 5", "fdbConfig 5", "vlanConfig 5", "fdbConfig 5"}));
    EXPECT_EQ(observer->notifier(), nullptr);
  }
}

TEST(InputConfigCollections, DeletionReturnsTheMemberWithoutParent) {
  Zel::Ptr<Config> config = configFactory("src");
  auto observer = observe(config);
  // Deleting an absent id returns null, counts no version and notifies nobody.
  EXPECT_EQ(config->fdbConfigDel(VlanId(7)), nullptr);
  EXPECT_EQ(config->version(), 0u);
  // Unlike fdbConfigIs, this adds the member without counting a version or notifying. That is why
  // the checks below see version 1 and a single entry, both from the deletion.
  config->newFdbConfig(VlanId(7));
  auto removed = config->fdbConfigDel(VlanId(7));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->parent(), nullptr);
  EXPECT_EQ(config->version(), 1u);
  EXPECT_EQ(observer->log, (Log{"fdbConfig 7"}));
}

TEST(InputConfigLifetime, TeardownNotifiesVlansThenInterfacesThenFdbInputs) {
  Zel::Ptr<Config> config = configFactory("src");
  config->vlanConfigIs(VlanId(1));
  config->vlanConfigIs(VlanId(2));
  config->switchIntfConfigIs(eth1, SwitchportMode::access);
  config->fdbConfigIs(VlanId(1));
  // Attached after the members are in place, so the four entries below all come from the teardown.
  auto observer = observe(config);
  auto member = config->vlanConfig(VlanId(2));
  config = nullptr;
  // An assertion, not an expectation, since the lines below index the log and must not run on a
  // shorter one.
  ASSERT_EQ(observer->log.size(), 4u);
  // The two VLANs come in hash order.
  EXPECT_TRUE((observer->log[0] == "vlanConfig 1" && observer->log[1] == "vlanConfig 2") ||
              (observer->log[0] == "vlanConfig 2" && observer->log[1] == "vlanConfig 1"));
  EXPECT_EQ(observer->log[2], "switchIntfConfig");
  EXPECT_EQ(observer->log[3], "fdbConfig 1");
  // A removed member outlives its owner while it is held.
  EXPECT_EQ(member->parent(), nullptr);
  EXPECT_EQ(observer->notifier(), nullptr);
}

// The text in what does double duty: it names the test and is the name that attributeString must
// give for id. The setter is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct SetterCase {
  char const* what;
  void (*set)(Config&);
  char const* callback;
  Zel::AttributeId id;
  friend void PrintTo(SetterCase const& c, std::ostream* os) { *os << c.what; }
};

class InputConfigSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(InputConfigSetters, ReportAThrowingObserverWithTheAttributeId) {
  auto const& c = GetParam();
  Zel::Ptr<Config> config = configFactory("src");
  auto thrower = observe(config);
  thrower->throwing = true;
  // A second observer, to see that an exception from the first neither keeps the others from their
  // callback nor undoes the new value.
  auto after = observe(config);
  c.set(*config);
  EXPECT_EQ(thrower->log, (Log{c.callback}));
  // The exception does not leave the setter. It is reported to the observer that threw it, with
  // the id of the attribute being announced.
  EXPECT_EQ(thrower->failures, (std::vector<Zel::AttributeId>{c.id}));
  EXPECT_EQ(after->log, (Log{c.callback}));
  EXPECT_EQ(config->version(), 1u);
  EXPECT_EQ(config->attributeString(c.id), c.what);
  // The same value again changes nothing.
  c.set(*config);
  EXPECT_EQ(config->version(), 1u);
  EXPECT_EQ(after->log.size(), 1u);
}

// Each value differs from what a new input holds. A value equal to the stored one would be taken
// as no change, and the expected callback and version 1 would not come.
INSTANTIATE_TEST_SUITE_P(
    All, InputConfigSetters,
    ::testing::Values(
        SetterCase{"vlanConfigPriority", [](Config& c) { c.vlanConfigPriorityIs(100); }, "vlanConfigPriority", 258},
        SetterCase{"switchIntfConfigPriority", [](Config& c) { c.switchIntfConfigPriorityIs(7); },
                   "switchIntfConfigPriority", 259},
        SetterCase{"fdbConfigPriority", [](Config& c) { c.fdbConfigPriorityIs(1); }, "fdbConfigPriority", 260},
        SetterCase{"sourceDetail", [](Config& c) { c.sourceDetailIs(Zel::String8("from cli")); }, "sourceDetail", 265}),
    [](auto const& info) { return std::string(info.param.what); });

TEST(InputConfigSetters, ZeroPriorityOnANewInputChangesNothing) {
  Zel::Ptr<Config> config = configFactory("src");
  auto observer = observe(config);
  // Priorities start at 0, so this setter finds an equal value and stops before it counts or
  // notifies.
  config->vlanConfigPriorityIs(0);
  config->sourceDetailIs(Zel::String8(""));
  EXPECT_EQ(config->version(), 0u);
  EXPECT_TRUE(observer->log.empty());
}

TEST(InputConfigAttributes, NamesOfTheIds) {
  Zel::Ptr<Config> config = configFactory("src");
  EXPECT_EQ(config->name(), "src");
  // Collections and functions share one numbering: 261 is also what a VLAN input reports as its
  // parentAttrId, and 264 belongs to a function.
  EXPECT_EQ(config->attributeString(261), "vlanConfig");
  EXPECT_EQ(config->attributeString(264), "doCreateVlan");
  EXPECT_EQ(config->attributeString(266), "");
}

}  // namespace
}  // namespace Bridging::Input
