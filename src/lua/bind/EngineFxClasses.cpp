// The engine's effect classes as scripts see them: particle systems and
// their renderers, line renderers, sprite-sheet animators and cameras'
// viewports, with the members the battle scripts use.
#include "engine/Camera.h"
#include "engine/LineRenderer.h"
#include "engine/MaterialRenderer.h"
#include "engine/ParticleSystem.h"
#include "engine/UVTextureAnimator.h"
#include "lua/bind/Class.h"

namespace lua {

// Gives scripts the effect components by describing each C++ class to a Class builder: its script
// name, its base, then its members. Renderer is registered ahead of ParticleSystemRenderer and
// LineRenderer, which name it as their base. The function keeps nothing itself; what it builds
// goes into the given State.
void RegisterEngineFxClasses(State& state) {
  using engine::ParticleSystem;
  // Play, Stop and Simulate are lambda sets told apart by argument count, so the short forms leave
  // the omitted values to the engine's own defaults. Simulate takes one argument or all three,
  // with no form for two. The lambdas for duration and loop reach into p.main, which a plain
  // member pointer cannot do; duration gets no setter.
  Class<ParticleSystem>(state, "ParticleSystem")
      .base<engine::Component>()
      .method("Play", [](ParticleSystem& p) { p.Play(); }, [](ParticleSystem& p, bool children) { p.Play(children); })
      .method("Stop", [](ParticleSystem& p) { p.Stop(); }, [](ParticleSystem& p, bool children) { p.Stop(children); })
      .method("Clear", [](ParticleSystem& p) { p.Clear(); })
      .method("Simulate", [](ParticleSystem& p, float t) { p.Simulate(t); },
              [](ParticleSystem& p, float t, bool children, bool restart) { p.Simulate(t, children, restart); })
      .method("IsAlive", [](ParticleSystem& p) { return p.IsAlive(); })
      .property("isPlaying", &ParticleSystem::isPlaying)
      .property("isStopped", &ParticleSystem::isStopped)
      .property("isPaused", &ParticleSystem::isPaused)
      .property("particleCount", &ParticleSystem::particleCount)
      .property("time", &ParticleSystem::time)
      .property("duration", [](ParticleSystem& p) { return p.main.duration; })
      .property("loop", [](ParticleSystem& p) { return p.main.loop; }, [](ParticleSystem& p, bool loop) { p.main.loop = loop; });

  Class<engine::Renderer>(state, "Renderer").base<engine::Component>().field("sortingOrder", &engine::Renderer::sortingOrder);
  Class<engine::ParticleSystemRenderer>(state, "ParticleSystemRenderer").base<engine::Renderer>();
  // The widths are bound as data members, while positionCount is written through setPositionCount
  // so that the renderer handles a change of count itself.
  Class<engine::LineRenderer>(state, "LineRenderer")
      .base<engine::Renderer>()
      .field("startWidth", &engine::LineRenderer::startWidth)
      .field("endWidth", &engine::LineRenderer::endWidth)
      .property("positionCount", &engine::LineRenderer::positionCount, &engine::LineRenderer::setPositionCount)
      .method("GetPosition", &engine::LineRenderer::GetPosition)
      .method("SetPosition", &engine::LineRenderer::SetPosition);

  // The frame property has a getter only, so scripts set the sheet's layout and speed but not the
  // current frame.
  Class<engine::UVTextureAnimator>(state, "UVTextureAnimator")
      .base<engine::Component>()
      .field("rows", &engine::UVTextureAnimator::rows)
      .field("columns", &engine::UVTextureAnimator::columns)
      .field("fps", &engine::UVTextureAnimator::fps)
      .field("isLoop", &engine::UVTextureAnimator::isLoop)
      .property("frame", &engine::UVTextureAnimator::frame);
}

}  // namespace lua
