// Raycasts over the canvases and the pointer's press, drag and click.
#include "engine/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
#include "engine/UIGeneration.h"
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
  Placement then(const Transform& t) const { return then(t, t.localPosition()); }
  Placement then(const Transform& t, Vector3 localPosition) const {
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
    out.origin = apply(localPosition);
    return out;
  }
  Vector3 applyDirection(Vector3 d) const { return x * d.x + y * d.y + z * d.z; }
};

// The per-point checks of a graphic whose rectangle holds the point: still
// a live raycast target, opaque enough there, and let through by the
// filters of the object and of its parents up to a canvas that sorts on its
// own; canvas groups that do not block raycasts let the point through, up
// to and including one that ignores its parents' groups.
// `plain`: nothing on the object or above can filter (as of the list).
bool passes(Graphic& g, Vector2 point, const Camera* eventCamera, bool plain) {
  if (!g.raycastTarget || !g.isActiveAndEnabled()) return false;
  if (auto* image = dynamic_cast<const Image*>(&g); image && !ImageAlphaHitTest(*image, point, eventCamera))
    return false;
  if (plain) return true;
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

// The canvas whose sorting order applies to a graphic under `root`: the
// nearest enabled canvas above it that overrides sorting (the later of two
// on one object), else the root.
const Canvas& sortingCanvasOf(Graphic& g, const Canvas& root) {
  for (GameObject* at = &g.gameObject(); at; at = at->parentObject()) {
    const Canvas* found = nullptr;
    at->forEachComponent([&](Component* c) {
      if (auto* canvas = dynamic_cast<const Canvas*>(c); canvas && canvas != &root && canvas->enabled() &&
                                                          canvas->overrideSorting)
        found = canvas;
    });
    if (found) return *found;
    if (at == &root.gameObject()) break;
  }
  return root;
}

// A graphic's rectangle as placed in the world, kept between raycasts.
struct Target {
  Graphic* graphic;
  Vector3 corners[4];         // world space
  float x0, y0, x1, y1;       // the corners' bounds in x and y (an overlay's screen pixels)
  bool boxed;                 // the corners in x and y are exactly those bounds, with an area
  int index;                  // hierarchy order, later drawn on top
  // 1: no canvas group, raycast filter or canvas but the root on the
  // object or above (0: some; -1: not looked at yet, as of the list).
  mutable signed char plain;
};

bool plain(const Target& t, const Canvas& root) {
  if (t.plain < 0) {
    t.plain = 1;
    for (GameObject* at = &t.graphic->gameObject(); at && t.plain; at = at->parentObject())
      at->forEachComponent([&](Component* c) {
        if (dynamic_cast<const CanvasGroup*>(c) || dynamic_cast<const RaycastFilter*>(c)) t.plain = 0;
        if (auto* canvas = dynamic_cast<const Canvas*>(c); canvas && canvas != &root) t.plain = 0;
      });
  }
  return t.plain == 1;
}

// The targets of an overlay lie in screen pixels: a grid of buckets over
// their bounds names the few whose bounds may hold a point. Targets over a
// large part of the grid (and any with odd coordinates) are tried always.
struct TargetGrid {
  float x0 = 0, y0 = 0, cellW = 1, cellH = 1;
  int cols = 0, rows = 0;
  std::vector<int> start;  // cols * rows + 1 offsets into ids
  std::vector<int> ids;
  std::vector<int> always;

  int column(float x) const { return static_cast<int>(std::floor((x - x0) / cellW)); }
  int row(float y) const { return static_cast<int>(std::floor((y - y0) / cellH)); }

  void build(const std::vector<Target>& targets) {
    *this = {};
    bool any = false;
    float lx = 0, ly = 0, hx = 0, hy = 0;
    auto finite = [](const Target& t) {
      return std::isfinite(t.x0) && std::isfinite(t.y0) && std::isfinite(t.x1) && std::isfinite(t.y1);
    };
    for (const Target& t : targets) {
      if (!finite(t)) continue;
      lx = any ? std::min(lx, t.x0) : t.x0, ly = any ? std::min(ly, t.y0) : t.y0;
      hx = any ? std::max(hx, t.x1) : t.x1, hy = any ? std::max(hy, t.y1) : t.y1;
      any = true;
    }
    const int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(targets.size()))), 1, 64);
    cols = rows = side;
    x0 = lx, y0 = ly;
    cellW = hx > lx ? (hx - lx) / static_cast<float>(cols) : 1;
    cellH = hy > ly ? (hy - ly) / static_cast<float>(rows) : 1;
    if (!(cellW > 0) || !std::isfinite(cellW)) cellW = 1;
    if (!(cellH > 0) || !std::isfinite(cellH)) cellH = 1;
    const int cells = cols * rows;
    std::vector<int> count(static_cast<size_t>(cells) + 1, 0);
    struct Span { int c0, r0, c1, r1; };
    std::vector<Span> spans(targets.size(), Span{0, 0, -1, -1});
    for (size_t i = 0; i < targets.size(); ++i) {
      const Target& t = targets[i];
      if (!finite(t)) {
        always.push_back(static_cast<int>(i));
        continue;
      }
      Span s{std::clamp(column(t.x0), 0, cols - 1), std::clamp(row(t.y0), 0, rows - 1),
             std::clamp(column(t.x1), 0, cols - 1), std::clamp(row(t.y1), 0, rows - 1)};
      if ((s.c1 - s.c0 + 1) * (s.r1 - s.r0 + 1) * 4 > cells && cells > 4) {
        always.push_back(static_cast<int>(i));
        continue;
      }
      spans[i] = s;
      for (int r = s.r0; r <= s.r1; ++r)
        for (int c = s.c0; c <= s.c1; ++c) ++count[static_cast<size_t>(r * cols + c) + 1];
    }
    for (int k = 0; k < cells; ++k) count[static_cast<size_t>(k) + 1] += count[static_cast<size_t>(k)];
    start = count;
    ids.assign(static_cast<size_t>(count.back()), 0);
    std::vector<int> fill(count.begin(), count.end() - 1);
    for (size_t i = 0; i < targets.size(); ++i) {
      const Span& s = spans[i];
      for (int r = s.r0; r <= s.r1; ++r)
        for (int c = s.c0; c <= s.c1; ++c) ids[static_cast<size_t>(fill[static_cast<size_t>(r * cols + c)]++)] = static_cast<int>(i);
    }
  }

  // Calls `f` with each target that may hold the point, once.
  template <class F>
  void near(Vector2 p, F f) const {
    for (int i : always) f(i);
    if (cols == 0) return;
    const float fc = std::floor((p.x - x0) / cellW), fr = std::floor((p.y - y0) / cellH);
    if (!(fc >= 0 && fc < static_cast<float>(cols) && fr >= 0 && fr < static_cast<float>(rows))) return;
    const size_t cell = static_cast<size_t>(static_cast<int>(fr) * cols + static_cast<int>(fc));
    for (int k = start[cell]; k < start[cell + 1]; ++k) f(ids[static_cast<size_t>(k)]);
  }
};

struct CanvasTargets {
  Canvas* root;
  std::vector<Target> targets;  // hierarchy order
  TargetGrid grid;
};

// The live graphics with a rect transform under every root canvas, placed,
// as of the UI generation they were gathered at. What the counter does not
// cover is read at each raycast: the canvases' render mode, camera and
// sorting order, and for a graphic under the point its raycastTarget, its
// image's alpha threshold, its filters and canvas groups.
struct TargetList {
  std::uint64_t generation = 0;
  std::vector<CanvasTargets> canvases;
};

TargetList& targetList() {
  static TargetList list;
  return list;
}

struct Gather {
  std::vector<CanvasTargets>& out;
  int index = 0;

  // `into`: the root canvas above; a subtree under one adds no canvas, so
  // the pointer outlives the walk below it. `parentRect`: the parent's
  // rect, carried down so that no rect is worked out through all parents.
  void visit(Transform& t, CanvasTargets* into, const Placement& parent, const Rect& parentRect) {
    GameObject& g = t.gameObject();
    if (!g.activeSelf()) return;
    RectTransform* rect = g.rectTransform();
    const Rect own = rect ? rect->rectWithin(parentRect) : Rect{};
    // Worked out only when a graphic here or a child needs it.
    std::optional<Placement> placed;
    auto world = [&]() -> const Placement& {
      if (!placed) placed = rect ? parent.then(t, rect->localPositionWithin(parentRect)) : parent.then(t);
      return *placed;
    };
    const Component* transform = &t;
    if (!into) {
      g.forEachComponent([&](Component* c) {
        if (into || c == transform) return;
        if (auto* canvas = dynamic_cast<Canvas*>(c); canvas && canvas->enabled()) {
          out.push_back({canvas, {}, {}});
          into = &out.back();
        }
      });
    }
    const size_t canvasAt = into ? static_cast<size_t>(into - out.data()) : 0;
    if (into) {
      g.forEachComponent([&](Component* c) {
        if (c == transform) return;
        auto* graphic = dynamic_cast<Graphic*>(c);
        if (!graphic) return;
        ++index;
        if (!rect || !graphic->isActiveAndEnabled()) return;
        add(out[canvasAt], *graphic, own, world());
      });
    }
    for (Transform* child : t.children()) visit(*child, into ? &out[canvasAt] : nullptr, world(), own);
  }

  void add(CanvasTargets& canvas, Graphic& graphic, Rect r, const Placement& world) {
    Target t{&graphic, {}, 0, 0, 0, 0, false, index, -1};
    const Vector3 local[4] = {{r.x, r.y, 0}, {r.x + r.width, r.y, 0}, {r.x + r.width, r.y + r.height, 0}, {r.x, r.y + r.height, 0}};
    for (int i = 0; i < 4; ++i) t.corners[i] = world.apply(local[i]);
    t.x0 = t.x1 = t.corners[0].x, t.y0 = t.y1 = t.corners[0].y;
    for (const Vector3& c : t.corners) {
      t.x0 = std::min(t.x0, c.x), t.x1 = std::max(t.x1, c.x);
      t.y0 = std::min(t.y0, c.y), t.y1 = std::max(t.y1, c.y);
    }
    const Vector3* q = t.corners;
    const bool along = q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
    const bool across = q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y;
    t.boxed = (along || across) && t.x0 < t.x1 && t.y0 < t.y1;
    canvas.targets.push_back(t);
  }
};

const std::vector<CanvasTargets>& currentTargets() {
  TargetList& list = targetList();
  if (list.generation != UIGeneration::current()) {
    list.canvases.clear();
    Gather gather{list.canvases};
    const std::vector<Transform*> roots = World::instance().sceneRoots();
    for (Transform* root : roots) gather.visit(*root, nullptr, Placement{}, Rect{});
    for (CanvasTargets& c : list.canvases) c.grid.build(c.targets);
    list.generation = UIGeneration::current();
  }
  return list.canvases;
}

struct Walk {
  Vector2 point;
  std::vector<Candidate> found;

  void through(const CanvasTargets& canvas) {
    const CanvasView view = viewOf(*canvas.root);
    if (!view.drawn) return;
    const Camera* eventCamera = view.overlay ? nullptr : view.camera;
    auto consider = [&](const Target& t) {
      if (!t.graphic->raycastTarget) return;  // before looking up the tree for filters
      const bool alone = plain(t, *canvas.root);
      if (!passes(*t.graphic, point, eventCamera, alone)) return;
      const Canvas& sorting = alone ? *canvas.root : sortingCanvasOf(*t.graphic, *canvas.root);
      found.push_back(
          {t.graphic, {view.overlay ? 1 : 0, view.overlay ? 0.0f : view.camera->depth, sorting.sortingOrder, t.index}});
    };
    if (view.overlay) {
      canvas.grid.near(point, [&](int i) {
        const Target& t = canvas.targets[static_cast<size_t>(i)];
        if (!(point.x >= t.x0 && point.x <= t.x1 && point.y >= t.y0 && point.y <= t.y1)) return;
        if (!t.boxed) {
          const Vector2 quad[4] = {t.corners[0].xy(), t.corners[1].xy(), t.corners[2].xy(), t.corners[3].xy()};
          if (!inQuad(quad, point)) return;
        }
        consider(t);
      });
      return;
    }
    for (const Target& t : canvas.targets) {
      Vector2 quad[4];
      bool seen = true;
      for (int i = 0; i < 4 && seen; ++i) seen = screenPoint(view, t.corners[i], quad[i]);
      if (seen && inQuad(quad, point)) consider(t);
    }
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

// What a pointer is over: the object it entered last and every object it
// entered on the way, that one and its parents.
struct Hover {
  Handle<GameObject> enter;
  std::vector<Handle<GameObject>> hovered;
};

Vector2& lastMouse() {
  static Vector2 at;
  return at;
}

std::map<int, Hover>& hovers() {
  static std::map<int, Hover> h;
  return h;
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

// The nearest object that is `a` or one of its parents and `b` or one of its parents.
GameObject* commonRoot(GameObject* a, GameObject* b) {
  for (GameObject* x = a; x; x = x->parentObject())
    for (GameObject* y = b; y; y = y->parentObject())
      if (x == y) return x;
  return nullptr;
}

void hoverData(int id, Vector2 position, PointerEventData& d) {
  d.pointerId = id;
  d.position = position;
  if (auto it = pointers().find(id); it != pointers().end()) {
    d.pressPosition = it->second.pressPosition;
    d.dragging = it->second.dragging;
  }
}

// The pointer is now over `now` (null: nothing): PointerExit to the objects
// it left, from the one it was over up to the parent shared with `now`, then
// PointerEnter to those it entered, from `now` up to that parent. Leaving
// everything, or coming from an object since destroyed, exits every object
// still entered, in the order they were entered. Handlers may destroy
// objects: each is held by a handle.
void hover(int id, GameObject* now, Vector2 position) {
  Hover& h = hovers()[id];
  GameObject* was = h.enter.get();
  if (was == now && (now || h.hovered.empty())) {
    if (!now) hovers().erase(id);
    return;
  }
  auto data = std::make_shared<PointerEventData>();
  hoverData(id, position, *data);
  const Handle<GameObject> target(now);
  std::vector<Handle<GameObject>> left;
  GameObject* shared = nullptr;
  if (!now || !was) {
    left = std::move(h.hovered);
    h.hovered.clear();
  } else {
    shared = commonRoot(was, now);
    for (GameObject* g = was; g && g != shared; g = g->parentObject()) left.emplace_back(g);
    for (const auto& g : left) h.hovered.erase(std::remove(h.hovered.begin(), h.hovered.end(), g), h.hovered.end());
  }
  const Handle<GameObject> sharedHeld(shared);
  std::vector<Handle<GameObject>> entered;
  for (GameObject* g = now; g && g != shared; g = g->parentObject()) entered.emplace_back(g);
  h.enter = now;
  for (const auto& g : entered) h.hovered.push_back(g);
  if (!now) hovers().erase(id);
  for (const auto& g : left) fire(g.get(), EventTriggerType::PointerExit, data);
  for (const auto& g : entered) fire(g.get(), EventTriggerType::PointerEnter, data);
}

void hoverAt(int id, Vector2 position) { hover(id, EventSystem::ObjectAt(position), position); }

// A finger enters what it touches before pressing it; a mouse was over it
// already, or enters it as it moves there after the press.
void press(int id, Vector2 position, bool enterFirst) {
  Pointer p;
  p.pressPosition = p.position = position;
  const Handle<GameObject> hit = EventSystem::ObjectAt(position);
  if (enterFirst) hover(id, hit.get(), position);
  GameObject* target = upFrom(hit.get(), handlesPress);
  endEditUnlessOn(target);
  p.press = target;
  p.drag = upFrom(hit.get(), handlesDrag);
  pointers()[id] = p;
  fire(p.drag.get(), EventTriggerType::InitializePotentialDrag, dataFor(id, p));
  fire(target, EventTriggerType::PointerDown, dataFor(id, p));
}

// The pointer enters and leaves what it moves over, then drags.
void move(int id, Vector2 position, bool hovering = true) {
  auto it = pointers().find(id);
  if (it == pointers().end()) return;
  Pointer& p = it->second;
  const Vector2 delta = position - p.position;
  p.position = position;
  if (hovering) hoverAt(id, position);
  it = pointers().find(id);
  if (it == pointers().end()) return;
  Pointer& q = it->second;
  if (delta == Vector2{}) return;
  if (!q.dragging && q.drag && Vector2::Distance(position, q.pressPosition) >= EventSystem::kDragThreshold) {
    q.dragging = true;
    if (q.drag != q.press && q.press) {
      // Dragging something else than what was pressed: the press is over, no click.
      fire(q.press.get(), EventTriggerType::PointerUp, dataFor(id, q));
      q.press = nullptr;
    }
    fire(q.drag.get(), EventTriggerType::BeginDrag, dataFor(id, q));
  }
  if (q.dragging) fire(q.drag.get(), EventTriggerType::Drag, dataFor(id, q, delta));
}

// Moves to where it came up (the last drag), then up, click or drop, end.
void release(int id, Vector2 position) {
  move(id, position, false);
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
  Walk walk{screenPoint, {}};
  for (const CanvasTargets& canvas : currentTargets()) walk.through(canvas);
  std::stable_sort(walk.found.begin(), walk.found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.order > b.order; });
  std::vector<Graphic*> out;
  out.reserve(walk.found.size());
  for (const Candidate& c : walk.found) out.push_back(c.graphic);
  return out;
}

GameObject* EventSystem::ObjectAt(Vector2 screenPoint) {
  Walk walk{screenPoint, {}};
  for (const CanvasTargets& canvas : currentTargets()) walk.through(canvas);
  // The first of the topmost, as the stable sort of RaycastAll has it.
  const Candidate* top = nullptr;
  for (const Candidate& c : walk.found)
    if (!top || c.order > top->order) top = &c;
  return top ? &top->graphic->gameObject() : nullptr;
}

void EventSystem::Process() {
  // A control's handler may destroy objects: they stay until the sweep.
  World::Busy busy;
  const auto& touches = Input::touches();
  if (!touches.empty()) {
    const auto snapshot = touches;
    for (const Touch& t : snapshot) {
      switch (t.phase) {
        case TouchPhase::Began: press(t.fingerId, t.position, true); break;
        case TouchPhase::Moved: move(t.fingerId, t.position); break;
        case TouchPhase::Stationary:
          if (pointers().count(t.fingerId)) hoverAt(t.fingerId, t.position);
          break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
          // Down and up within one frame: pressed where it came down.
          if (!pointers().count(t.fingerId)) press(t.fingerId, t.rawPosition, true);
          release(t.fingerId, t.position);
          // A finger lifted is over nothing any more.
          hover(t.fingerId, nullptr, t.position);
          break;
      }
    }
    deliverTyping();
    return;
  }
  // The mouse, when no finger is down: its left button is pointer -1.
  const Vector2 at = Input::mousePosition().xy();
  if (Input::GetMouseButtonDown(0)) press(-1, at, false);
  if (Input::GetMouseButton(0)) move(-1, at);
  if (Input::GetMouseButtonUp(0)) {
    release(-1, at);
    // Come up over something else than it last entered: it leaves all it
    // was over and enters anew.
    if (const Handle<GameObject> now = ObjectAt(at); now.get() != hovers()[-1].enter.get()) {
      hover(-1, nullptr, at);
      hover(-1, now.get(), at);
    }
  } else if (at != lastMouse() && !Input::GetMouseButton(0)) {
    // A mouse moved with no button held enters and leaves controls too.
    hoverAt(-1, at);
  }
  lastMouse() = at;
  deliverTyping();
}

void EventSystem::reset() {
  pointers().clear();
  hovers().clear();
  lastMouse() = {};
}

}  // namespace engine
