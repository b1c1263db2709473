// EventManager: a second, self-contained command map (message name to
// command type) under its own lock, with one lazily created instance.
#pragma once

#include <any>
#include <map>
#include <mutex>
#include <string>

#include "core/Interfaces.h"

class EventManager {
 public:
  static EventManager& Instance();

  // Runs a fresh command of the type registered for the name; unknown names do nothing.
  void AddEvent(const std::string& eventName, std::any data = {});
  void RegisterCommand(const std::string& commandName, CommandType commandType);
  template <class T>
  void RegisterCommand(const std::string& commandName) {
    RegisterCommand(commandName, commandTypeOf<T>());
  }
  bool HasCommand(const std::string& commandName);
  void RemoveCommand(const std::string& commandName);
  void Clear();  // for tests

 private:
  EventManager() = default;
  std::mutex m_lock;
  std::map<std::string, CommandType> m_commandMap;
};
