// SceneUtil: the canvas size, the camera lookups, battle coordinates and the
// shared UI materials.
#include "assets/SceneUtil.h"

#include <string>

#include "assets/AssetUtil.h"
#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Screen.h"
#include "engine/StateReset.h"
#include "core/AppConst.h"
#include "core/HostLog.h"

float SceneUtil::CanvasWidth = 1334;
float SceneUtil::CanvasHeight = 750;
const engine::StateReset canvasReset([] {
  SceneUtil::CanvasWidth = 1334;
  SceneUtil::CanvasHeight = 750;
});

namespace {

// The reference aspect, as the single-precision value the battle code uses.
constexpr float kReferenceAspect = 1334.0f / 750.0f;

engine::Handle<engine::Camera> guiCamera;
engine::Handle<engine::Camera> forwardCamera;

engine::Camera* cachedCamera(engine::Handle<engine::Camera>& cache, const std::string& tag) {
  if (engine::Camera* live = cache.get()) return live;
  engine::GameObject* holder = engine::GameObject::FindWithTag(tag);
  engine::Camera* camera = holder ? holder->GetComponent<engine::Camera>() : nullptr;
  if (!camera) {
    HostLog::LogError("tag object '" + tag + "' not found");
    return nullptr;
  }
  cache = engine::Handle<engine::Camera>(camera);
  return camera;
}

}  // namespace

float SceneUtil::GetResolutionRatio() {
  const float width = static_cast<float>(engine::Screen::width());
  const float height = static_cast<float>(engine::Screen::height());
  if (width <= 0 || height <= 0) return 1;
  return kReferenceAspect / (width / height);
}

engine::Camera* SceneUtil::GetGuiCamera() { return cachedCamera(guiCamera, "GuiCamera"); }
engine::Camera* SceneUtil::GetForwardCamera() { return cachedCamera(forwardCamera, "ForwardCamera"); }

// ---- battle coordinates ----

engine::Camera* (*SceneUtil::BattleCamera)() = nullptr;

namespace {

// The battle's reference screen: 1334 x 750 units, half of it 667 x 375.
constexpr float kHalfWidth = 667;
constexpr float kHalfHeight = 375;
// Orthographic size used while there is no orthographic battle camera.
constexpr float kDefaultBattleSize = 2.7f;

}  // namespace

engine::Vector3 SceneUtil::ScreenPostionToBattle(int px, int py, int pz) {
  float s = kDefaultBattleSize;
  if (engine::Camera* camera = BattleCamera ? BattleCamera() : nullptr; camera && camera->orthographic)
    s = camera->orthographicSize;
  return {s * kReferenceAspect * static_cast<float>(px) / kHalfWidth, s * static_cast<float>(py) / kHalfHeight,
          static_cast<float>(pz)};
}

engine::Vector3 SceneUtil::BattlePostionToScreen(float px, float py, float pz) {
  const float b = AppConst::BATTLE_CAMERA;
  return {px * kHalfWidth / (b * kReferenceAspect), py * kHalfHeight / b, pz};
}

float SceneUtil::GetModelHeightToCamera(float height) { return AppConst::BATTLE_CAMERA * 2 * height / 750; }

// ---- materials ----

// One material each for the whole client, shared with the asset helpers.
std::shared_ptr<engine::Material> SceneUtil::DefaultMat() { return AssetUtil::DefaultMat(); }
std::shared_ptr<engine::Material> SceneUtil::GrayMat() { return AssetUtil::GrayMat(); }
