// The facade: the registry of managers by name (shared by all facades) and
// the command controller. AppFacade is the single application facade; its
// StartUp sends "StartUp" once, which registers every manager (see
// StartUpCommand) and hands over to the game manager.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Object.h"
#include "core/Interfaces.h"

class Facade {
 public:
  virtual ~Facade() = default;

  // Creates the controller when the facade has none.
  virtual void InitFramework();
  virtual void RegisterCommand(const std::string& commandName, CommandType commandType);
  virtual void RemoveCommand(const std::string& commandName);
  virtual bool HasCommand(const std::string& commandName);
  template <class T>
  void RegisterCommand(const std::string& commandName) {
    RegisterCommand(commandName, commandTypeOf<T>());
  }
  void RegisterMultiCommand(CommandType commandType, const std::vector<std::string>& names);
  void RemoveMultiCommand(const std::vector<std::string>& names);

  // Wraps name and body in a Message (type empty) and executes it.
  void SendMessageCommand(const std::string& message, std::any body = {});

  // Stores the object under the name unless the name is taken (the first registration wins).
  void AddManager(const std::string& typeName, engine::Component* obj);
  void AddManager(const std::string& typeName, std::shared_ptr<IManager> obj);
  // The manager under the name, or a new T added to the "GameManager" scene
  // object (null, logged, when that object does not exist).
  template <class T>
  T* AddManager(const std::string& typeName);
  // The manager under the name as a T; null when unknown, destroyed or not a T.
  template <class T>
  T* GetManager(const std::string& typeName) const;
  bool HasManager(const std::string& typeName) const;
  // Destroys a component manager, then forgets the name.
  void RemoveManager(const std::string& typeName);
  // The "GameManager" scene object (looked up by name, remembered).
  engine::GameObject* AppGameManager() const;
  // Registered names in registration order; for log lines and tests.
  std::vector<std::string> ManagerNames() const;

  IController* controller() const { return m_controller; }

  // Forgets every manager and the remembered scene object; for tests.
  static void ClearManagers();

 protected:
  Facade() = default;

  IController* m_controller = nullptr;

 private:
  struct Entry {
    std::string name;
    engine::Handle<engine::Component> component;  // a component manager
    std::shared_ptr<IManager> plain;              // or a plain object
  };
  static std::vector<Entry>& managers();
  // A component entry whose component was destroyed counts as absent.
  const Entry* find(const std::string& typeName) const;
  static void logNoGameManager(const std::string& typeName);
};

class AppFacade : public Facade {
 public:
  static AppFacade& Instance();
  void InitFramework() override;
  // Sends "StartUp" with no body, then removes its command so a second
  // start-up message does nothing.
  void StartUp();
  bool isStarted() const { return isStarted_; }

  // A fresh facade and controller; for tests that reuse a process.
  static void ResetForTests();

 private:
  AppFacade() = default;
  bool isStarted_ = false;
};

// ---- templates ----

template <class T>
T* Facade::GetManager(const std::string& typeName) const {
  const Entry* e = find(typeName);
  if (!e) return nullptr;
  if (e->plain) return dynamic_cast<T*>(e->plain.get());
  return dynamic_cast<T*>(e->component.get());
}

template <class T>
T* Facade::AddManager(const std::string& typeName) {
  static_assert(std::is_base_of_v<engine::Component, T>, "AddManager<T> adds a component");
  if (const Entry* e = find(typeName)) return dynamic_cast<T*>(e->plain ? nullptr : e->component.get());
  engine::GameObject* host = AppGameManager();
  if (!host) {
    logNoGameManager(typeName);
    return nullptr;
  }
  T* added = host->AddComponent<T>();
  if (added) AddManager(typeName, added);
  return added;
}
