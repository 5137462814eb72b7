/*
 * Tests the registry that describes types at run time: looking types up, reading and writing
 * attributes as text, and calling functions by name. widgetType() and counterTypes() build the
 * descriptions, and a local TypeRegistration holds them in the registry until its scope ends. The
 * registry is one shared instance and the tests reuse the same type names, so a registration must
 * not outlive its test. BigCounter and BigWidget add no attributes and serve to test the search
 * through base types.
 */
#include "Widget.h"

#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ZelTest::Widget;

// Describes Widget by hand, where counterTypes() uses helpers. The accessors static_cast the
// entity without a check, so they must be given a Widget or a type derived from it.
Zel::TypeInfo widgetType() {
  Zel::TypeInfo t;
  t.name = "ZelTest::Widget";
  t.kind = Zel::TypeInfo::Kind::entity;
  Zel::AttributeInfo size;
  size.name = "size";
  size.id = Widget::sizeId;
  size.typeName = "S64";
  size.flags = Zel::AttributeInfo::stored;
  size.getText = [](Zel::Entity const& e) { return Zel::valueToStrep(static_cast<Widget const&>(e).size()); };
  // The text is parsed before sizeIs runs, so text that is not a number throws and leaves the size
  // as it was.
  size.setText = [](Zel::Entity& e, Zel::String8 const& text) {
    static_cast<Widget&>(e).sizeIs(static_cast<int>(Zel::strepToValue<std::int64_t>(text)));
  };
  // child gets neither getText nor setText; the "cannot be read by name" case in the last group of
  // tests depends on that.
  Zel::AttributeInfo child;
  child.name = "child";
  child.id = Widget::childId;
  child.typeName = "ZelTest::Widget";
  child.flags = Zel::AttributeInfo::collection | Zel::AttributeInfo::owning | Zel::AttributeInfo::ordered;
  t.attributes = {size, child};
  // args.at(0) throws std::out_of_range when no name is given, where args[0] would be undefined
  // behavior.
  t.factory = [](std::vector<Zel::String8> const& args) -> Zel::Ptr<Zel::PtrInterface> {
    return new Widget(Zel::strepToValue<Zel::Name>(args.at(0)));
  };
  return t;
}

TEST(TypeRegistryTest, LookUpListAndReflect) {
  auto& r = Zel::TypeRegistry::instance();
  {
    // The registration lives in the inner block so that it has ended when the last check looks for
    // the type.
    Zel::TypeRegistration reg({widgetType()});
    EXPECT_FALSE(r.typeIs(widgetType()));  // the name is taken

    auto const* t = r.type("ZelTest::Widget");
    ASSERT_NE(t, nullptr);
    auto names = r.typeNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "ZelTest::Widget"), names.end());
    ASSERT_EQ(t->attributes.size(), 2u);
    EXPECT_EQ(t->attributes[0].name, "size");
    EXPECT_EQ(t->attribute(Widget::childId)->name, "child");
    EXPECT_EQ(t->attribute("nope"), nullptr);

    // A Name is written as text with quotes: 'made' in quotes gives the name made without them.
    auto made = Zel::dynamicPtrCast<Widget>(t->factory({"'made'"}));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), "made");
    auto const* size = t->attribute("size");
    size->setText(*made, "12");
    EXPECT_EQ(made->size(), 12);
    EXPECT_EQ(size->getText(*made), "12");
    EXPECT_THROW(size->setText(*made, "12x"), Zel::RangeException);
  }
  EXPECT_EQ(r.type("ZelTest::Widget"), nullptr);  // gone with its registration
}

// An entity with function attributes, and a derived type that registers none of its own.
class Counter : public Zel::Entity {
 public:
  using Entity::Entity;
  Zel::String8 fwkType() const override { return "ZelTest::Counter"; }
  // Changes state as well as returning it, so a test can tell from total() whether a refused call
  // ran.
  std::int64_t addTo(std::int64_t by, bool twice) {
    total_ += twice ? 2 * by : by;
    return total_;
  }
  void reset() { total_ = 0; }
  std::int64_t total() const noexcept { return total_; }
  static Zel::String8 shout(Zel::String8 const& s) { return s + "!"; }

 private:
  std::int64_t total_ = 0;
};
class BigCounter : public Counter {
 public:
  using Counter::Counter;
  Zel::String8 fwkType() const override { return "ZelTest::BigCounter"; }
};

// total has a getter and an empty setter, so it can be read by name but not written. BigCounter
// names Counter as its base and lists nothing itself.
std::vector<Zel::TypeInfo> counterTypes() {
  Zel::AttributeInfo total{"total", 258, "I64", Zel::AttributeInfo::stored, Zel::textGetter(&Counter::total), {}};
  Zel::AttributeInfo addTo{"addTo", 259, "I64", Zel::AttributeInfo::function, {}, {}};
  addTo.call = Zel::textCall(&Counter::addTo);
  Zel::AttributeInfo reset{"reset", 260, "void", Zel::AttributeInfo::function, {}, {}};
  reset.call = Zel::textCall(&Counter::reset);
  Zel::AttributeInfo shout{"shout", 261, "Zel::String8", Zel::AttributeInfo::function, {}, {}};
  shout.call = Zel::textCall(&Counter::shout);
  Zel::AttributeInfo silent{"silent", 262, "void", Zel::AttributeInfo::function, {}, {}};  // not callable
  return {Zel::entityTypeInfo("ZelTest::Counter", "", {total, addTo, reset, shout, silent}),
          Zel::entityTypeInfo("ZelTest::BigCounter", "ZelTest::Counter", {})};
}

TEST(TypeRegistryTest, FunctionAttributesAreCalledByNameWithTexts) {
  Zel::TypeRegistration reg(counterTypes());
  auto& r = Zel::TypeRegistry::instance();
  // The pointer is to a Counter but the object is a BigCounter, so the calls start from a
  // registration without attributes. The sums are 0 + 2 * 3 = 6, then 6 - 1 = 5.
  Zel::Ptr<Counter> c = new BigCounter("c");
  EXPECT_EQ(r.call(*c, "addTo", {"3", "true"}), "6");  // found in the base type
  EXPECT_EQ(r.call(*c, "addTo", {"-1", "false"}), "5");
  EXPECT_EQ(r.call(*c, "reset", {}), "");
  EXPECT_EQ(c->total(), 0);
  // shout is static and works without an entity; reset with nullptr is an error in the test of
  // refused calls. A String8 result comes back in quotes, a number does not.
  EXPECT_EQ(r.call("ZelTest::Counter", "shout", nullptr, {"'hey'"}), "'hey!'");
  EXPECT_THROW(r.call(*c, "addTo", {"3x", "true"}), Zel::RangeException);  // the argument's own error
  // The argument 3x failed before addTo ran, so the total is still the 0 that reset left.
  EXPECT_EQ(c->total(), 0);
}

// A derived widget whose type registers no attribute of its own.
class BigWidget : public Widget {
 public:
  using Widget::Widget;
};

TEST(TypeRegistryTest, StoredAttributesAreFoundReadAndWrittenByNameThroughTheBases) {
  Zel::TypeRegistration widgets(
      {widgetType(), Zel::entityTypeInfo("(anonymous namespace)::BigWidget", "ZelTest::Widget", {})});
  auto& r = Zel::TypeRegistry::instance();
  Zel::Ptr<BigWidget> w = new BigWidget("w");
  ASSERT_EQ(w->fwkType(), "(anonymous namespace)::BigWidget");
  EXPECT_EQ(r.type(w->fwkType())->attribute("size"), nullptr);  // the type's own attributes only
  // type()->attribute() looks in one type, while r.attribute() goes on into its bases. The
  // comparison below is of addresses: the search returns the base's own AttributeInfo and not a
  // copy.
  Zel::AttributeInfo const* size = r.attribute(w->fwkType(), "size");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size, r.type("ZelTest::Widget")->attribute("size"));
  EXPECT_EQ(r.attribute(w->fwkType(), "nope"), nullptr);
  EXPECT_EQ(r.attribute("ZelTest::Gone", "size"), nullptr);
  // A name by id, as attributeString reads it: the type's own registration only.
  EXPECT_EQ(r.attributeName("ZelTest::Widget", Widget::sizeId), "size");
  EXPECT_EQ(r.attributeName(w->fwkType(), Widget::sizeId), "");
  EXPECT_EQ(r.attributeName("ZelTest::Widget", 999), "");
  EXPECT_EQ(r.attributeName("ZelTest::Gone", Widget::sizeId), "");

  r.attributeTextIs(*w, "size", "12");
  EXPECT_EQ(w->size(), 12);
  EXPECT_EQ(r.attributeText(*w, "size"), "12");
  EXPECT_THROW(r.attributeTextIs(*w, "size", "13x"), Zel::RangeException);  // the value's own error
  EXPECT_EQ(w->size(), 12);
}

TEST(TypeRegistryTest, CallsThatCannotBeMadeSaySo) {
  Zel::TypeRegistration reg(counterTypes());
  Zel::TypeRegistration widgets({widgetType()});
  auto& r = Zel::TypeRegistry::instance();
  Zel::Ptr<Counter> c = new Counter("c");
  Zel::Ptr<Widget> w = new Widget("w");
  // Pairs a call that must throw with its exact message. The lambdas capture by reference, so r, c
  // and w have to outlive the array. BigWidget is not registered in this test, which is why the
  // last case finds no type although Widget is known.
  struct Case {
    std::function<void()> call;
    char const* text;
  } const cases[] = {
      {[&] { r.call(*c, "addTo", {"1"}); }, "ZelTest::Counter::addTo takes 2 arguments, 1 given"},
      {[&] { r.call(*c, "reset", {"1"}); }, "ZelTest::Counter::reset takes 0 arguments, 1 given"},
      {[&] { r.call(*c, "nope", {}); }, "ZelTest::Counter has no function attribute nope"},
      {[&] { r.call(*c, "total", {}); }, "ZelTest::Counter::total is not a function attribute"},
      {[&] { r.call(*c, "silent", {}); }, "ZelTest::Counter::silent cannot be called by name"},
      {[&] {
         r.call(*w, "addTo", {"1", "true"});
       },
       "ZelTest::Widget has no function attribute addTo"},
      {[&] { r.call("ZelTest::Counter", "reset", w.ptr(), {}); },
       "ZelTest::Widget given where a (anonymous namespace)::Counter is needed"},
      {[&] { r.call("ZelTest::Counter", "reset", nullptr, {}); },
       "nothing given where a (anonymous namespace)::Counter is needed"},
      {[&] { r.call("ZelTest::Gone", "reset", nullptr, {}); }, "no type named ZelTest::Gone"},
      // Reflection of a stored attribute on an entity of another type: refused, no bad downcast.
      {[&] { r.type("ZelTest::Counter")->attribute("total")->getText(*w); },
       "ZelTest::Widget given where a (anonymous namespace)::Counter is needed"},
      // Stored attributes by name.
      {[&] { r.attributeText(*w, "nope"); }, "ZelTest::Widget has no attribute nope"},
      {[&] { r.attributeText(*w, "child"); }, "ZelTest::Widget::child cannot be read by name"},
      {[&] { r.attributeTextIs(*c, "total", "1"); }, "ZelTest::Counter::total cannot be written by name"},
      {[&] { r.attributeText(*Zel::Ptr<BigWidget>(new BigWidget("b")), "size"); },
       "no type named (anonymous namespace)::BigWidget"},
  };
  for (auto const& k : cases) {
    // ADD_FAILURE records a failure and lets the loop go on, so one bad case does not hide the
    // rest. An exception that is not a Zel::Exception is not caught here and ends the test.
    try {
      k.call();
      ADD_FAILURE() << "no error for: " << k.text;
    } catch (Zel::Exception const& e) {
      EXPECT_STREQ(e.what(), k.text);
    }
  }
}

TEST(TypeRegistryTest, Demangle) { EXPECT_EQ(Zel::demangle(typeid(Widget)), "ZelTest::Widget"); }

}  // namespace
