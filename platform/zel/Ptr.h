// Intrusive reference counting for every framework object.
//
// A PtrInterface carries its own count; Zel::Ptr<T> holds one reference. The count is a plain
// increment unless the process-wide switch threadSafePtrIs(true) is on, in which case it is an
// atomic read-modify-write. Flip the switch before objects are shared between threads.
//
// Releasing the last reference does not delete at once (see Entity.h for why): the object is marked
// dying, a guard reference is taken, the virtual hook onLastReference() runs, the guard is dropped
// and the object is deleted. A reference taken and dropped inside the hook does not delete twice; a
// reference that outlives the hook keeps the object alive until it is released, and then the object
// is deleted without running the hook again.
//
// An object that is never handed to a Ptr (a stack or member object) keeps a count of 0 and is
// destroyed by its owner as usual.
#pragma once

#include <zel/Export.h>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Zel {

namespace Detail {
ZEL_EXPORT extern std::atomic<bool> threadSafePtr;
}  // namespace Detail

// Switches every reference count of the process between plain and atomic updates.
ZEL_EXPORT void threadSafePtrIs(bool on) noexcept;
inline bool threadSafePtr() noexcept { return Detail::threadSafePtr.load(std::memory_order_relaxed); }

class ZEL_EXPORT PtrInterface {
 public:
  PtrInterface() noexcept = default;
  // A copy is a new object: it starts without references.
  PtrInterface(PtrInterface const&) noexcept {}
  PtrInterface& operator=(PtrInterface const&) noexcept { return *this; }
  virtual ~PtrInterface();

  std::uint32_t references() const noexcept { return refs_.load(std::memory_order_relaxed); }
  // True from the moment the last reference was released until the object is deleted.
  bool dying() const noexcept { return state_.load(std::memory_order_relaxed) != alive; }

  void newRef() const noexcept {
    if (threadSafePtr())
      refs_.fetch_add(1, std::memory_order_relaxed);
    else
      refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void deleteRef() const noexcept {
    std::uint32_t left;
    if (threadSafePtr()) {
      left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    } else {
      left = refs_.load(std::memory_order_relaxed) - 1;
      refs_.store(left, std::memory_order_relaxed);
    }
    if (left == 0) lastReferenceReleased();
  }

 protected:
  // Runs once, when the count first reaches zero, while the object is still whole. Exceptions
  // thrown out of it are swallowed: a release never throws.
  virtual void onLastReference() noexcept {}
  // Gives back a reference lent on an object that no Ptr held (a stack or member object), without
  // releasing it: its owner still destroys it.
  void lentRefReturned() const noexcept {
    if (threadSafePtr())
      refs_.fetch_sub(1, std::memory_order_acq_rel);
    else
      refs_.store(refs_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  }

 private:
  enum : std::uint8_t { alive, tearingDown, tornDown };
  void lastReferenceReleased() const noexcept;
  mutable std::atomic<std::uint32_t> refs_{0};
  mutable std::atomic<std::uint8_t> state_{alive};
};

// Keeps a counted object alive until the end of the scope: an operation whose callbacks may drop
// the last outside reference to its object holds one of these first. An object that no Ptr has
// ever held belongs to its owner and is left alone.
class KeepAlive {
 public:
  explicit KeepAlive(PtrInterface const& object) noexcept : object_(object.references() != 0 ? &object : nullptr) {
    if (object_) object_->newRef();
  }
  KeepAlive(KeepAlive const&) = delete;
  KeepAlive& operator=(KeepAlive const&) = delete;
  ~KeepAlive() {
    if (object_) object_->deleteRef();  // may tear the object down and delete it
  }

 private:
  PtrInterface const* object_;
};

template <class T>
class Ptr {
 public:
  using element_type = T;

  constexpr Ptr() noexcept = default;
  constexpr Ptr(std::nullptr_t) noexcept {}
  Ptr(T* p) noexcept : p_(p) {
    if (p_) ref(p_);
  }
  Ptr(Ptr const& o) noexcept : p_(o.p_) {
    if (p_) ref(p_);
  }
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U> const& o) noexcept : p_(o.ptr()) {
    if (p_) ref(p_);
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U>&& o) noexcept : p_(o.release()) {}
  ~Ptr() {
    if (p_) unref(p_);
  }

  Ptr& operator=(Ptr const& o) noexcept {
    Ptr(o).swap(*this);
    return *this;
  }
  Ptr& operator=(Ptr&& o) noexcept {
    Ptr(std::move(o)).swap(*this);
    return *this;
  }
  Ptr& operator=(T* p) noexcept {
    Ptr(p).swap(*this);
    return *this;
  }
  Ptr& operator=(std::nullptr_t) noexcept {
    Ptr().swap(*this);
    return *this;
  }

  T* ptr() const noexcept { return p_; }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  void swap(Ptr& o) noexcept { std::swap(p_, o.p_); }
  // Gives up the reference without releasing it; the caller now owns one reference.
  T* release() noexcept { return std::exchange(p_, nullptr); }

  template <class U>
  friend bool operator==(Ptr const& a, Ptr<U> const& b) noexcept {
    return a.ptr() == b.ptr();
  }
  friend bool operator==(Ptr const& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }
  friend bool operator==(Ptr const& a, T const* b) noexcept { return a.p_ == b; }
  friend auto operator<=>(Ptr const& a, Ptr const& b) noexcept { return std::compare_three_way{}(a.p_, b.p_); }

 private:
  static void ref(T const* p) noexcept { static_cast<PtrInterface const*>(p)->newRef(); }
  static void unref(T const* p) noexcept { static_cast<PtrInterface const*>(p)->deleteRef(); }
  T* p_ = nullptr;
};

template <class T>
using PtrConst = Ptr<T const>;

template <class T, class U>
Ptr<T> dynamicPtrCast(Ptr<U> const& p) noexcept {
  return Ptr<T>(dynamic_cast<T*>(p.ptr()));
}
template <class T, class U>
Ptr<T> staticPtrCast(Ptr<U> const& p) noexcept {
  return Ptr<T>(static_cast<T*>(p.ptr()));
}

}  // namespace Zel

template <class T>
struct std::hash<Zel::Ptr<T>> {
  std::size_t operator()(Zel::Ptr<T> const& p) const noexcept { return std::hash<T*>{}(p.ptr()); }
};
