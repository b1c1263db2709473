// The contracts of the framework core: messages, commands, views, the
// command controller and the (empty) manager marker.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual const std::string& Name() const = 0;
  virtual const std::any& Body() const = 0;
  virtual void SetBody(std::any body) = 0;
  virtual const std::string& Type() const = 0;
  virtual void SetType(std::string type) = 0;
  virtual std::string ToString() const = 0;
};

class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void Execute(IMessage& message) = 0;
};

class IView {
 public:
  virtual ~IView() = default;
  virtual void OnMessage(IMessage& message) = 0;
};

// Marks objects kept in the facade's registry that are not components.
class IManager {
 public:
  virtual ~IManager() = default;
};

// A command "type": makes a fresh command for every execution.
using CommandType = std::function<std::unique_ptr<ICommand>()>;

// Only command classes qualify, so a wrong type cannot be registered at all.
template <class T>
CommandType commandTypeOf() {
  static_assert(std::is_base_of_v<ICommand, T>, "a command type must implement ICommand");
  return [] { return std::unique_ptr<ICommand>(std::make_unique<T>()); };
}

class IController {
 public:
  virtual ~IController() = default;
  virtual void RegisterCommand(const std::string& messageName, CommandType commandType) = 0;
  virtual void RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) = 0;
  virtual void ExecuteCommand(IMessage& message) = 0;
  virtual void RemoveCommand(const std::string& messageName) = 0;
  virtual void RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) = 0;
  virtual bool HasCommand(const std::string& messageName) = 0;
};
