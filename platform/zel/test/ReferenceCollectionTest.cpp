// The reference collection's quiet operations, which holders that are no entities use (a machine's
// pre-list): add inserts or replaces and take removes, neither counting nor telling anybody, and the
// referenced entities keep their parents.
#include "Widget.h"

#include <zel/ReferenceCollection.h>

#include <gtest/gtest.h>

namespace {

using ZelTest::Widget;

struct ByName : Zel::ReferenceEntry<Widget, false> {
  using ReferenceEntry::ReferenceEntry;
  Zel::Name key() const { return member()->name(); }
};

TEST(ReferenceCollection, AddAndTakeAreQuiet) {
  Zel::Ptr<Widget> owner = new Widget("owner");
  Zel::Ptr<Widget> a = owner->childIs("a");
  Zel::Ptr<Widget> otherA = new Widget("a");
  Zel::ReferenceCollection<ByName> refs;

  refs.add(a);
  refs.add(otherA);  // another object under the same key replaces the reference
  EXPECT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs.find("a"), otherA);
  EXPECT_EQ(a->parent(), owner.ptr());

  EXPECT_EQ(refs.take("b"), nullptr);
  auto it = refs.begin();
  EXPECT_EQ(refs.take(it), otherA);
  EXPECT_EQ(refs.size(), 0u);
  auto end = refs.end();
  EXPECT_EQ(refs.take(end), nullptr);

  refs.add(a);
  EXPECT_EQ(refs.take("a"), a);
  EXPECT_EQ(refs.find("a"), nullptr);
  EXPECT_EQ(a->parent(), owner.ptr());
  EXPECT_EQ(owner->version(), 1u);  // only the child's creation counted
}

}  // namespace
