// What the generated entity types do: setters, the four kinds of collection, singletons, the queue,
// observers, teardown order, virtual operations and registration.
#include <platform/zelc/test/Model.h>

#include <zel/TypeRegistry.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace ZelcTest {
namespace {

using ::testing::ElementsAre;

// Text form of a value, used for logged keys and expected messages. The unqualified call, after
// the using-declaration, lets argument-dependent lookup add overloads from the value's own
// namespace, while Zel's still serve built-in types such as bool.
template <class T>
std::string str(T const& v) {
  using Zel::valueToStrep;
  return valueToStrep(v).string();
}

// Records every callback it hears, as text.
class RootLog : public Root::Notifiee {
 public:
  std::vector<std::string> calls;
  // Id from the last onNotificationException; 0 while no failure has been reported.
  Zel::AttributeId failed = 0;
  bool throwing = false;

  // Records the call before it throws, so a callback that fails still appears in calls.
  void note(std::string s) {
    calls.push_back(std::move(s));
    if (throwing) throw std::runtime_error("observer failure");
  }
  void onMember(VlanId k) override { note("member " + str(k)); }
  void onDetail() override { note("detail"); }
  void onPlain(Fid k) override { note("plain " + str(k)); }
  void onFidMap(VlanId k) override { note("fidMap " + str(k)); }
  void onAgingTime() override { note("agingTime"); }
  void onFlagSet(Zel::String8 k) override { note("flagSet " + k.string()); }
  void onHosts(VlanId k) override { note("hosts " + str(k)); }
  void onRefs(Fid k) override { note("refs " + str(k)); }
  void onKeyedRefs(std::uint32_t k) override { note("keyedRefs " + std::to_string(k)); }
  void onSingle() override { note("single"); }
  void onModes(std::uint32_t k) override { note("modes " + std::to_string(k)); }
  // Small keys (interface ids, records of numbers) come by value, an address by reference.
  void onXlate(XlateKey k) override { note("xlate " + std::to_string(k.outer().value())); }
  void onIntfs(Corvid::IntfId k) override { note("intfs " + k.name().string()); }
  // Logs no key, so tests on ports can check how many calls came but not for which address.
  void onPorts(Corvid::EthAddr const&) override { note("ports"); }
  void onNotificationException(Zel::AttributeId id) override { failed = id; }
};

// Gives each test a new root, whose version starts at 0, with a log already attached. The expected
// versions and call lists below count from that state, so an extra change early in a test shifts
// the numbers after it.
struct Fixture : ::testing::Test {
  Zel::Ptr<Root> root = rootFactory("r");
  Zel::Ptr<RootLog> log = new RootLog;
  void SetUp() override { log->notifierIs(root); }
};

using Setter = Fixture;
TEST_F(Setter, StoresCountsAndNotifiesOnlyOnChange) {
  EXPECT_EQ(root->agingTime(), 300.0);
  root->agingTimeIs(300.0);
  EXPECT_EQ(root->version(), 0u);
  // Two of the three calls from here change a value: 300.0 to 10.0, and the first "text". That
  // gives version 2 and one callback for each attribute.
  root->agingTimeIs(10.0);
  root->detailIs("text");
  root->detailIs("text");
  EXPECT_EQ(root->version(), 2u);
  EXPECT_THAT(log->calls, ElementsAre("agingTime", "detail"));

  // NaN never equals what is stored; -0.0 equals 0.0.
  root->agingTimeIs(0.0 / 0.0);
  // The version goes 2, 3, 4 with the two NaN writes, since NaN differs even from a stored NaN.
  // Writing 0.0 over NaN makes it 5, and -0.0 then compares equal to 0.0 and leaves it at 5.
  root->agingTimeIs(0.0 / 0.0);
  root->agingTimeIs(0.0);
  root->agingTimeIs(-0.0);
  EXPECT_EQ(root->version(), 5u);
}

// The throwing log was attached by the fixture before second, and both observe the same root. The
// change must therefore reach second although log's callback threw, and the caller of the setter
// must see no exception.
TEST_F(Setter, AnObserversExceptionIsReportedWithTheAttributeIdAndThePassGoesOn) {
  Zel::Ptr<RootLog> second = new RootLog;
  second->notifierIs(root);
  log->throwing = true;
  EXPECT_NO_THROW(root->agingTimeIs(1.0));
  // 262 is agingTime's id, the same one the registration test reads from the type registry.
  EXPECT_EQ(log->failed, 262u);
  EXPECT_THAT(second->calls, ElementsAre("agingTime"));
}

TEST(SetterFlags, LimitAlwaysCountAndFallback) {
  Zel::Ptr<Root> root = rootFactory("r");
  Zel::Ptr<Member> m = root->memberIs(7, false, ModeAndVlan());
  m->sizeIs(9236);
  // Caught by hand rather than with EXPECT_THROW because the message is compared too. FAIL()
  // leaves the test if nothing is thrown. The limit itself, 9236, was accepted just above; 9237 is
  // one past it and must leave the stored size alone.
  try {
    m->sizeIs(9237);
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "Member::size > Member::sizeMax not allowed");
  }
  EXPECT_EQ(m->size(), 9236);
  EXPECT_EQ(m->sizeMax(), 9236);
  EXPECT_EQ(m->groupDefault().string(), "default.null.group");

  // Reading through the fallback changes no counter, whichever way it answers.
  std::uint64_t accesses = m->accessCount(), version = m->version();
  // With no label set, the answer is built from the member's key: 7 gives "VLAN7". Once labelIs
  // has stored a text, that text wins, and the setter is the one step here that raises the
  // version.
  EXPECT_EQ(m->label().string(), "VLAN7");
  EXPECT_EQ(m->accessCount(), accesses);
  m->labelIs("blue");
  EXPECT_EQ(m->label().string(), "blue");
  EXPECT_EQ(m->accessCount(), accesses);
  EXPECT_EQ(m->version(), version + 1);

  Zel::Ptr<Plain> p = plainFactory(Fid(1));
  // This attribute counts each set without comparing: the second call stores the value already
  // there and the version still reaches 2. Compare agingTime, where an equal value is ignored.
  p->counterIs(0);
  p->counterIs(0);
  EXPECT_EQ(p->version(), 2u);
}

using Owning = Fixture;
TEST_F(Owning, FindOrCreateNamesParentsCountsAndNotifiesOnce) {
  // The first call creates the member and the second finds it. Both raise the root's version, to 1
  // and then 2, but only the creation is told to observers, hence a single "member 100".
  Zel::Ptr<Member> m = root->memberIs(100, false, ModeAndVlan());
  EXPECT_EQ(m->name().string(), "100");
  EXPECT_EQ(m->parent(), root.ptr());
  EXPECT_EQ(m->parentAttrId(), 258u);
  EXPECT_EQ(root->version(), 1u);
  EXPECT_EQ(root->memberIs(100, false, ModeAndVlan()), m);
  EXPECT_EQ(root->version(), 2u);
  EXPECT_THAT(log->calls, ElementsAre("member 100"));
  EXPECT_EQ(root->member(100), m);
  // Looking up an absent key gives null and creates nothing; only the Is form creates.
  EXPECT_EQ(root->member(5), nullptr);

  // A nameless member.
  EXPECT_EQ(root->plainIs(Fid(3))->name().string(), "");
}

TEST_F(Owning, ADifferingImmutableParameterRaisesNameInUseAndChangesNothing) {
  Zel::Ptr<Member> m = root->memberIs(100, false, ModeAndVlan());
  try {
    // Only the second argument differs from the existing member's. It is fixed at construction, so
    // the call must throw instead of returning a member that does not match. The version stays at
    // 1, the count from the creation above.
    root->memberIs(100, true, ModeAndVlan());
    FAIL();
  } catch (Zel::NameInUseException const& e) {
    // The expected text is put together with str(), so names and bools are spelled as valueToStrep
    // spells them instead of being fixed here.
    EXPECT_EQ(std::string(e.what()), "Reinstantiating the entity with name " + str(Zel::Name("100")) +
                                         " where constructor parameter attribute _internal has a different value of " +
                                         str(true) + " than the current value of " + str(false) + " not allowed");
  }
  EXPECT_EQ(root->version(), 1u);
  EXPECT_FALSE(m->internal());
}

TEST_F(Owning, AHitAppliesTheMutableParameterThroughTheMembersSetter) {
  Zel::Ptr<Member> m = root->memberIs(100, false, ModeAndVlan());
  // Taken after creation, so the check below measures only what the second memberIs does to the
  // member.
  std::uint64_t before = m->version();
  // The third argument may change after construction, so a hit passes it on to the existing
  // member. Mode and native VLAN arrive as one value, so the member's version rises by one, not
  // two, and the root's observer hears nothing new.
  root->memberIs(100, false, ModeAndVlan(trunk, 20));
  EXPECT_EQ(m->mode(), trunk);
  EXPECT_EQ(m->native().value(), 20);
  EXPECT_EQ(m->version(), before + 1);
  EXPECT_THAT(log->calls, ElementsAre("member 100"));
}

TEST_F(Owning, DeletionClearsTheParentAndNotifiesPerMember) {
  Zel::Ptr<Member> m = root->memberIs(1, false, ModeAndVlan());
  root->memberIs(2, false, ModeAndVlan());
  // Deleting an absent key returns null and counts nothing, so the version is still 2 from the two
  // additions.
  EXPECT_EQ(root->memberDel(5), nullptr);
  EXPECT_EQ(root->version(), 2u);
  EXPECT_EQ(root->memberDel(1), m);
  EXPECT_EQ(m->parent(), nullptr);
  EXPECT_EQ(root->version(), 3u);
  root->memberIs(3, false, ModeAndVlan());
  log->calls.clear();
  // Members 2 and 3 are left. The version was 3 after the deletion and 4 after adding member 3;
  // each removal here adds one more, which gives 6. Only the number of callbacks is checked, not
  // their order.
  root->memberDelAll();
  EXPECT_EQ(root->memberCount(), 0u);
  EXPECT_EQ(log->calls.size(), 2u);
  EXPECT_EQ(root->version(), 6u);
}

TEST_F(Owning, AnOrderedCollectionIteratesAndDeletesInKeyOrder) {
  for (int k : {30, 10, 20}) root->plainIs(Fid(k));
  std::vector<int> keys;
  for (auto it = root->plainIteratorConst(); it != root->plainIteratorConstEnd(); ++it)
    keys.push_back(it->key().value());
  EXPECT_THAT(keys, ElementsAre(10, 20, 30));
  // The deleting walk: removal moves the iterator on.
  auto it = root->plainIterator();
  // The iterator starts on 10 and moves to 20. Deleting through it removes 20 and leaves it on 30,
  // so a further increment reaches the end. A loop that deletes this way must not also increment,
  // or it would skip a member.
  ++it;
  root->plainDel(it);
  EXPECT_EQ(it->key(), Fid(30));
  EXPECT_TRUE(++it == root->plainIteratorEnd());
  // Puts back the member deleted above, so that DelAll has all three keys to report in order.
  root->plainIs(Fid(20));
  log->calls.clear();
  root->plainDelAll();
  EXPECT_THAT(log->calls, ElementsAre("plain 10", "plain 20", "plain 30"));
}

TEST_F(Owning, DelAllSurvivesAnObserverThatDeletesOtherMembers) {
  struct Deleter : Root::Notifiee {
    Root* root = nullptr;
    void onPlain(Fid) override {
      // Deletes whichever member is now first, from inside the callback for another removal. That
      // deletion calls back here again, so the calls nest until the collection is empty; the count
      // check ends them before an iterator with no entry is read.
      if (root->plainCount()) root->plainDel(root->plainIterator()->key());
    }
  };
  for (int k = 1; k <= 6; ++k) root->plainIs(Fid(k));
  Zel::Ptr<Deleter> d = new Deleter;
  d->root = root.ptr();
  // Attached only after the collection is filled; otherwise each addition would already trigger a
  // deletion.
  d->notifierIs(root);
  root->plainDelAll();
  EXPECT_EQ(root->plainCount(), 0u);
}

// Observers that change the collection while DelAll or the teardown empties it. Whatever they do,
// every member present from the start is removed and told once, the walk ends, and no member is
// left pointing at a parent that is gone.
enum class Meddling { deletesNext, replacesNext, reAdds };

struct Meddler : Root::Notifiee {
  // A plain pointer on purpose: a counted one would keep the root alive, and the teardown cases,
  // which drop the test's reference, would never tear it down.
  Root* root = nullptr;
  Meddling how = Meddling::deletesNext;
  // Keys in the order their removals were reported. A key listed twice or not at all means the
  // walk repeated or skipped a member.
  std::vector<int> told;
  std::vector<Zel::Ptr<Plain>> made;  // members the observer made, checked after the owner is gone
  void onPlain(Fid k) override {
    // A removal is reported after the entry is gone, so finding the key means an addition. Without
    // this return, the plainIs in reAdds would call back here and add the same key again without
    // end.
    if (root->plain(k)) return;  // an addition (the observer's own re-adding)
    told.push_back(k.value());
    // For key 6 this is 7, which the collection does not hold: deletesNext then removes nothing,
    // and replacesNext checks for the entry first so that it does not add a seventh member.
    Fid next(std::uint16_t(k.value() + 1));
    switch (how) {
      case Meddling::deletesNext:
        root->plainDel(next);
        break;
      case Meddling::replacesNext:  // the new entry may take the freed entry's address
        // newPlain tells no observer, so the displaced member is not reported at this point. Its
        // key is reported once, when the walk removes the replacement.
        if (root->plain(next)) made.push_back(root->newPlain(next));
        break;
      case Meddling::reAdds:
        made.push_back(root->plainIs(k));
        break;
    }
  }
};

TEST(DelAll, AnObserverThatAddsOrDeletesMembersNeitherSkipsNorRepeats) {
  struct Case {
    Meddling how;
    bool teardown;
    std::uint32_t left;  // members after DelAll
  };
  // After DelAll, reAdds leaves 6: each key is put back as it is removed, and the walk does not
  // come round to it again. The other two leave 0. The left value is compared only in the cases
  // without teardown.
  Case const cases[] = {
      {Meddling::deletesNext, false, 0}, {Meddling::replacesNext, false, 0}, {Meddling::reAdds, false, 6},
      {Meddling::deletesNext, true, 0},  {Meddling::replacesNext, true, 0},  {Meddling::reAdds, true, 0},
  };
  for (auto const& c : cases) {
    // Gives each case its own number in a failure message: replacesNext with teardown is 1 * 2 + 1
    // = 3.
    SCOPED_TRACE(int(c.how) * 2 + c.teardown);
    Zel::Ptr<Root> root = rootFactory("r");
    // Keeps the original members alive after their removal, so that their parent can still be
    // checked.
    std::vector<Zel::Ptr<Plain>> members;
    for (int k = 1; k <= 6; ++k) members.push_back(root->plainIs(Fid(k)));
    Zel::Ptr<Meddler> m = new Meddler;
    m->root = root.ptr();
    m->how = c.how;
    m->notifierIs(root);
    if (c.teardown) {
      // Drops the test's only counted pointer to the root, which starts the teardown with the
      // observer still attached.
      root = nullptr;
    } else {
      root->plainDelAll();
      EXPECT_EQ(root->plainCount(), c.left);
    }
    std::vector<int> told = m->told;
    // Sorted because nested deletions may report in another order; what matters is that each key
    // appears exactly once.
    std::sort(told.begin(), told.end());
    EXPECT_THAT(told, ElementsAre(1, 2, 3, 4, 5, 6));
    for (auto const& p : members) EXPECT_EQ(p->parent(), nullptr);
    if (c.teardown) {
      // Checked only after a teardown. After DelAll the root still lives, and members that were
      // added again rightly have it as parent.
      for (auto const& p : m->made) EXPECT_EQ(p->parent(), nullptr);
    }
  }
}

// The member a replacement displaces may go with its last reference, and an observer of its
// teardown may replace the newcomer in turn: only the member the owner holds in the end has the
// owner as parent.
TEST(Replacement, AnObserverOfTheDisplacedMembersTeardownMayReplaceTheNewcomer) {
  Zel::Ptr<Root> root = rootFactory("r");
  struct OnLastPlain : Plain::Notifiee {
    Root* root = nullptr;
    Zel::Ptr<Plain> third;
    void onZeroReferences() override {
      // Runs while the second member is being installed, and replaces it with a third under the
      // same key. The check on third limits this to one replacement.
      if (!third) third = root->newPlain(Fid(9));
    }
  };
  root->newPlain(Fid(9));  // held only by the collection
  Zel::Ptr<OnLastPlain> plainObs = new OnLastPlain;
  plainObs->root = root.ptr();
  plainObs->notifierIs(root->plain(Fid(9)));
  // This installs second and releases the first member, whose last reference was the collection's.
  // Its observer then installs third before this call returns. The caller still gets second, but
  // it is already displaced and must have no parent.
  Zel::Ptr<Plain> second = root->newPlain(Fid(9));
  ASSERT_NE(plainObs->third, nullptr);
  EXPECT_EQ(root->plain(Fid(9)), plainObs->third);
  EXPECT_EQ(plainObs->third->parent(), root.ptr());
  EXPECT_EQ(second->parent(), nullptr);

  struct OnLastNamed : Named::Notifiee {
    Root* root = nullptr;
    Zel::Ptr<Named> third;
    void onZeroReferences() override {
      if (!third) third = root->singleIs("C");
    }
  };
  // The same chain for a singleton. The names must differ, because singleIs with the current name
  // returns the existing entity instead of replacing it: "B" displaces "A", and "A"'s observer
  // then displaces "B" with "C".
  root->singleIs("A");
  Zel::Ptr<OnLastNamed> namedObs = new OnLastNamed;
  namedObs->root = root.ptr();
  namedObs->notifierIs(root->single());
  Zel::Ptr<Named> b = root->singleIs("B");
  ASSERT_NE(namedObs->third, nullptr);
  EXPECT_EQ(root->single(), namedObs->third);
  EXPECT_EQ(namedObs->third->parent(), root.ptr());
  EXPECT_EQ(b->parent(), nullptr);
}

using ValueColl = Fixture;
TEST_F(ValueColl, SetterGetterAndDeletion) {
  // An absent key reads as Fid 0. The set that follows stores 0 explicitly and still counts, since
  // what changes is the presence of the entry, not the value read.
  EXPECT_EQ(root->fidMap(10).value(), 0);
  root->fidMapIs(10, Fid(0));  // the map had no entry: a change
  root->fidMapIs(10, Fid(0));
  EXPECT_EQ(root->version(), 1u);
  root->fidMapIs(10, Fid(4));
  EXPECT_EQ(root->fidMap(10).value(), 4);
  EXPECT_EQ(root->fidMapDel(10).value(), 4);
  // The second deletion finds no entry: it returns 0, counts nothing and calls nobody. The version
  // of 3 comes from the first set, the change to 4 and the first deletion.
  EXPECT_EQ(root->fidMapDel(10).value(), 0);
  EXPECT_EQ(root->version(), 3u);
  EXPECT_THAT(log->calls, ElementsAre("fidMap 10", "fidMap 10", "fidMap 10"));

  // A set stores false like true.
  root->flagSetIs("a", false);
  EXPECT_EQ(root->flagSetCount(), 1u);
  EXPECT_FALSE(root->flagSet("a"));
  EXPECT_FALSE(root->flagSetDel("b"));

  // newX inserts without counting or telling anyone.
  root->newFidMap(11, Fid(1));
  EXPECT_EQ(root->fidMap(11).value(), 1);
  // 3 from above plus one for storing flag "a". Neither the deletion of the absent "b" nor
  // newFidMap adds to it.
  EXPECT_EQ(root->version(), 4u);
}

TEST_F(ValueColl, KeyedByAFieldOfTheValue) {
  Host h(VlanId(5), 1, 0.0, access, false);
  root->hostsIs(h);
  EXPECT_EQ(root->hosts(5), h);
  // The key, 5, is taken from the record itself. Setting an equal record is ignored; changing
  // another field replaces the record under the same key, so there are two callbacks in all.
  root->hostsIs(h);
  h.movesIs(2);
  root->hostsIs(h);
  EXPECT_EQ(root->hosts(5).moves(), 2u);
  EXPECT_THAT(log->calls, ElementsAre("hosts 5", "hosts 5"));
}

TEST_F(ValueColl, KeyedByANetworkType) {
  Port p;
  p.addrIs(Corvid::EthAddr(0, 0, 0, 0, 0, 7));
  root->portsIs(p);
  EXPECT_EQ(root->ports(p.addr()), p);
  EXPECT_EQ(root->portsDel(p.addr()), p);
  EXPECT_EQ(root->portsCount(), 0u);
  root->macIs(Corvid::EthAddr(1, 2, 3, 4, 5, 6));
  // One each for setting the port, deleting it and setting mac. RootLog has no callback for mac,
  // so the log shows only the two port changes.
  EXPECT_EQ(root->version(), 3u);
  EXPECT_THAT(log->calls, ElementsAre("ports", "ports"));
}

// Interface ids and records of small members are passed by value as keys; addresses and records
// holding them by const reference.
TEST_F(ValueColl, SmallKeysPassByValue) {
  // These compare whole signatures at compile time, including constness and how each key is
  // passed. Generated code that changes a parameter type stops the build here.
  static_assert(std::is_same_v<decltype(&Root::intfs), bool (Root::*)(Corvid::IntfId) const>);
  static_assert(std::is_same_v<decltype(&Root::intfsNotify), void (Root::*)(Corvid::IntfId)>);
  static_assert(std::is_same_v<decltype(&Root::xlate), VlanId (Root::*)(XlateKey) const>);
  static_assert(std::is_same_v<decltype(&Root::xlateIs), void (Root::*)(XlateKey, VlanId)>);
  static_assert(std::is_same_v<decltype(&Root::ports), Port (Root::*)(Corvid::EthAddr const&) const>);
  static_assert(std::is_same_v<decltype(&Plain::counterIs), void (Plain::*)(std::uint32_t)>);
  Corvid::IntfId et1(Zel::String8("Ethernet1"));
  root->intfsIs(et1, true);
  EXPECT_TRUE(root->intfs(et1));
  root->xlateIs(XlateKey(VlanId(5), VlanIdOrNone(6)), VlanId(7));
  EXPECT_EQ(root->xlate(XlateKey(VlanId(5), VlanIdOrNone(6))), VlanId(7));
  EXPECT_EQ(root->xlateDel(XlateKey(VlanId(5), VlanIdOrNone(6))), VlanId(7));
  EXPECT_THAT(log->calls, ElementsAre("intfs Ethernet1", "xlate 5", "xlate 5"));
}

TEST_F(ValueColl, OrderedMapAndAlwaysCountingSet) {
  root->modesIs(2, trunk);
  root->modesIs(1, routed);
  std::vector<std::uint32_t> keys;
  // A default-constructed iterator serves as the end. The keys were added as 2, 1 and come back as
  // 1, 2.
  for (auto it = root->modesIteratorConst(); it != Root::ModesIteratorConst(); ++it) keys.push_back(it->key());
  EXPECT_THAT(keys, ElementsAre(1u, 2u));
  // Deleting an absent key returns access, the value this map gives when it has no entry.
  EXPECT_EQ(root->modesDel(7), access);

  Zel::Ptr<Local> local = localFactory();
  EXPECT_EQ(local->name().string(), "");
  local->sourcesIs("b", true);
  local->sourcesIs("b", true);
  local->sourcesIs("a", false);
  // Three calls, three counts, although the second set of "b" changed nothing. "a" was stored as
  // false and is still walked below, since a set keeps the entry whatever its flag.
  EXPECT_EQ(local->version(), 3u);
  std::vector<std::string> names;
  for (auto it = local->sourcesIteratorConst(); it != Local::SourcesIteratorConst(); ++it)
    names.push_back(it->key().string());
  EXPECT_THAT(names, ElementsAre("a", "b"));
}

using Reference = Fixture;
TEST_F(Reference, KeyedByTheMembersAttribute) {
  // Two different entities with the same Fid, so they compete for one key in refs.
  Zel::Ptr<Plain> a = plainFactory(Fid(1)), b = plainFactory(Fid(1));
  try {
    root->refsIs(nullptr);
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "null _refs parameter to mutator for ZelcTest::Root::refs not allowed");
  }
  root->refsIs(a);
  root->refsIs(a);
  // Same key but another pointer, so b replaces a and the version becomes 2; setting a again just
  // before counted nothing. A reference collection does not own its members, so b gets no parent.
  root->refsIs(b);
  EXPECT_EQ(root->refs(1), b);
  EXPECT_EQ(root->version(), 2u);
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(root->refsDel(1), b);
  EXPECT_THAT(log->calls, ElementsAre("refs 1", "refs 1", "refs 1"));
}

TEST_F(Reference, WithAnExplicitKeyANullPointerRemoves) {
  Zel::Ptr<Plain> a = plainFactory(Fid(1));
  root->keyedRefsIs(9, a);
  // The key 9 has no tie to the member's Fid 1, so it alone says which entry a null removes.
  // Repeating the removal finds nothing and neither counts nor notifies.
  root->keyedRefsIs(9, nullptr);
  root->keyedRefsIs(9, nullptr);
  EXPECT_EQ(root->keyedRefs(9), nullptr);
  EXPECT_EQ(root->version(), 2u);
  EXPECT_THAT(log->calls, ElementsAre("keyedRefs 9", "keyedRefs 9"));
}

// A holder of only a pointer to a const entity can set a const reference; a plain pointer converts.
TEST_F(Reference, ConstReferencesTakeAndGivePointersToConst) {
  static_assert(std::is_same_v<decltype(&Root::constRefs), Zel::Ptr<Plain const> (Root::*)(Fid) const>);
  static_assert(std::is_same_v<decltype(&Root::constKeyed), Zel::Ptr<Plain const> (Root::*)(std::uint32_t) const>);
  Zel::Ptr<Plain const> a = plainFactory(Fid(4));
  Zel::Ptr<Plain> b = plainFactory(Fid(5));
  root->constRefsIs(a);
  root->constRefsIs(b);
  root->newConstRefs(plainFactory(Fid(6)));
  EXPECT_EQ(root->constRefs(4), a);
  EXPECT_EQ(root->constRefsCount(), 3u);
  // Three references are held but only two were counted, because newConstRefs inserts without
  // counting.
  EXPECT_EQ(root->version(), 2u);
  root->constKeyedIs(1, a);
  EXPECT_EQ(root->constKeyed(1), a);
  auto it = root->constRefsIterator();
  // Taken before the deletion, which moves the iterator on. Holding it also keeps the entity
  // readable for the lookup by fid below, and the test need not assume which member comes first.
  Zel::Ptr<Plain const> first = it->member();
  EXPECT_EQ(root->constRefsDel(it), first);
  EXPECT_EQ(root->constRefsDel(first->fid()), nullptr);
  EXPECT_EQ(root->constKeyedDel(1), a);
  EXPECT_EQ(root->constRefsCount(), 2u);
}

using SingletonTest = Fixture;
TEST_F(SingletonTest, MadeByNameReplacedCountingTwiceAndDeleted) {
  Zel::Ptr<Named> a = root->singleIs("A");
  EXPECT_EQ(a->name().string(), "A");
  EXPECT_EQ(a->parent(), root.ptr());
  EXPECT_EQ(a->parentAttrId(), 267u);
  EXPECT_EQ(root->version(), 1u);
  a->valueIs(3);
  EXPECT_EQ(root->singleIs("A"), a);
  EXPECT_EQ(root->version(), 2u);
  // A different name replaces the entity: the version rises by two, from 2 to 4, but observers are
  // called once. The newcomer starts with value 0, not the 3 given to "A".
  Zel::Ptr<Named> b = root->singleIs("B");
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(b->value(), 0u);
  EXPECT_EQ(root->version(), 4u);
  EXPECT_EQ(root->singleDel(), b);
  EXPECT_EQ(root->singleDel(), nullptr);
  EXPECT_EQ(b->parent(), nullptr);
  // One call each for creating "A", replacing it with "B" and deleting "B". The repeated
  // singleIs("A") and the second singleDel are silent.
  EXPECT_THAT(log->calls, ElementsAre("single", "single", "single"));
}

// A singleton made but never installed has no parent, so it cannot point at an owner that is gone.
TEST(SingletonMember, MadeButNotInstalledHasNoParent) {
  Zel::Ptr<Named> made;
  {
    Zel::Ptr<Root> root = rootFactory("r");
    made = root->newSingle("a");
    EXPECT_EQ(made->parent(), nullptr);
    // The attribute id is set when the entity is made, while the parent is set only when it is
    // installed.
    EXPECT_EQ(made->parentAttrId(), 267u);
    EXPECT_EQ(root->single(), nullptr);
    EXPECT_EQ(root->version(), 0u);
  }
  EXPECT_EQ(made->parent(), nullptr);
  Zel::Ptr<Root> other = rootFactory("o");
  EXPECT_EQ(other->singleIs("b")->parent(), other.ptr());
}

class NamedLog : public Named::Notifiee {
 public:
  std::vector<std::string> calls;
  void onAddrsMetadata() override { calls.push_back("metadata"); }
  void onAddrs(std::uint8_t i) override { calls.push_back("addrs " + std::to_string(i)); }
};

TEST(Queue, EnqueueDequeueAndTheFullIndexSpace) {
  Zel::Ptr<Named> g = namedFactory("g");
  Zel::Ptr<NamedLog> log = new NamedLog;
  log->notifierIs(g);
  // An empty queue gives 0 and notifies nobody: the log, already attached, shows nothing for this
  // call.
  EXPECT_EQ(g->addrsDeq(), 0u);
  for (std::uint32_t v : {10u, 11u, 12u}) g->addrsEnq(v);
  EXPECT_EQ(g->addrsDeq(), 10u);
  EXPECT_EQ(g->addrsMetadata().firstIndex(), 1u);
  EXPECT_EQ(g->addrsMetadata().nextIndex(), 3u);
  EXPECT_THAT(log->calls, ElementsAre("addrs 0", "addrs 1", "addrs 2", "addrs 0"));
  std::vector<std::uint32_t> values;
  for (auto it = g->addrsIteratorConst(); it != g->addrsIteratorConstEnd(); ++it) values.push_back(it->value());
  EXPECT_THAT(values, ElementsAre(11u, 12u));

  Zel::Ptr<Named> full = namedFactory("full");
  // Fills indexes 0 to 254. Indexes have 8 bits, so with 256 entries nextIndex would wrap round to
  // equal firstIndex; 255 is the largest number of entries the queue accepts.
  for (int i = 0; i < 255; ++i) full->addrsEnq(std::uint32_t(i));
  std::uint64_t v = full->version();  // NOLINT(clang-analyzer-deadcode.DeadStores): read below
  try {
    full->addrsEnq(1);
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "linkqueue index space full");
  }
  EXPECT_EQ(full->addrsCount(), 255u);
  EXPECT_EQ(full->version(), v);
  full->addrsDeq();
  // Dequeueing index 0 made room for one entry. It takes index 255 and nextIndex wraps to 0, while
  // the head is at 1. With 255 entries again, the next enqueue is refused.
  full->addrsEnq(7);
  EXPECT_EQ(full->addrs(255), 7u);
  EXPECT_EQ(full->addrsMetadata().nextIndex(), 0u);
  EXPECT_THROW(full->addrsEnq(8), Zel::RangeException);
}

TEST(Queue, DeletionGapsOrderedInsertAndMetadata) {
  Zel::Ptr<Named> g = namedFactory("g");
  for (std::uint32_t x : {1u, 2u, 3u}) g->addrsEnq(x);
  // Deleting the last entry moves nextIndex back from 3 to 2, so the next enqueue uses index 2
  // again. Deleting index 1 afterwards, in the middle, leaves a gap and nextIndex stays at 3.
  g->addrsDel(2);
  EXPECT_EQ(g->addrsMetadata().nextIndex(), 2u);
  g->addrsEnq(4);
  EXPECT_EQ(g->addrs(2), 4u);
  g->addrsDel(1);
  EXPECT_EQ(g->addrsMetadata().nextIndex(), 3u);
  EXPECT_EQ(g->addrsDel(9), 0u);

  Zel::Ptr<Named> h = namedFactory("h");
  // Setting an index directly in an empty queue starts it there: first 5, next 6. Setting index 2
  // then moves the first index down and leaves 3 and 4 as gaps.
  h->addrsIs(5, 50);
  EXPECT_EQ(h->addrsMetadata().firstIndex(), 5u);
  EXPECT_EQ(h->addrsMetadata().nextIndex(), 6u);
  h->addrsIs(2, 20);
  EXPECT_EQ(h->addrsMetadata().firstIndex(), 2u);

  Zel::Ptr<NamedLog> log = new NamedLog;
  log->notifierIs(h);
  std::uint64_t v = h->version();
  // Indexes are kept in 8 bits, so 300 is stored as 300 - 256 = 44. Setting the metadata notifies
  // observers but does not raise the version.
  h->addrsMetadataIs(Named::AddrsMetadata(300, 6));
  EXPECT_EQ(h->addrsMetadata().firstIndex(), 44u);
  EXPECT_EQ(h->version(), v);
  EXPECT_THAT(log->calls, ElementsAre("metadata"));
}

// A replica sets the indexes apart from the entries (metadata first, entries after): deletion and
// dequeueing go by the entries' own indexes, and an empty queue takes its first entry.
TEST(Queue, IndexesSetApartFromTheEntries) {
  Zel::Ptr<Named> g = namedFactory("g");
  Zel::Ptr<NamedLog> log = new NamedLog;
  for (std::uint32_t x : {10u, 11u, 12u}) g->addrsEnq(x);
  log->notifierIs(g);
  g->addrsMetadataIs(Named::AddrsMetadata(1, 3));
  EXPECT_EQ(g->addrsDel(1), 11u);
  EXPECT_EQ(g->addrs(0), 10u);
  EXPECT_EQ(g->addrs(1), 0u);
  // The first index now says 7, where there is no entry. Dequeueing still returns 10, from index
  // 0, the first entry actually held.
  g->addrsMetadataIs(Named::AddrsMetadata(7, 3));
  EXPECT_EQ(g->addrsDeq(), 10u);
  EXPECT_THAT(log->calls, ElementsAre("metadata", "addrs 1", "metadata", "addrs 0"));

  Zel::Ptr<Named> empty = namedFactory("empty");
  empty->addrsMetadataIs(Named::AddrsMetadata(5, 4));
  // The empty queue places the entry at its next index, 4, and moves the first index from 5 to 4
  // to match, leaving next at 5.
  empty->addrsEnq(40);
  EXPECT_EQ(empty->addrs(4), 40u);
  EXPECT_EQ(empty->addrsMetadata().firstIndex(), 4u);
  EXPECT_EQ(empty->addrsMetadata().nextIndex(), 5u);
}

// A caller's iterator survives an observer that removes or replaces the entry it stands on.
TEST(Queue, IteratorsSurviveAnObserverThatRemovesOrReplacesTheirEntry) {
  enum class How { delNext, deqHead, replaceNext };
  struct Meddler : Named::Notifiee {
    Named* group = nullptr;
    How how = How::delNext;
    bool done = false;
    void onAddrs(std::uint8_t i) override {
      if (done) return;
      // Set before acting, because the deletion below calls back into this method.
      done = true;
      switch (how) {
        case How::delNext:
          group->addrsDel(std::uint8_t(i + 1));
          break;
        case How::deqHead:
          group->addrsDeq();
          break;
        case How::replaceNext:
          group->newAddrs(std::uint8_t(i + 1), 77u);
          break;
      }
    }
  };
  struct Case {
    How how;
    std::vector<std::uint32_t> seen;  // values the loop reads after its first deletion
    std::uint32_t left;
  };
  // The loop's first deletion removes 10. When the observer removes index 1 as well, only 12 is
  // left to read; when it replaces that entry, the loop reads 77 and then 12.
  Case const cases[] = {{How::delNext, {12u}, 0}, {How::deqHead, {12u}, 0}, {How::replaceNext, {77u, 12u}, 0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(int(c.how));
    Zel::Ptr<Named> g = namedFactory("g");
    for (std::uint32_t x : {10u, 11u, 12u}) g->addrsEnq(x);
    Zel::Ptr<Meddler> m = new Meddler;
    m->group = g.ptr();
    m->how = c.how;
    m->notifierIs(g);
    auto it = g->addrsIterator();
    auto second = g->addrsIterator();
    ++second;  // on index 1, which the observer removes or replaces (deqHead: the head, index 1 by then)
    g->addrsDel(it);
    std::vector<std::uint32_t> seen;
    // No increment here: deleting through the iterator moves it to the next entry.
    while (it != g->addrsIteratorEnd()) {
      seen.push_back(it->value());
      g->addrsDel(it);
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(g->addrsCount(), c.left);
    EXPECT_TRUE(second == g->addrsIteratorEnd());
  }
  // An iterator outliving its queue is an end iterator.
  Named::AddrsIterator it;
  {
    Zel::Ptr<Named> h = namedFactory("h");
    h->addrsEnq(1u);
    it = h->addrsIterator();
    EXPECT_EQ(it->value(), 1u);
  }
  EXPECT_TRUE(it == Named::AddrsIterator());
}

// DelAll takes as many entries as the queue held: an observer that enqueues on every removal
// cannot keep it running.
TEST(Queue, DelAllEndsWhenAnObserverEnqueuesOnEveryRemoval) {
  struct Refiller : Named::Notifiee {
    Named* group = nullptr;
    int removals = 0;
    void onAddrs(std::uint8_t i) override {
      // An absent index reads as 0, and the values enqueued below are at least 100, so a non-zero
      // value means the callback is for an addition.
      if (group->addrs(i) != 0u) return;  // its own enqueue
      ++removals;
      group->addrsEnq(100u + i);
    }
  };
  Zel::Ptr<Named> g = namedFactory("g");
  for (std::uint32_t x : {1u, 2u, 3u}) g->addrsEnq(x);
  Zel::Ptr<Refiller> r = new Refiller;
  r->group = g.ptr();
  r->notifierIs(g);
  g->addrsDelAll();
  // Removing indexes 0, 1 and 2 enqueues 100, 101 and 102 at indexes 3, 4 and 5. DelAll stops
  // after the three entries it began with and leaves these in the queue.
  EXPECT_EQ(r->removals, 3);
  std::vector<std::uint32_t> values;
  for (auto it = g->addrsIteratorConst(); it != g->addrsIteratorConstEnd(); ++it) values.push_back(it->value());
  EXPECT_THAT(values, ElementsAre(100u, 101u, 102u));
}

TEST(Observer, AttachesOnlyToItsOwnTypeAndDerivedChangesReachOnlyDerivedObservers) {
  struct BaseLog : Base::Notifiee {
    std::vector<std::string> calls;
    void onPriority() override { calls.push_back("priority"); }
  };
  struct DerivedLog : Derived::Notifiee {
    std::vector<std::string> calls;
    void onPriority() override { calls.push_back("priority"); }
    void onExtra() override { calls.push_back("extra"); }
  };
  Zel::Ptr<Root> root = rootFactory("r");
  Zel::Ptr<RootLog> rootLog = new RootLog;
  rootLog->notifierIs(namedFactory("n"));
  EXPECT_EQ(rootLog->notifier(), nullptr);
  rootLog->notifierIs(root);
  EXPECT_EQ(rootLog->name().string(), "r");

  Zel::Ptr<Derived> d = derivedFactory("d");
  Zel::Ptr<BaseLog> b = new BaseLog;
  Zel::Ptr<DerivedLog> dl = new DerivedLog;
  // An observer of the base type may watch a derived entity. It hears priority, which Base
  // declares, but not extra, which only Derived has.
  b->notifierIs(d);
  dl->notifierIs(d);
  d->priorityIs(1);
  d->extraIs(true);
  EXPECT_THAT(b->calls, ElementsAre("priority"));
  EXPECT_THAT(dl->calls, ElementsAre("priority", "extra"));
  EXPECT_EQ(d->attributeString(386), "extra");
  EXPECT_EQ(d->attributeString(258), "priority");
  // Names come from the registration: a hidden attribute (a queue's metadata) has none, and the
  // framework's own attributes are Zel::Entity's.
  Zel::Ptr<Named> n = namedFactory("n");
  EXPECT_EQ(n->attributeString(Named::zelAddrsId), "addrs");
  EXPECT_EQ(n->attributeString(Named::zelAddrsMetadataId), "");
  EXPECT_EQ(n->attributeString(Zel::Entity::attrIdName), "name");
}

TEST(Teardown, OwningCollectionsInDeclarationOrderThenSingletonsAndNothingForValues) {
  // Declared outside the block so that it outlives the root and can record the teardown.
  Zel::Ptr<RootLog> log = new RootLog;
  {
    Zel::Ptr<Root> root = rootFactory("r");
    log->notifierIs(root);
    root->memberIs(1, false, ModeAndVlan());
    root->plainIs(Fid(2));
    root->fidMapIs(1, Fid(1));
    root->refsIs(plainFactory(Fid(3)));
    root->singleIs("s");
    // Drops the calls made while filling the root, so that what remains comes from the teardown
    // alone. The fidMap and refs entries are there to show that they go without a callback.
    log->calls.clear();
  }
  EXPECT_THAT(log->calls, ElementsAre("member 1", "plain 2", "single"));
  EXPECT_EQ(log->notifier(), nullptr);
}

TEST(Teardown, AMemberStillReferencedSurvivesParentless) {
  Zel::Ptr<Member> m;
  {
    Zel::Ptr<Root> root = rootFactory("r");
    m = root->memberIs(1, false, ModeAndVlan());
  }
  EXPECT_EQ(m->parent(), nullptr);
  EXPECT_EQ(m->vid().value(), 1);
}

// An override of a virtual collection operation sees the type's own internal calls.
class CountingBase : public Base {
 public:
  using Base::Base;
  std::vector<std::string> calls;
  // The tests use keys from 1 up, so the default of 0 keeps nothing.
  Fid keep{0};         // an override that keeps this member
  bool byKey = false;  // an override that removes by key
  void itemsNotify(Fid key) override {
    calls.push_back("notify " + str(key));
    Base::itemsNotify(key);
  }
  Zel::Ptr<Plain> itemsDel(ItemsIterator& it) override {
    calls.push_back("del");
    // Leaves the member in place and the iterator on it. DelAll has to step past it by itself, or
    // it would offer the same member for ever.
    if (it->key() == keep) return nullptr;
    // Removes the member without passing the caller's iterator on, so DelAll cannot count on the
    // override to have advanced it.
    if (byKey) return Base::itemsDel(it->key());
    return Base::itemsDel(it);
  }
};

// DelAll hands every member to the override once, whether it removes it by iterator, by key, or
// keeps it.
TEST(Virtual, DelAllFollowsAnOverrideThatKeepsOrRemovesByKey) {
  for (bool byKey : {false, true}) {
    Zel::Ptr<CountingBase> b = new CountingBase("b");
    for (int k = 1; k <= 5; ++k) b->itemsIs(Fid(k));
    b->keep = Fid(3);
    b->byKey = byKey;
    b->calls.clear();
    b->itemsDelAll();
    // Five calls for five members: the kept one is offered once and not again. Member 3 is then
    // the only one left.
    EXPECT_EQ(std::count(b->calls.begin(), b->calls.end(), "del"), 5) << byKey;
    EXPECT_EQ(b->itemsCount(), 1u) << byKey;
    EXPECT_NE(b->items(3), nullptr) << byKey;
  }
}

TEST(Virtual, InternalCallsGoThroughTheVirtualTable) {
  Zel::Ptr<CountingBase> b = new CountingBase("b");
  b->doIt(4);
  b->doIt(4);
  b->itemsIs(Fid(5));
  b->itemsDelAll();
  // The second doIt(4) logs nothing, as key 4 is already there. In the deletions "del" comes
  // before "notify", which shows that DelAll reaches the overridden itemsDel and that the removal
  // in Base reaches the overridden itemsNotify.
  EXPECT_THAT(b->calls, ElementsAre("notify 4", "notify 5", "del", "notify 4", "del", "notify 5"));
}

TEST(Unobserved, NotifyDoesNothingAndThereIsNoObserverClass) {
  static_assert(std::is_same_v<Local::NotifieeConst, Zel::Entity::NotifieeConst>);
  Zel::Ptr<Local> local = localFactory();
  local->rowsIs(Fid(1));
  local->rowsIs(Fid(1));
  // Both calls count, the creation and the hit, even though nobody can observe this type.
  EXPECT_EQ(local->version(), 2u);
  EXPECT_EQ(local->rowsDel(1)->parent(), nullptr);
}

TEST(Registration, TypesAreRegisteredAndStoredAttributesReadAndSetByName) {
  auto const* info = Zel::TypeRegistry::instance().type("ZelcTest::Root");
  ASSERT_NE(info, nullptr);
  auto const* aging = info->attribute(Zel::String8("agingTime"));
  ASSERT_NE(aging, nullptr);
  EXPECT_EQ(aging->id, 262u);
  Zel::Ptr<Root> root = rootFactory("r");
  aging->setText(*root, Zel::valueToStrep(12.5));
  EXPECT_EQ(root->agingTime(), 12.5);
  EXPECT_EQ(aging->getText(*root), Zel::valueToStrep(12.5));

  // The factory takes its constructor arguments as text, here just the name, and returns a general
  // pointer. The cast proves the concrete type; made must stay in scope because r does not hold a
  // reference.
  Zel::Ptr<Zel::PtrInterface> made = info->factory({Zel::valueToStrep(Zel::Name("x"))});
  auto* r = dynamic_cast<Root*>(made.ptr());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name().string(), "x");

  auto const* derived = Zel::TypeRegistry::instance().type("ZelcTest::Derived");
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->baseName.string(), "ZelcTest::Base");
  // The queue's metadata is left out of the registration, so a lookup by name finds nothing, in
  // line with the empty attributeString in the observer test.
  EXPECT_EQ(Zel::TypeRegistry::instance().type("ZelcTest::Named")->attribute(Zel::String8("addrsMetadata")), nullptr);
  ASSERT_NE(Zel::TypeRegistry::instance().type("ZelcTest::Range"), nullptr);
}

}  // namespace
}  // namespace ZelcTest
