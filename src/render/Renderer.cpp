// The scene walk: cameras, canvases in their drawing order, and the objects
// of each canvas with their groups, masks and effects.
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/Camera.h"
#include "engine/MaterialRenderer.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Screen.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UIEffects.h"
#include "engine/World.h"
#include "render/Assets.h"
#include "render/Drawable.h"
#include "render/Painter.h"

namespace render {

namespace {

using engine::Camera;
using engine::Canvas;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

// Where world points land on the screen: through a camera, or (overlay)
// world units are pixels. Screen y is up; the painter's is down.
struct Projection {
  // Null means the overlay pass, where world units are already pixels.
  const Camera* camera = nullptr;
  // Screen height in pixels, needed to flip y: at 720 high, a point at y 100 lands at 620.
  float height = 0;

  bool project(Vector3 world, Vector2& out) const {
    if (!camera) {
      out = {world.x, height - world.y};
      return true;
    }
    const Vector3 s = camera->WorldToScreenPoint(world);
    // Only a perspective view rejects the point, and `out` is then left unset, so callers must
    // check the result.
    if (!camera->orthographic && s.z <= 1e-4f) return false;  // behind the eye
    out = {s.x, height - s.y};
    return true;
  }
};

// The object's own space (its rect's, or unit squares of its transform)
// onto the screen; invertible() is false when it cannot be seen.
Affine placement(const GameObject& g, const Projection& projection, engine::Rect& rect) {
  const engine::Transform& t = g.transform();
  const engine::RectTransform* rt = g.rectTransform();
  rect = rt ? rt->rect() : engine::Rect();
  // Three points span the map: the rect's corner and its two edges (unit
  // lengths for an empty rect), which keeps a perspective view close.
  const float w = rect.width != 0 ? rect.width : 1, h = rect.height != 0 ? rect.height : 1;
  Vector2 p0, px, py;
  // One corner behind the eye is enough to give up the whole object: the all-zero map has no
  // inverse, which callers test before drawing.
  if (!projection.project(t.TransformPoint({rect.x, rect.y, 0}), p0) ||
      !projection.project(t.TransformPoint({rect.x + w, rect.y, 0}), px) ||
      !projection.project(t.TransformPoint({rect.x, rect.y + h, 0}), py))
    return {0, 0, 0, 0, 0, 0};
  Affine m;
  // Each column is the screen movement for one unit along an edge. If the corner at x = -50 lands
  // at 200 and the edge 100 units on lands at 400, xx is 2.
  m.xx = (px.x - p0.x) / w, m.yx = (px.y - p0.y) / w;
  m.xy = (py.x - p0.x) / h, m.yy = (py.y - p0.y) / h;
  // The offset is chosen so that the rect's corner maps back onto p0: with the same numbers and xy
  // = 0, x0 = 200 - 2 * -50 = 300.
  m.x0 = p0.x - m.xx * rect.x - m.xy * rect.y;
  m.y0 = p0.y - m.yx * rect.x - m.yy * rect.y;
  return m;
}

// True when an object is drawn as a batch of its own. The test must agree with the one that
// gathers canvases in Impl::render(): if they differ, a nested canvas is drawn twice or not at
// all.
bool overridesSorting(const GameObject& g) {
  for (const Canvas* c : g.GetComponents<Canvas>())
    if (c->isActiveAndEnabled() && c->overrideSorting && !c->isRootCanvas()) return true;
  return false;
}

// Climbs to the top of the tree, letting each enabled canvas replace the last, so the topmost one
// wins. With none above, the canvas itself is returned.
const Canvas* rootCanvasOf(const Canvas& canvas) {
  const Canvas* root = &canvas;
  for (const GameObject* g = canvas.gameObject().parentObject(); g; g = g->parentObject())
    for (const Canvas* c : g->GetComponents<Canvas>())
      if (c->enabled()) root = c;
  return root;
}

// The canvas-group alpha that reaches an object from above it.
float inheritedAlpha(const GameObject& g) {
  // The object's own groups are left out because walk() applies them itself. Parents at 0.5 and
  // 0.5 give 0.25.
  float alpha = 1;
  for (const GameObject* p = g.parentObject(); p; p = p->parentObject()) {
    bool stop = false;
    for (const engine::CanvasGroup* group : p->GetComponents<engine::CanvasGroup>()) {
      if (!group->enabled()) continue;
      alpha *= group->alpha();
      // A group that ignores its parents still counts with its own alpha; only the objects above
      // it are cut off.
      stop = stop || group->ignoreParentGroups;
    }
    if (stop) break;
  }
  return alpha;
}

// Something one camera (or the overlay pass) draws as a unit.
struct Batch {
  const GameObject* root;  // the canvas object, or a drawable outside canvases
  int order;
  // Depth from the camera; larger values are drawn first. Overlays set it to 0 and do not sort by
  // it.
  float distance;
  // Place in the flattened scene, which settles ties so that equal batches keep a fixed order.
  size_t sceneIndex;
};

}  // namespace

// State behind Renderer. `assets` lives on from picture to picture, while `hidden` and `shownText`
// describe one picture and are rebuilt by noteControls() before anything is drawn.
struct Renderer::Impl {
  Assets assets;
  // Per picture: what toggles and input fields change about their parts.
  std::set<const GameObject*> hidden;
  // Draw contexts point straight at these strings, so the map must not change while objects are
  // being drawn.
  std::unordered_map<const engine::Text*, std::string> shownText;

  void noteControls(const std::vector<GameObject*>& scene) {
    // The keys are bare pointers from the previous picture, whose objects may be gone or whose
    // toggles may have changed since.
    hidden.clear();
    shownText.clear();
    for (GameObject* g : scene) {
      for (const engine::Toggle* toggle : g->GetComponents<engine::Toggle>()) {
        if (!toggle->isActiveAndEnabled() || toggle->isOn() || toggle->graphic.empty()) continue;
        // The graphic is looked up from the toggle's own transform. Hiding it stops only the
        // graphics on that one object; its children are still walked.
        if (engine::Transform* mark = g->transform().Find(toggle->graphic)) hidden.insert(&mark->gameObject());
      }
      for (const engine::InputField* field : g->GetComponents<engine::InputField>()) {
        if (!field->isActiveAndEnabled()) continue;
        // The label draws the field's text in place of its own, even when that text is empty.
        if (!field->textComponent.empty())
          if (engine::Transform* label = g->transform().Find(field->textComponent))
            if (const auto* text = label->gameObject().GetComponent<engine::Text>()) shownText[text] = field->text();
        // The placeholder is hidden only once something has been typed, so an empty field shows it
        // over an empty label.
        if (!field->placeholder.empty() && !field->text().empty())
          if (engine::Transform* placeholder = g->transform().Find(field->placeholder))
            hidden.insert(&placeholder->gameObject());
      }
    }
  }

  // Builds the list of offset copies drawn for an object's shadows and outlines. An effect with k
  // offsets turns n copies into k * (n + 1) + n: a shadow followed by an outline gives 1, then 4 *
  // 2 + 1 = 9.
  static std::vector<EffectCopy> effectsOf(const GameObject& g) {
    std::vector<EffectCopy> copies;
    for (const engine::Shadow* effect : g.GetComponents<engine::Shadow>()) {
      if (!effect->enabled()) continue;
      const Vector2 d = effect->effectDistance;
      std::vector<Vector2> offsets{d};
      // An outline is a shadow repeated towards the four diagonals.
      if (dynamic_cast<const engine::Outline*>(effect)) offsets = {{d.x, d.y}, {d.x, -d.y}, {-d.x, d.y}, {-d.x, -d.y}};
      // Each effect copies what is there so far: earlier copies and the graphic.
      std::vector<EffectCopy> next;
      for (Vector2 o : offsets) {
        // A copy of an earlier copy adds up both offsets but takes the colour of the newer effect.
        for (const EffectCopy& c : copies) next.push_back({c.offset + o, effect->effectColor, effect->useGraphicAlpha});
        next.push_back({o, effect->effectColor, effect->useGraphicAlpha});
      }
      // Older copies go after the new ones, so the list runs from the latest effect to the
      // earliest.
      next.insert(next.end(), copies.begin(), copies.end());
      copies = std::move(next);
    }
    return copies;
  }

  // One object and, below it, its children; `inCanvas` lets graphics draw.
  void walk(Painter& painter, const GameObject& g, const Projection& projection, float alpha, bool inCanvas,
            bool isBatchRoot) {
    // Returning here leaves out the whole subtree, not just this object.
    if (!g.activeSelf()) return;
    // The batch root is exempt, or a nested canvas with its own sorting would return here from its
    // own batch too.
    if (!isBatchRoot && inCanvas && overridesSorting(g)) return;  // drawn as a canvas of its own
    for (const engine::CanvasGroup* group : g.GetComponents<engine::CanvasGroup>()) {
      if (!group->enabled()) continue;
      // `alpha` is this call's own copy, so the change reaches the children but not the siblings.
      // With 0.5 from above, a group at 0.8 gives 0.4, or 0.8 if it ignores its parents.
      alpha = group->ignoreParentGroups ? group->alpha() : alpha * group->alpha();
    }
    engine::Rect rect;
    const Affine toScreen = placement(g, projection, rect);
    const engine::Mask* mask = nullptr;
    for (const engine::Mask* m : g.GetComponents<engine::Mask>())
      if (m->enabled()) mask = m;
    bool rectMask = false;
    for (const engine::RectMask2D* m : g.GetComponents<engine::RectMask2D>()) rectMask = rectMask || m->enabled();

    std::vector<EffectCopy> effects;
    bool effectsRead = false;
    for (const engine::Component* c : g.GetComponents()) {
      if (!c->enabled()) continue;
      const Drawables::DrawFn* draw = Drawables::find(*c);
      if (!draw) continue;
      if (dynamic_cast<const engine::Graphic*>(c)) {
        // These conditions hold back graphics only; other drawables on the object still draw. A
        // mask whose graphic is not shown still clips its children below.
        if (!inCanvas || hidden.count(&g) || (mask && !mask->showMaskGraphic)) continue;
      }
      // Only the drawing is skipped: the children have placements of their own and are walked all
      // the same.
      if (!toScreen.invertible()) continue;
      // Read at most once per object, and only when something on it is about to be drawn.
      if (!effectsRead) effects = effectsOf(g), effectsRead = true;
      DrawContext ctx{painter, assets, toScreen, rect, alpha, effects, nullptr};
      if (const auto* text = dynamic_cast<const engine::Text*>(c))
        if (auto it = shownText.find(text); it != shownText.end()) ctx.textOverride = &it->second;
      (*draw)(*c, ctx);
    }

    // The clip starts after the object's own drawables, so a mask cuts its children but not
    // itself. Both kinds of mask clip to the object's rect.
    const bool clip = inCanvas && (mask || rectMask);
    if (clip) painter.pushClip(toScreen, rect);
    for (const engine::Transform* child : g.transform().children()) {
      walk(painter, child->gameObject(), projection, alpha, inCanvas, false);
    }
    // Nothing may return between the push and this pop, or the clip would stay on for the siblings
    // that follow.
    if (clip) painter.popClip();
  }

  // Draws one picture from nothing: it flattens the scene, notes the controls, gathers the
  // canvases, lets every camera paint its sorted batches, then lays the overlays on top. The order
  // matters, since walk() relies on the notes and later painting covers earlier.
  Picture render() {
    registerUIDrawables();
    const int width = engine::Screen::width(), height = engine::Screen::height();
    Painter painter(width, height);

    std::vector<GameObject*> scene;
    for (engine::Transform* root : engine::World::instance().sceneRoots())
      root->gameObject().collectTree(false, scene);
    noteControls(scene);
    std::unordered_map<const GameObject*, size_t> sceneIndex;
    for (size_t i = 0; i < scene.size(); ++i) sceneIndex[scene[i]] = i;

    // Canvases drawn as units, and which camera draws each.
    struct CanvasBatch {
      const Canvas* canvas;
      const Canvas* root;
    };
    std::vector<CanvasBatch> canvases;
    for (GameObject* g : scene)
      for (const Canvas* c : g->GetComponents<Canvas>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->isRootCanvas()) canvases.push_back({c, c});
        else if (c->overrideSorting) canvases.push_back({c, rootCanvasOf(*c)});
      }

    const std::vector<Camera*> cameras = Camera::allCameras();
    for (const Camera* camera : cameras) {
      // With any other clear flag the camera paints over what earlier cameras left.
      if (camera->clearFlags == engine::CameraClearFlags::SolidColor ||
          camera->clearFlags == engine::CameraClearFlags::Skybox)
        painter.clear(camera->backgroundColor);
      Projection projection{camera, static_cast<float>(height)};
      std::vector<Batch> batches;
      // The mask has one bit per layer: layer 5 is seen when bit value 32 is set.
      auto sees = [&](const GameObject& g) { return (camera->cullingMask & (1 << g.layer())) != 0; };
      for (const CanvasBatch& b : canvases) {
        const Canvas& root = *b.root;
        const bool drawnHere =
            (root.renderMode == engine::RenderMode::ScreenSpaceCamera && root.worldCamera() == camera) ||
            root.renderMode == engine::RenderMode::WorldSpace;
        // Visibility goes by the root canvas's layer, even for a nested canvas in a batch of its
        // own.
        if (!drawnHere || !sees(root.gameObject())) continue;
        const Vector3 at = camera->WorldToScreenPoint(b.canvas->transform().position());
        batches.push_back({&b.canvas->gameObject(), b.canvas->sortingOrder, at.z, sceneIndex[&b.canvas->gameObject()]});
      }
      // Drawables outside canvases (world-space kinds), by the object's place.
      for (GameObject* g : scene) {
        // Objects under a canvas are left to walk(); listing them here as well would draw them
        // twice.
        if (!sees(*g) || g->GetComponentInParent<Canvas>()) continue;
        bool draws = false;
        // Graphics do not count, since they draw only inside a canvas. drawLoose() makes the same
        // choice.
        for (const engine::Component* c : g->GetComponents())
          draws = draws || (c->enabled() && !dynamic_cast<const engine::Graphic*>(c) && Drawables::find(*c));
        if (!draws) continue;
        const Vector3 at = camera->WorldToScreenPoint(g->transform().position());
        // Particle and line renderers carry their own sorting order.
        int order = 0;
        if (const auto* r = g->GetComponent<engine::Renderer>()) order = r->sortingOrder;
        batches.push_back({g, order, at.z, sceneIndex[g]});
      }
      // Order comes before depth: with (order 0, depth 5), (0, 10) and (1, 20), the drawing
      // sequence is (0, 10), (0, 5), (1, 20).
      std::stable_sort(batches.begin(), batches.end(), [](const Batch& a, const Batch& b) {
        if (a.order != b.order) return a.order < b.order;
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.sceneIndex < b.sceneIndex;
      });
      for (const Batch& b : batches) {
        const bool canvas = !b.root->GetComponents<Canvas>().empty();
        if (canvas) {
          // The walk starts at the batch root, so the alpha of groups above it has to be brought
          // in here.
          walk(painter, *b.root, projection, inheritedAlpha(*b.root), true, true);
        } else {
          // Only this object's own drawables: its children are visited on their own.
          drawLoose(painter, *b.root, projection);
        }
      }
    }

    // Overlays last, over every camera's picture.
    std::vector<Batch> overlays;
    for (const CanvasBatch& b : canvases) {
      const Canvas& root = *b.root;
      // A screen-space-camera canvas with no camera is drawn as an overlay; no camera's pass would
      // pick it up.
      const bool overlay = root.renderMode == engine::RenderMode::ScreenSpaceOverlay ||
                           (root.renderMode == engine::RenderMode::ScreenSpaceCamera && !root.worldCamera());
      if (overlay) overlays.push_back({&b.canvas->gameObject(), b.canvas->sortingOrder, 0, sceneIndex[&b.canvas->gameObject()]});
    }
    std::stable_sort(overlays.begin(), overlays.end(), [](const Batch& a, const Batch& b) {
      return a.order != b.order ? a.order < b.order : a.sceneIndex < b.sceneIndex;
    });
    Projection flat{nullptr, static_cast<float>(height)};
    for (const Batch& b : overlays) walk(painter, *b.root, flat, inheritedAlpha(*b.root), true, true);
    return painter.picture();
  }

  // Draws the non-graphic components of one object outside any canvas, without effects, text
  // override or clips. It does not go down to the children, because render() lists each of them as
  // a batch if it draws.
  void drawLoose(Painter& painter, const GameObject& g, const Projection& projection) {
    engine::Rect rect;
    const Affine toScreen = placement(g, projection, rect);
    if (!toScreen.invertible()) return;
    for (const engine::Component* c : g.GetComponents()) {
      if (!c->enabled() || dynamic_cast<const engine::Graphic*>(c)) continue;
      if (const Drawables::DrawFn* draw = Drawables::find(*c)) {
        DrawContext ctx{painter, assets, toScreen, rect, inheritedAlpha(g), {}, nullptr};
        (*draw)(*c, ctx);
      }
    }
  }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr must see the whole type to delete it.
Renderer::~Renderer() = default;

Picture Renderer::render() { return impl_->render(); }

// No effort is passed, so the PNG is written with the fast setting.
bool Renderer::shoot(const std::string& path, std::string* error) { return WritePng(render(), path, error); }

}  // namespace render
