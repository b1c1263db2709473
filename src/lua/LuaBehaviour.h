// The Lua behaviour: the component on the root of every script-driven panel.
// It ties the panel to the script module named after the panel object: the
// panel's lifecycle moments call that module's functions ("Destroy",
// "OnClick", "OnDestroy", the 2D contact messages; a missing module or
// function is skipped quietly),
// and the scripts register the panel's UI listeners through it, forwarded
// unchanged to the UI event bridge. It keeps the texts bound to language
// ids, and exposes the application font table as its static `fonts`.
#pragma once

#include <map>
#include <string>

#include "engine/EventTrigger.h"
#include "engine/Object.h"
#include "engine/Physics2D.h"
#include "core/Manager.h"
#include "lua/UIEventManager.h"
#include "lua/bind/LuaRef.h"
#include "ui/FontTable.h"

namespace engine {
class GameObject;
class Text;
}  // namespace engine

class LuaBehaviour : public View, public engine::ContactReceiver2D {
 public:
  LuaBehaviour() = default;
  // A copied panel keeps the script slots; its labels bind anew.
  LuaBehaviour(const LuaBehaviour& other)
      : View(other),
        data(other.data),
        abName(other.abName),
        param1(other.param1),
        param2(other.param2),
        param3(other.param3),
        param4(other.param4) {}

  // ---- script-visible ----
  // Calls the module's "Destroy" (the panel manager clearing the panel).
  void Destroy();
  // Targets for UI controls of panel templates: the module's "OnClick"
  // without arguments, or with the clicked object.
  void OnClick();
  void OnClickEvent(engine::GameObject* obj);

  // Shows the language table's text for `langId` on the label and remembers
  // the binding; an unknown id leaves the label as it is.
  void BindLangText(engine::Text* text, const std::string& langId);

  void AddClick(engine::GameObject* obj, const lua::LuaRef& fn);
  void AddClick2(engine::GameObject* obj, const lua::LuaRef& fn, const lua::LuaRef& table);
  void RemoveClick(engine::GameObject* obj);
  bool HasEventListener(engine::Component* ui, const lua::LuaRef& fn);
  bool HasEventListener(engine::Component* ui);
  void AddEventListener(engine::Component* ui, const lua::LuaRef& fn, const lua::LuaRef& table = {});
  void AddInputListener(engine::Component* ui, const lua::LuaRef& fn);
  void RemoveEventListener(engine::Component* ui, const lua::LuaRef& fn);
  void RemoveEventListener(engine::Component* ui);
  void AddEventTriggerListener(engine::GameObject* obj, engine::EventTriggerType type, const lua::LuaRef& fn);
  void AddEventTriggerListener(engine::EventTrigger* trigger, engine::EventTriggerType type, const lua::LuaRef& fn);
  void RemoveEventTriggerListener(engine::GameObject* obj, engine::EventTriggerType type);
  void RemoveEventTriggerListener(engine::EventTrigger* trigger, engine::EventTriggerType type);
  void ClearClick() {}

  // A 2D collider on the panel's object: its contacts call the module's
  // "OnTriggerEnter2D", "OnTriggerExit2D", "OnCollisionEnter2D" and
  // "OnCollisionExit2D" with the other collider's object (nil once it is gone).
  void OnTriggerEnter2D(engine::Collider2D* other) override;
  void OnTriggerExit2D(engine::Collider2D* other) override;
  void OnCollisionEnter2D(const engine::Collision2D& collision) override;
  void OnCollisionExit2D(const engine::Collision2D& collision) override;

  std::string data;
  std::string abName;  // the bundle the panel came from; released with the panel
  int param1 = 0;
  int param2 = 0;
  int param3 = 0;
  int param4 = 0;
  // Label -> language id, as bound with BindLangText.
  std::map<engine::Handle<engine::Text>, std::string, HandleLess> LangTexts;

  // The application font table (language code -> "Bold"/"Regular" -> font).
  static inline FontTable::Fonts& fonts = FontTable::fonts;

 protected:
  // Gives the panel's labels the current language's fonts.
  void Awake() override;
  // Releases the panel's bundle, then calls the module's "OnDestroy".
  void OnDestroy() override;

 private:
  // module (this object's name) + "." + function, through the Lua host.
  void callModule(const std::string& function, const lua::Values& args = {});
};
