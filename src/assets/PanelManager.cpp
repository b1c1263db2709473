// The panel manager: canvas set-up, opening and closing panels, layout helpers.
#include "assets/PanelManager.h"

#include <vector>

#include "assets/ResourceManager.h"
#include "core/Ports.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/StateReset.h"
#include "engine/Text.h"
#include "engine/TagsAndLayers.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "core/AppConst.h"
#include "assets/SceneUtil.h"
#include "core/HostLog.h"

// Opens prefabs from bundles as panels under the UI root or the battle's forward layer, and closes
// them again. A request is checked, loaded asynchronously and checked again before the panel is
// built, given its behaviour and passed to the script callback. Panels are tracked by nothing but
// their object name, which the duplicate checks and ClosePanel search for. Awake measures the
// canvas and leaves its size in SceneUtil, where ResizeAuto reads it. Load callbacks hold a handle
// to the manager, so a load that ends after the manager is gone does nothing.
engine::Handle<PanelManager> PanelManager::Instance;
const engine::StateReset instanceReset([] { PanelManager::Instance = {}; });

namespace {

constexpr const char* kPanelSuffix = "Panel";
// A second "Guanka" request within this many seconds of one still in flight is dropped.
constexpr float kGuankaLockSeconds = 3;

// Safe to apply twice: "Guanka" becomes "GuankaPanel", and "GuankaPanel" stays as it is. Opening
// and closing both go through it, so scripts may use either form.
std::string withSuffix(std::string name) {
  if (!name.ends_with(kPanelSuffix)) name += kPanelSuffix;
  return name;
}

// A direct child of that name.
engine::Transform* childNamed(engine::Transform* parent, const std::string& name) {
  if (!parent) return nullptr;
  for (engine::Transform* child : parent->children())
    if (child->gameObject().name() == name) return child;
  return nullptr;
}

// A nil script function is skipped.
void callWith(const lua::LuaRef& func, engine::GameObject* object) {
  if (func) func.call({lua::Value(static_cast<const engine::Object*>(object))});
}

}  // namespace

// ---- creation ----

void PanelManager::Awake() {
  Instance = engine::Handle<PanelManager>(this);
  InitCanvas();
}

// Lays out the canvas above the UI root and derives the canvas size from the scaler. Without a
// scaler it falls back to the AppConst size and matches the width.
void PanelManager::InitCanvas() {
  engine::Transform* root = Parent();
  engine::CanvasScaler* scaler = root ? root->gameObject().GetComponentInParent<engine::CanvasScaler>() : nullptr;
  engine::Canvas* canvas = root ? root->gameObject().GetComponentInParent<engine::Canvas>() : nullptr;
  if (canvas) {
    canvas->overrideSorting = true;
    canvas->sortingOrder = 2;
  } else {
    HostLog::LogWarning("PanelManager: no canvas above the object tagged UIRoot");
  }
  if (scaler && SceneUtil::GetResolutionRatio() > 1) scaler->matchWidthOrHeight = 0;
  // Panels opened from here on see the canvas as the new match lays it out.
  if (canvas) canvas->UpdateLayout();

  const engine::Vector2 reference =
      scaler ? scaler->referenceResolution : engine::Vector2(AppConst::GAME_WIDTH, AppConst::GAME_HEIGHT);
  const float match = scaler ? scaler->matchWidthOrHeight : 0;
  const float width = static_cast<float>(engine::Screen::width());
  const float height = static_cast<float>(engine::Screen::height());
  // A match of 0 fixes the width and derives the height; otherwise the height is fixed. For a 1280
  // x 720 reference on a 2000 x 1000 screen, matching the height gives 1440 x 720 and matching the
  // width gives 1280 x 640.
  if (match != 0) {
    SceneUtil::CanvasWidth = reference.y * width / height;
    SceneUtil::CanvasHeight = reference.y;
  } else {
    SceneUtil::CanvasWidth = reference.x;
    SceneUtil::CanvasHeight = reference.x * height / width;
  }
}

// ---- scene nodes ----

engine::Transform* PanelManager::Parent() {
  // The handle goes empty when the root is destroyed, and the tag is then searched again. A failed
  // search is not remembered, so a root that appears later is still found.
  if (engine::Transform* live = parent.get()) return live;
  engine::GameObject* root = engine::GameObject::FindWithTag("UIRoot");
  parent = engine::Handle<engine::Transform>(root ? &root->transform() : nullptr);
  return parent.get();
}

engine::Transform* PanelManager::MapLayer() {
  if (engine::Transform* live = mapLayer.get()) return live;
  engine::Transform* root = Parent();
  // The map layer is a sibling of the UI root, so it is searched for among the children of the
  // root's parent.
  engine::Transform* above = root ? root->parent() : nullptr;
  mapLayer = engine::Handle<engine::Transform>(childNamed(above, "mapLayer"));
  return mapLayer.get();
}

// ---- panels ----

void PanelManager::CreatePanel(const std::string& abName, const lua::LuaRef& func) {
  OpenPanel(abName, abName, func, false);
}

void PanelManager::CreatePanel(const std::string& abName, const std::string& assetName, const lua::LuaRef& func) {
  OpenPanel(abName, assetName, func, false);
}

void PanelManager::CreatePanel(const std::string& abName, const std::string& assetName, const lua::LuaRef& func,
                               bool topLayer) {
  OpenPanel(abName, assetName, func, topLayer);
}

void PanelManager::CreatePanel(const std::string& abName, const std::string& assetName, const lua::LuaRef& func,
                               bool topLayer, bool /*fromCach*/) {
  OpenPanel(abName, assetName, func, topLayer);
}

// All CreatePanel forms end here. A request that stops early, or whose load fails, never calls
// func.
void PanelManager::OpenPanel(std::string abName, std::string assetName, lua::LuaRef func, bool topLayer) {
  const float now = static_cast<float>(engine::Time::time());
  // The name is compared as passed in, before the suffix is added. lockTime is stamped by each
  // request that gets past this line, whatever its panel, and 0 means nothing is pending. With a
  // stamp of 10, a "Guanka" request at 12 is dropped and one at 13 goes through.
  if (assetName == "Guanka" && lockTime > 0 && now - lockTime < kGuankaLockSeconds) return;
  lockTime = now;

  // Only the bundle name is lowered; the asset name keeps its case, as it also becomes the panel's
  // object name.
  abName = engine::ToLowerAscii(abName);
  assetName = withSuffix(std::move(assetName));

  // Checked here only to avoid a useless load. The target is not handed to the callback, because
  // it may be gone by then; CompletePanel looks it up anew.
  engine::Transform* target = topLayer ? Port<IBattleLayers>::get().ForwardParent() : Parent();
  if (!target) {
    HostLog::LogError("CreatePanel: no " + std::string(topLayer ? "forward layer" : "UI root") + " for " + assetName);
    return;
  }
  if (childNamed(target, assetName)) return;  // never opened twice

  ResourceManager* resources = ResourceManager::current();
  if (!resources) {
    HostLog::LogError("CreatePanel: no resource manager for " + assetName);
    return;
  }
  engine::Handle<PanelManager> self(this);
  resources->LoadAssetAsync<engine::GameObject>(
      abName, {assetName}, [self, abName, assetName, func, topLayer](const ObjectArray* objects) {
        PanelManager* manager = self.get();
        if (!manager) return;
        // Cleared before the result is examined, so a failed load does not hold up the next
        // attempt.
        manager->lockTime = 0;
        // A missing array, an empty one or an asset that is not a GameObject all end as null, and
        // no panel is made.
        auto* prefab = objects && !objects->empty() ? dynamic_cast<engine::GameObject*>((*objects)[0]) : nullptr;
        if (prefab) manager->CompletePanel(*prefab, abName, assetName, func, topLayer);
      });
}

void PanelManager::CompletePanel(engine::GameObject& prefab, const std::string& abName, const std::string& assetName,
                                 const lua::LuaRef& func, bool topLayer) {
  engine::Transform* target = topLayer ? Port<IBattleLayers>::get().ForwardParent() : Parent();
  if (!target) {
    HostLog::LogError("CreatePanel: the " + std::string(topLayer ? "forward layer" : "UI root") + " went away before " +
                   assetName + " loaded");
    return;
  }
  // A request made while another load of this panel was still in flight
  // finds it open by now: it stops like one made after the panel opened,
  // and gives back the hold its load took on the bundle (the open panel's
  // behaviour releases only its own).
  if (childNamed(target, assetName)) {
    if (ResourceManager* resources = ResourceManager::current()) resources->UnloadAssetBundle(abName, false);
    return;
  }
  engine::GameObject* go = engine::Instantiate(prefab, target, false);
  // This name is the key that childNamed compares, so without it the panel could be opened twice
  // and ClosePanel would not find it.
  go->setName(assetName);
  // An unknown layer name changes nothing.
  if (const int layer = engine::LayerMask::NameToLayer(topLayer ? "Forward" : "UI"); layer >= 0) go->setLayerTree(layer);
  engine::Transform& t = go->transform();
  t.setLocalScale(engine::Vector3::one());
  t.setLocalRotation(engine::Quaternion::identity());
  t.setLocalPosition(engine::Vector3::zero());
  // Attached before func is called, so the script receives a panel that already has its behaviour.
  Port<IPanelBehaviours>::get().Attach(*go, abName);
  HostLog::Log("CreatePanel::>> " + assetName);
  callWith(func, go);
}

// Unlike OpenPanel, this uses the asset name unchanged and does not look for an existing object,
// so each call that loads adds another instance. ClosePanel can find the result only if its name
// already ends in "Panel".
void PanelManager::CreatePrefabFromAB(const std::string& assetName, const std::string& abName,
                                      const lua::LuaRef& func, const lua::LuaRef& luaTable, bool topLayer) {
  ResourceManager* resources = ResourceManager::current();
  if (!resources) {
    HostLog::LogError("CreatePrefabFromAB: no resource manager for " + assetName);
    return;
  }
  engine::Handle<PanelManager> self(this);
  resources->LoadPrefab(abName, assetName, [self, assetName, func, luaTable, topLayer](const ObjectArray* objects) {
    PanelManager* manager = self.get();
    auto* prefab = objects && !objects->empty() ? dynamic_cast<engine::GameObject*>((*objects)[0]) : nullptr;
    if (!manager || !prefab) return;
    engine::Transform* target = topLayer ? Port<IBattleLayers>::get().ForwardParent() : manager->Parent();
    engine::GameObject* go = engine::Instantiate(*prefab, target, false);
    go->setName(assetName);
    const int layer = engine::LayerMask::NameToLayer(topLayer ? "Forward" : "UI");
    // Sets the layer through setLayer, not through setLayerTree as CompletePanel does.
    if (layer >= 0) go->setLayer(layer);
    go->transform().setLocalPosition({0, 0, 3});
    if (!func) return;
    // The table comes back as the second argument, so the script can tell which caller the object
    // is for.
    if (luaTable) func.call({lua::Value(static_cast<const engine::Object*>(go)), lua::Value(luaTable)});
    else callWith(func, go);
  });
}

// Looks under the UI root, then the forward layer, then that layer's parent, and destroys only the
// first match. A name found nowhere is ignored.
void PanelManager::ClosePanel(std::string panelName) {
  panelName = withSuffix(std::move(panelName));
  engine::Transform* forward = Port<IBattleLayers>::get().ForwardParent();
  for (engine::Transform* place : {Parent(), forward, forward ? forward->parent() : nullptr}) {
    if (engine::Transform* panel = childNamed(place, panelName)) {
      engine::Destroy(&panel->gameObject());
      return;
    }
  }
}

void PanelManager::ClearChild() {
  // A script's Destroy may destroy other panels, even at once: the world stays
  // busy so nothing is freed under this walk, and the ones gone are skipped.
  engine::World::Busy busy;
  // Behaviours go first, while the objects they belong to still exist. The forward layer takes
  // part only in this step; the second loop destroys the children of the UI root and the map
  // layer.
  for (engine::Transform* root : {Parent(), Port<IBattleLayers>::get().ForwardParent()}) {
    if (!root) continue;
    Port<IPanelBehaviours>::get().DestroyAll(*root);
  }
  for (engine::Transform* root : {Parent(), MapLayer()}) {
    if (!root) continue;
    // Walks a copy of the child list, since destroying a child may change the original.
    for (engine::Transform* child : std::vector<engine::Transform*>(root->children()))
      engine::Destroy(&child->gameObject());
  }
}

// ---- layout ----

void PanelManager::ResizeAuto(engine::RectTransform* rect) {
  if (!rect) return;
  const engine::Rect r = rect->rect();
  const float screenW = static_cast<float>(engine::Screen::width());
  const float screenH = static_cast<float>(engine::Screen::height());
  // An element without height has no aspect to fit.
  if (r.height <= 0 || r.width <= 0 || screenH <= 0) return;
  // On a 2000 x 1000 screen with a 1280 x 640 canvas, s is 2. A 960 x 320 element has a = 3, so it
  // is scaled by 640 / 320 = 2 and covers 1920 x 640. A 600 x 400 element has a = 1.5, so it is
  // resized to 1280 wide and about 853 high.
  const float a = r.width / r.height;
  const float s = screenW / screenH;
  if (a > s) {
    const float k = SceneUtil::CanvasHeight / r.height;
    rect->setLocalScale({k, k, 1});
  } else {
    rect->SetSizeWithCurrentAnchors(engine::RectAxis::Horizontal, SceneUtil::CanvasWidth);
    rect->SetSizeWithCurrentAnchors(engine::RectAxis::Vertical, SceneUtil::CanvasWidth / a);
  }
}

// Anchors in the parent's opposite corners with zero offsets make the rectangle equal to the
// parent's, and it follows when the parent is resized.
void PanelManager::ResizeCovered(engine::RectTransform* rect) {
  if (!rect) return;
  rect->setLocalScale(engine::Vector3::one());
  rect->setAnchorMin({0, 0});
  rect->setAnchorMax({1, 1});
  rect->setOffsetMin({0, 0});
  rect->setOffsetMax({0, 0});
}

// Uses the GUI camera, or else one found on or above the UI root. Zero is returned both for a null
// rect and when no camera exists, so callers cannot tell it from a real point at the screen's
// origin.
engine::Vector3 PanelManager::WorldToScreenPoint(engine::RectTransform* rect) {
  if (!rect) return engine::Vector3::zero();
  engine::Camera* camera = SceneUtil::GetGuiCamera();
  if (!camera)
    if (engine::Transform* root = Parent()) camera = root->gameObject().GetComponentInParent<engine::Camera>();
  if (!camera) {
    HostLog::LogError("WorldToScreenPoint: no camera for " + rect->gameObject().name());
    return engine::Vector3::zero();
  }
  engine::Vector3 point = camera->WorldToScreenPoint(rect->position());
  // Drops the depth, leaving a flat screen position.
  point.z = 0;
  return point;
}
