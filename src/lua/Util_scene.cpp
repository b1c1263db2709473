// Util: the canvas size and the camera lookups.
#include <string>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Screen.h"
#include "lua/Util.h"

// Supplies the canvas size, the screen's aspect relative to the reference one, and two cameras
// looked up by tag and then kept in file-level handles between calls.
float Util::CanvasWidth = 1334;
float Util::CanvasHeight = 750;

namespace {

// The reference aspect, as the single-precision value the battle code uses.
constexpr float kReferenceAspect = 1334.0f / 750.0f;

engine::Handle<engine::Camera> guiCamera;
engine::Handle<engine::Camera> forwardCamera;

engine::Camera* cachedCamera(engine::Handle<engine::Camera>& cache, const std::string& tag) {
  if (engine::Camera* live = cache.get()) return live;
  engine::GameObject* holder = engine::GameObject::FindWithTag(tag);
  engine::Camera* camera = holder ? holder->GetComponent<engine::Camera>() : nullptr;
  // Reached both when no object has the tag and when it carries no Camera; the cache stays as it
  // was, so the next call searches and logs again.
  if (!camera) {
    Util::LogError("tag object '" + tag + "' not found");
    return nullptr;
  }
  cache = engine::Handle<engine::Camera>(camera);
  return camera;
}

}  // namespace

float Util::GetResolutionRatio() {
  const float width = static_cast<float>(engine::Screen::width());
  const float height = static_cast<float>(engine::Screen::height());
  if (width <= 0 || height <= 0) return 1;
  // A 1334 x 750 screen gives 1 and a 2668 x 750 one gives 0.5: wider than the reference falls
  // below 1.
  return kReferenceAspect / (width / height);
}

engine::Camera* Util::GetGuiCamera() { return cachedCamera(guiCamera, "GuiCamera"); }
engine::Camera* Util::GetForwardCamera() { return cachedCamera(forwardCamera, "ForwardCamera"); }
