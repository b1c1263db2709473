// Sprite-sheet animation.
#include "engine/UVTextureAnimator.h"

#include <algorithm>
#include <cmath>

#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/MaterialRenderer.h"
#include "engine/Time.h"

namespace engine {

// Plays the cells of a texture grid by elapsed time. OnEnable restarts at the first cell, Update
// turns the time past the delay into a frame number, and show() writes that cell's scale and
// offset to the material. Copying takes the settings but not the playing state or the listener.
UVTextureAnimator::UVTextureAnimator(const UVTextureAnimator& other)
    : Component(other), rows(other.rows), columns(other.columns), fps(other.fps), isLoop(other.isLoop), delay(other.delay) {}

Material* UVTextureAnimator::target() const {
  // A renderer on the object takes precedence over a graphic.
  if (auto* renderer = gameObject().GetComponent<Renderer>()) return renderer->material();
  if (auto* graphic = gameObject().GetComponent<Graphic>()) return GraphicMaterial(*graphic);
  return nullptr;
}

void UVTextureAnimator::show(int frame) {
  frame_ = frame;
  Material* material = target();
  if (!material) return;
  // Counts below 1 are treated as 1, which avoids dividing by zero.
  const int cols = std::max(columns, 1), rowCount = std::max(rows, 1);
  const int col = frame % cols, row = frame / cols;
  const Vector2 scale{1.0f / static_cast<float>(cols), 1.0f / static_cast<float>(rowCount)};
  // Texture space has y up: the first row is at the top.
  material->SetTextureScale("_MainTex", scale);
  // In a 4 by 4 sheet, frame 5 is column 1, row 1, giving the offset (0.25, 0.5).
  material->SetTextureOffset("_MainTex", {static_cast<float>(col) * scale.x, 1 - static_cast<float>(row + 1) * scale.y});
}

void UVTextureAnimator::OnEnable() {
  elapsed_ = 0;
  ended_ = false;
  show(0);
}

void UVTextureAnimator::Update() {
  if (ended_) return;
  elapsed_ += Time::deltaTime();
  const float playing = elapsed_ - delay;
  // During the delay the first cell, shown by OnEnable, stays.
  if (playing < 0) return;
  const int count = std::max(rows, 1) * std::max(columns, 1);
  // At 10 fps, 0.35 seconds gives frame 3; a negative fps holds frame 0.
  const int frame = static_cast<int>(std::floor(playing * std::max(fps, 0.0f)));
  if (isLoop) {
    show(frame % count);
    return;
  }
  if (frame < count) {
    if (frame != frame_) show(frame);
    return;
  }
  show(count - 1);
  // Set before the call, so a restart made by the listener is not undone afterwards.
  ended_ = true;
  // Held for the call: the listener may replace itself.
  if (std::shared_ptr<IUVControl> listener = listener_) listener->PlayEnd();
}

void registerUVTextureAnimator(ComponentRegistry& registry) {
  registry.add<UVTextureAnimator>("UVTextureAnimator")
      .field("rows", &UVTextureAnimator::rows)
      .field("columns", &UVTextureAnimator::columns)
      .field("fps", &UVTextureAnimator::fps)
      .field("isLoop", &UVTextureAnimator::isLoop)
      .field("delay", &UVTextureAnimator::delay);
}

}  // namespace engine
