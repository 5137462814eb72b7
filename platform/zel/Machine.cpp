/*
 * Links a machine's parts into an intrusive list, passes the mark and the notification switch
 * along it, and tears the machine down through it. Parts append themselves at the tail, so forward
 * walks follow construction order and the final clearing runs backward. Teardown steps that may
 * throw run under a guard that turns the exception into a trace line. The remaining functions
 * raise the parameter mismatch error and build or look up type records.
 */
#include <zel/Exception.h>
#include <zel/Machine.h>
#include <zel/Trace.h>

#include <exception>

namespace Zel {

namespace Detail {

void reportTeardownException(std::type_info const& owner, char const* what) noexcept {
  try {
    String8 text;
    try {
      // Rethrows the exception the caller is handling, so this function must be called from within
      // a catch block; with none in flight, the bare throw would terminate.
      throw;
    } catch (std::exception const& e) {
      text = e.what();
    } catch (...) {
      text = "unknown exception";
    }
    // Always written, whatever the facility's levels: an error is not a debugging aid.
    static TraceHandle handle("ZelMachine", false);
    traceHelper("<unknown>", 0, "ZelMachine", __LINE__, "teardown",
                "exception in " + String8(what) + " while tearing down " + demangle(owner) + ": " + text, &handle);
  } catch (...) {
  }
}

}  // namespace Detail

// ---- MachinePart ----

MachinePart::MachinePart(Machine& machine, bool takesMark) noexcept : partOf_(machine), takesMark_(takesMark) {
  prev_ = machine.tail_;
  if (prev_)
    prev_->next_ = this;
  else
    machine.head_ = this;
  machine.tail_ = this;
}

MachinePart::~MachinePart() {
  if (prev_)
    prev_->next_ = next_;
  else
    partOf_.head_ = next_;
  if (next_)
    next_->prev_ = prev_;
  else
    partOf_.tail_ = prev_;
}

// ---- Machine ----

Machine::~Machine() = default;

void Machine::hasNotificationActiveIs(bool on) {
  if (on == notificationActive_) return;
  notificationActive_ = on;
  for (MachinePart* p = head_; p; p = p->next_) p->partNotificationActiveIs(on);
}

void Machine::zelDoZombieReactors(bool mark) {
  if (mark == zombie_) return;
  for (MachinePart* p = head_; p; p = p->next_)
    if (p->takesMark_) p->partMarkIs(mark);
  // Stored after the walk, so a part that asks the machine during it still reads the old mark; the
  // notification switch is stored before its walk.
  zombie_ = mark;
}

String8 Machine::fwkType() const { return demangle(typeid(*this)); }

void Machine::onLastReference() noexcept {
  std::type_info const& type = typeid(*this);
  Detail::teardownStep(type, "zelDoZombieReactors(true)", [&] { zelDoZombieReactors(true); });
  // Every back pointer is cleared before any part is emptied, so an observer released below can no
  // longer forward into this machine.
  for (MachinePart* p = head_; p; p = p->next_) p->partDetach();
  // Each part gets its own guarded step, so a throw from one does not keep the others from being
  // cleared.
  for (MachinePart* p = tail_; p; p = p->prev_)
    Detail::teardownStep(type, "releasing its parts", [&] { p->partClear(); });
}

void throwMachineParameterInUse(char const* attr, String8 const& requested, String8 const& stored) {
  throwNameInUseException(String8("Reinstantiating the pointer interface where constructor parameter attribute _") +
                          attr + " has a different value of " + requested + " than the current value of " + stored +
                          " not allowed");
}

AttributeInfo machineHandler(char const* name, AttributeId id, FunctionCall call) {
  AttributeInfo a{name, id, "void", AttributeInfo::function, {}, {}};
  a.call = std::move(call);
  return a;
}

void checkMachineParameter(char const* attr, Entity const* requested, Entity const* stored) {
  // Compares identity, not text: two distinct entities with equal names still raise the error.
  if (requested != stored) throwMachineParameterInUse(attr, entityText(requested), entityText(stored));
}

TypeInfo machineTypeInfo(char const* name, char const* baseName, std::vector<AttributeInfo> attributes) {
  TypeInfo info;
  info.name = name;
  info.baseName = baseName;
  info.kind = TypeInfo::Kind::machine;
  info.attributes = std::move(attributes);
  return info;
}

TypeInfo const* machineType(Machine const& machine) {
  TypeInfo const* t = TypeRegistry::instance().type(machine.fwkType());
  return t && t->kind == TypeInfo::Kind::machine ? t : nullptr;
}

}  // namespace Zel
