// Controller: the process-wide command controller. Maps message names to
// command types and keeps, per view, the message names it listens to.
// Commands and views run outside the lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Interfaces.h"

class Controller : public IController {
 public:
  static Controller& Instance();

  virtual void InitializeController() {}
  // Runs a fresh command of the type registered for the name (if any), then
  // OnMessage of every view listening to the name, in registration order.
  void ExecuteCommand(IMessage& note) override;
  void RegisterCommand(const std::string& commandName, CommandType commandType) override;
  void RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) override;
  bool HasCommand(const std::string& commandName) override;
  void RemoveCommand(const std::string& commandName) override;
  void RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) override;

  // Drops every registration of a view that is going away.
  void ForgetView(IView* view);
  // Empties both maps; for tests that reuse a process.
  void Clear();

 protected:
  Controller() { InitializeController(); }

 private:
  bool listening(IView* view, const std::string& name);

  std::mutex m_lock;
  std::map<std::string, CommandType> m_commandMap;
  std::vector<std::pair<IView*, std::vector<std::string>>> m_viewCmdMap;  // registration order
};
