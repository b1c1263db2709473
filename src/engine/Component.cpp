// Component: the enabled flag, routines and message handlers.
#include "engine/Component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"
#include "engine/UIGeneration.h"
#include "engine/World.h"

namespace engine {

// Holds the parts of a component that do not depend on its class: switching it on or off, passing
// routines to the scheduler, storing message handlers and naming its type for logs. A copy takes
// only the enabled flag, so its object pointer, lifecycle flags and handlers start at their
// defaults.
Component::Component(const Component& other) : Object(other), enabled_(other.enabled_) {}

Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }
const std::string& Component::name() const { return gameObject_->name(); }

void Component::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  UIGeneration::bump();
  // Before the component is attached, or on an asset object, only the flag is stored; otherwise
  // the world re-evaluates the component at once.
  if (gameObject_ && !gameObject_->isAsset()) World::instance().refresh(*this);
}

Coroutine Component::StartCoroutine(Routine routine) {
  if (!routine.valid()) return {};
  // The null check on gameObject_ must precede the activity test below, which dereferences it.
  if (destroying_ || isDestroyed() || !gameObject_) {
    Log::error("cannot start a routine on " + typeName() + ": it is being destroyed");
    return {};
  }
  if (!gameObject_->activeInHierarchy()) {
    Log::error("Coroutine couldn't be started because the game object '" + gameObject_->name() +
               "' is inactive!");
    return {};
  }
  return RoutineScheduler::instance().start(*this, std::move(routine));
}

void Component::StopCoroutine(const Coroutine& coroutine) {
  if (coroutine) RoutineScheduler::instance().stop(coroutine.id());
}

void Component::StopAllCoroutines() { RoutineScheduler::instance().stopAll(*this); }

void Component::registerMessage(std::string method, MessageHandler handler) {
  // Empty handlers are dropped, so hasMessage() reports only names with something to call.
  if (handler) messages_.emplace_back(std::move(method), std::move(handler));
}

bool Component::hasMessage(const std::string& method) const {
  for (auto& m : messages_)
    if (m.first == method) return true;
  return false;
}

std::string Component::typeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence the free below, which also accepts null.
  // If demangling fails, the raw name is used.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // "engine::BoxCollider2D" becomes "BoxCollider2D".
  if (auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

}  // namespace engine
