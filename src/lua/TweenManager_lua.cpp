// TweenManager as scripts see it: static operations on the global
// `TweenManager` (TweenManager.DoMove(transform, target, duration, ease,
// startFunc, updateFunc, completeFunc)); the trailing functions may be nil or
// left out.
#include <utility>

#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/UIComponents.h"
#include "lua/TweenManager.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

// Scripts get nothing back: the tween handle has no script form.
template <auto Op> struct WithoutResult;
template <class R, class... A, R (*Op)(A...)>
struct WithoutResult<Op> {
  static void call(A... args) { Op(std::move(args)...); }
};

}  // namespace

void RegisterTween(State& state) {
  using T = TweenManager;
  Class<TweenManager>(state, "TweenManager")
      .base<engine::Component>()
      .method("DoMoveAnchorPos3D", &WithoutResult<&T::DoMoveAnchorPos3D>::call)
      .method("DoMoveAnchorPosX", &WithoutResult<&T::DoMoveAnchorPosX>::call)
      .method("DoMoveAnchorPosY", &WithoutResult<&T::DoMoveAnchorPosY>::call)
      .method("DoMove", &WithoutResult<&T::DoMove>::call)
      .method("DoMoveX", &WithoutResult<&T::DoMoveX>::call)
      .method("DoMoveY", &WithoutResult<&T::DoMoveY>::call)
      .method("DoScale", &WithoutResult<&T::DoScale>::call)
      .method("DoRotate", &WithoutResult<&T::DoRotate>::call)
      .method("DoImgFade", &WithoutResult<&T::DoImgFade>::call)
      .method("DoTxtFade", &WithoutResult<&T::DoTxtFade>::call)
      .method("DoKill", [](engine::Transform* t) { T::DoKill(t); });
}

}  // namespace lua
