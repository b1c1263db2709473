// A list of listeners a control calls when something happens (a click, a new
// slider value). Listeners are runtime state: they are not copied with their
// control. Invoke calls the listeners present when it began, so a listener
// may remove or add listeners (a popup re-arming its buttons) safely.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"

namespace engine {

template <class... A>
class UIEvent {
 public:
  using Listener = std::function<void(A...)>;

  UIEvent() = default;
  UIEvent(const UIEvent&) {}
  UIEvent& operator=(const UIEvent&) { return *this; }

  // An id for RemoveListener; 0 for an empty listener (ignored). `key`
  // names where the listener came from (a script function), for
  // RemoveListenersWithKey.
  int AddListener(Listener listener, const void* key = nullptr) {
    if (!listener) return 0;
    listeners_.push_back({++nextId_, key, std::move(listener)});
    return nextId_;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& entry) { return entry.id == id; });
  }
  // Every listener added with this key (none for a null key).
  void RemoveListenersWithKey(const void* key) {
    if (key) std::erase_if(listeners_, [key](const Entry& entry) { return entry.key == key; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }

  // A listener that throws is logged; the others still run.
  void Invoke(A... args) {
    auto snapshot = listeners_;
    for (auto& entry : snapshot) {
      try {
        entry.listener(args...);
      } catch (const std::exception& e) {
        Log::error(std::string("UI event listener failed: ") + e.what());
      } catch (...) {
        Log::error("UI event listener failed");
      }
    }
  }

 private:
  struct Entry {
    int id;
    const void* key;
    Listener listener;
  };
  std::vector<Entry> listeners_;
  int nextId_ = 0;
};

}  // namespace engine
