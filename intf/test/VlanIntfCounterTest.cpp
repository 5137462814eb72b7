// VLAN interface counters: the three-level tree, its writable views, the strict inserters, the
// lookup hooks and a status's cached counter.
#include "Support.h"

#include <tolva/intf/VlanIntf.h>

#include <zel/TypeRegistry.h>

using namespace IntfTest;
using Interface::VlanIntfStatistics;
using Zel::Ptr;

namespace {

class CounterWatcher : public Interface::VlanIntfCounter::NotifieeConst {
 public:
  explicit CounterWatcher(Log& log) : log_(log) {}
  void onValid() override { log_("onValid()"); }
  void onVlanStatistics() override { log_("onVlanStatistics()"); }

 private:
  Log& log_;
};

class BaseCounterWatcher : public Interface::IntfCounter::NotifieeConst {
 public:
  explicit BaseCounterWatcher(Log& log) : log_(log) {}
  void onInOctets() override { log_("base onInOctets()"); }

 private:
  Log& log_;
};

class DirWatcher : public Interface::VlanIntfCounterDir::NotifieeConst {
 public:
  explicit DirWatcher(Log& log) : log_(log) {}
  void onIntfCounter(Zel::Name name) override { log_("onIntfCounter(" + std::string(name.c_str()) + ")"); }

 private:
  Log& log_;
};

VlanIntfStatistics stats(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  return VlanIntfStatistics(a, b, c, d);
}

}  // namespace

TEST(VlanIntfCounter, SettersAndWritableViews) {
  auto counter = Interface::vlanIntfCounterFactory("current");
  Log log;
  Ptr<CounterWatcher> watcher = new CounterWatcher(log);
  Ptr<BaseCounterWatcher> base = new BaseCounterWatcher(log);
  watcher->notifierIs(counter);
  base->notifierIs(counter);
  auto const v0 = counter->version();

  counter->validIs(true);
  counter->vlanStatisticsIs(stats(0, 0, 0, 0));  // equal in all four: nothing
  counter->vlanStatisticsIs(stats(0, 0, 0, 9));
  EXPECT_EQ(counter->version(), v0 + 2);
  EXPECT_EQ(log.take(), (Events{"onValid()", "onVlanStatistics()"}));

  // A view reached through the reflection writes its field without counting a version.
  Zel::TypeInfo const* type = Zel::TypeRegistry::instance().type("Interface::VlanIntfCounter");
  ASSERT_NE(type, nullptr);
  Zel::AttributeInfo const* view = type->attribute(Zel::String8("inUcastOctets"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->id, 388u);
  auto const access = counter->accessCount();
  EXPECT_EQ(view->getText(*counter), Zel::String8("0"));
  EXPECT_GT(counter->accessCount(), access);
  view->setText(*counter, "5");
  EXPECT_EQ(counter->vlanStatistics(), stats(5, 0, 0, 9));
  EXPECT_EQ(counter->version(), v0 + 2);
  EXPECT_EQ(log.take(), Events{"onVlanStatistics()"});
  view->setText(*counter, "5");
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(type->attribute(Zel::AttributeId(391))->name, Zel::String8("outMulticastOctets"));

  counter->vlanStatisticsDoEmbeddedWriteConstraints();
  EXPECT_EQ(log.take(), Events{"onVlanStatistics()"});
  // The base's own counters reach the base observer.
  counter->inOctetsIs(1);
  EXPECT_EQ(log.take(), Events{"base onInOctets()"});
}

TEST(VlanIntfStatistics, TextForms) {
  VlanIntfStatistics const s = stats(1, 2, 3, 18446744073709551615u);
  std::string const text =
      "Value('Interface::VlanIntfStatistics', ** {'inUcastOctets': 1, 'inMulticastOctets': 2, 'outUcastOctets': 3, "
      "'outMulticastOctets': 18446744073709551615})";
  EXPECT_EQ(Interface::valueToStrep(s), Zel::String8(text));
  EXPECT_EQ(Zel::strepToValue<VlanIntfStatistics>(Zel::String8(text)), s);
  EXPECT_EQ(Zel::strepToValue<VlanIntfStatistics>(Zel::String8("Value('Interface::VlanIntfStatistics', ** {})")),
            VlanIntfStatistics());
  EXPECT_EQ(errorOf([] {
              Zel::strepToValue<VlanIntfStatistics>(Zel::String8("Value('Interface::VlanIntfStatistics', ** {"));
            }),
            "premature end of value type VlanIntfStatistics");
  EXPECT_EQ(
      errorOf([] {
        Zel::strepToValue<VlanIntfStatistics>(Zel::String8("Value('Interface::VlanIntfStatistics', ** {'x': 1})"));
      }),
      "VlanIntfStatistics has no such attribute: x");
}

TEST(VlanIntfCounterDir, StrictInsertersAndLookupHooks) {
  auto root = Interface::allVlanIntfCounterDirFactory("counters");
  auto dir = root->intfCounterDirNew(intf("Vlan3"));
  EXPECT_EQ(dir->parent(), root.ptr());
  EXPECT_EQ(errorOf<Zel::NameInUseException>([&] { root->intfCounterDirNew(intf("Vlan3")); }), "'Vlan3'");

  Log log;
  Ptr<DirWatcher> watcher = new DirWatcher(log);
  watcher->notifierIs(dir);
  auto const v0 = dir->version();
  auto current = dir->intfCounterNew("current");
  EXPECT_EQ(dir->version(), v0);
  EXPECT_EQ(log.take(), Events{"onIntfCounter(current)"});
  EXPECT_EQ(errorOf<Zel::NameInUseException>([&] { dir->intfCounterNew("current"); }), "'current'");
  EXPECT_EQ(dir->intfCounter("current"), current);
  dir->intfCounterIs("last");
  EXPECT_EQ(dir->version(), v0 + 1);

  Interface::IntfCounter* found = nullptr;
  dir->doGetIntfCounter("current", &found);
  EXPECT_EQ(found, current.ptr());
  dir->doGetIntfCounter("absent", &found);
  EXPECT_EQ(found, nullptr);
  Interface::IntfCounterDirBase* foundDir = nullptr;
  root->doGetIntfCounterDir(intf("Vlan3"), &foundDir);
  EXPECT_EQ(foundDir, dir.ptr());
  root->doGetIntfCounterDir(intf("Vlan4"), &foundDir);
  EXPECT_EQ(foundDir, nullptr);
}

TEST(VlanIntfStatusCounter, FoundThroughTheTreeCachedAndDroppedWhenItLeavesTheTree) {
  auto statusDir = Interface::vlanIntfStatusDirFactory("status");
  statusDir->counterDirPathIs("vlanCounters");
  auto status = statusDir->intfStatusIs(intf("Vlan9"), nullptr, 0, "");
  EXPECT_EQ(status->counter(), nullptr);  // no tree yet: looked up, nothing cached
  EXPECT_EQ(status->cachedCounter(), nullptr);

  auto root = Interface::allVlanIntfCounterDirFactory("vlanCounters");
  auto current = root->intfCounterDirIs(intf("Vlan9"))->intfCounterIs("current");
  Ptr<Interface::VlanIntfStatus const> constStatus = status;
  EXPECT_EQ(constStatus->counter(), current);
  EXPECT_EQ(status->cachedCounter(), nullptr);  // the const form caches nothing
  EXPECT_EQ(status->counter(), current);
  EXPECT_EQ(status->cachedCounter(), current);

  // The tree rebuilt: the cached counter left it, so the next call finds the new one.
  root = nullptr;
  EXPECT_FALSE(current->inCounterTree());
  root = Interface::allVlanIntfCounterDirFactory("vlanCounters");
  auto fresh = root->intfCounterDirIs(intf("Vlan9"))->intfCounterIs("current");
  EXPECT_EQ(constStatus->counter(), fresh);
  EXPECT_EQ(status->counter(), fresh);
  EXPECT_EQ(status->cachedCounter(), fresh);

  // A counter replaced under its name leaves the tree as well.
  auto replaced = root->intfCounterDir(intf("Vlan9"))->newIntfCounter("current");
  EXPECT_EQ(status->counter(), replaced);

  // A counter of another kind, cached and still in a tree, reads as none without a new lookup.
  Ptr<Interface::IntfCounter> plain = new Interface::IntfCounter("current");
  plain->parentIs(root->intfCounterDir(intf("Vlan9")).ptr());
  status->counterIs(nullptr);
  status->Interface::IntfStatus::counterIs(plain);
  EXPECT_EQ(status->counter(), nullptr);
  EXPECT_EQ(constStatus->counter(), nullptr);
  EXPECT_EQ(status->cachedCounter(), plain);
  plain->parentIs(nullptr);

  // A counter given to counterIs outside any tree has left none: it stays, and no lookup replaces it
  // with the tree's counter; of another kind it reads as none in both forms.
  auto own = Interface::vlanIntfCounterFactory("mine");
  status->counterIs(own);
  EXPECT_EQ(status->counter(), own);
  EXPECT_EQ(constStatus->counter(), own);
  status->Interface::IntfStatus::counterIs(new Interface::IntfCounter("other"));
  EXPECT_EQ(status->counter(), nullptr);
  EXPECT_EQ(constStatus->counter(), nullptr);
  EXPECT_EQ(status->cachedCounter()->name(), Zel::Name("other"));
}
