// Raycasts over the canvases and the pointer's press, drag and click.
#include "engine/EventSystem.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/EventHandlers.h"
#include "engine/EventTrigger.h"
#include "engine/GameObject.h"
#include "engine/ImageHitTest.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/World.h"

namespace engine {

namespace {

struct Candidate {
  Graphic* graphic;
  std::tuple<int, float, int, int> order;  // overlay, camera depth, sorting order, hierarchy
};

// How a root canvas's points reach the screen.
struct CanvasView {
  bool overlay = true;
  const Camera* camera = nullptr;
  bool drawn = true;  // false: a world canvas nobody looks at
};

CanvasView viewOf(Canvas& canvas) {
  CanvasView v;
  switch (canvas.renderMode) {
    case RenderMode::ScreenSpaceOverlay:
      break;
    case RenderMode::ScreenSpaceCamera:
      v.camera = canvas.worldCamera();
      v.overlay = v.camera == nullptr;  // laid out as an overlay without its camera
      break;
    case RenderMode::WorldSpace:
      v.camera = canvas.worldCamera() ? canvas.worldCamera() : Camera::main();
      v.overlay = false;
      v.drawn = v.camera != nullptr;
      break;
  }
  return v;
}

bool screenPoint(const CanvasView& view, Vector3 world, Vector2& out) {
  if (view.overlay) {
    out = world.xy();
    return true;
  }
  const Vector3 p = view.camera->WorldToScreenPoint(world);
  if (!view.camera->orthographic && p.z <= 0) return false;  // behind the camera
  out = p.xy();
  return true;
}

float cross(Vector2 a, Vector2 b, Vector2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// The point lies in the convex quad (either winding; edges count as inside).
bool inQuad(const Vector2 (&q)[4], Vector2 p) {
  bool negative = false, positive = false;
  for (int i = 0; i < 4; ++i) {
    const float c = cross(q[i], q[(i + 1) % 4], p);
    negative = negative || c < 0;
    positive = positive || c > 0;
  }
  return !(negative && positive) && (cross(q[0], q[1], q[2]) != 0 || cross(q[0], q[2], q[3]) != 0);
}

// An object's local space to the world: the walk carries it down the tree,
// so each object's placement is worked out once per raycast instead of once
// per corner through all its parents.
struct Placement {
  Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, origin;

  Vector3 apply(Vector3 p) const { return x * p.x + y * p.y + z * p.z + origin; }
  // This placement followed by the transform's own (scale, rotation, position).
  Placement then(const Transform& t) const {
    const Quaternion q = t.localRotation();
    const Vector3 s = t.localScale();
    Placement out;
    if (q.x == 0 && q.y == 0 && q.z == 0) {  // unturned, as most controls are
      out.x = x * s.x, out.y = y * s.y, out.z = z * s.z;
    } else {
      out.x = applyDirection(q * Vector3{s.x, 0, 0});
      out.y = applyDirection(q * Vector3{0, s.y, 0});
      out.z = applyDirection(q * Vector3{0, 0, s.z});
    }
    out.origin = apply(t.localPosition());
    return out;
  }
  Vector3 applyDirection(Vector3 d) const { return x * d.x + y * d.y + z * d.z; }
};

bool hits(Graphic& g, const CanvasView& view, Vector2 point, const Placement& world) {
  RectTransform* rect = g.gameObject().rectTransform();
  if (!rect) return false;
  const Rect r = rect->rect();
  const Vector3 local[4] = {{r.x, r.y, 0}, {r.x + r.width, r.y, 0}, {r.x + r.width, r.y + r.height, 0}, {r.x, r.y + r.height, 0}};
  Vector2 quad[4];
  for (int i = 0; i < 4; ++i)
    if (!screenPoint(view, world.apply(local[i]), quad[i])) return false;
  if (!inQuad(quad, point)) return false;
  const Camera* eventCamera = view.overlay ? nullptr : view.camera;
  if (auto* image = dynamic_cast<const Image*>(&g); image && !ImageAlphaHitTest(*image, point, eventCamera))
    return false;
  // The filters of the object and of its parents up to a canvas that sorts
  // on its own; canvas groups that do not block raycasts let the point
  // through, up to and including one that ignores its parents' groups.
  bool ignoreParentGroups = false;
  for (GameObject* at = &g.gameObject(); at; at = at->parentObject()) {
    bool stop = false;
    for (Component* c : at->GetComponents()) {
      if (!c->isActiveAndEnabled()) continue;
      if (auto* canvas = dynamic_cast<const Canvas*>(c); canvas && canvas->overrideSorting) stop = true;
      if (auto* group = dynamic_cast<const CanvasGroup*>(c)) {
        if (ignoreParentGroups) continue;
        ignoreParentGroups = group->ignoreParentGroups;
        if (!group->blocksRaycasts) return false;
        continue;
      }
      if (auto* filter = dynamic_cast<const RaycastFilter*>(c))
        if (!filter->IsRaycastLocationValid(point, eventCamera)) return false;
    }
    if (stop) break;
  }
  return true;
}

struct Walk {
  Vector2 point;
  std::vector<Candidate> found;
  int index = 0;

  // `root`: the object's root canvas (null above any); `sorting`: the
  // canvas whose sorting order applies.
  void visit(Transform& t, Canvas* root, Canvas* sorting, const CanvasView* view, const Placement& parent) {
    GameObject& g = t.gameObject();
    if (!g.activeSelf()) return;
    // Worked out only when a raycast target here or a child needs it.
    std::optional<Placement> placed;
    auto world = [&]() -> const Placement& {
      if (!placed) placed = parent.then(t);
      return *placed;
    };
    CanvasView own;
    const Component* transform = &t;
    g.forEachComponent([&](Component* c) {
      if (c == transform) return;
      if (auto* canvas = dynamic_cast<Canvas*>(c); canvas && canvas->enabled()) {
        if (!root) {
          root = sorting = canvas;
          own = viewOf(*canvas);
          view = &own;
        } else if (canvas->overrideSorting) {
          sorting = canvas;
        }
      }
    });
    if (root) {
      g.forEachComponent([&](Component* c) {
        if (c == transform) return;
        auto* graphic = dynamic_cast<Graphic*>(c);
        if (!graphic) return;
        ++index;
        if (!view->drawn || !graphic->raycastTarget || !graphic->isActiveAndEnabled()) return;
        if (!hits(*graphic, *view, point, world())) return;
        found.push_back(
            {graphic, {view->overlay ? 1 : 0, view->overlay ? 0.0f : view->camera->depth, sorting->sortingOrder, index}});
      });
    }
    for (Transform* child : t.children()) visit(*child, root, sorting, view, world());
  }
};

EventTrigger* triggerOf(GameObject* g) {
  auto* t = g ? g->GetComponent<EventTrigger>() : nullptr;
  return t && t->isActiveAndEnabled() ? t : nullptr;
}

// A live component of the object that implements handler H.
template <class H>
bool hasHandler(GameObject* g) {
  if (!g) return false;
  for (Component* c : g->GetComponents())
    if (dynamic_cast<H*>(c) && c->isActiveAndEnabled()) return true;
  return false;
}

bool handlesPress(GameObject* g) {
  if (triggerOf(g)) return true;
  if (auto* b = g->GetComponent<UIButton>(); b && b->isActiveAndEnabled()) return true;
  if (auto* t = g->GetComponent<Toggle>(); t && t->isActiveAndEnabled()) return true;
  if (auto* f = g->GetComponent<InputField>(); f && f->isActiveAndEnabled()) return true;
  return hasHandler<IPointerDownHandler>(g) || hasHandler<IPointerClickHandler>(g);
}

bool handlesDrag(GameObject* g) { return triggerOf(g) != nullptr || hasHandler<IDragHandler>(g); }
bool handlesDrop(GameObject* g) { return triggerOf(g) != nullptr || hasHandler<IDropHandler>(g); }

// Calls `call` on every live component of the object implementing H, in the
// order they were added; a handler may destroy the object (deferred).
template <class H, class F>
void each(GameObject* g, F call) {
  if (!g) return;
  const Handle<GameObject> held(g);
  for (Component* c : g->GetComponents()) {
    if (!held) return;
    if (auto* h = dynamic_cast<H*>(c); h && c->isActiveAndEnabled()) call(*h);
  }
}

// The handler components' share of one event.
void deliver(GameObject* g, EventTriggerType type, PointerEventData& d) {
  switch (type) {
    case EventTriggerType::PointerEnter: each<IPointerEnterHandler>(g, [&](auto& h) { h.OnPointerEnter(d); }); break;
    case EventTriggerType::PointerExit: each<IPointerExitHandler>(g, [&](auto& h) { h.OnPointerExit(d); }); break;
    case EventTriggerType::PointerDown: each<IPointerDownHandler>(g, [&](auto& h) { h.OnPointerDown(d); }); break;
    case EventTriggerType::PointerUp: each<IPointerUpHandler>(g, [&](auto& h) { h.OnPointerUp(d); }); break;
    case EventTriggerType::PointerClick: each<IPointerClickHandler>(g, [&](auto& h) { h.OnPointerClick(d); }); break;
    case EventTriggerType::InitializePotentialDrag:
      each<IInitializePotentialDragHandler>(g, [&](auto& h) { h.OnInitializePotentialDrag(d); });
      break;
    case EventTriggerType::BeginDrag: each<IBeginDragHandler>(g, [&](auto& h) { h.OnBeginDrag(d); }); break;
    case EventTriggerType::Drag: each<IDragHandler>(g, [&](auto& h) { h.OnDrag(d); }); break;
    case EventTriggerType::EndDrag: each<IEndDragHandler>(g, [&](auto& h) { h.OnEndDrag(d); }); break;
    case EventTriggerType::Drop: each<IDropHandler>(g, [&](auto& h) { h.OnDrop(d); }); break;
    default: break;
  }
}

// A press anywhere but on the focused field ends its edit.
void endEditUnlessOn(GameObject* target) {
  InputField* focused = InputField::focusedField();
  if (focused && (!target || &focused->gameObject() != target)) focused->DeactivateInputField();
}

// The frame's typing goes to the focused field.
void deliverTyping() {
  InputField* field = InputField::focusedField();
  if (!field) return;
  const Handle<InputField> h(field);
  if (!Input::inputString().empty()) field->Type(Input::inputString());
  if (Input::GetKeyDown(KeyCode::Backspace) && h) h->Backspace();
  if (Input::GetKeyDown(KeyCode::Return) && h) h->EndEdit();
}

template <class Pred>
GameObject* upFrom(GameObject* g, Pred handles) {
  for (; g; g = g->parentObject())
    if (handles(g)) return g;
  return nullptr;
}

struct Pointer {
  Handle<GameObject> press;  // what the press went to
  Handle<GameObject> drag;   // the drag handler found at the press
  Vector2 pressPosition;
  Vector2 position;
  bool dragging = false;
};

std::map<int, Pointer>& pointers() {
  static std::map<int, Pointer> p;
  return p;
}

std::shared_ptr<PointerEventData> dataFor(int id, const Pointer& p, Vector2 delta = {}) {
  auto d = std::make_shared<PointerEventData>();
  d->pointerId = id;
  d->position = p.position;
  d->pressPosition = p.pressPosition;
  d->delta = delta;
  d->dragging = p.dragging;
  return d;
}

// The handler components first, then the object's event trigger.
void fire(GameObject* g, EventTriggerType type, const std::shared_ptr<PointerEventData>& data) {
  if (!g) return;
  const Handle<GameObject> held(g);
  deliver(g, type, *data);
  if (EventTrigger* t = triggerOf(held.get())) t->Fire(type, data);
}

void press(int id, Vector2 position) {
  Pointer p;
  p.pressPosition = p.position = position;
  GameObject* hit = EventSystem::ObjectAt(position);
  GameObject* target = upFrom(hit, handlesPress);
  endEditUnlessOn(target);
  p.press = target;
  p.drag = upFrom(hit, handlesDrag);
  pointers()[id] = p;
  fire(p.drag.get(), EventTriggerType::InitializePotentialDrag, dataFor(id, p));
  fire(target, EventTriggerType::PointerDown, dataFor(id, p));
}

void move(int id, Vector2 position) {
  auto it = pointers().find(id);
  if (it == pointers().end()) return;
  Pointer& p = it->second;
  const Vector2 delta = position - p.position;
  p.position = position;
  if (delta == Vector2{}) return;
  if (!p.dragging && p.drag && Vector2::Distance(position, p.pressPosition) >= EventSystem::kDragThreshold) {
    p.dragging = true;
    if (p.drag != p.press && p.press) {
      // Dragging something else than what was pressed: the press is over, no click.
      fire(p.press.get(), EventTriggerType::PointerUp, dataFor(id, p));
      p.press = nullptr;
    }
    fire(p.drag.get(), EventTriggerType::BeginDrag, dataFor(id, p));
  }
  if (p.dragging) fire(p.drag.get(), EventTriggerType::Drag, dataFor(id, p, delta));
}

void release(int id, Vector2 position) {
  move(id, position);
  auto it = pointers().find(id);
  if (it == pointers().end()) return;
  const Pointer p = it->second;
  pointers().erase(it);
  // Every handler below may destroy objects: each step looks them up again.
  const Handle<GameObject> over = EventSystem::ObjectAt(position);
  fire(p.press.get(), EventTriggerType::PointerUp, dataFor(id, p));
  GameObject* pressed = p.press.get();
  if (pressed && upFrom(over.get(), handlesPress) == pressed) {
    auto click = dataFor(id, p);
    click->clickCount = 1;
    fire(pressed, EventTriggerType::PointerClick, click);
    if (GameObject* still = p.press.get())
      if (auto* button = still->GetComponent<UIButton>()) button->Click();
    if (GameObject* still = p.press.get())
      if (auto* toggle = still->GetComponent<Toggle>()) toggle->Click();
    if (GameObject* still = p.press.get())
      if (auto* field = still->GetComponent<InputField>()) field->ActivateInputField();
  } else if (p.dragging) {
    fire(upFrom(over.get(), handlesDrop), EventTriggerType::Drop, dataFor(id, p));
  }
  if (p.dragging) fire(p.drag.get(), EventTriggerType::EndDrag, dataFor(id, p));
}

}  // namespace

std::vector<Graphic*> EventSystem::RaycastAll(Vector2 screenPoint) {
  Walk walk{screenPoint, {}, 0};
  const std::vector<Transform*> roots = World::instance().sceneRoots();
  for (Transform* root : roots) walk.visit(*root, nullptr, nullptr, nullptr, Placement{});
  std::stable_sort(walk.found.begin(), walk.found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.order > b.order; });
  std::vector<Graphic*> out;
  out.reserve(walk.found.size());
  for (const Candidate& c : walk.found) out.push_back(c.graphic);
  return out;
}

GameObject* EventSystem::ObjectAt(Vector2 screenPoint) {
  auto hits = RaycastAll(screenPoint);
  return hits.empty() ? nullptr : &hits.front()->gameObject();
}

void EventSystem::Process() {
  // A control's handler may destroy objects: they stay until the sweep.
  World::Busy busy;
  const auto& touches = Input::touches();
  if (!touches.empty()) {
    const auto snapshot = touches;
    for (const Touch& t : snapshot) {
      switch (t.phase) {
        case TouchPhase::Began: press(t.fingerId, t.position); break;
        case TouchPhase::Moved: move(t.fingerId, t.position); break;
        case TouchPhase::Stationary: break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
          // Down and up within one frame: pressed where it came down.
          if (!pointers().count(t.fingerId)) press(t.fingerId, t.rawPosition);
          release(t.fingerId, t.position);
          break;
      }
    }
    deliverTyping();
    return;
  }
  // The mouse, when no finger is down: its left button is pointer -1.
  const Vector2 at = Input::mousePosition().xy();
  if (Input::GetMouseButtonDown(0)) press(-1, at);
  if (Input::GetMouseButton(0)) move(-1, at);
  if (Input::GetMouseButtonUp(0)) release(-1, at);
  deliverTyping();
}

void EventSystem::reset() { pointers().clear(); }

}  // namespace engine
