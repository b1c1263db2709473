// PanelManager as scripts see it: the CreatePanel forms, CreatePrefabFromAB,
// closing and clearing panels, the layout helpers and the properties
// Instance (static), Parent and MapLayer.
#include "assets/PanelManager.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "lua/bind/Class.h"

namespace lua {

// Exposes PanelManager to scripts through thin lambdas that forward to the C++ methods. The four
// CreatePanel forms share one script name and take two, three, four or five arguments besides the
// manager, so the argument count alone tells them apart; a new form needs a count of its own to
// keep that true.
void RegisterPanelManager(State& state) {
  using PM = PanelManager;
  using engine::RectTransform;

  // Instance can be assigned from scripts, which replaces the static handle for C++ code as well.
  // Parent and MapLayer have only a getter.
  Class<PM>(state, "PanelManager")
      .base<engine::Component>()
      .property("Instance", [] { return PM::Instance.get(); },
                [](PM* instance) { PM::Instance = engine::Handle<PM>(instance); })
      .property("Parent", [](PM& m) { return m.Parent(); })
      .property("MapLayer", [](PM& m) { return m.MapLayer(); })
      .method("CreatePanel", [](PM& m, const std::string& abName, LuaRef func) { m.CreatePanel(abName, func); },
              [](PM& m, const std::string& abName, const std::string& assetName, LuaRef func) {
                // The script function comes after the names and before the flags, so a longer form
                // adds arguments at the end without moving func.
                m.CreatePanel(abName, assetName, func);
              },
              [](PM& m, const std::string& abName, const std::string& assetName, LuaRef func, bool topLayer) {
                m.CreatePanel(abName, assetName, func, topLayer);
              },
              [](PM& m, const std::string& abName, const std::string& assetName, LuaRef func, bool topLayer,
                 bool fromCach) { m.CreatePanel(abName, assetName, func, topLayer, fromCach); })
      .method("CreatePrefabFromAB",
              [](PM& m, const std::string& assetName, const std::string& abName, LuaRef func, LuaRef luaTable) {
                // Without the fifth argument topLayer is false. Here assetName comes before
                // abName, the reverse of CreatePanel; both are strings, so a swapped pair still
                // compiles.
                m.CreatePrefabFromAB(assetName, abName, func, luaTable, false);
              },
              [](PM& m, const std::string& assetName, const std::string& abName, LuaRef func, LuaRef luaTable,
                 bool topLayer) { m.CreatePrefabFromAB(assetName, abName, func, luaTable, topLayer); })
      .method("ClosePanel", [](PM& m, const std::string& panelName) { m.ClosePanel(panelName); })
      .method("ClearChild", &PM::ClearChild)
      .method("ResizeAuto", &PM::ResizeAuto)
      .method("ResizeCovered", &PM::ResizeCovered)
      .method("WorldToScreenPoint", &PM::WorldToScreenPoint);
}

}  // namespace lua
