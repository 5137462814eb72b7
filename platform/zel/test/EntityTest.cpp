/*
 * Checks how an entity calls its observers: in which order, and what happens when a callback
 * throws, detaches or destroys observers, adds new ones, or changes the entity again. Recorders
 * attached by watch write tagged lines into one shared Log, so a single comparison covers both who
 * was called and when. Their hooks cause the disturbance from inside the callback. The fixture
 * counts live Widgets around each test to catch leaks. The later tests cover parents handed out by
 * an OwningCollection and the teardown that starts when the last reference goes.
 */
#include "Widget.h"

#include <zel/Entity.h>
#include <zel/OwningCollection.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZelTest;
using Zel::Ptr;

namespace {

using Log = std::vector<std::string>;

// The base is a parameter so that the same recording works for Widget and Gadget observers. The
// log is held by reference and must outlive the recorder.
template <class Base>
class RecorderT : public Base {
 public:
  RecorderT(Log& log, std::string tag, bool replication = false) : Base(replication), log_(log), tag_(std::move(tag)) {
    ++alive;
  }
  ~RecorderT() override { --alive; }

  std::function<void()> onSizeHook;
  std::function<void()> onZeroHook;
  std::function<void(Zel::AttributeId)> onExceptionHook;

  void onSize() override {
    // The line is written before the hook runs, so everything the hook causes appears after it,
    // and a hook that throws still leaves its trace.
    log_.push_back(tag_ + ".size");
    if (onSizeHook) onSizeHook();
  }
  void onChild(Zel::Name const& k) override { log_.push_back(tag_ + ".child " + k.string()); }
  void onZeroReferences() override {
    log_.push_back(tag_ + ".zero");
    if (onZeroHook) onZeroHook();
  }
  void onNotificationException(Zel::AttributeId id) override {
    log_.push_back(tag_ + ".exception " + std::to_string(id));
    if (onExceptionHook) onExceptionHook(id);
  }

  // Each Base has its own counter, so Recorder::alive does not include GadgetRecorder objects.
  static inline int alive = 0;

 protected:
  Log& log_;
  std::string tag_;
};

using Recorder = RecorderT<Widget::NotifieeConst>;

class GadgetRecorder : public RecorderT<Gadget::NotifieeConst> {
 public:
  using RecorderT::RecorderT;
  void onColor() override { log_.push_back(tag_ + ".color"); }
};

// The returned Ptr is the owner of the recorder. The entity's list does not keep observers alive,
// so a caller that discards the result loses the observer at once.
template <class R = Recorder>
Ptr<R> watch(Zel::Entity const* e, Log& log, std::string tag, bool replication = false) {
  Ptr<R> r = new R(log, std::move(tag), replication);
  r->notifierIs(e);
  return r;
}

// Follows the entity's own links from the first observer on. The result holds raw pointers in list
// order, valid only while those observers live.
std::vector<Zel::Entity::NotifieeConst const*> listOf(Zel::Entity const& e) {
  std::vector<Zel::Entity::NotifieeConst const*> v;
  for (auto* n = e.firstNotifiee(); n; n = n->nextNotifiee()) v.push_back(n);
  return v;
}

class EntityTest : public ::testing::Test {
 protected:
  // The one Widget is w, built as a fixture member before SetUp runs. A higher count means that an
  // earlier test left one behind.
  void SetUp() override { ASSERT_EQ(Widget::alive, 1); }
  void TearDown() override {
    // The entity must go before the count is read, and while log, which is destroyed before w,
    // still exists.
    w = nullptr;
    EXPECT_EQ(Widget::alive, 0) << "an entity leaked or was freed twice";
  }
  Ptr<Widget> w = new Widget("w");
  Log log;
};

TEST_F(EntityTest, SetterCountsAndNotifiesInListOrderReplicationAdaptersFirst) {
  auto a = watch(w.ptr(), log, "a");
  auto b = watch(w.ptr(), log, "b");
  auto r = watch(w.ptr(), log, "r", true);
  auto r2 = watch(w.ptr(), log, "r2", true);
  // Plain observers join at the tail and replication ones at the head: a, b becomes r, a, b and
  // then r2, r, a, b. The latest replication observer therefore comes first.
  EXPECT_EQ(listOf(*w), (std::vector<Zel::Entity::NotifieeConst const*>{r2.ptr(), r.ptr(), a.ptr(), b.ptr()}));

  w->sizeIs(3);
  EXPECT_EQ(log, (Log{"r2.size", "r.size", "a.size", "b.size"}));
  EXPECT_EQ(w->version(), 1u);

  log.clear();
  w->sizeIs(3);  // equal value: nothing
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(w->version(), 1u);

  auto before = w->accessCount();
  Widget const& cw = *w;
  EXPECT_EQ(cw.size(), 3);
  EXPECT_EQ(w->accessCount(), before + 1);
}

TEST_F(EntityTest, ObserverExceptionsStayInsideThePass) {
  struct Case {
    char const* name;
    bool handlerThrows;
  };
  for (Case c : {Case{"callback throws", false}, Case{"handler throws too", true}}) {
    SCOPED_TRACE(c.name);
    log.clear();
    auto a = watch(w.ptr(), log, "a");
    auto b = watch(w.ptr(), log, "b");
    a->onSizeHook = [] { throw std::runtime_error("boom"); };
    // An int is thrown, not a std::exception, so a pass that caught only std::exception would let
    // it out.
    if (c.handlerThrows) a->onExceptionHook = [](Zel::AttributeId) { throw 42; };
    EXPECT_NO_THROW(w->sizeIs(w->size() + 1));
    // 258 is the id of the size attribute. The failure is reported to the observer that threw, and
    // b still gets its call.
    EXPECT_EQ(log, (Log{"a.size", "a.exception 258", "b.size"}));
  }
}

TEST_F(EntityTest, ObserversThatLeaveDuringThePassAreSkipped) {
  // Each case: what observer a does in its callback; which of b and c still hear the change.
  struct Case {
    char const* name;
    // The pointers come by reference, so a case can clear the test's own Ptr and thereby destroy
    // an observer in the middle of the pass.
    std::function<void(Ptr<Recorder>&, Ptr<Recorder>&, Ptr<Recorder>&)> act;
    Log expected;
  };
  Ptr<Widget> other = new Widget("x");
  std::vector<Case> cases = {
      {"detaches itself", [](auto& a, auto&, auto&) { a->notifierIs(nullptr); }, {"a.size", "b.size", "c.size"}},
      {"detaches another", [](auto&, auto& b, auto&) { b->notifierIs(nullptr); }, {"a.size", "c.size"}},
      {"unregisters another", [](auto&, auto& b, auto&) { b->isRegisteredNotifieeIs(false); }, {"a.size", "c.size"}},
      {"drops the last reference to another", [](auto&, auto& b, auto&) { b = nullptr; }, {"a.size", "c.size"}},
      {"drops the last reference to itself",
       [](auto& a, auto&, auto&) { a = nullptr; },
       {"a.size", "b.size", "c.size"}},
      {"moves another to another entity", [&](auto&, auto&, auto& c) { c->notifierIs(other); }, {"a.size", "b.size"}},
      {"drops the last references to all the others", [](auto&, auto& b, auto& c) { b = c = nullptr; }, {"a.size"}},
      {"detaches itself and the one after it",
       [](auto& a, auto& b, auto&) {
         // Both a and its successor leave the list, yet c must still be reached.
         a->notifierIs(nullptr);
         b->notifierIs(nullptr);
       },
       {"a.size", "c.size"}},
      {"unregisters and registers itself again",
       [](auto& a, auto&, auto&) {
         // Registering again puts a back at the tail, but it must not be called a second time in
         // the same pass.
         a->isRegisteredNotifieeIs(false);
         a->isRegisteredNotifieeIs(true);
       },
       {"a.size", "b.size", "c.size"}},
      {"detaches another and attaches it again",
       [&](auto&, auto& b, auto&) {
         // After leaving and joining again, b counts as a newcomer and has to wait for the next
         // pass.
         b->notifierIs(nullptr);
         b->notifierIs(w);
       },
       {"a.size", "c.size"}},
      // Released inside its own callback, it lives until the callback is over and hears its failure.
      {"drops the last reference to itself and throws",
       [](auto& a, auto&, auto&) {
         // The running hook is stored inside a, so freeing a at this point would destroy the
         // function that is being executed.
         a = nullptr;
         throw std::runtime_error("gone");
       },
       {"a.size", "a.exception 258", "b.size", "c.size"}},
      {"moves itself away and throws",
       [&](auto& a, auto&, auto&) {
         // The failure still goes to a, although a already observes another entity when it throws.
         a->notifierIs(other);
         throw std::runtime_error("moved");
       },
       {"a.size", "a.exception 258", "b.size", "c.size"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    auto a = watch(w.ptr(), log, "a");
    auto b = watch(w.ptr(), log, "b");
    auto cc = watch(w.ptr(), log, "c");
    a->onSizeHook = [&] { c.act(a, b, cc); };
    // The size has to differ from the last one, since setting an equal value notifies nobody.
    w->sizeIs(w->size() + 1);
    EXPECT_EQ(log, c.expected);
    // With the test's pointers cleared, a count of zero proves that the pass kept no reference to
    // an observer.
    a = b = cc = nullptr;
    EXPECT_EQ(Recorder::alive, 0);
    EXPECT_EQ(w->notifieeCount(), 0u);
  }
}

TEST_F(EntityTest, ObserverAddedDuringThePassWaitsForTheNext) {
  auto a = watch(w.ptr(), log, "a");
  Ptr<Recorder> late;
  a->onSizeHook = [&] {
    // Without this check the second pass would replace the late observer with a new one, which
    // would then not hear that pass.
    if (!late) late = watch(w.ptr(), log, "late");
  };
  w->sizeIs(1);
  EXPECT_EQ(log, (Log{"a.size"}));
  w->sizeIs(2);
  EXPECT_EQ(log, (Log{"a.size", "a.size", "late.size"}));
}

TEST_F(EntityTest, ObserverReenteringTheMutator) {
  auto a = watch(w.ptr(), log, "a");
  auto b = watch(w.ptr(), log, "b");
  // Setting 1 makes a set 2, and inside that a sets 3, where the condition stops the recursion.
  // Only then does b get its calls, from the innermost pass outwards, and size() is already 3 in
  // each of them.
  a->onSizeHook = [&] {
    if (w->size() < 3) w->sizeIs(w->size() + 1);
  };
  w->sizeIs(1);
  EXPECT_EQ(w->size(), 3);
  // The nested passes run to completion inside a's callback.
  EXPECT_EQ(log, (Log{"a.size", "a.size", "a.size", "b.size", "b.size", "b.size"}));
}

TEST_F(EntityTest, ObserverDroppingTheLastReferenceToItsEntity) {
  auto a = watch(w.ptr(), log, "a");
  auto b = watch(w.ptr(), log, "b");
  // The hook clears w, so the setter is called through a raw pointer. That pointer must not be
  // used after sizeIs returns, because the entity is gone by then.
  Widget* raw = w.ptr();
  a->onSizeHook = [&] { w = nullptr; };
  raw->sizeIs(1);  // the entity lives until the pass is over, then tears down
  EXPECT_EQ(log, (Log{"a.size", "b.size", "a.zero", "b.zero"}));
  EXPECT_EQ(Widget::alive, 0);
  EXPECT_EQ(a->notifier(), nullptr);
}

TEST_F(EntityTest, DerivedChangesReachOnlyDerivedObservers) {
  Ptr<Gadget> g = new Gadget("g");
  auto plain = watch(g.ptr(), log, "plain");
  auto typed = watch<GadgetRecorder>(g.ptr(), log, "typed");
  g->colorIs(1);
  EXPECT_EQ(log, (Log{"typed.color"}));
  log.clear();
  g->sizeIs(1);
  // The size change reaches both, since a Gadget observer also hears what a Widget announces.
  EXPECT_EQ(log, (Log{"plain.size", "typed.size"}));

  // A Gadget observer given a plain Widget observes nothing.
  typed->notifierIs(w);
  // The mismatch does not leave typed on g: it ends up observing nothing, with an empty name.
  EXPECT_EQ(typed->notifier(), nullptr);
  EXPECT_EQ(typed->name(), "");
}

TEST_F(EntityTest, NotifierIsJoinsLeavesAndIgnoresRepeats) {
  Ptr<Widget> v = new Widget("v");
  auto a = watch(w.ptr(), log, "a");
  auto b = watch(w.ptr(), log, "b");
  EXPECT_EQ(a->name(), "w");

  // Leaving and joining again would put a behind b, so the unchanged order shows that the repeat
  // did nothing.
  a->notifierIs(w);  // same entity: stays first
  EXPECT_EQ(listOf(*w), (std::vector<Zel::Entity::NotifieeConst const*>{a.ptr(), b.ptr()}));

  a->notifierIs(v);
  EXPECT_EQ(a->name(), "v");
  EXPECT_EQ(listOf(*w), (std::vector<Zel::Entity::NotifieeConst const*>{b.ptr()}));
  EXPECT_EQ(v->notifieeCount(), 1u);

  // b is an observer, a counted object but no entity. Passing it acts like passing null and also
  // detaches a from v.
  a->notifierIs(Ptr<Zel::PtrInterface const>(b));  // not an entity: observes none
  EXPECT_EQ(a->notifier(), nullptr);
  EXPECT_EQ(a->name(), "");
  EXPECT_EQ(v->notifieeCount(), 0u);
}

TEST_F(EntityTest, UnregisteredObserverStaysAttachedButHearsNothing) {
  auto a = watch(w.ptr(), log, "a");
  auto b = watch(w.ptr(), log, "b");
  a->isRegisteredNotifieeIs(false);
  a->isRegisteredNotifieeIs(false);  // unchanged: nothing
  EXPECT_EQ(a->notifier(), w.ptr());
  // Unregistering takes a out of the list, hence the count of 1, while a keeps its notifier.
  EXPECT_EQ(w->notifieeCount(), 1u);
  w->sizeIs(1);
  EXPECT_EQ(log, (Log{"b.size"}));

  log.clear();
  a->isRegisteredNotifieeIs(true);  // linked again, at the tail
  w->sizeIs(2);
  EXPECT_EQ(log, (Log{"b.size", "a.size"}));

  // Unregistered while observing none, then attached: joins without being called.
  auto c = Ptr<Recorder>(new Recorder(log, "c"));
  c->isRegisteredNotifieeIs(false);
  c->notifierIs(w);
  log.clear();
  w->sizeIs(3);
  EXPECT_EQ(log, (Log{"b.size", "a.size"}));
  EXPECT_EQ(c->name(), "w");
}

TEST_F(EntityTest, DestroyingAnObserverUnlinksIt) {
  auto a = watch(w.ptr(), log, "a");
  auto b = watch(w.ptr(), log, "b");
  a = nullptr;
  EXPECT_EQ(listOf(*w), (std::vector<Zel::Entity::NotifieeConst const*>{b.ptr()}));
  w->sizeIs(1);
  EXPECT_EQ(log, (Log{"b.size"}));
}

TEST_F(EntityTest, UncountedObserverIsCalledAndLeftToItsOwner) {
  // No Ptr holds this recorder, so a pass that took a reference and released it in the ordinary
  // way would delete a stack object. Its destructor unlinks it before TearDown drops w.
  Recorder onStack(log, "s");
  onStack.notifierIs(w);
  w->sizeIs(1);
  EXPECT_EQ(log, (Log{"s.size"}));
  EXPECT_EQ(Recorder::alive, 1);  // the pass did not take it over
}

TEST_F(EntityTest, NoObserverNoPass) {
  EXPECT_FALSE(w->hasNotifiee());
  w->sizeIs(7);
  // The change is counted even when nobody is there to hear it.
  EXPECT_EQ(w->version(), 1u);
}

TEST_F(EntityTest, FrameworkAttributeNames) {
  EXPECT_EQ(w->attributeString(5), "zeroReferences");
  EXPECT_EQ(w->attributeString(1), "name");
  EXPECT_EQ(w->attributeString(258), "size");
  // An unknown id gives an empty string, not an error.
  EXPECT_EQ(w->attributeString(999), "");
  EXPECT_EQ(w->fwkType(), "ZelTest::Widget");
}

// ---- parent ----

// Hears every parent it is given, as the parent's name or "none".
class Placed : public Zel::Entity {
 public:
  using Entity::Entity;
  Log heard;
  bool fail = false;
  // The parent is recorded before the throw, so a call that fails still shows up in heard.
  void handleParent(Ptr<Zel::Entity> const& parent) override {
    heard.push_back(parent ? parent->name().string() : "none");
    if (fail) throw std::runtime_error("no table there");
  }
};

TEST(EntityParent, AnOwningCollectionPassesEachNewParentToHandleParent) {
  Ptr<Widget> owner = new Widget("owner");
  Zel::OwningCollection<Zel::Name, Placed> members;
  Ptr<Placed> p = new Placed("p");
  members.add(*owner, 300, Zel::Name("p"), p);
  EXPECT_EQ(p->heard, (Log{"owner"}));
  // Being a parent does not hold the owner: the only reference left is the test's own Ptr.
  EXPECT_EQ(owner->references(), 1u);
  members.del(*owner, Zel::Name("p"), [](Zel::Name const&) {});
  EXPECT_EQ(p->heard, (Log{"owner", "none"}));

  // An owner that no Ptr holds is lent for the call and left to its own owner.
  {
    Widget onStack("stack");
    // Declared after onStack and so destroyed before it: p loses its parent while that owner still
    // exists, which gives the last "none".
    Zel::OwningCollection<Zel::Name, Placed> held;
    held.add(onStack, 300, Zel::Name("p"), p);
    EXPECT_EQ(onStack.references(), 0u);
  }
  EXPECT_EQ(p->heard, (Log{"owner", "none", "stack", "none"}));
  EXPECT_EQ(p->parent(), nullptr);

  // What it throws stays inside parentIs: the parent is set all the same.
  p->fail = true;
  members.add(*owner, 300, Zel::Name("p"), p);
  EXPECT_EQ(p->parent(), owner.ptr());
  EXPECT_EQ(p->heard.back(), "owner");
}

// ---- teardown ----

TEST_F(EntityTest, TeardownEmptiesCollectionsWithObserversAttachedThenUnlinks) {
  w->childIs("c1");
  w->childIs("c2");
  // Attached after the children were added, so the log holds only what teardown does.
  auto a = watch(w.ptr(), log, "a");
  Ptr<Widget> kept = w->child("c2");  // a member held from outside outlives its owner
  w = nullptr;
  // The zero callback comes first, then one call for each member removed, and only after that is
  // the observer unlinked.
  EXPECT_EQ(log, (Log{"a.zero", "a.child c1", "a.child c2"}));
  EXPECT_EQ(a->notifier(), nullptr);
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_EQ(Widget::alive, 1);
  kept = nullptr;
}

TEST_F(EntityTest, ZeroReferencesExceptionIsReportedWithId5) {
  auto a = watch(w.ptr(), log, "a");
  auto b = watch(w.ptr(), log, "b");
  a->onZeroHook = [] { throw std::runtime_error("no"); };
  w = nullptr;
  // An exception here stops neither the remaining observers nor the teardown; TearDown checks that
  // the entity was still freed.
  EXPECT_EQ(log, (Log{"a.zero", "a.exception 5", "b.zero"}));
}

TEST_F(EntityTest, ReferencesTakenDuringTeardown) {
  // Each case: what the observer does with a new reference in onZeroReferences.
  struct Case {
    char const* name;
    bool keep;
  };
  for (Case c : {Case{"taken and dropped", false}, Case{"kept", true}}) {
    SCOPED_TRACE(c.name);
    log.clear();
    // The previous round cleared w, so each round needs an entity of its own.
    w = new Widget("w");
    w->childIs("c");
    auto a = watch(w.ptr(), log, "a");
    Widget const* raw = w.ptr();
    Ptr<Widget const> saved;
    a->onZeroHook = [&] {
      // This raises the count again on an entity that is already dying. Dropping it must not start
      // a second teardown, and keeping it only delays the deletion.
      Ptr<Widget const> again = raw;
      EXPECT_TRUE(again->dying());
      if (c.keep) saved = again;
    };
    w = nullptr;
    EXPECT_EQ(log, (Log{"a.zero", "a.child c"}));
    EXPECT_EQ(Widget::alive, c.keep ? 1 : 0);
    if (c.keep) {
      // The kept entity is an emptied shell: teardown removed its children and observers despite
      // the new reference.
      EXPECT_EQ(saved->children(), 0u);
      EXPECT_EQ(saved->notifieeCount(), 0u);
      saved = nullptr;  // deleted now, without a second teardown
      EXPECT_EQ(log, (Log{"a.zero", "a.child c"}));
      EXPECT_EQ(Widget::alive, 0);
    }
  }
}

TEST_F(EntityTest, ObserverReenteringAMutatorDuringTeardown) {
  w->childIs("c1");
  auto a = watch(w.ptr(), log, "a");
  Widget* raw = w.ptr();
  bool added = false;
  // Changes made here still notify: first "a.size", then "a.child late" for the addition. The
  // emptying that follows reports c1 and late, so "late" appears twice.
  a->onZeroHook = [&] {
    raw->sizeIs(9);
    if (!added) {
      added = true;
      raw->childIs("late");  // emptied too, before the entity goes
    }
  };
  w = nullptr;
  EXPECT_EQ(log, (Log{"a.zero", "a.size", "a.child late", "a.child c1", "a.child late"}));
  EXPECT_EQ(Widget::alive, 0);
}

TEST_F(EntityTest, ManyObserversOverflowTheInlineSnapshot) {
  std::vector<Ptr<Recorder>> rs;
  for (int i = 0; i < 20; ++i) rs.push_back(watch(w.ptr(), log, std::to_string(i)));
  // The first observer destroys the last one during the pass, so 19 of the 20 write a line, from
  // "0.size" to "18.size".
  rs[0]->onSizeHook = [&] { rs[19] = nullptr; };
  w->sizeIs(1);
  ASSERT_EQ(log.size(), 19u);
  EXPECT_EQ(log.front(), "0.size");
  EXPECT_EQ(log.back(), "18.size");
}

}  // namespace
