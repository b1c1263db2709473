// The tween bridge: one-call animations for scripts, on the engine tween
// scheduler. Every operation runs on unscaled time (real speed while the game
// is paused or slowed) and takes three optional script functions: start
// (once, with the target; then released), update (every update, with the
// target) and complete (with the target; then released, with update).
#pragma once

#include "engine/Math.h"
#include "engine/Tween.h"
#include "core/Manager.h"
#include "lua/bind/LuaRef.h"

namespace engine {
class Image;
class RectTransform;
class Text;
class Transform;
}  // namespace engine

class TweenManager : public Manager {
 public:
  std::string typeName() const override { return "TweenManager"; }

  using Func = lua::LuaRef;

  // Each returns the tween it made, or null when there is no target.
  static engine::TweenPtr DoMoveAnchorPos3D(engine::RectTransform* rect, engine::Vector3 to, float duration, int ease,
                                            Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoMoveAnchorPosX(engine::RectTransform* rect, float to, float duration, int ease,
                                           Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoMoveAnchorPosY(engine::RectTransform* rect, float to, float duration, int ease,
                                           Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoMove(engine::Transform* transform, engine::Vector3 to, float duration, int ease,
                                 Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoMoveX(engine::Transform* transform, float to, float duration, int ease,
                                  Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoMoveY(engine::Transform* transform, float to, float duration, int ease,
                                  Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoScale(engine::Transform* transform, engine::Vector3 to, float duration, int ease,
                                  Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  // To the rotation of these Euler angles, the shortest way (no full turns).
  static engine::TweenPtr DoRotate(engine::Transform* transform, engine::Vector3 euler, float duration, int ease,
                                   Func startFunc = {}, Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoImgFade(engine::Image* image, float alpha, float duration, int ease, Func startFunc = {},
                                    Func updateFunc = {}, Func completeFunc = {});
  static engine::TweenPtr DoTxtFade(engine::Text* text, float alpha, float duration, int ease, Func startFunc = {},
                                    Func updateFunc = {}, Func completeFunc = {});
  // Stops every tween of the transform, each completed first (end value and
  // complete function).
  static void DoKill(engine::Transform* transform);
};
