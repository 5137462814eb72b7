/*
 * Takes a Zel::Dir through three separate layers kept under one name: the subdir, the entry that
 * holds a type name, and the entity, which is made only when entityRef asks for it or is published
 * from outside. The fixture attaches a Recorder before each test body runs, so the recorded names
 * show which operations notify and in what order. The tests then cover removal, refused requests,
 * removal during a walk, and teardown once the last Ptr to the directory goes.
 */
#include "Widget.h"

#include <zel/Dir.h>
#include <zel/Exception.h>
#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using ZelTest::Widget;

// Records what a directory tells its observers.
struct Recorder : Zel::Dir::Notifiee {
  // A name is recorded both when an entity appears and when it goes, so only its position in the
  // list tells the two apart.
  std::vector<Zel::String8> heard;
  // Runs after the name is recorded, so whatever a nested removal adds comes behind the name that
  // set it off.
  std::function<void(Zel::Name const&)> also;
  void onEntityPtr(Zel::Name name) override {
    heard.push_back(name);
    if (also) also(name);
  }
  // One "*" stands for a whole emptying by entryDelAll, which does not name the entries one by
  // one.
  void onEntityPtrzelImmediate() override { heard.push_back("*"); }
};

struct DirTest : ::testing::Test {
  // The failing variant throws before any Widget exists, so it cannot disturb Widget::alive. The
  // other names its Widget from the first argument; at() throws if there is none.
  static Zel::TypeInfo type(char const* name, bool failing) {
    return Zel::entityTypeInfo(name, "", {},
                               [failing](std::vector<Zel::String8> const& args) -> Zel::Ptr<Zel::PtrInterface> {
                                 if (failing) throw std::runtime_error("no room");
                                 return new Widget(Zel::strepToValue<Zel::Name>(args.at(0)));
                               });
  }
  // Members are built in declaration order and destroyed in reverse, so the types are registered
  // before dir exists and outlast it.
  Zel::TypeRegistration types{{type("ZelTest::DirWidget", false), type("ZelTest::FailingWidget", true)}};
  Zel::Ptr<Zel::Dir> dir = Zel::dirFactory("errors");
  Zel::Ptr<Recorder> rec = new Recorder;
  void SetUp() override { rec->notifierIs(dir); }
};

TEST_F(DirTest, NamedEntryIsMadeAndTakenDownStepByStep) {
  Zel::Name const alpha("alpha");
  EXPECT_FALSE(dir->subdir(alpha));
  dir->subdirIs(alpha);
  EXPECT_TRUE(dir->subdir(alpha));
  EXPECT_EQ(dir->subdir(alpha)->name(), "alpha");
  EXPECT_EQ(dir->subdir(alpha)->parent(), dir.ptr());
  EXPECT_EQ(dir->entry(alpha), nullptr);
  EXPECT_FALSE(dir->entityPtr(alpha));

  dir->entryIs(alpha, "ZelTest::DirWidget");
  ASSERT_NE(dir->entry(alpha), nullptr);
  EXPECT_EQ(dir->entry(alpha)->typeName(), "ZelTest::DirWidget");
  EXPECT_FALSE(dir->entityPtr(alpha));  // not made yet
  EXPECT_TRUE(rec->heard.empty());

  // The first entityRef runs the registered factory, and it is this step that notifies; subdirIs
  // and entryIs left the log empty.
  Zel::Ptr<Zel::Entity> made = dir->entityRef(alpha);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name(), "alpha");
  EXPECT_EQ(made->parent(), dir.ptr());
  EXPECT_EQ(dir->entityPtr(alpha), made);
  EXPECT_EQ(dir->entityRef(alpha), made);  // made once
  EXPECT_TRUE(Zel::dynamicPtrCast<Widget>(dir->entityPtr(alpha)));
  EXPECT_EQ(rec->heard, (std::vector<Zel::String8>{"alpha"}));

  // Making again is harmless.
  dir->subdirIs(alpha);
  // Repeating the same type name is accepted even though an entity exists; a different one would
  // throw NameInUseException.
  dir->entryIs(alpha, "ZelTest::DirWidget");
  EXPECT_EQ(dir->entityPtr(alpha), made);

  // The removed entity is handed back without a parent, and the entry stays behind, ready to be
  // deleted on its own.
  EXPECT_EQ(dir->entityDel(alpha), made);
  EXPECT_EQ(made->parent(), nullptr);
  EXPECT_NE(dir->entry(alpha), nullptr);
  EXPECT_EQ(dir->entryDel(alpha), nullptr);  // the entity went already
  EXPECT_EQ(dir->entry(alpha), nullptr);
  EXPECT_TRUE(dir->subdirDel(alpha));
  EXPECT_FALSE(dir->subdir(alpha));
  // The second "alpha" comes from entityDel. The entryDel after it found no entity left and so
  // added nothing.
  EXPECT_EQ(rec->heard, (std::vector<Zel::String8>{"alpha", "alpha"}));

  // Removing what is gone changes nothing.
  EXPECT_FALSE(dir->entityDel(alpha));
  EXPECT_FALSE(dir->entryDel(alpha));
  EXPECT_FALSE(dir->subdirDel(alpha));
  EXPECT_EQ(rec->heard.size(), 2u);
}

TEST_F(DirTest, NamesAreFlatKeys) {
  // Code that read these as paths would merge or resolve some of them; five entries and five
  // subdirs show that each spelling is a key of its own.
  for (char const* n : {"a", "a/b", "..", "/", "a/"}) {
    dir->subdirIs(n);
    dir->entryIs(n, "ZelTest::DirWidget");
    dir->entityRef(n);
  }
  EXPECT_EQ(dir->entryCount(), 5u);
  EXPECT_EQ(dir->subdirCount(), 5u);
  EXPECT_EQ(dir->subdir("a")->subdirCount(), 0u);  // "a/b" is not inside "a"
  EXPECT_TRUE(dir->entryDel("a/b"));
  EXPECT_TRUE(dir->subdirDel(".."));
  EXPECT_TRUE(dir->entityPtr("a"));
  EXPECT_TRUE(dir->subdir("a"));
  EXPECT_EQ(dir->entityPtr("a")->name(), "a");
  EXPECT_EQ(dir->entityPtr("/")->name(), "/");

  EXPECT_THROW(dir->subdirIs(""), Zel::RangeException);
  EXPECT_THROW(dir->entryIs("", "ZelTest::DirWidget"), Zel::RangeException);
  EXPECT_EQ(dir->entityPtr(""), nullptr);
  // Five entries were made, "a/b" was deleted and the empty name was refused, which leaves 4.
  // Deleting the subdir ".." did not touch its entry.
  EXPECT_EQ(dir->entryCount(), 4u);
}

TEST_F(DirTest, BadRequestsAreRefusedAndChangeNothing) {
  try {
    dir->entryIs("x", "No::SuchType");
    FAIL();
  } catch (Zel::RangeException const& e) {
    EXPECT_STREQ(e.what(), "Zel::Dir: no creatable entity type No::SuchType");
  }
  EXPECT_EQ(dir->entry("x"), nullptr);
  EXPECT_THROW(dir->entityRef("x"), Zel::RangeException);  // no entry

  dir->entryIs("f", "ZelTest::FailingWidget");
  try {
    // The factory's runtime_error arrives as a Zel::Exception that still contains the original
    // text. The entry remains, without an entity.
    dir->entityRef("f");
    FAIL();
  } catch (Zel::Exception const& e) {
    EXPECT_NE(std::string(e.what()).find("no room"), std::string::npos);
  }
  EXPECT_FALSE(dir->entityPtr("f"));
  dir->entryIs("f", "ZelTest::DirWidget");  // without an entity the entry takes another type
  dir->entityRef("f");
  EXPECT_THROW(dir->entryIs("f", "Zel::Dir"), Zel::NameInUseException);
  EXPECT_EQ(dir->entry("f")->typeName(), "ZelTest::DirWidget");
  EXPECT_THROW(dir->entityPtrIs("g", nullptr), Zel::RangeException);
  EXPECT_EQ(dir->entry("g"), nullptr);
  EXPECT_EQ(rec->heard, (std::vector<Zel::String8>{"f"}));
}

TEST_F(DirTest, PublishedEntitiesAreReferencesAndTheWalkSurvivesRemoval) {
  Zel::Ptr<Widget> owner = new Widget("owner");
  Zel::Ptr<Widget> b = owner->childIs("b");
  // Publishing makes the entry by itself, with the type name taken from the entity, and leaves the
  // entity's parent alone.
  dir->entityPtrIs("b", b);
  dir->entityPtrIs("b", b);  // the same again: nothing
  EXPECT_EQ(b->parent(), owner.ptr());
  EXPECT_EQ(dir->entry("b")->typeName(), "ZelTest::Widget");
  Zel::Ptr<Widget> other = new Widget("b");
  // Replacing the entity notifies once, so with the ignored repeat above the log holds "b" twice,
  // not three times.
  dir->entityPtrIs("b", other);
  EXPECT_EQ(dir->entityPtr("b"), other);
  EXPECT_EQ(rec->heard, (std::vector<Zel::String8>{"b", "b"}));
  for (char const* n : {"a", "c", "d"}) dir->entityPtrIs(n, new Widget(n));
  rec->heard.clear();

  // The walk removes the entry it stands on, and an observer removes the one after "a" as well.
  rec->also = [&](Zel::Name const& n) {
    if (n == "a") dir->entryDel("c");
  };
  std::vector<Zel::String8> walked;
  // At "a" the walk deletes "a", whose notification deletes "c". The iterator then goes on to "b"
  // and "d", and "d" is the one entry left.
  for (auto it = dir->entryIterator(); it != dir->entryIteratorEnd(); ++it) {
    // A copy, because entryDel below removes the entry that the iterator stands on while the name
    // is still in use.
    Zel::Name const n = it->name();
    walked.push_back(n);
    if (n != "d") dir->entryDel(n);
  }
  EXPECT_EQ(walked, (std::vector<Zel::String8>{"a", "b", "d"}));
  EXPECT_EQ(dir->entryCount(), 1u);
  rec->also = nullptr;

  dir->entityPtrIs("e", new Widget("e"));
  rec->heard.clear();
  dir->entryDelAll();
  EXPECT_EQ(dir->entryCount(), 0u);
  EXPECT_EQ(rec->heard, (std::vector<Zel::String8>{"*"}));
}

TEST_F(DirTest, TeardownEmptiesWithNotificationsAndLeavesSurvivorsParentless) {
  int const aliveBefore = Widget::alive;
  dir->entryIs("kept", "ZelTest::DirWidget");
  Zel::Ptr<Zel::Entity> kept = dir->entityRef("kept");
  dir->entryIs("dropped", "ZelTest::DirWidget");
  dir->entityRef("dropped");
  Zel::Ptr<Zel::Dir> sub = dir->subdirIs("sub");
  // A directory made by type name is a directory like any other.
  dir->entryIs("nested", "Zel::Dir");
  EXPECT_TRUE(Zel::dynamicPtrCast<Zel::Dir>(dir->entityRef("nested")));
  rec->heard.clear();

  // This drops the last reference. The names arrive sorted, not in the order of creation (kept,
  // dropped, nested), and the subdir "sub" is not announced.
  dir = nullptr;
  EXPECT_EQ(rec->heard, (std::vector<Zel::String8>{"dropped", "kept", "nested"}));
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_EQ(sub->parent(), nullptr);
  kept = nullptr;
  // Equal counts show that "dropped" went with the directory, while "kept" lived until its own Ptr
  // was cleared.
  EXPECT_EQ(Widget::alive, aliveBefore);
}

}  // namespace
