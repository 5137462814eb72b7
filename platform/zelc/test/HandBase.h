// A hand-written entity base of the kind another library supplies, for the tests of types that
// derive from one: it numbers its own attributes, keeps a pointer parameter and has an observer
// class of its own.
#pragma once

#include <zel/Entity.h>
#include <zel/Ptr.h>
#include <zel/Replication.h>
#include <zel/String8.h>

#include <cstdint>

namespace ZelcTest {

class HandBase : public Zel::Entity {
 public:
  class NotifieeConst;
  static constexpr Zel::AttributeId zelFirstDerivedAttrId = 386;

  HandBase(Zel::Name name, std::uint32_t id, Zel::Ptr<HandBase const> const& link)
      : Zel::Entity(std::move(name)), id_(id), link_(link) {}
  class ZelAttrLogAdapter;
  static Zel::AttrLogTable const& zelAttrLogTable();

  Zel::String8 attributeString(Zel::AttributeId id) const override {
    return id == 258 ? "id" : id == 259 ? "link" : id == 260 ? "level" : Zel::Entity::attributeString(id);
  }

  std::uint32_t id() const noexcept { return id_; }
  Zel::Ptr<HandBase const> link() const noexcept { return link_; }
  std::uint32_t level() const noexcept { return level_; }
  void levelIs(std::uint32_t v);

 private:
  std::uint32_t const id_;
  Zel::Ptr<HandBase const> const link_;
  std::uint32_t level_ = 0;
};

class HandBase::NotifieeConst : public Zel::Entity::NotifieeConst {
 public:
  explicit NotifieeConst(bool replicationAdapter = false) : Zel::Entity::NotifieeConst(replicationAdapter) {}
  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {
    notifierEntityIs(dynamic_cast<HandBase const*>(notifier.ptr()));
  }
  virtual void onLevel() {}
};

inline void HandBase::levelIs(std::uint32_t v) {
  if (level_ == v) return;
  level_ = v;
  versionInc();
  notify<NotifieeConst>(260, [](NotifieeConst& n) { n.onLevel(); });
}

// The base replicates its own attribute through its own adapter.
class HandBase::ZelAttrLogAdapter : public Zel::AttrLogAdapter<HandBase::NotifieeConst> {
 public:
  using AttrLogAdapter::AttrLogAdapter;
  void onLevel() override { changed(260); }
};

inline Zel::AttrLogTable const& HandBase::zelAttrLogTable() {
  static Zel::AttrLogTable const table(nullptr, Zel::attrLogAdapter<ZelAttrLogAdapter>,
                                       {
                                           Zel::attrLogStored(260, &HandBase::level, &HandBase::levelIs),
                                       });
  return table;
}

// The parameter's text in find-or-create errors.
inline Zel::String8 valueToStrep(Zel::Ptr<HandBase const> const& p) {
  return p ? "HandBase(" + p->name() + ")" : "null";
}

}  // namespace ZelcTest
