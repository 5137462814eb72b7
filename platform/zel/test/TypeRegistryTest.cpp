#include "Widget.h"

#include <zel/Text.h>
#include <zel/TypeRegistry.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ZelTest::Widget;

Zel::TypeInfo widgetType() {
  Zel::TypeInfo t;
  t.name = "ZelTest::Widget";
  t.kind = Zel::TypeInfo::Kind::entity;
  Zel::AttributeInfo size;
  size.name = "size";
  size.id = Widget::sizeId;
  size.typeName = "S64";
  size.flags = Zel::AttributeInfo::stored;
  size.getText = [](Zel::Entity const& e) {
    return Zel::valueToStrep(static_cast<Widget const&>(e).size());
  };
  size.setText = [](Zel::Entity& e, Zel::String8 const& text) {
    static_cast<Widget&>(e).sizeIs(static_cast<int>(Zel::strepToValue<std::int64_t>(text)));
  };
  Zel::AttributeInfo child;
  child.name = "child";
  child.id = Widget::childId;
  child.typeName = "ZelTest::Widget";
  child.flags = Zel::AttributeInfo::collection | Zel::AttributeInfo::owning | Zel::AttributeInfo::ordered;
  t.attributes = {size, child};
  t.factory = [](std::vector<Zel::String8> const& args) -> Zel::Ptr<Zel::PtrInterface> {
    return new Widget(Zel::strepToValue<Zel::Name>(args.at(0)));
  };
  return t;
}

TEST(TypeRegistryTest, LookUpListAndReflect) {
  auto& r = Zel::TypeRegistry::instance();
  {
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

TEST(TypeRegistryTest, Demangle) {
  EXPECT_EQ(Zel::demangle(typeid(Widget)), "ZelTest::Widget");
}

}  // namespace
