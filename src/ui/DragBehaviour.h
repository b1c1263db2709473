// Drag and drop of an item between slots: dragging makes a copy of the item
// under the drag parent that follows the pointer (placed in the 1334 x 750
// design space); at the end of the drag the copy goes and every other
// DragBehaviour under the drag parent is asked whether the release point
// lies in its rectangle: the one that holds it hears "AcceptDrag" (with the
// item's table), and for each that does not the item hears "EndDrag".
// Script tables are called as methods, the table first. While isOpen is 0
// every handler does nothing.
#pragma once

#include "engine/Component.h"
#include "engine/EventHandlers.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "lua/bind/LuaRef.h"

namespace engine {
class GameObject;
class RectTransform;
class Transform;
}  // namespace engine

class DragBehaviour : public engine::Component,
                      public engine::IPointerDownHandler,
                      public engine::IPointerUpHandler,
                      public engine::IPointerEnterHandler,
                      public engine::IPointerExitHandler,
                      public engine::IDragHandler,
                      public engine::IEndDragHandler {
 public:
  static constexpr float kDesignWidth = 1334;
  static constexpr float kDesignHeight = 750;

  DragBehaviour() = default;
  // A copy (the dragged copy itself) has no copy and no drag parent of its own.
  DragBehaviour(const DragBehaviour& other);

  engine::Handle<engine::RectTransform> canvas;   // not read
  engine::Handle<engine::RectTransform> imgRect;  // not read
  engine::Vector2 offset;
  engine::Vector3 imgReduceScale{1, 1, 1};  // not read
  engine::Vector3 imgNormalScale{1, 1, 1};  // not read
  engine::Handle<engine::GameObject> dragCopy;
  engine::Handle<engine::Transform> par;  // the drag parent, found on first need
  int isOpen = 0;
  lua::LuaRef luat;

  // The panel manager's root for an item on the layer "UI", the battle's
  // forward root for one on "Forward"; null otherwise.
  engine::Transform* DragParent();

  void OnPointerDown(engine::PointerEventData& eventData) override;
  void OnPointerUp(engine::PointerEventData& eventData) override {}
  void OnPointerEnter(engine::PointerEventData& eventData) override {}
  void OnPointerExit(engine::PointerEventData& eventData) override {}
  void OnDrag(engine::PointerEventData& eventData) override;
  void OnEndDrag(engine::PointerEventData& eventData) override;

  // The copy's anchored position for a pointer at `pointer` on a screen of
  // width x height pixels, the copy being `size` large.
  static engine::Vector3 DragPosition(engine::Vector2 pointer, int width, int height, engine::Vector2 size);

 protected:
  void OnDestroy() override;
};
