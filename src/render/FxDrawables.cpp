// The effect kinds: a particle system draws its live particles as quads of
// their size and colour in the system's own space; a line renderer draws
// its strip at its mean width.
#include <vector>

#include "engine/GameObject.h"
#include "engine/LineRenderer.h"
#include "engine/Material.h"
#include "engine/ParticleSystem.h"
#include "render/Drawable.h"

namespace render {

namespace {

using engine::Color;
using engine::Vector2;

// The renderer's tint ("_TintColor", else "_Color") when its material declares one.
Color tintOf(const engine::Renderer* renderer) {
  const engine::Material* m = renderer ? renderer->sharedMaterial() : nullptr;
  if (!m) return Color::white();
  if (m->HasProperty("_TintColor")) return m->GetColor("_TintColor");
  if (m->HasProperty("_Color")) return m->color();
  return Color::white();
}

void drawParticles(const engine::ParticleSystem& system, DrawContext& ctx) {
  const Color tint = tintOf(system.gameObject().GetComponent<engine::ParticleSystemRenderer>());
  for (const engine::ParticleSystem::Particle& p : system.particles()) {
    const float s = p.size;
    Color c{p.color.r * tint.r, p.color.g * tint.g, p.color.b * tint.b, p.color.a * tint.a * ctx.alpha};
    ctx.painter.fillRect(ctx.toScreen, engine::Rect(p.position.x - s / 2, p.position.y - s / 2, s, s), c);
  }
}

void drawLine(const engine::LineRenderer& line, DrawContext& ctx) {
  if (line.positionCount() < 2) return;
  const engine::Transform& t = line.transform();
  std::vector<Vector2> points;
  points.reserve(line.positions().size());
  for (const engine::Vector3& p : line.positions()) {
    const engine::Vector3 local = line.useWorldSpace ? t.InverseTransformPoint(p) : p;
    points.push_back({local.x, local.y});
  }
  const Color tint = tintOf(&line);
  const Color c = line.startColor;
  ctx.painter.strokePolyline(ctx.toScreen, points, (line.startWidth + line.endWidth) / 2,
                             {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a * ctx.alpha});
}

}  // namespace

void registerFxDrawables() {
  Drawables::add<engine::ParticleSystem>(drawParticles);
  Drawables::add<engine::LineRenderer>(drawLine);
}

}  // namespace render
