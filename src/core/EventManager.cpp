// The self-contained event command map.
#include "core/EventManager.h"

#include "core/Message.h"

// Runs a command for a named event at once, on the calling thread: AddEvent wraps the name and
// data in a Message, looks up the factory and executes a fresh command, with no queue. Registering
// a name again replaces its factory.
EventManager& EventManager::Instance() {
  static EventManager* instance = new EventManager();
  return *instance;
}

void EventManager::AddEvent(const std::string& eventName, std::any data) {
  Message message(eventName, std::move(data));
  CommandType type;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_commandMap.find(eventName);
    if (it == m_commandMap.end()) return;
    // Copied out so the command runs after the lock is released and can itself add events or
    // change registrations.
    type = it->second;
  }
  if (auto command = type()) command->Execute(message);
}

void EventManager::RegisterCommand(const std::string& commandName, CommandType commandType) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_commandMap[commandName] = std::move(commandType);
}

bool EventManager::HasCommand(const std::string& commandName) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_commandMap.count(commandName) != 0;
}

void EventManager::RemoveCommand(const std::string& commandName) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_commandMap.erase(commandName);
}

void EventManager::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_commandMap.clear();
}
