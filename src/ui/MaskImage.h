// The guide mask: a graphic that darkens its whole rect except a hole around
// one target control, and lets pointers reach the target only through the
// target's own rectangle. Scripts set it up with Util.SetMaskFilterForObj.
// An optional child image named "MaskImage" is placed and sized to frame the
// hole (a highlight border). The hole is measured once per SetTarget; later
// layout changes of the target are not followed.
#pragma once

#include "engine/EventSystem.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/UIComponents.h"

namespace engine {
class GameObject;
class RectTransform;
}  // namespace engine

class MaskImage : public engine::Graphic, public engine::RaycastFilter {
 public:
  MaskImage() = default;
  // A copy finds its own frame image and makes its own snapshot.
  MaskImage(const MaskImage& other);

  engine::Handle<engine::RectTransform> _target;  // what the hole exposes; null: no hole
  engine::Handle<engine::Image> _maskImg;         // the frame image, or the child "MaskImage"
  float offsetX = 10;
  float offsetY = 10;
  engine::Vector3 _targetMin, _targetMax;  // the target's bounds in the mask's space
  engine::Vector3 _tarCenter, _tarSize;
  bool _canRefresh = false;
  engine::Handle<engine::RectTransform> _cacheTrans;
  engine::Handle<engine::GameObject> clone;  // the snapshot of SetTarget(.., true), owned here

  // Exposes `target` (null: no hole). With replaceTarget the hole stays
  // where the target is now: a snapshot of its placement is made under its
  // parent and used instead.
  void SetTarget(engine::RectTransform* target, bool replaceTarget);

  // Outside the target's rectangle (its edges belong to the target) the
  // mask catches the point; everywhere without a target.
  bool IsRaycastLocationValid(engine::Vector2 screenPoint, const engine::Camera* eventCamera) const override;

 protected:
  void Awake() override;
  void OnDestroy() override;
  // The plain rect without a hole; else a frame of 8 vertices and 8 triangles.
  void OnPopulateMesh(engine::VertexHelper& vh) override;

 private:
  void Refresh();
  void StoreBounds(engine::Vector3 min, engine::Vector3 max);
};

// Util.SetMaskFilterForObj: the mask on `object` (added when missing) with
// the offsets, exposing `target`; mask and frame black at alpha 0.75 for
// type 1, fully transparent (still catching pointers) for any other type.
// Nothing when either is null.
void SetMaskFilterForObj(engine::GameObject* object, engine::RectTransform* target, float offsetX, float offsetY,
                         int type, bool replaceTarget);
