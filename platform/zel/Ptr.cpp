#include <zel/Ptr.h>

namespace Zel {

std::atomic<bool> Detail::threadSafePtr{false};

void threadSafePtrIs(bool on) noexcept { Detail::threadSafePtr.store(on, std::memory_order_seq_cst); }

PtrInterface::~PtrInterface() = default;

void PtrInterface::lastReferenceReleased() const noexcept {
  auto* self = const_cast<PtrInterface*>(this);
  if (state_.load(std::memory_order_acquire) == alive) {
    // The guard keeps references taken and dropped inside the hook from coming back here.
    state_.store(tearingDown, std::memory_order_relaxed);
    newRef();
    self->onLastReference();
    state_.store(tornDown, std::memory_order_release);
    deleteRef();  // deletes unless the hook handed out a reference that is still held
    return;
  }
  delete self;
}

}  // namespace Zel
