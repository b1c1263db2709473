// The application-wide event table.
#include "lua/EventDispatcher.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "engine/Log.h"
#include "engine/StateReset.h"

// Keeps listeners by event name and calls them when that name is dispatched. The table is made on
// the first registration, so the other functions first test for a null table. Adding and removing
// both compare listeners with Same, while a dispatch holds a share of the list, which lets
// callbacks register, remove or clear listeners while it runs.
std::unique_ptr<std::map<std::string, std::shared_ptr<EventDispatcher::List>>> EventDispatcher::mEventListeners;

namespace {

class FunctionListener final : public EventListener {
 public:
  explicit FunctionListener(std::function<void()> fn) : fn_(std::move(fn)) {}
  // Calling an empty std::function throws, so an empty one is reported here and the dispatch skips
  // it.
  bool Callable() const override { return static_cast<bool>(fn_); }
  void Invoke() override { fn_(); }

 private:
  std::function<void()> fn_;
};

bool Same(const EventListenerPtr& a, const EventListenerPtr& b) {
  // Two null listeners count as equal, and a null never equals a real one, so Equals below is not
  // reached through a null pointer.
  if (!a || !b) return !a && !b;
  return a == b || a->Equals(*b);
}

}  // namespace

EventListenerPtr EventDispatcher::MakeListener(std::function<void()> fn) {
  return std::make_shared<FunctionListener>(std::move(fn));
}

void EventDispatcher::AddEventListener(const std::string& type, EventListenerPtr listener) {
  if (!mEventListeners) mEventListeners = std::make_unique<std::map<std::string, std::shared_ptr<List>>>();
  auto& list = (*mEventListeners)[type];
  if (!list) list = std::make_shared<List>();
  for (const auto& l : *list)
    if (Same(l, listener)) return;
  // Appended in place: a running dispatch took its length first and will not reach it.
  list->push_back(std::move(listener));
}

void EventDispatcher::RemoveEventListener(const std::string& type, const EventListenerPtr& listener) {
  if (!mEventListeners) return;
  auto it = mEventListeners->find(type);
  if (it == mEventListeners->end() || !it->second) return;
  auto kept = std::make_shared<List>();
  // Keeps the order of the remaining listeners. If none remain, the name stays in the table with
  // an empty list.
  for (const auto& l : *it->second)
    if (!Same(l, listener)) kept->push_back(l);
  it->second = std::move(kept);
}

void EventDispatcher::RemoveEventListeners(const std::optional<std::string>& type) {
  if (type && mEventListeners) {
    mEventListeners->erase(*type);
    return;
  }
  mEventListeners.reset();
}

const engine::StateReset listenersReset([] { EventDispatcher::RemoveEventListeners(); });

void EventDispatcher::Dispatch(const std::string& type) {
  if (!mEventListeners) return;
  auto it = mEventListeners->find(type);
  if (it == mEventListeners->end() || !it->second) return;
  // The list as it is now: removals swap in a new list, additions go past n.
  std::shared_ptr<List> list = it->second;
  const size_t n = list->size();
  for (size_t i = 0; i < n && i < list->size(); ++i) {
    // A copy, not a reference: the callback may append to this vector and move its storage, and
    // the listener has to outlive its own call.
    EventListenerPtr l = (*list)[i];
    if (!l || !l->Callable()) continue;
    // Caught per listener, so one that throws a standard exception does not keep the later ones
    // from running.
    try {
      l->Invoke();
    } catch (const std::exception& e) {
      engine::Log::error("EventDispatcher " + type + ": listener failed: " + e.what());
    }
  }
}

bool EventDispatcher::HasEventListener(const std::string& type) {
  if (!mEventListeners) return false;
  auto it = mEventListeners->find(type);
  return it != mEventListeners->end() && it->second && !it->second->empty();
}
