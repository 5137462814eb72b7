// The machine templates, exercised by a small machine shaped like the hand-written ones: it watches
// a Widget through a nested observer, follows the Widget's children with a watcher collection and
// owns sub-machines.
#include "Widget.h"

#include <zel/Dir.h>
#include <zel/Exception.h>
#include <zel/Machine.h>
#include <zel/Trace.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZelTest::Widget;

class SubMachine : public Zel::Machine {
 public:
  explicit SubMachine(int tag) : tag(tag) { ++alive; }
  ~SubMachine() override { --alive; }
  int const tag;
  static inline int alive = 0;
};

class TestMachine : public Zel::Machine {
 public:
  // Watches the machine's widget.
  class ZelWidget : public Zel::MachineNotifiee<Widget::NotifieeConst, TestMachine, Widget const> {
   public:
    using MachineNotifiee::MachineNotifiee;
    void onSize() override {
      forward([](TestMachine& m) { m.handleSize(); });
    }
    void onChild(Zel::Name const& n) override {
      forward([&](TestMachine& m) { m.handleChild(n); });
    }

   protected:
    void onNotifierIs() override { machine()->note("repointed " + watched()->name().string()); }
  };

  // Watches one child; its start-up "publishes" and its mark "withdraws", as the FDB writer's do.
  class ZelChild : public Zel::MachineNotifiee<Widget::NotifieeConst, TestMachine, Widget const> {
   public:
    ZelChild(TestMachine* m, Zel::Ptr<Widget const> const& w) : MachineNotifiee(m, w) {
      m->note("publish " + w->name().string());
    }
    void onSize() override {
      forward([&](TestMachine& m) { m.note("size of " + watched()->name().string()); });
    }

   protected:
    void onZombieReactors(bool mark) override {
      if (TestMachine* m = machine()) m->childMarked(*this, mark);
    }
  };

  explicit TestMachine(Zel::Ptr<Widget const> const& w) {
    if (w) widget_.add(w);
    ++alive;
  }
  ~TestMachine() override { --alive; }
  static Zel::Ptr<TestMachine> TestMachineIs(Zel::Ptr<Widget const> const& w) {
    return Zel::makeMachine<TestMachine>(w);
  }

  // The attribute operations a machine binds to its parts.
  Zel::Ptr<Widget const> widget() const { return widget_.get(); }
  void widgetIs(Zel::Ptr<Widget const> const& w) { widget_.set(w); }
  Zel::Ptr<Widget const> widgetDel() { return widget_.del(); }
  ZelWidget* widgetObserver() const { return widget_.observer(); }
  Zel::Ptr<ZelChild> childIs(Zel::Ptr<Widget const> const& w) {
    return child_.set(w, [](Widget const& c) { return Zel::Name(c.name()); });
  }
  Zel::Ptr<Widget const> childDel(Zel::Name const& n) { return child_.del(n); }
  Zel::Ptr<ZelChild> child(Zel::Name const& n) const { return child_.find(n); }
  std::size_t children() const { return child_.size(); }
  void childDelAll() { child_.delAll(); }
  Zel::Ptr<SubMachine> subIs(int key, int tag) {
    return subs_.findOrCreate(
        key,
        [&](SubMachine& s) {
          if (s.tag != tag) Zel::throwMachineParameterInUse("tag", Zel::valueToStrep(tag), Zel::valueToStrep(s.tag));
        },
        [&] { return Zel::makeMachine<SubMachine>(tag); });
  }
  Zel::Ptr<SubMachine> subDel(int key) { return subs_.del(key); }
  Zel::Ptr<SubMachine> markedSubIs(Zel::Name const& key) { return markedSubs_.add(key, new SubMachine(0)); }

  // Handlers.
  void handleSize() {
    note("size " + std::to_string(widget()->size()));
    if (onHandle) onHandle();
  }
  void handleChild(Zel::Name const& n) {
    Widget const* c = widget()->child(n);
    if (c)
      childIs(c);
    else
      childDel(n);
  }
  void childMarked(ZelChild& c, bool mark) {
    note((mark ? "withdraw " : "unwithdraw ") + c.watched()->name().string());
    if (throwOnMark) throw std::runtime_error("table gone");
  }

  void note(std::string s) { log.push_back(std::move(s)); }
  std::vector<std::string> log;
  std::function<void()> onHandle;
  bool throwOnMark = false;
  static inline int alive = 0;

 private:
  Zel::NestedObserver<ZelWidget> widget_{*this};
  Zel::WatcherCollection<Zel::Name, ZelChild> child_{*this, "child", "ZelTest::TestMachine"};
  Zel::MachineCollection<int, SubMachine, true> subs_{*this};
  Zel::MachineCollection<Zel::Name, SubMachine> markedSubs_{*this, Zel::MarkPolicy::pass};
};

struct MachineTest : ::testing::Test {
  Zel::Ptr<Widget> w = new Widget("w");
  std::vector<Zel::TraceLine> traced;
  void SetUp() override {
    Zel::traceSinkIs([this](Zel::TraceLine const& l) { traced.push_back(l); });
  }
  void TearDown() override {
    Zel::traceSinkIs(nullptr);
    EXPECT_EQ(TestMachine::alive, 0);
    EXPECT_EQ(SubMachine::alive, 0);
  }
};

TEST_F(MachineTest, BuiltThroughItsIsOperationAndFoundInTheRegistry) {
  Zel::TypeRegistration reg(
      {Zel::machineTypeInfo("TestMachine", "", {{"handleSize", 300, "void", Zel::AttributeInfo::function, {}, {}}})});
  Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(w);
  EXPECT_TRUE(m->hasNotificationActive());
  EXPECT_FALSE(m->zelZombieReactors());
  EXPECT_EQ(m->zelFwkActivity(), nullptr);
  EXPECT_EQ(m->fwkType(), "(anonymous namespace)::TestMachine");
  EXPECT_EQ(Zel::machineType(*m), nullptr);  // registered under another name
  Zel::TypeRegistration named({Zel::machineTypeInfo(m->fwkType().c_str(), "", {})});
  ASSERT_NE(Zel::machineType(*m), nullptr);
  EXPECT_EQ(Zel::machineType(*m)->kind, Zel::TypeInfo::Kind::machine);
  EXPECT_EQ(Zel::TypeRegistry::instance().type("TestMachine")->attribute("handleSize")->flags,
            Zel::AttributeInfo::function);

  w->sizeIs(3);
  EXPECT_EQ(m->log, (std::vector<std::string>{"size 3"}));
  EXPECT_EQ(m->widgetObserver()->name(), "w");
}

TEST_F(MachineTest, NestedObserverSetterRepointsCreatesAndDrops) {
  Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(nullptr);
  EXPECT_EQ(m->widget(), nullptr);
  m->widgetIs(nullptr);  // none and none: nothing
  EXPECT_EQ(m->widgetObserver(), nullptr);

  m->widgetIs(w);  // created watching nothing, then pointed at w: the hook runs
  EXPECT_EQ(m->widget(), w);
  EXPECT_EQ(m->log, (std::vector<std::string>{"repointed w"}));
  m->widgetIs(w);  // the same: nothing
  EXPECT_EQ(m->log.size(), 1u);

  int const before = Widget::alive;
  Zel::Ptr<Widget> other = new Widget("other");
  m->widgetIs(other);
  w = nullptr;  // the observer held the only other reference to the old widget
  EXPECT_EQ(Widget::alive, before);
  EXPECT_EQ(w, nullptr);
  w = other;
  EXPECT_EQ(m->log.back(), "repointed other");
  EXPECT_EQ(other->notifieeCount(), 1u);

  // A marked machine hands its mark to an observer that a setter creates or moves.
  m->zelDoZombieReactors(true);
  Zel::Ptr<Widget> third = new Widget("third");
  m->widgetIs(third);
  EXPECT_TRUE(m->widgetObserver()->zelZombieReactors());
  EXPECT_EQ(third->notifieeCount(), 0u);
  m->zelDoZombieReactors(false);
  EXPECT_EQ(third->notifieeCount(), 1u);

  Zel::Ptr<TestMachine::ZelWidget> o = m->widgetObserver();
  EXPECT_EQ(m->widgetDel(), third);
  EXPECT_EQ(m->widgetObserver(), nullptr);
  EXPECT_EQ(o->machine(), nullptr);
  EXPECT_TRUE(o->zelZombieReactors());
  EXPECT_FALSE(o->hasNotificationActive());
  third->sizeIs(9);  // the dropped observer forwards nothing
  EXPECT_EQ(m->widgetDel(), nullptr);
}

// The machine's mark and switch, in every order of four changes from a fresh machine: the nested
// observer is registered exactly while the machine is switched on and unmarked, and a callback
// reaches the machine exactly then.
TEST_F(MachineTest, MarksAndSwitchesInEveryOrder) {
  enum Op { mark, unmark, off, on };
  std::vector<Op> ops = {mark, unmark, off, on};
  std::sort(ops.begin(), ops.end());
  int orders = 0;
  do {
    for (bool twice : {false, true}) {
      Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(w);
      bool marked = false, active = true;
      for (Op op : ops) {
        for (int i = 0; i < (twice ? 2 : 1); ++i) {  // a repeated change changes nothing more
          switch (op) {
            case mark:
              m->zelDoZombieReactors(true), marked = true;
              break;
            case unmark:
              m->zelDoZombieReactors(false), marked = false;
              break;
            case off:
              m->hasNotificationActiveIs(false), active = false;
              break;
            case on:
              m->hasNotificationActiveIs(true), active = true;
              break;
          }
        }
        auto* o = m->widgetObserver();
        SCOPED_TRACE(testing::Message() << "order " << orders << " after op " << op);
        EXPECT_EQ(m->zelZombieReactors(), marked);
        EXPECT_EQ(o->zelZombieReactors(), marked);
        EXPECT_EQ(o->hasNotificationActive(), active);
        EXPECT_EQ(o->isRegisteredNotifiee(), active && !marked);
        m->log.clear();
        w->sizeIs(w->size() + 1);
        EXPECT_EQ(m->log.size(), active && !marked ? 1u : 0u);
      }
    }
    ++orders;
  } while (std::next_permutation(ops.begin(), ops.end()));
  EXPECT_EQ(orders, 24);

  // An observer unregistered by hand stays so across a switch off and on.
  Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(w);
  m->widgetObserver()->registeredIs(false);
  m->hasNotificationActiveIs(false);
  m->hasNotificationActiveIs(true);
  EXPECT_FALSE(m->widgetObserver()->isRegisteredNotifiee());
  m->widgetObserver()->registeredIs(true);
  EXPECT_TRUE(m->widgetObserver()->isRegisteredNotifiee());
}

TEST_F(MachineTest, WatcherCollectionFollowsFindOrCreateAndDeletion) {
  Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(w);
  w->childIs("a");
  w->childIs("b");
  EXPECT_EQ(m->children(), 2u);
  EXPECT_EQ(m->log, (std::vector<std::string>{"publish a", "publish b"}));
  m->log.clear();
  w->child("a")->sizeIs(1);
  EXPECT_EQ(m->log, (std::vector<std::string>{"size of a"}));

  // Another entity under the same key: only the observation moves.
  Zel::Ptr<TestMachine::ZelChild> a = m->child("a");
  Zel::Ptr<Widget> a2 = new Widget("a");
  m->log.clear();
  EXPECT_EQ(m->childIs(a2), a);
  EXPECT_EQ(a->watched(), a2);
  EXPECT_TRUE(m->log.empty());
  w->child("a")->sizeIs(2);
  a2->sizeIs(2);
  EXPECT_EQ(m->log, (std::vector<std::string>{"size of a"}));
  EXPECT_EQ(m->childIs(a2), a);  // the same entity: nothing

  try {
    m->childIs(nullptr);
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "null _child parameter to mutator for ZelTest::TestMachine::child not allowed");
  }

  // Deletion in the watched collection marks and drops the watcher.
  m->log.clear();
  w->childDel("b");
  EXPECT_EQ(m->log, (std::vector<std::string>{"withdraw b"}));
  EXPECT_EQ(m->child("b"), nullptr);
  EXPECT_EQ(m->childDel("b"), nullptr);

  // The machine's mark reaches every watcher and its hook, in both directions.
  w->childIs("c");
  m->log.clear();
  m->zelDoZombieReactors(true);
  m->zelDoZombieReactors(false);
  EXPECT_EQ(m->log, (std::vector<std::string>{"withdraw a", "withdraw c", "unwithdraw a", "unwithdraw c"}));

  // A watcher made while the machine is marked carries the mark at once.
  m->zelDoZombieReactors(true);
  m->log.clear();
  Zel::Ptr<TestMachine::ZelChild> d = m->childIs(new Widget("d"));
  EXPECT_TRUE(d->zelZombieReactors());
  EXPECT_EQ(m->log, (std::vector<std::string>{"publish d", "withdraw d"}));
  m->zelDoZombieReactors(false);

  m->log.clear();
  m->childDelAll();
  EXPECT_EQ(m->children(), 0u);
  EXPECT_EQ(m->log.size(), 3u);
  EXPECT_EQ(d->machine(), nullptr);
}

TEST_F(MachineTest, DroppingTheMachineFromInsideItsOwnCallback) {
  Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(w);
  w->childIs("a");
  Zel::Ptr<TestMachine::ZelWidget> o = m->widgetObserver();
  Zel::Ptr<TestMachine::ZelChild> a = m->child("a");
  TestMachine* raw = m.ptr();
  raw->onHandle = [&] {
    m = nullptr;  // the last outside reference
    // Still whole and attached while its handler runs; it goes when the callback returns.
    EXPECT_EQ(TestMachine::alive, 1);
    raw->note("after drop");
    EXPECT_EQ(o->machine(), raw);
  };
  w->sizeIs(1);
  EXPECT_EQ(TestMachine::alive, 0);
  // The observers outlive the machine without a way back to it.
  EXPECT_EQ(o->machine(), nullptr);
  EXPECT_EQ(a->machine(), nullptr);
  EXPECT_TRUE(o->zelZombieReactors());
  w->sizeIs(2);
  w->child("a")->sizeIs(3);
  w->childDel("a");
}

TEST_F(MachineTest, OwnedMachinesGetTheSwitchTheirParentAndOnlyAskedForMarks) {
  Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(w);
  Zel::Ptr<SubMachine> s = m->subIs(1, 10);
  EXPECT_EQ(m->subIs(1, 10), s);
  EXPECT_TRUE(s->hasNotificationActive());
  EXPECT_EQ(s->zelParent<TestMachine>(), m.ptr());
  try {
    m->subIs(1, 11);
    FAIL();
  } catch (Zel::NameInUseException const& e) {
    EXPECT_STREQ(e.what(),
                 "Reinstantiating the pointer interface where constructor parameter attribute _tag has a different "
                 "value of 11 than the current value of 10 not allowed");
  }
  Zel::Ptr<SubMachine> marked = m->markedSubIs("two");

  m->hasNotificationActiveIs(false);
  EXPECT_FALSE(s->hasNotificationActive());
  EXPECT_FALSE(marked->hasNotificationActive());
  m->zelDoZombieReactors(true);
  EXPECT_FALSE(s->zelZombieReactors());
  EXPECT_TRUE(marked->zelZombieReactors());

  EXPECT_EQ(m->subDel(1), s);
  EXPECT_EQ(s->zelParent(), nullptr);
  EXPECT_EQ(m->subDel(1), nullptr);
  // A machine still held elsewhere when its owner goes loses its pointer to the owner.
  m = nullptr;
  EXPECT_EQ(marked->zelParent(), nullptr);
}

TEST_F(MachineTest, AnExceptionInTeardownIsTracedAndTheTeardownGoesOn) {
  int const widgets = Widget::alive;
  {
    Zel::Ptr<TestMachine> m = TestMachine::TestMachineIs(w);
    w->childIs("a");
    w->childIs("b");
    m->throwOnMark = true;
  }
  EXPECT_EQ(TestMachine::alive, 0);
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced[0].facility, "ZelMachine");
  EXPECT_NE(traced[0].text.view().find("table gone"), std::string_view::npos);
  EXPECT_NE(traced[0].text.view().find("TestMachine"), std::string_view::npos);
  EXPECT_EQ(w->notifieeCount(), 0u);
  EXPECT_EQ(w->child("a")->notifieeCount(), 0u);
  w = nullptr;
  EXPECT_LT(Widget::alive, widgets);
}

// A machine that writes to what it watches holds a non-const reference, as the reactor does with its
// directories.
class DirMachine : public Zel::Machine {
 public:
  class ZelDir : public Zel::MachineNotifiee<Zel::Dir::Notifiee, DirMachine, Zel::Dir> {
   public:
    using MachineNotifiee::MachineNotifiee;
    void onEntityPtr(Zel::Name n) override {
      forward([&](DirMachine& m) { m.heard.push_back(n); });
    }
    void onEntityPtrzelImmediate() override {
      forward([](DirMachine& m) { m.heard.push_back("*"); });
    }

   protected:
    void onNotifierIs() override { machine()->heard.push_back("pass over " + watched()->name()); }
  };
  Zel::Ptr<Zel::Dir> dir() const { return dir_.get(); }
  void dirIs(Zel::Ptr<Zel::Dir> const& d) { dir_.set(d); }
  std::vector<Zel::String8> heard;

 private:
  Zel::NestedObserver<ZelDir> dir_{*this};
};

TEST_F(MachineTest, NestedObserverOfADirectoryItWritesTo) {
  Zel::Ptr<DirMachine> m = Zel::makeMachine<DirMachine>();
  Zel::Ptr<Zel::Dir> sources = Zel::dirFactory("sources");
  m->dirIs(sources);
  m->dir()->entityPtrIs("alpha", w);  // writable through the machine's reference
  sources->entryDelAll();
  Zel::Ptr<Zel::Dir> other = Zel::dirFactory("other");
  m->dirIs(other);
  sources->entityPtrIs("beta", w);  // no longer watched
  EXPECT_EQ(m->heard, (std::vector<Zel::String8>{"pass over sources", "alpha", "*", "pass over other"}));
  m->dirIs(nullptr);
  EXPECT_EQ(m->dir(), nullptr);
  EXPECT_EQ(other->notifieeCount(), 0u);
}

}  // namespace
