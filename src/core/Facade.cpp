// The manager registry, the facade and the application facade.
#include "core/Facade.h"

#include <algorithm>

#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/StateReset.h"
#include "core/Ports.h"
#include "core/Controller.h"
#include "core/Message.h"
#include "core/NotiConst.h"

namespace {
// Built on first call, so it can be used from static initialisers in other source files.
// AppGameManager fills it and ClearManagers empties it.
engine::Handle<engine::GameObject>& gameManagerObject() {
  static engine::Handle<engine::GameObject> object;
  return object;
}
}  // namespace

// One list for all Facade objects, kept in registration order. A pointer into it, such as the one
// find returns, holds only until the next add or erase.
std::vector<Facade::Entry>& Facade::managers() {
  static std::vector<Entry> entries;
  return entries;
}

void Facade::ClearManagers() {
  managers().clear();
  gameManagerObject().reset();
}

// The command methods below use m_controller without a null test, so this has to run before them.
// A controller that is already set is kept.
void Facade::InitFramework() {
  if (!m_controller) m_controller = &Controller::Instance();
}

void Facade::RegisterCommand(const std::string& commandName, CommandType commandType) {
  m_controller->RegisterCommand(commandName, std::move(commandType));
}

void Facade::RemoveCommand(const std::string& commandName) { m_controller->RemoveCommand(commandName); }

bool Facade::HasCommand(const std::string& commandName) { return m_controller->HasCommand(commandName); }

void Facade::RegisterMultiCommand(CommandType commandType, const std::vector<std::string>& names) {
  for (const auto& name : names) RegisterCommand(name, commandType);
}

void Facade::RemoveMultiCommand(const std::vector<std::string>& names) {
  for (const auto& name : names) RemoveCommand(name);
}

void Facade::SendMessageCommand(const std::string& message, std::any body) {
  // The Message lives only until this function returns, so a receiver that needs the name or body
  // later has to copy it.
  Message note(message, std::move(body));
  m_controller->ExecuteCommand(note);
}

const Facade::Entry* Facade::find(const std::string& typeName) const {
  auto& entries = managers();
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == typeName; });
  if (it == entries.end()) return nullptr;
  // Both fields are empty only when a component was registered and has since been destroyed.
  // Dropping the entry frees the name for a new AddManager, but it means that even a lookup
  // through a const method can change the shared list.
  if (!it->plain && !it->component) {
    entries.erase(it);
    return nullptr;
  }
  return &*it;
}

bool Facade::HasManager(const std::string& typeName) const { return find(typeName) != nullptr; }

void Facade::AddManager(const std::string& typeName, engine::Component* obj) {
  // The first registration wins, but find drops a dead entry, so the name of a destroyed component
  // can be taken again.
  if (!obj || find(typeName)) return;
  managers().push_back(Entry{typeName, engine::Handle<engine::Component>(obj), nullptr});
}

void Facade::AddManager(const std::string& typeName, std::shared_ptr<IManager> obj) {
  if (!obj || find(typeName)) return;
  // The registry shares ownership of a plain manager, which therefore stays alive while listed; a
  // component is held only through a handle.
  managers().push_back(Entry{typeName, {}, std::move(obj)});
}

void Facade::RemoveManager(const std::string& typeName) {
  auto& entries = managers();
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == typeName; });
  if (it == entries.end()) return;
  // Fetched before the erase, which destroys the entry and its handle. The name is already gone
  // when Destroy runs, so code called from there finds no such manager. For a plain manager the
  // erase just gives up the registry's share.
  engine::Component* component = it->component.get();
  entries.erase(it);
  if (component) engine::Destroy(component);
}

engine::GameObject* Facade::AppGameManager() const {
  auto& object = gameManagerObject();
  // A failed search is not remembered: each call looks again until the scene object exists.
  if (!object) object = engine::GameObject::Find(ManagerName::Game);
  return object.get();
}

std::vector<std::string> Facade::ManagerNames() const {
  std::vector<std::string> names;
  // Dead entries are skipped, not erased, because erasing would invalidate the running loop.
  for (const auto& e : managers())
    if (e.plain || e.component) names.push_back(e.name);
  return names;
}

void Facade::logNoGameManager(const std::string& typeName) {
  engine::Log::error("no \"GameManager\" scene object to add " + typeName + " to");
}

// ---- AppFacade ----

namespace {

// "StartUp" runs the composition root's start-up, which sits above this layer.
class StartUpCommand final : public ICommand {
 public:
  // The port is asked when the message arrives, not when the command is registered.
  void Execute(IMessage& message) override { Port<IStartUp>::get().StartUp(message); }
};

AppFacade*& appFacade() {
  static AppFacade* instance = nullptr;
  return instance;
}
}  // namespace

AppFacade& AppFacade::Instance() {
  AppFacade*& instance = appFacade();
  if (!instance) {
    // Stored before InitFramework runs, so a nested call to Instance gets this object instead of
    // making a second one.
    instance = new AppFacade();
    instance->InitFramework();
  }
  return *instance;
}

void AppFacade::InitFramework() {
  // The base call comes first because it sets the controller that RegisterCommand uses.
  Facade::InitFramework();
  RegisterCommand<StartUpCommand>(NotiConst::START_UP);
}

void AppFacade::StartUp() {
  // Set before the message goes out, so code run by the start-up command already sees isStarted()
  // as true.
  isStarted_ = true;
  SendMessageCommand(NotiConst::START_UP);
  RemoveMultiCommand({NotiConst::START_UP});
}

// The facade does not own the controller or the manager list, so both are cleared separately. Base
// objects cache a raw facade pointer; those made before a reset must not use it afterwards.
void AppFacade::ResetForTests() {
  delete appFacade();
  appFacade() = nullptr;
  Controller::Instance().Clear();
  ClearManagers();
}

// The facade, its commands and the manager registry.
const engine::StateReset facadeReset(&AppFacade::ResetForTests);
