// The Lua behaviour: module calls, language-bound labels, forwarded listeners.
#include "lua/LuaBehaviour.h"

#include <exception>

#include "assets/ResourceManager.h"
#include "engine/Collider2D.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "lua/LuaManager.h"
#include "ui/LangUtil.h"
#include "ui/LangManager.h"

using engine::EventTriggerType;

// Connects a panel object to the script module of the same name. Lifecycle, click and contact
// messages go through callModule, which builds the function name and calls it through the Lua
// host. Listener methods pass their arguments to the UI event manager, and no listener is stored
// here. Both managers are looked up on each call and may be absent, in which case the call does
// nothing or answers false. Waking sets the label fonts, and a failure there is logged so that the
// panel still comes up.
void LuaBehaviour::Awake() {
  try {
    LangUtil::RefreshTextFont(&gameObject());
  } catch (const std::exception& e) {
    // A font set without this language: the labels keep their fonts.
    engine::Log::error("LuaBehaviour " + gameObject().name() + ": RefreshTextFont failed: " + e.what());
  }
}

void LuaBehaviour::OnDestroy() {
  // An empty name means there is no bundle to give back.
  if (!abName.empty()) {
    if (::ResourceManager* resources = ResManager()) resources->UnloadAssetBundle(abName, false);
  }
  // The script function runs before the base class teardown, so it still finds the View part of
  // this component intact.
  callModule("OnDestroy");
  View::OnDestroy();
}

void LuaBehaviour::callModule(const std::string& function, const lua::Values& args) {
  // The object's name is read at call time. A panel named "Shop" reaches "Shop.OnClick", and
  // renaming the object sends later calls to another module.
  if (::LuaManager* host = LuaManager()) host->CallFunctionValues(gameObject().name() + "." + function, args);
}

void LuaBehaviour::Destroy() { callModule("Destroy"); }
void LuaBehaviour::OnClick() { callModule("OnClick"); }
void LuaBehaviour::OnClickEvent(engine::GameObject* obj) { callModule("OnClick", {lua::Value(obj)}); }

namespace {
// Turns a missing collider into a null object instead of dereferencing it, so the contact message
// is still sent.
engine::GameObject* objectOf(engine::Collider2D* collider) { return collider ? &collider->gameObject() : nullptr; }
}  // namespace

void LuaBehaviour::OnTriggerEnter2D(engine::Collider2D* other) {
  callModule("OnTriggerEnter2D", {lua::Value(objectOf(other))});
}
void LuaBehaviour::OnTriggerExit2D(engine::Collider2D* other) {
  callModule("OnTriggerExit2D", {lua::Value(objectOf(other))});
}
void LuaBehaviour::OnCollisionEnter2D(const engine::Collision2D& collision) {
  callModule("OnCollisionEnter2D", {lua::Value(collision.gameObject)});
}
void LuaBehaviour::OnCollisionExit2D(const engine::Collision2D& collision) {
  callModule("OnCollisionExit2D", {lua::Value(collision.gameObject)});
}

void LuaBehaviour::BindLangText(engine::Text* text, const std::string& langId) {
  if (!text) return;
  std::string shown = LangManager::getLang(langId);
  // An empty text is treated like an unknown id: the label keeps its text, and an earlier binding
  // stays recorded.
  if (shown.empty()) return;
  text->text = std::move(shown);
  // Binding a label again overwrites its entry, so a label has one language id at a time, the
  // latest one shown.
  LangTexts[engine::Handle<engine::Text>(text)] = langId;
}

// ---- forwarded to the UI event bridge ----

void LuaBehaviour::AddClick(engine::GameObject* obj, const lua::LuaRef& fn) {
  // A null object cannot be searched for its button, and an empty function would leave nothing to
  // call, so either one ends the request.
  if (!obj || !fn) return;
  if (::UIEventManager* events = UIEventManager())
    events->AddEventListener(obj->GetComponent<engine::UIButton>(), fn);
}

void LuaBehaviour::AddClick2(engine::GameObject* obj, const lua::LuaRef& fn, const lua::LuaRef& table) {
  if (!obj || !fn) return;
  if (::UIEventManager* events = UIEventManager())
    events->AddEventListener(obj->GetComponent<engine::UIButton>(), fn, table);
}

void LuaBehaviour::RemoveClick(engine::GameObject* obj) {
  if (!obj) return;
  if (::UIEventManager* events = UIEventManager())
    events->RemoveEventListener(obj->GetComponent<engine::UIButton>());
}

bool LuaBehaviour::HasEventListener(engine::Component* ui, const lua::LuaRef& fn) {
  ::UIEventManager* events = UIEventManager();
  // Without an event manager the answer is false, the same as for a control that has no listener.
  return events && events->HasEventListener(ui, fn);
}

bool LuaBehaviour::HasEventListener(engine::Component* ui) {
  ::UIEventManager* events = UIEventManager();
  return events && events->HasEventListener(ui);
}

void LuaBehaviour::AddEventListener(engine::Component* ui, const lua::LuaRef& fn, const lua::LuaRef& table) {
  if (::UIEventManager* events = UIEventManager()) events->AddEventListener(ui, fn, table);
}

void LuaBehaviour::AddInputListener(engine::Component* ui, const lua::LuaRef& fn) {
  if (::UIEventManager* events = UIEventManager()) events->AddInputListener(ui, fn);
}

void LuaBehaviour::RemoveEventListener(engine::Component* ui, const lua::LuaRef& fn) {
  if (::UIEventManager* events = UIEventManager()) events->RemoveEventListener(ui, fn);
}

void LuaBehaviour::RemoveEventListener(engine::Component* ui) {
  if (::UIEventManager* events = UIEventManager()) events->RemoveEventListener(ui);
}

void LuaBehaviour::AddEventTriggerListener(engine::GameObject* obj, EventTriggerType type, const lua::LuaRef& fn) {
  // The object is dereferenced in the next line, so null stops here. The trigger overload below
  // does no such test and hands its pointer on as it is.
  if (!obj) return;
  AddEventTriggerListener(obj->GetComponent<engine::EventTrigger>(), type, fn);
}

void LuaBehaviour::AddEventTriggerListener(engine::EventTrigger* trigger, EventTriggerType type,
                                           const lua::LuaRef& fn) {
  if (::UIEventManager* events = UIEventManager()) events->AddEventTriggerListener(trigger, type, fn);
}

void LuaBehaviour::RemoveEventTriggerListener(engine::GameObject* obj, EventTriggerType type) {
  // Unlike the adding counterpart, this passes the object itself and leaves finding its trigger to
  // the manager.
  if (::UIEventManager* events = UIEventManager()) events->RemoveEventTriggerListener(obj, type);
}

void LuaBehaviour::RemoveEventTriggerListener(engine::EventTrigger* trigger, EventTriggerType type) {
  if (::UIEventManager* events = UIEventManager()) events->RemoveEventTriggerListener(trigger, type);
}
