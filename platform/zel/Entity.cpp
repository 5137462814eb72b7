/*
 * Links observers into an entity's intrusive list, tears the entity down on its last release, and
 * keeps running notification passes valid while that list changes. Linking and unlinking go
 * through link and unlink, which also keep the count of registered observers that notify tests
 * first. Before unlink touches a pointer it tells the passes chained on the entity, innermost
 * first, so that each can move its resume point. The list and that chain carry no lock.
 */
#include <zel/Entity.h>
#include <zel/Trace.h>
#include <zel/TypeRegistry.h>

#include <exception>
#include <new>

namespace Zel {

// ---- Entity ----

Entity::~Entity() { unlinkAll(); }

String8 Entity::attributeString(AttributeId id) const {
  switch (id) {
    case attrIdName:
      return "name";
    case attrIdParent:
      return "parent";
    case attrIdVersion:
      return "version";
    case attrIdAccessCount:
      return "accessCount";
    case attrIdZeroReferences:
      return "zeroReferences";
    default:
      return String8();
  }
}

String8 Entity::fwkType() const { return demangle(typeid(*this)); }

ZEL_TRACE_FACILITY(zelTrace, "Zel")

void Entity::parentIs(Entity* parent) noexcept {
  if (parent == parent_) return;
  parent_ = parent;
  bool const lent = parent && parent->references() == 0;
  if (lent) parent->newRef();  // so that the Ptr below cannot release it
  // parent_ is already set here, so an override sees the new parent through parent() as well; on
  // removal it gets a null Ptr.
  Expect::run([&] { handleParent(Ptr<Entity>(parent)); },
              [&] {
                try {
                  // Expect calls this handler inside its own catch, so the bare throw raises the
                  // same exception again to sort it by type.
                  throw;
                } catch (std::exception const& e) {
                  ZEL_TRACE(zelTrace(), 5, "Zel", "parentIs",
                            entityText(this) << ": handleParent failed: " << e.what());
                } catch (...) {
                  ZEL_TRACE(zelTrace(), 5, "Zel", "parentIs", entityText(this) << ": handleParent failed");
                }
              });
  if (lent) parent->lentRefReturned();
}

void Entity::handleParent(Ptr<Entity> const&) {}

void Entity::zeroReferencesIs(bool) {
  notify<NotifieeConst>(attrIdZeroReferences, [](NotifieeConst& n) { n.onZeroReferences(); });
}

// Each step has its own try, so a throwing one neither skips the next nor escapes this noexcept
// function.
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
  // A pass skips numbers above the one it started with: if it began at 7, an observer linked
  // during it gets 8 and is not called.
  n->linkSeq_ = ++linkSeq_;
  if (n->replicationAdapter_) {
    n->prev_ = nullptr;
    n->next_ = head_;
    if (head_)
      head_->prev_ = n;
    else
      tail_ = n;
    head_ = n;
  } else {
    n->next_ = nullptr;
    n->prev_ = tail_;
    if (tail_)
      tail_->next_ = n;
    else
      head_ = n;
    tail_ = n;
  }
  if (n->registered_) ++registeredCount_;
}

void Entity::unlink(NotifieeConst* n) const noexcept {
  // Must come first: leaving() reads n->next_, which is cleared below.
  if (passes_) [[unlikely]]
    forgetInPasses(n);
  if (n->prev_)
    n->prev_->next_ = n->next_;
  else
    head_ = n->next_;
  if (n->next_)
    n->next_->prev_ = n->prev_;
  else
    tail_ = n->prev_;
  n->prev_ = n->next_ = nullptr;
  n->notifier_ = nullptr;
  if (n->registered_) --registeredCount_;
}

// unlink counts with the old flag and link with the new one, so the flag may change only between
// them.
void Entity::registeredIs(NotifieeConst* n, bool registered) const noexcept {
  // Relinking puts the observer back at its end of the list, as a fresh registration would.
  unlink(n);
  n->registered_ = registered;
  link(n);
}

void Entity::forgetInPasses(NotifieeConst* n) const noexcept {
  for (Detail::NotificationPass* p = passes_; p; p = p->outer_) p->leaving(n);
}

void Entity::unlinkAll() const noexcept {
  while (head_) unlink(head_);
}

// ---- NotifieeConst ----

Entity::NotifieeConst::~NotifieeConst() {
  if (notifier_) notifier_->unlink(this);
}

void Entity::NotifieeConst::onLastReference() noexcept {
  if (notifier_ && notifier_->passes_) notifier_->unlink(this);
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

void NotificationPass::leaving(Entity::NotifieeConst* n) noexcept {
  if (currentState_ & left) {
    // If A left with B as resume point and B now leaves too, the walk resumes at C.
    if (resume_ == n) resume_ = n->next_;
    return;
  }
  if (current_ != n) return;  // the walk goes on from the current observer, whose link is mended
  resume_ = n->next_;
  currentState_ = left;
  // Its callback is still running: a counted observer is kept until it returns.
  if (n->references() != 0) {
    n->newRef();
    currentState_ = left | held;
  }
}

void NotificationPass::releaseCurrent() noexcept {
  // Dropping held first keeps the reference from being released twice.
  currentState_ = left;
  current_->deleteRef();  // may destroy it, and with it others, which move resume_ on
}

Entity::NotifieeConst* NotificationPass::afterLeaving() noexcept {
  // Release comes before resume_ is read and the state is cleared, since observers leaving
  // meanwhile still have to move resume_.
  if (currentState_ & held) releaseCurrent();
  currentState_ = 0;
  return callable(resume_);
}

void NotificationPass::failed(AttributeId id) const noexcept {
  // An observer that left but is held (state 3) is still alive and gets the report.
  if (currentState_ == left) return;
  try {
    current_->onNotificationException(id);
  } catch (...) {
  }
}

}  // namespace Detail

}  // namespace Zel
