// Types derived from a base of another library: ids after the base's block, the base's constructor
// parameters passed on and compared by find-or-create, and derived setters that reach only the
// derived observer class.
#include <platform/zelc/test/ExternBase.h>

#include <zel/Exception.h>
#include <zel/Replication.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ZelcTest::HandBase;

// Both watcher classes hold a reference to one Heard, so a single list shows the order of calls
// across them.
struct Heard {
  std::vector<std::string> calls;
};

// HandBase's notifierIs casts the entity it is given to HandBase, so this watcher can attach to a
// FromHand without knowing that type.
class BaseWatcher : public HandBase::NotifieeConst {
 public:
  explicit BaseWatcher(Heard& h) : heard_(h) {}
  void onLevel() override { heard_.calls.push_back("base onLevel"); }

 private:
  Heard& heard_;
};

class DerivedWatcher : public ZelcTest::FromHand::NotifieeConst {
 public:
  explicit DerivedWatcher(Heard& h) : heard_(h) {}
  void onLevel() override { heard_.calls.push_back("derived onLevel"); }
  void onColour() override { heard_.calls.push_back("derived onColour"); }

 private:
  Heard& heard_;
};

TEST(ExternBase, DerivedTypeNumbersAfterTheBaseAndPassesItsParametersOn) {
  auto holder = ZelcTest::handHolderFactory("holder");
  Zel::Ptr<HandBase const> link = new HandBase("link", 1, nullptr);
  auto d = holder->derivedIs(7, link);
  EXPECT_EQ(d->id(), 7u);
  EXPECT_EQ(d->link(), link);
  EXPECT_EQ(d->name(), Zel::Name("7"));
  // HandBase::zelFirstDerivedAttrId is 386, so the first attribute of the derived type gets that
  // id, while 260 still names the base's own level.
  EXPECT_EQ(d->attributeString(386), Zel::String8("colour"));
  EXPECT_EQ(d->attributeString(260), Zel::String8("level"));

  // A hit compares the pointer parameter by identity, an equal twin included.
  auto const v = holder->version();
  // Finding the existing member raises the version by one, although nothing is created.
  EXPECT_EQ(holder->derivedIs(7, link), d);
  EXPECT_EQ(holder->version(), v + 1);
  // The twin has the same name, id and null link but another address. The error text prints just
  // the name of each pointer, hence HandBase(link) on both sides.
  Zel::Ptr<HandBase const> twin = new HandBase("link", 1, nullptr);
  try {
    holder->derivedIs(7, twin);
    ADD_FAILURE() << "no error";
  } catch (Zel::NameInUseException const& e) {
    EXPECT_STREQ(e.what(),
                 "Reinstantiating the entity with name '7' where constructor parameter attribute _link has a different "
                 "value of HandBase(link) than the current value of HandBase(link) not allowed");
  }
  // The refused call has neither raised the version nor replaced the stored link.
  EXPECT_EQ(holder->version(), v + 1);
  EXPECT_EQ(holder->derived(7)->link(), link);
}

TEST(ExternBase, ADerivedSetterReachesOnlyTheDerivedObserverClass) {
  auto holder = ZelcTest::handHolderFactory("holder");
  auto d = holder->derivedIs(1, nullptr);
  Heard heard;
  Zel::Ptr<BaseWatcher> base = new BaseWatcher(heard);
  Zel::Ptr<DerivedWatcher> derived = new DerivedWatcher(heard);
  base->notifierIs(d);
  derived->notifierIs(d);
  d->colourIs(3);
  // HandBase::levelIs notifies HandBase's observer class, which both watchers belong to, and they
  // hear it in the order they attached.
  d->levelIs(2);
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"derived onColour", "base onLevel", "derived onLevel"}));
}

}  // namespace

namespace {

TEST(ExternBase, AReplicaGetsTheBasesAttributeAndItsOwnEntityForThePointerParameter) {
  auto links = ZelcTest::handHolderFactory("links");
  auto holder = ZelcTest::handHolderFactory("holder");
  auto target = links->derivedIs(1, nullptr);
  auto d = holder->derivedIs(7, target);
  d->levelIs(3);
  d->colourIs(4);
  // The writers start after level 3 and colour 4 are set. Colour does not change again, so the
  // copy's 4 must come from the state recorded at the start, and level 5 from the later change.
  Zel::AttrLogWriter linkWriter(links), writer(holder);
  d->levelIs(5);  // through the base's own adapter

  // Sharing the roots lets one replica resolve a pointer to an entity of the other. The links go
  // first, so the target exists when the holder's log refers to it.
  Zel::Ptr<Zel::AttrLogRoots> roots = new Zel::AttrLogRoots;
  auto linksCopy = ZelcTest::handHolderFactory("links");
  auto copy = ZelcTest::handHolderFactory("holder");
  Zel::AttrLogReplica linkReplica(linksCopy, roots), replica(copy, roots);
  linkReplica.apply(linkWriter.log()->bytes());
  replica.apply(writer.log()->bytes());
  ASSERT_NE(copy->derived(7), nullptr);
  EXPECT_EQ(copy->derived(7)->level(), 5u);
  EXPECT_EQ(copy->derived(7)->colour(), 4u);
  // The pointer leads to the copied link, not to the original target.
  EXPECT_EQ(copy->derived(7)->link(), linksCopy->derived(1));
  EXPECT_EQ(replica.refusals(), 0u);
}

}  // namespace
