// The kinds of things the renderer draws, by component type. The user-
// interface graphics (Image, RawImage, Text) are built in; a new kind (a
// particle system, damage numbers, lines, the guide mask) registers its
// drawer once and is then drawn in scene order wherever it stands:
//
//   render::Drawables::add<ParticleSystem>([](const ParticleSystem& p, render::DrawContext& ctx) {
//     for (auto& q : p.particles()) ctx.painter.fillRect(ctx.toScreen, q.rect, q.color);
//   });
//
// A later registration for a derived type wins over its base's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "render/Painter.h"

namespace render {

class Assets;

// A copy of the graphic a Shadow or Outline asks for, drawn before it.
struct EffectCopy {
  engine::Vector2 offset;
  engine::Color color;
  bool useGraphicAlpha = true;
};

struct DrawContext {
  Painter& painter;
  Assets& assets;
  // From the drawable's own space (its rect transform's, or its transform's
  // local units for plain objects) to screen pixels.
  Affine toScreen;
  // The object's rect in its own space (empty for a plain transform).
  engine::Rect rect;
  // Canvas-group alpha above the object (1 without groups).
  float alpha = 1;
  // Shadow and outline copies, farthest back first.
  std::vector<EffectCopy> effects;
  // Text an input field shows in this label instead of the label's own.
  const std::string* textOverride = nullptr;
};

class Drawables {
 public:
  using DrawFn = std::function<void(const engine::Component&, DrawContext&)>;

  template <class T>
  static void add(std::function<void(const T&, DrawContext&)> draw) {
    addEntry([](const engine::Component& c) { return dynamic_cast<const T*>(&c) != nullptr; },
             [draw = std::move(draw)](const engine::Component& c, DrawContext& ctx) { draw(static_cast<const T&>(c), ctx); });
  }
  // The drawer for a component; null when it draws nothing.
  static const DrawFn* find(const engine::Component& component);

 private:
  static void addEntry(std::function<bool(const engine::Component&)> matches, DrawFn draw);
};

// Registers Image, RawImage and Text, and the effect kinds (once; the renderer calls it).
void registerUIDrawables();
// Particle systems (their live particles as quads) and line renderers (FxDrawables.cpp).
void registerFxDrawables();
// 2D colliders, filled in the physics view's colours (ColliderDrawables.cpp).
void registerColliderDrawables();

}  // namespace render
