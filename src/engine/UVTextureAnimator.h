// Sprite-sheet animation: a texture of rows x columns frames shown one
// after another by moving the "_MainTex" offset and scale of the material
// the object draws with (its renderer's own copy, or its user-interface
// graphic's material). A non-looping animation stops on its last frame and
// tells its listener once; enabling the object starts it again.
#pragma once

#include <memory>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class ComponentRegistry;
class Material;

// Who hears that a non-looping sprite-sheet animation has played to its end.
class IUVControl {
 public:
  virtual ~IUVControl() = default;
  virtual void PlayEnd() = 0;
};

class UVTextureAnimator : public Component {
 public:
  UVTextureAnimator() = default;
  UVTextureAnimator(const UVTextureAnimator& other);

  int rows = 1;
  int columns = 1;
  float fps = 10;
  bool isLoop = true;
  // Seconds of game time before the first frame moves.
  float delay = 0;

  // The end listener (replacing an earlier one); null clears it.
  void SetUVControl(std::shared_ptr<IUVControl> listener) { listener_ = std::move(listener); }
  IUVControl* uvControl() const { return listener_.get(); }

  // The frame shown (0 .. rows x columns - 1), row by row from the top.
  int frame() const { return frame_; }
  bool ended() const { return ended_; }

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  Material* target() const;
  void show(int frame);

  std::shared_ptr<IUVControl> listener_;  // not copied: a copy has its own listener
  float elapsed_ = 0;
  int frame_ = 0;
  bool ended_ = false;
};

// "UVTextureAnimator": rows, columns, fps, isLoop, delay.
void registerUVTextureAnimator(ComponentRegistry& registry);

}  // namespace engine
