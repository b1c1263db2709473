// The per-frame callback list.
#include "core/TickManager.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/Log.h"
#include "engine/StateReset.h"

int TickManager::count = 0;

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a list.
std::vector<TickManager::Action>& TickManager::actions() {
  static std::vector<Action> list;
  return list;
}

// Each call allocates a new object, so two actions made from the same function are different
// entries to RemoveTick.
TickManager::Action TickManager::MakeAction(std::function<void()> fn) {
  return std::make_shared<const std::function<void()>>(std::move(fn));
}

void TickManager::AddTick(Action action) {
  if (action) actions().push_back(std::move(action));
}

// Comparing shared pointers compares addresses, so only the handle given to AddTick, or a copy of
// it, matches.
void TickManager::RemoveTick(const Action& action) {
  auto& list = actions();
  auto it = std::find(list.begin(), list.end(), action);
  if (it != list.end()) list.erase(it);
}

void TickManager::Update() {
  auto& list = actions();
  // The length is read again each step: actions added now run in this pass.
  for (size_t i = 0; i < list.size(); ++i) {
    Action action = list[i];  // keeps it alive if it removes itself
    // Calling an empty std::function would throw, so such an entry is passed over.
    if (!action || !*action) continue;
    // A throwing callback is logged and the pass goes on to the next one.
    try {
      (*action)();
    } catch (const std::exception& e) {
      engine::Log::error(std::string("tick action failed: ") + e.what());
    } catch (...) {
      engine::Log::error("tick action failed");
    }
  }
}

size_t TickManager::Size() { return actions().size(); }

void TickManager::reset() {
  actions().clear();
  count = 0;
}

const engine::StateReset tickReset(&TickManager::reset);
