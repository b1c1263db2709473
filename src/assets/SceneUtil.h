// SceneUtil: the canvas size, the GUI and forward cameras, battle
// coordinates and the shared UI materials. Scripts see them on `Util`.
#pragma once

#include <memory>

#include "engine/Math.h"

namespace engine {
class Camera;
class Material;
}  // namespace engine

class SceneUtil {
 public:
  // The canvas's logical size in reference units; the panel manager sets it.
  static float CanvasWidth;
  static float CanvasHeight;
  // Reference aspect (1334/750) over the screen's; above 1 on a narrower screen.
  static float GetResolutionRatio();
  // The camera of the object tagged "GuiCamera" / "ForwardCamera", cached;
  // null (and an error line) when there is none, looked up again next time.
  static engine::Camera* GetGuiCamera();
  static engine::Camera* GetForwardCamera();


  // The battle camera, once the battle scene provides one; null: absent.
  static engine::Camera* (*BattleCamera)();
  static engine::Vector3 ScreenPostionToBattle(int px, int py, int pz);
  static engine::Vector3 BattlePostionToScreen(float px, float py, float pz);
  static float GetModelHeightToCamera(float height);
  // Materials on "UI/Default" and on "Velmor/Image", made on first use.
  static std::shared_ptr<engine::Material> DefaultMat();
  static std::shared_ptr<engine::Material> GrayMat();
};
