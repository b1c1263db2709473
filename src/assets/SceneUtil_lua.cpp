// The battle-coordinate, canvas, camera and material members of the script
// global `Util`.
#include "assets/SceneUtil.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "lua/bind/Class.h"

namespace lua {

void RegisterUtilScene(State& state) {
  Class<StaticClass<"Util">>(state, "Util")
      // battle coordinates
      .method("ScreenPostionToBattle", &SceneUtil::ScreenPostionToBattle)
      .method("BattlePostionToScreen", &SceneUtil::BattlePostionToScreen)
      .method("GetModelHeightToCamera", &SceneUtil::GetModelHeightToCamera)
      // the canvas and cameras
      .field("CanvasWidth", &SceneUtil::CanvasWidth)
      .field("CanvasHeight", &SceneUtil::CanvasHeight)
      .method("GetResolutionRatio", &SceneUtil::GetResolutionRatio)
      .method("GetGuiCamera", &SceneUtil::GetGuiCamera)
      .method("GetForwardCamera", &SceneUtil::GetForwardCamera)
      // materials (scene objects for scripts)
      .property("DefaultMat", [] { return SceneUtil::DefaultMat().get(); })
      .property("GrayMat", [] { return SceneUtil::GrayMat().get(); });
}

}  // namespace lua
