// The panel manager: opens and closes the UI panels scripts ask for. A panel
// is an object template in a bundle ("MainPanel" in "mainui_asset"); it is
// instantiated under the UI root (or the battle scene's forward layer), gets
// a LuaBehaviour that remembers its bundle, and is handed to a script
// function. At creation it fixes the UI canvas's sorting and scaling and
// publishes the canvas's logical size (SceneUtil::CanvasWidth/CanvasHeight).
// Main thread only.
#pragma once

#include <string>

#include "engine/Math.h"
#include "engine/Object.h"
#include "core/Manager.h"
#include "lua/bind/LuaRef.h"
#include "assets/SceneUtil.h"

namespace engine {
class GameObject;
class RectTransform;
class Transform;
}  // namespace engine

class PanelManager : public Manager {
 public:
  PanelManager() = default;
  PanelManager(const PanelManager&) = delete;

  // The live instance, set when the component is created.
  static engine::Handle<PanelManager> Instance;

  // The object tagged "UIRoot", found on first use (and again once gone).
  engine::Transform* Parent();
  // The child "mapLayer" of the UI root's parent, found on first use.
  engine::Transform* MapLayer();

  // Time of the last panel request still in flight (0 when none).
  float lockTime = 0;

  // The panel named after its bundle: CreatePanel("Main") opens "MainPanel" of "main".
  void CreatePanel(const std::string& abName, const lua::LuaRef& func);
  void CreatePanel(const std::string& abName, const std::string& assetName, const lua::LuaRef& func);
  // topLayer: on the forward layer (BattleManager::ForwardParent).
  void CreatePanel(const std::string& abName, const std::string& assetName, const lua::LuaRef& func, bool topLayer);
  // fromCach has no effect.
  void CreatePanel(const std::string& abName, const std::string& assetName, const lua::LuaRef& func, bool topLayer,
                   bool fromCach);
  // Any template, as it is: no behaviour, no suffix, no duplicate check;
  // func(copy, luaTable), or func(copy) without a table.
  void CreatePrefabFromAB(const std::string& assetName, const std::string& abName, const lua::LuaRef& func,
                          const lua::LuaRef& luaTable, bool topLayer);
  // Destroys the open panel of that name (+ "Panel") under the UI root, the
  // forward layer or the forward layer's parent, the first one found.
  void ClosePanel(std::string panelName);
  // The scripted Destroy of every panel behaviour (inactive ones too), then
  // every child of the UI root and of the map layer is destroyed.
  void ClearChild();

  // Fits a full-screen picture to the canvas.
  void ResizeAuto(engine::RectTransform* rect);
  // Stretches the element over its parent.
  void ResizeCovered(engine::RectTransform* rect);
  // The element's screen position (z = 0) through the GUI camera, or the
  // camera above the UI root.
  engine::Vector3 WorldToScreenPoint(engine::RectTransform* rect);

 protected:
  void Awake() override;

 private:
  void OpenPanel(std::string abName, std::string assetName, lua::LuaRef func, bool topLayer);
  void CompletePanel(engine::GameObject& prefab, const std::string& abName, const std::string& assetName,
                     const lua::LuaRef& func, bool topLayer);
  void InitCanvas();

  engine::Handle<engine::Transform> parent;
  engine::Handle<engine::Transform> mapLayer;
};
