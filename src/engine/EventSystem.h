// The UI's event system: each frame it reads the pointers of Input (the
// fingers, or the left mouse button when no finger is down) and delivers
// them to the controls under them, as a player's finger would reach them.
//
// What is under a screen point: the raycast targets (active graphics with
// raycastTarget) on enabled canvases whose rectangle, as drawn, holds the
// point, whose sprite is opaque enough there (an image's
// alphaHitTestMinimumThreshold) and whose raycast filters let it through:
// the components implementing RaycastFilter on the graphic's object and on
// its parents up to a canvas that overrides sorting, and the canvas groups
// there (one with blocksRaycasts off lets the point through; above a group
// that ignores its parents' groups, groups no longer count). The topmost
// wins. Overlay canvases lie above camera and world canvases; then the
// higher sorting order, the nearer camera (higher depth) and the later
// object in the hierarchy (drawn last, so on top).
//
// The raycast keeps the live graphics of every root canvas placed in the
// world (corners, bounds, hierarchy order; an overlay's in a grid of screen
// buckets) while the UI generation (engine/UIGeneration.h) stays the same:
// transforms and rect transforms, parents and sibling order, objects made,
// activated and destroyed, components added, enabled and destroyed, and the
// screen size all count it up. The rest is read at each raycast, exactly as
// it is then: the canvases' render mode and camera (a camera canvas's
// corners are projected for each point), sorting orders and sorting
// overrides, and for a graphic whose rectangle holds the point its
// raycastTarget, its image's alpha threshold and the filters and canvas
// groups on it and above (looked for once per list, then asked per point).
//
// A pointer's life, on the handlers found from the hit object up through
// its parents (an event trigger, a button, a toggle or a component with a
// pointer-down or click handler, engine/EventHandlers.h, handles a press;
// an event trigger or a drag handler handles a drag; an event trigger or a
// drop handler a drop). Each event reaches the handler components of the
// object found, then its event trigger:
//   down     PointerDown and InitializePotentialDrag
//   moved    once 10 px from where it went down: BeginDrag (a drag handler
//            other than the pressed one ends the press: no click), then Drag
//   up       PointerUp; then a click (PointerClick, the button's and the
//            toggle's Click) when the pointer comes up over what it pressed,
//            or else, after a drag, Drop on the trigger under the point;
//            then, after a drag, EndDrag
// Entering and leaving: each pointer remembers the object under it and the
// ones it entered on the way (that object and its parents). When the object
// under it changes, PointerExit goes to the objects left (from the old one
// up to the parent shared with the new one), then PointerEnter to those
// entered (from the new one up to that parent); when it is over nothing, or
// the object it was over is gone, every object still entered gets
// PointerExit, in the order they were entered. A finger is looked at when
// it touches (entering before the press), each frame it is held (moved or
// still: before the drag) and when lifted (after the release it leaves
// everything). The mouse is looked at each frame its button is held (the
// press first), when it comes up (over something else: it leaves all and
// enters anew) and when it moves with no button held; it stays over what
// it released.
// A click on an input field focuses it; a press elsewhere ends its edit.
// The focused field takes the frame's typed text (Input::inputString), and
// Backspace and Return when they go down.
// Synthetic input addressed to an object (EventTrigger::Tap, UIButton::Click)
// goes past the event system, as before.
#pragma once

#include <vector>

#include "engine/Math.h"

namespace engine {

class Camera;
class GameObject;
class Graphic;

// A component on a graphic's object that lets only some points of the
// graphic catch pointers (a mask with a hole, an image that never does).
class RaycastFilter {
 public:
  virtual ~RaycastFilter() = default;
  // `eventCamera` is the camera that draws the canvas; null for an overlay.
  virtual bool IsRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const = 0;
};

class EventSystem {
 public:
  static constexpr float kDragThreshold = 10;  // pixels

  // The raycast targets at a screen point, topmost first.
  static std::vector<Graphic*> RaycastAll(Vector2 screenPoint);
  // The object of the topmost one; null when none is there.
  static GameObject* ObjectAt(Vector2 screenPoint);

  // Driven by the Engine once Input has begun the frame.
  static void Process();
  // Forgets the pointers held; for tests and engine resets.
  static void reset();
};

}  // namespace engine
