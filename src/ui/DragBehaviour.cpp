// The dragged copy and the drop test.
#include "ui/DragBehaviour.h"

#include <fmt/format.h>

#include <vector>

#include "assets/PanelManager.h"
#include "core/HostLog.h"
#include "core/Ports.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/RectTransform.h"
#include "engine/RectTransformUtility.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/Transform.h"

namespace {

// The outermost enabled canvas at or above `t`.
const engine::Canvas* rootCanvasAbove(const engine::Transform& t) {
  const engine::Canvas* root = nullptr;
  // Each enabled canvas found on the way up replaces the one before, so the outermost wins; null
  // when there is none.
  for (const engine::GameObject* g = &t.gameObject(); g; g = g->parentObject())
    for (const engine::Canvas* c : g->GetComponents<engine::Canvas>())
      if (c->enabled()) root = c;
  return root;
}

std::string vector2(engine::Vector2 v) { return fmt::format("({:.1f}, {:.1f})", v.x, v.y); }

}  // namespace

// par and dragCopy are not taken over. OnDestroy destroys whatever dragCopy refers to, so with a
// shared handle one component would remove the other's dragged copy.
DragBehaviour::DragBehaviour(const DragBehaviour& other)
    : engine::Component(other),
      canvas(other.canvas),
      imgRect(other.imgRect),
      offset(other.offset),
      imgReduceScale(other.imgReduceScale),
      imgNormalScale(other.imgNormalScale),
      isOpen(other.isOpen),
      luat(other.luat) {}

// The parent is cached in par for as long as the handle resolves. A null result is looked up again
// on the next call, so a parent that appears later is still found; layers other than "UI" and
// "Forward" give null.
engine::Transform* DragBehaviour::DragParent() {
  if (engine::Transform* cached = par.get()) return cached;
  const std::string layer = engine::LayerMask::LayerToName(gameObject().layer());
  engine::Transform* found = nullptr;
  if (layer == "UI") {
    if (PanelManager* panels = PanelManager::Instance.get()) found = panels->Parent();
  } else if (layer == "Forward") {
    found = Port<IBattleLayers>::get().ForwardParent();
  }
  par = found;
  return found;
}

void DragBehaviour::OnPointerDown(engine::PointerEventData& eventData) {
  if (isOpen == 0) return;
  const int w = engine::Screen::width(), h = engine::Screen::height();
  const engine::Vector2 p = eventData.position;
  // Scales pixels to the design size, with 0 for a screen without extent; the result only goes
  // into the log.
  const float x = w > 0 ? p.x * kDesignWidth / static_cast<float>(w) : 0;
  const float y = h > 0 ? p.y * kDesignHeight / static_cast<float>(h) : 0;
  HostLog::Log(fmt::format("OnPointerDown................{}_{}_{}_{}_{}", x - 57, y + 57, w, h, vector2(p)));
}

// Measures the pointer from the screen centre in design units, then moves left by half the size
// and up by half of it. With width 800 and pointer x 600, x is (600 - 400) * kDesignWidth / 800, a
// quarter of the design width, less size.x / 2.
engine::Vector3 DragBehaviour::DragPosition(engine::Vector2 pointer, int width, int height, engine::Vector2 size) {
  const int halfW = width / 2, halfH = height / 2;
  const float x = width > 0 ? (pointer.x - static_cast<float>(halfW)) * kDesignWidth / static_cast<float>(width) : 0;
  const float y = height > 0 ? (pointer.y - static_cast<float>(halfH)) * kDesignHeight / static_cast<float>(height) : 0;
  return {x - size.x / 2, y + size.y / 2, 10};
}

void DragBehaviour::OnDrag(engine::PointerEventData& eventData) {
  if (isOpen == 0) return;
  // The first drag event makes the copy; later ones find it through the handle and only move it.
  engine::GameObject* copy = dragCopy.get();
  if (!copy) {
    copy = engine::Instantiate(gameObject());
    if (!copy) return;
    copy->setLayerTree(gameObject().layer());
    if (engine::RectTransform* rect = copy->rectTransform()) {
      // Both anchors sit at the parent's centre because DragPosition counts from the screen
      // centre.
      rect->setAnchorMin({0.5f, 0.5f});
      rect->setAnchorMax({0.5f, 0.5f});
    }
    copy->transform().SetParent(DragParent(), false);
    dragCopy = copy;
  }
  copy->transform().setLocalScale({1, 1, 1});
  if (engine::RectTransform* rect = copy->rectTransform())
    rect->setAnchoredPosition3D(
        DragPosition(eventData.position, engine::Screen::width(), engine::Screen::height(), rect->sizeDelta()));
  // Runs on each drag event that gets this far, not just the first.
  luat.callMethod("StartDrag", {});
}

void DragBehaviour::OnEndDrag(engine::PointerEventData& eventData) {
  if (isOpen == 0) return;
  // Kept after dragCopy is cleared, because the slot search below must still recognise the copy
  // and leave it out.
  const engine::Handle<engine::GameObject> copy = dragCopy;
  if (engine::GameObject* g = copy.get()) engine::Destroy(g);
  dragCopy = nullptr;
  engine::Transform* parent = DragParent();
  if (!parent) return;
  const engine::Camera* camera = parent->gameObject().GetComponentInChildren<engine::Camera>();
  if (!camera && parent->parent()) camera = parent->parent()->gameObject().GetComponentInChildren<engine::Camera>();
  // Kept apart from camera, since a null camera is a valid answer for an overlay canvas.
  bool seen = camera != nullptr;
  // The shipped scene keeps its cameras beside the canvases, not above them:
  // then the camera that draws the drag parent's canvas (none for an
  // overlay, whose units are pixels) sees the slots.
  if (!seen)
    if (const engine::Canvas* canvas = rootCanvasAbove(*parent)) {
      seen = true;
      camera = canvas->renderMode == engine::RenderMode::ScreenSpaceOverlay ? nullptr : canvas->worldCamera();
    }
  // With neither a camera nor a canvas the slots cannot be tested, and the drag ends without
  // AcceptDrag or EndDrag.
  if (!seen) return;
  // Each slot's table may change the scene: walk handles taken beforehand.
  std::vector<engine::Handle<DragBehaviour>> slots;
  for (DragBehaviour* other : parent->gameObject().GetComponentsInChildren<DragBehaviour>()) {
    // The dragged object and its copy may sit under the same parent as the slots and must not
    // count as drop targets.
    if (other == this || (copy && &other->gameObject() == copy.get())) continue;
    slots.emplace_back(other);
  }
  const engine::Handle<DragBehaviour> self(this);
  // The loop works on this local reference, not on the member, because a callback may destroy this
  // component.
  const lua::LuaRef item = luat;
  for (const auto& handle : slots) {
    // Resolved only now, so a slot that an earlier callback destroyed is skipped.
    DragBehaviour* slot = handle.get();
    if (!slot) continue;
    const engine::RectTransform* rect = slot->gameObject().rectTransform();
    if (rect && engine::RectTransformUtility::RectangleContainsScreenPoint(*rect, eventData.position, camera)) {
      if (slot->luat) slot->luat.callMethod("AcceptDrag", {item});
    } else {
      // Called once for each slot the pointer missed: with five slots and a drop on one of them,
      // EndDrag runs four times. A slot without a rectangle counts as missed.
      item.callMethod("EndDrag", {});
    }
  }
}

// Removes the copy when the component goes away in the middle of a drag, before OnEndDrag could do
// it.
void DragBehaviour::OnDestroy() {
  if (engine::GameObject* g = dragCopy.get()) engine::Destroy(g);
  dragCopy = nullptr;
}
