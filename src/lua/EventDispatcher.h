// The application-wide publish/subscribe table of the scripts: event name ->
// list of parameterless callbacks. Removal replaces a name's list with a new
// one instead of changing it, so a dispatch that is running keeps walking the
// list it started with. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One registered callback. Equal listeners count as one: the default is
// identity; script listeners are equal when they hold the same function.
class EventListener {
 public:
  virtual ~EventListener() = default;
  // False for an entry that is not a parameterless callback: dispatch skips it.
  virtual bool Callable() const { return true; }
  virtual void Invoke() = 0;
  virtual bool Equals(const EventListener& other) const { return this == &other; }
};

using EventListenerPtr = std::shared_ptr<EventListener>;

class EventDispatcher {
 public:
  using List = std::vector<EventListenerPtr>;

  // A listener around a host function (equal only to itself).
  static EventListenerPtr MakeListener(std::function<void()> fn);

  static void AddEventListener(const std::string& type, EventListenerPtr listener);
  static void RemoveEventListener(const std::string& type, const EventListenerPtr& listener);
  // With a name: drops that name's list; without one (or with no table yet):
  // drops the whole table.
  static void RemoveEventListeners(const std::optional<std::string>& type = std::nullopt);
  // Calls the name's callbacks in order; `o` is not passed on.
  template <class O>
  static void Dispatch(const std::string& type, const O&) { Dispatch(type); }
  static void Dispatch(const std::string& type);
  static bool HasEventListener(const std::string& type);

  // The table itself (null until the first registration and after a full clear).
  static const std::map<std::string, std::shared_ptr<List>>* Listeners() { return mEventListeners.get(); }

 private:
  static std::unique_ptr<std::map<std::string, std::shared_ptr<List>>> mEventListeners;
};
