// SplashScreen: full-screen pictures from the packaged "game/" folder, each
// fading in and out over a fixed time, then a completion callback. Available
// to a launch that wants logo screens before the loading screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "engine/UIComponents.h"

namespace engine {
class CanvasScaler;
class Sprite;
class Transform;
}  // namespace engine

// Opacity over normalised time: keys (time, value) joined with zero tangents.
class FadeCurve {
 public:
  struct Key {
    float time, value;
  };
  explicit FadeCurve(std::vector<Key> keys) : keys_(std::move(keys)) {}
  float Evaluate(float t) const;

 private:
  std::vector<Key> keys_;
};

class SplashScreen : public engine::Component {
 public:
  using Callback = std::function<void()>;

  static float CanvasWidth, CanvasHeight;

  engine::Handle<engine::Image> splashImg;
  std::vector<int> loadingFinish;
  std::vector<std::shared_ptr<engine::Sprite>> sprites;
  float m_timer = 0;
  FadeCurve waveform{{{0, 0}, {0.3f, 1}, {0.7f, 1}, {0.99f, 0}}};
  engine::Handle<engine::Transform> forward_parent;
  engine::Handle<engine::CanvasScaler> scaler;

  void Show(Callback callback, float animationTime, std::vector<std::string> images);
  void CloseSplashScreen(const Callback& callback);
  engine::Routine ReadImage(int index, std::string imgName);

 private:
  engine::Routine Sequence(Callback callback, float animationTime, std::vector<std::string> images);
};
