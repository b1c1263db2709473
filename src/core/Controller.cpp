// The command controller.
#include "core/Controller.h"

#include <algorithm>

// Dispatches messages by name: a lookup under m_lock picks the command factory and the interested
// views, and both are then called with the lock released. std::mutex is not recursive, so a
// command or view can register, remove or send messages from inside its own call only because of
// that release. Views are held as raw pointers, so a view must be taken out with ForgetView before
// it is destroyed.
Controller& Controller::Instance() {
  // Function-local statics are created once, under the runtime's own lock.
  static Controller* instance = new Controller();
  return *instance;
}

void Controller::ExecuteCommand(IMessage& note) {
  CommandType type;
  // Filled before the command runs, so a view that the command registers for this name first hears
  // the next message.
  std::vector<IView*> views;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (auto it = m_commandMap.find(note.Name()); it != m_commandMap.end()) type = it->second;
    for (auto& [view, names] : m_viewCmdMap)
      if (std::find(names.begin(), names.end(), note.Name()) != names.end()) views.push_back(view);
  }
  // Empty when the name has no command; the views are still told.
  if (type) {
    std::unique_ptr<ICommand> command = type();
    if (command) command->Execute(note);
  }
  for (IView* view : views) {
    // The command (or an earlier view) may have unregistered this one.
    if (listening(view, note.Name())) view->OnMessage(note);
  }
}

// Compares pointers without dereferencing them, so a view dropped since the snapshot simply yields
// false.
bool Controller::listening(IView* view, const std::string& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [v, names] : m_viewCmdMap)
    if (v == view) return std::find(names.begin(), names.end(), name) != names.end();
  return false;
}

void Controller::RegisterCommand(const std::string& commandName, CommandType commandType) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_commandMap[commandName] = std::move(commandType);
}

void Controller::RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) {
  if (!view) return;
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](auto& e) { return e.first == view; });
  // A known view keeps its place and gains only new names: {A, B} followed by {B, C} leaves A, B,
  // C.
  if (it == m_viewCmdMap.end()) {
    m_viewCmdMap.emplace_back(view, std::vector<std::string>{});
    it = std::prev(m_viewCmdMap.end());
  }
  for (const auto& name : commandNames)
    if (std::find(it->second.begin(), it->second.end(), name) == it->second.end()) it->second.push_back(name);
}

bool Controller::HasCommand(const std::string& commandName) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_commandMap.count(commandName) != 0;
}

void Controller::RemoveCommand(const std::string& commandName) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_commandMap.erase(commandName);
}

void Controller::RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) {
  std::lock_guard<std::mutex> guard(m_lock);
  // An entry whose list becomes empty remains, so the view keeps its calling position if it
  // registers again; ForgetView gives that up.
  for (auto& [v, names] : m_viewCmdMap) {
    if (v != view) continue;
    for (const auto& name : commandNames) names.erase(std::remove(names.begin(), names.end(), name), names.end());
  }
}

void Controller::ForgetView(IView* view) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_viewCmdMap.erase(std::remove_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](auto& e) { return e.first == view; }),
                     m_viewCmdMap.end());
}

void Controller::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_commandMap.clear();
  m_viewCmdMap.clear();
}
