#include <zel/Entity.h>
#include <zel/TypeRegistry.h>

#include <new>

namespace Zel {

// ---- Entity ----

Entity::~Entity() { unlinkAll(); }

String8 Entity::attributeString(AttributeId id) const {
  switch (id) {
    case attrIdName: return "name";
    case attrIdParent: return "parent";
    case attrIdVersion: return "version";
    case attrIdAccessCount: return "accessCount";
    case attrIdZeroReferences: return "zeroReferences";
    default: return String8();
  }
}

String8 Entity::fwkType() const { return demangle(typeid(*this)); }

void Entity::zeroReferencesIs(bool) {
  notify<NotifieeConst>(attrIdZeroReferences, [](NotifieeConst& n) { n.onZeroReferences(); });
}

void Entity::onLastReference() noexcept {
  try {
    zeroReferencesIs(true);
  } catch (...) {
  }
  try {
    zelTeardown();
  } catch (...) {
  }
  unlinkAll();
}

void Entity::link(NotifieeConst* n) const noexcept {
  n->notifier_ = this;
  if (n->replicationAdapter_) {
    n->prev_ = nullptr;
    n->next_ = head_;
    if (head_) head_->prev_ = n; else tail_ = n;
    head_ = n;
  } else {
    n->next_ = nullptr;
    n->prev_ = tail_;
    if (tail_) tail_->next_ = n; else head_ = n;
    tail_ = n;
  }
  if (n->registered_) ++registeredCount_;
}

void Entity::unlink(NotifieeConst* n) const noexcept {
  if (n->prev_) n->prev_->next_ = n->next_; else head_ = n->next_;
  if (n->next_) n->next_->prev_ = n->prev_; else tail_ = n->prev_;
  n->prev_ = n->next_ = nullptr;
  n->notifier_ = nullptr;
  if (n->registered_) --registeredCount_;
  forgetInPasses(n);
}

void Entity::registeredIs(NotifieeConst* n, bool registered) const noexcept {
  // Relinking puts the observer back at its end of the list, as a fresh registration would.
  unlink(n);
  n->registered_ = registered;
  link(n);
}

void Entity::forgetInPasses(NotifieeConst* n) const noexcept {
  for (Detail::NotificationPass* p = passes_; p; p = p->next_)
    for (std::size_t i = 0; i < p->size_; ++i)
      if (p->slots_[i].notifiee == n) p->slots_[i].live = false;
}

void Entity::unlinkAll() const noexcept {
  while (head_) unlink(head_);
}

// ---- NotifieeConst ----

Entity::NotifieeConst::~NotifieeConst() {
  if (notifier_) notifier_->unlink(this);
}

void Entity::NotifieeConst::notifierIs(Ptr<PtrInterface const> notifier) {
  notifierEntityIs(dynamic_cast<Entity const*>(notifier.ptr()));
}

void Entity::NotifieeConst::notifierEntityIs(Entity const* entity) noexcept {
  if (entity == notifier_) return;
  if (notifier_) notifier_->unlink(this);
  if (entity) entity->link(this);
}

void Entity::NotifieeConst::isRegisteredNotifieeIs(bool registered) noexcept {
  if (registered == registered_) return;
  if (notifier_)
    notifier_->registeredIs(this, registered);
  else
    registered_ = registered;
}

// ---- NotificationPass ----

namespace Detail {

NotificationPass::NotificationPass(Entity const& entity)
    : entity_(entity), next_(entity.passes_), slots_(inline_) {
  // A counted entity is held for the length of the pass, so that an observer dropping the last
  // outside reference does not free it under our feet; an uncounted one belongs to its owner.
  std::size_t n = entity.registeredCount_;
  if (n > inlineSlots) slots_ = new Slot[n];
  guarded_ = entity.references() > 0;
  if (guarded_) entity.newRef();
  for (auto* o = entity.head_; o; o = o->next_) {
    if (!o->registered_) continue;
    bool counted = o->references() > 0;
    if (counted) o->newRef();
    slots_[size_++] = Slot{o, counted, true};
  }
  entity.passes_ = this;
}

NotificationPass::~NotificationPass() {
  // Unchain first: releasing an observer below may destroy it, which unlinks it from the entity.
  for (NotificationPass** p = &entity_.passes_; *p; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
  for (std::size_t i = 0; i < size_; ++i)
    if (slots_[i].counted) slots_[i].notifiee->deleteRef();
  if (slots_ != inline_) delete[] slots_;
  if (guarded_) entity_.deleteRef();  // last: may tear down and delete the entity
}

void NotificationPass::failed(std::size_t i, AttributeId id) const noexcept {
  Slot const& s = slots_[i];
  // A counted observer is alive until the pass ends; an uncounted one only while still linked.
  if (!s.live && !s.counted) return;
  try {
    s.notifiee->onNotificationException(id);
  } catch (...) {
  }
}

}  // namespace Detail

}  // namespace Zel
