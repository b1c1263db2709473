// TweenManager as scripts see it: static operations on the global
// `TweenManager` (TweenManager.DoMove(transform, target, duration, ease,
// startFunc, updateFunc, completeFunc)); the trailing functions may be nil or
// left out.
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/UIComponents.h"
#include "lua/TweenManager.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterTween(State& state) {
  using engine::Image;
  using engine::RectTransform;
  using engine::Text;
  using engine::Transform;
  using engine::Vector3;
  using T = TweenManager;

  Class<TweenManager>(state, "TweenManager")
      .base<engine::Component>()
      .method("DoMoveAnchorPos3D",
              [](RectTransform* r, Vector3 to, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoMoveAnchorPos3D(r, to, d, ease, s, u, c);
              })
      .method("DoMoveAnchorPosX",
              [](RectTransform* r, float to, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoMoveAnchorPosX(r, to, d, ease, s, u, c);
              })
      .method("DoMoveAnchorPosY",
              [](RectTransform* r, float to, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoMoveAnchorPosY(r, to, d, ease, s, u, c);
              })
      .method("DoMove",
              [](Transform* t, Vector3 to, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoMove(t, to, d, ease, s, u, c);
              })
      .method("DoMoveX",
              [](Transform* t, float to, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoMoveX(t, to, d, ease, s, u, c);
              })
      .method("DoMoveY",
              [](Transform* t, float to, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoMoveY(t, to, d, ease, s, u, c);
              })
      .method("DoScale",
              [](Transform* t, Vector3 to, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoScale(t, to, d, ease, s, u, c);
              })
      .method("DoRotate",
              [](Transform* t, Vector3 euler, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoRotate(t, euler, d, ease, s, u, c);
              })
      .method("DoImgFade",
              [](Image* i, float alpha, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoImgFade(i, alpha, d, ease, s, u, c);
              })
      .method("DoTxtFade",
              [](Text* x, float alpha, float d, int ease, LuaRef s, LuaRef u, LuaRef c) {
                T::DoTxtFade(x, alpha, d, ease, s, u, c);
              })
      .method("DoKill", [](Transform* t) { T::DoKill(t); });
}

}  // namespace lua
