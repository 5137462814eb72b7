// A small hand-written entity shaped like the generated ones: a stored attribute, an owning
// collection emptied at teardown, and a derived type with an attribute and an observer of its own.
#pragma once

#include <zel/Entity.h>

#include <map>

namespace ZelTest {

class Widget : public Zel::Entity {
 public:
  static constexpr Zel::AttributeId sizeId = 258;
  static constexpr Zel::AttributeId childId = 259;

  class NotifieeConst : public Zel::Entity::NotifieeConst {
   public:
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> n) override {
      notifierEntityIs(dynamic_cast<Widget const*>(n.ptr()));
    }
    Widget const* notifier() const noexcept {
      return static_cast<Widget const*>(Zel::Entity::NotifieeConst::notifier());
    }
    virtual void onSize() {}
    virtual void onChild(Zel::Name const&) {}

   protected:
    using Zel::Entity::NotifieeConst::NotifieeConst;
  };

  explicit Widget(Zel::Name name) : Entity(std::move(name)) { ++alive; }
  ~Widget() override { --alive; }

  int size() const noexcept {
    accessCountInc();
    return size_;
  }
  void sizeIs(int v) {
    if (v == size_) return;
    size_ = v;
    versionInc();
    notify<NotifieeConst>(sizeId, [](NotifieeConst& n) { n.onSize(); });
  }

  Widget* child(Zel::Name const& k) const {
    accessCountInc();
    auto it = children_.find(k);
    return it == children_.end() ? nullptr : it->second.ptr();
  }
  std::size_t children() const noexcept { return children_.size(); }
  Zel::Ptr<Widget> childIs(Zel::Name const& k) {
    versionInc();
    if (auto* c = child(k)) return c;
    Zel::Ptr<Widget> c = new Widget(k);
    c->parentAttrIdIs(childId);
    children_[k] = c;
    // The child is in the map and has its parent before childNotify runs, so an observer can find
    // it with child(k) from within onChild.
    c->parentIs(this);
    childNotify(k);
    return c;
  }
  Zel::Ptr<Widget> childDel(Zel::Name const& k) {
    auto it = children_.find(k);
    if (it == children_.end()) return nullptr;
    // Moving the pointer out keeps the child alive past the erase, so its parent can be cleared
    // and the caller can have it. When onChild runs, child(k) already gives null.
    Zel::Ptr<Widget> c = std::move(it->second);
    children_.erase(it);
    versionInc();
    c->parentIs(nullptr);
    childNotify(k);
    return c;
  }
  void childNotify(Zel::Name const& k) const {
    notify<NotifieeConst>(childId, [&](NotifieeConst& n) { n.onChild(k); });
  }

  Zel::String8 attributeString(Zel::AttributeId id) const override {
    switch (id) {
      case sizeId:
        return "size";
      case childId:
        return "child";
      default:
        return Entity::attributeString(id);
    }
  }

  // Widgets constructed and not yet destroyed, Gadgets included, so a test can see whether one was
  // released. It is a plain int, so widgets must not be made or destroyed on several threads at
  // once.
  static inline int alive = 0;

 protected:
  void zelTeardown() override {
    while (!children_.empty()) childDel(Zel::Name(children_.begin()->first));  // a copy: the node goes
    // Comes last, when childDel has detached the children and told the observers.
    Entity::zelTeardown();
  }

 private:
  int size_ = 0;
  std::map<Zel::Name, Zel::Ptr<Widget>> children_;
};

class Gadget : public Widget {
 public:
  // 386 is 258 + 128, which keeps clear of the base's sizeId 258 and childId 259.
  static constexpr Zel::AttributeId colorId = 386;

  // Derives from Widget's observer class, so one observer can hear size, child and color changes
  // of a Gadget.
  class NotifieeConst : public Widget::NotifieeConst {
   public:
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> n) override {
      notifierEntityIs(dynamic_cast<Gadget const*>(n.ptr()));
    }
    virtual void onColor() {}

   protected:
    using Widget::NotifieeConst::NotifieeConst;
  };

  using Widget::Widget;
  void colorIs(int v) {
    if (v == color_) return;
    color_ = v;
    versionInc();
    notify<NotifieeConst>(colorId, [](NotifieeConst& n) { n.onColor(); });
  }

 private:
  int color_ = 0;
};

}  // namespace ZelTest
