// A small replicated tree written by hand the way zelc writes generated types: a root with a
// limited stored attribute, a value map and an owning collection of leaves; leaves with a key, an
// immutable enumeration parameter, a text attribute, a set and leaves of their own. Include it in one
// test source only: it defines the hooks out of line.
#pragma once

#include <zel/Exception.h>
#include <zel/Replication.h>
#include <zel/String8.h>

namespace ZelTest {

enum class Color : std::uint32_t { red, green, blue };
// The unnamed Color pointer carries no value; it picks this overload by type. The check comes
// before the cast, so a number outside the enumeration, 3 for example, throws instead of turning
// into a Color without a name. A fourth color needs the limit of 2 raised.
inline Color logToValue(Zel::NboAttrLog::In* in, Color*) {
  std::uint32_t const n = in->nextU32();
  if (n > 2) Zel::throwRangeException("Color");
  return Color(n);
}
inline Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, Color c) {
  log->putS32(std::int32_t(c));
  return log;
}

// id_ and color_ are fixed at construction, while label_, flag_ and child_ change through methods
// that tell observers. The ids 258, 259 and 260 stand for label, flag and child and must agree
// between the notify calls, attributeString, the adapter and the table.
class Leaf : public Zel::Entity {
 public:
  class NotifieeConst : public Zel::Entity::NotifieeConst {
   public:
    explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
    Leaf const* notifier() const noexcept { return static_cast<Leaf const*>(Zel::Entity::NotifieeConst::notifier()); }
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> n) override {
      // dynamic_cast turns a pointer to some other type into null, so what is set here is a Leaf
      // or null, and the static_cast in notifier() relies on that.
      notifierEntityIs(dynamic_cast<Leaf const*>(n.ptr()));
    }
    virtual void onLabel() {}
    virtual void onFlag(std::uint32_t) {}
    virtual void onChild(std::uint32_t) {}
  };
  class ZelFlag : public Zel::ValueEntry<std::uint32_t, bool, false> {
   public:
    using ValueEntry::ValueEntry;
  };

  Leaf(std::uint32_t id, Color color) : id_(id), color_(color) {}

  std::uint32_t id() const noexcept { return id_; }
  Color color() const noexcept { return color_; }
  Zel::String8 label() const { return label_; }
  // An equal value returns early, with no new version and no onLabel. Otherwise the member is
  // stored before notify, so an observer that reads label() gets the new text.
  void labelIs(Zel::String8 v) {
    if (label_ == v) return;
    label_ = v;
    versionInc();
    notify<NotifieeConst>(258, [](NotifieeConst& n) { n.onLabel(); });
  }
  bool flag(std::uint32_t k) const { return flag_.get(k); }
  std::size_t flagCount() const { return flag_.size(); }
  void flagIs(std::uint32_t k, bool v) {
    // The notification goes to the collection as a callback and flagIs does not notify by itself,
    // so the collection decides whether and when observers hear of k.
    flag_.set(*this, k, v, [&] { flagNotify(k); });
  }
  bool flagDel(std::uint32_t k) {
    return flag_.del(*this, k, [&](std::uint32_t key) { flagNotify(key); });
  }
  void flagNotify(std::uint32_t k) {
    notify<NotifieeConst>(259, [&](NotifieeConst& n) { n.onFlag(k); });
  }
  Zel::Ptr<Leaf> child(std::uint32_t k) const { return child_.find(k); }
  std::size_t childCount() const { return child_.size(); }
  // The first lambda guards a leaf that exists: color_ is const, so asking for key 7 in blue when
  // 7 is red throws and does not recolor it. The second creates the leaf with the key as its id,
  // which keeps id() equal to the key it is filed under.
  Zel::Ptr<Leaf> childIs(std::uint32_t k, Color color) {
    return child_.findOrCreate(
        *this, k,
        [&](Leaf& m) {
          if (m.color() != color) Zel::throwNameInUseException("different color");
        },
        [&] { return child_.add(*this, 260, k, new Leaf(k, color)); }, [&] { childNotify(k); });
  }
  Zel::Ptr<Leaf> childDel(std::uint32_t k) {
    return child_.del(*this, k, [&](std::uint32_t key) { childNotify(key); });
  }
  void childNotify(std::uint32_t k) {
    notify<NotifieeConst>(260, [&](NotifieeConst& n) { n.onChild(k); });
  }
  auto childBegin() const { return child_.begin(); }
  auto childEnd() const { return child_.end(); }
  auto flagBegin() const { return flag_.begin(); }
  auto flagEnd() const { return flag_.end(); }

  Zel::String8 attributeString(Zel::AttributeId id) const override {
    switch (id) {
      case 258:
        return "label";
      case 259:
        return "flag";
      case 260:
        return "child";
      default:
        return Zel::Entity::attributeString(id);
    }
  }
  Zel::String8 fwkType() const override { return "ZelTest::Leaf"; }

  ZEL_ATTR_LOG_HOOK_DECLARATIONS;
  class ZelAttrLogAdapter;

 protected:
  // Gives delAll a callback that removes a leaf through del with childNotify, so observers hear of
  // removals at teardown as they do of childDel.
  void zelTeardown() override {
    child_.delAll(*this, [&](auto& it) { child_.del(*this, it, [&](std::uint32_t key) { childNotify(key); }); });
  }

 private:
  std::uint32_t const id_;
  Color const color_;
  Zel::String8 label_;
  Zel::ValueCollection<ZelFlag> flag_;
  Zel::OwningCollection<std::uint32_t, Leaf> child_;
};

// Turns notifications into log changes: the attribute id, and for a collection the key. An
// attribute without an override here would end in the empty handler of NotifieeConst, and its
// changes would not reach changed().
class Leaf::ZelAttrLogAdapter : public Zel::AttrLogAdapter<Leaf::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onLabel() override { changed(258); }
  void onFlag(std::uint32_t k) override { changed(259, k); }
  void onChild(std::uint32_t k) override { changed(260, k); }
};

// Ties each id to the members that read and write it, so a value from the log goes through the
// same setters as a local one, with their checks and notifications. attrLogOwning gets Leaf::id
// and Leaf::color because those are the two arguments childIs takes. The static local is built on
// the first call, and once even with several threads.
inline Zel::AttrLogTable const& Leaf::zelAttrLogTable() {
  static Zel::AttrLogTable const table(
      nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>,
      {
          Zel::attrLogStored(258, &Leaf::label, &Leaf::labelIs),
          Zel::attrLogValues(259, &Leaf::flag_, &Leaf::flagIs, [](Leaf& e, std::uint32_t k) { e.flagDel(k); }),
          Zel::attrLogOwning(
              260, &Leaf::child_, &Leaf::childIs, [](Leaf& e, std::uint32_t k) { e.childDel(k); }, &Leaf::id,
              &Leaf::color),
      });
  return table;
}

ZEL_ATTR_LOG_HOOKS(Leaf)

class Tree : public Zel::Entity {
 public:
  class NotifieeConst : public Zel::Entity::NotifieeConst {
   public:
    explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
    Tree const* notifier() const noexcept { return static_cast<Tree const*>(Zel::Entity::NotifieeConst::notifier()); }
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> n) override {
      notifierEntityIs(dynamic_cast<Tree const*>(n.ptr()));
    }
    virtual void onSize() {}
    virtual void onWeight(Zel::String8) {}
    virtual void onLeaf(std::uint32_t) {}
  };
  class ZelWeight : public Zel::ValueEntry<Zel::String8, double, false> {
   public:
    using ValueEntry::ValueEntry;
  };

  explicit Tree(Zel::Name name) : Entity(std::move(name)) {}

  std::uint16_t size() const noexcept { return size_; }
  // At most 100, checked before anything changes.
  void sizeIs(std::uint16_t v) {
    if (size_ == v) return;
    // The attribute table writes through this setter too, so a size taken from a log meets the
    // same limit: 100 passes, 101 throws.
    if (v > 100) Zel::throwRangeException("Tree::size > 100 not allowed");
    size_ = v;
    versionInc();
    notify<NotifieeConst>(258, [](NotifieeConst& n) { n.onSize(); });
  }
  double weight(Zel::String8 k) const { return weight_.get(k); }
  std::size_t weightCount() const { return weight_.size(); }
  void weightIs(Zel::String8 k, double v) {
    weight_.set(*this, k, v, [&] { weightNotify(k); });
  }
  double weightDel(Zel::String8 k) {
    return weight_.del(*this, k, [&](Zel::String8 const& key) { weightNotify(key); });
  }
  // Observers are told which key changed and not its value; they read that with weight(k).
  void weightNotify(Zel::String8 k) {
    notify<NotifieeConst>(259, [&](NotifieeConst& n) { n.onWeight(k); });
  }
  Zel::Ptr<Leaf> leaf(std::uint32_t k) const { return leaf_.find(k); }
  std::size_t leafCount() const { return leaf_.size(); }
  // Works as Leaf::childIs does, one level up. The leaf made here can hold leaves of its own, so
  // Tree itself deals with the first level alone.
  Zel::Ptr<Leaf> leafIs(std::uint32_t k, Color color) {
    return leaf_.findOrCreate(
        *this, k,
        [&](Leaf& m) {
          if (m.color() != color) Zel::throwNameInUseException("different color");
        },
        [&] { return leaf_.add(*this, 260, k, new Leaf(k, color)); }, [&] { leafNotify(k); });
  }
  Zel::Ptr<Leaf> leafDel(std::uint32_t k) {
    return leaf_.del(*this, k, [&](std::uint32_t key) { leafNotify(key); });
  }
  void leafNotify(std::uint32_t k) {
    notify<NotifieeConst>(260, [&](NotifieeConst& n) { n.onLeaf(k); });
  }
  auto leafBegin() const { return leaf_.begin(); }
  auto leafEnd() const { return leaf_.end(); }

  Zel::String8 attributeString(Zel::AttributeId id) const override {
    switch (id) {
      case 258:
        return "size";
      case 259:
        return "weight";
      case 260:
        return "leaf";
      default:
        return Zel::Entity::attributeString(id);
    }
  }
  Zel::String8 fwkType() const override { return "ZelTest::Tree"; }

  ZEL_ATTR_LOG_HOOK_DECLARATIONS;
  class ZelAttrLogAdapter;

 protected:
  // Touches the first level only; the children of a leaf are the business of Leaf::zelTeardown.
  void zelTeardown() override {
    leaf_.delAll(*this, [&](auto& it) { leaf_.del(*this, it, [&](std::uint32_t key) { leafNotify(key); }); });
  }

 private:
  // Starts at 0, so sizeIs(0) on a new tree returns early and notifies no one.
  std::uint16_t size_ = 0;
  Zel::ValueCollection<ZelWeight> weight_;
  Zel::OwningCollection<std::uint32_t, Leaf> leaf_;
};

// Reports under Tree's own meaning of 258 to 260: size, weight and leaf. The numbers match those
// in Leaf, but each class has its own table to read them by.
class Tree::ZelAttrLogAdapter : public Zel::AttrLogAdapter<Tree::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onSize() override { changed(258); }
  void onWeight(Zel::String8 k) override { changed(259, k); }
  void onLeaf(std::uint32_t k) override { changed(260, k); }
};

// The key type of a collection runs through its whole entry: weight is keyed by text, so its
// delete lambda takes a String8, while leaf takes a number. The lambda drops the value that
// weightDel returns.
inline Zel::AttrLogTable const& Tree::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>,
                                       {
                                           Zel::attrLogStored(258, &Tree::size, &Tree::sizeIs),
                                           Zel::attrLogValues(259, &Tree::weight_, &Tree::weightIs,
                                                              [](Tree& e, Zel::String8 const& k) { e.weightDel(k); }),
                                           Zel::attrLogOwning(
                                               260, &Tree::leaf_, &Tree::leafIs,
                                               [](Tree& e, std::uint32_t k) { e.leafDel(k); }, &Leaf::id, &Leaf::color),
                                       });
  return table;
}

ZEL_ATTR_LOG_HOOKS(Tree)

}  // namespace ZelTest
