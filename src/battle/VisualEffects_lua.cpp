// ChainLighting, ZShakeCamera and PostEffectDistort as scripts see them.
#include <memory>
#include <vector>

#include "battle/VisualEffects.h"
#include "engine/Material.h"
#include "engine/Shader.h"
#include "lua/bind/Class.h"

namespace lua {

// Lets scripts start and tune the three visual effects by registering a Lua class for each. Plain
// numbers are bound as fields that the components read when they next update or draw, while
// anchors, cameras and the shader go through properties. Those setters wrap raw pointers in
// handles, mark the camera list as given, or drop the material built from the old shader.
void RegisterVisualEffects(State& state) {
  using engine::Camera;
  using engine::Transform;

  // Setting isPlaying to false freezes the bolt instead of hiding it: Update returns early and the
  // line keeps its widths and last points. Setting the anchors alone does not start it; Play sets
  // both and the flag.
  Class<ChainLighting>(state, "ChainLighting")
      .base<engine::Component>()
      .method("Play", &ChainLighting::Play)
      .field("detail", &ChainLighting::detail)
      .field("displacement", &ChainLighting::displacement)
      .field("yoffset2", &ChainLighting::yoffset2)
      .field("yOffset", &ChainLighting::yOffset)
      .field("isPlaying", &ChainLighting::isPlaying)
      .property("toAnchor", [](ChainLighting& c) { return c.toAnchor.get(); },
                [](ChainLighting& c, Transform* t) { c.toAnchor = engine::Handle<Transform>(t); })
      .property("fromAnchor", [](ChainLighting& c) { return c.fromAnchor.get(); },
                [](ChainLighting& c, Transform* t) { c.fromAnchor = engine::Handle<Transform>(t); });

  Class<ZShakeCamera>(state, "ZShakeCamera")
      .base<engine::Component>()
      .method("StartShake", &ZShakeCamera::StartShake)
      .field("stime", &ZShakeCamera::stime)
      .field("min", &ZShakeCamera::min)
      .field("max", &ZShakeCamera::max)
      .property("cams",
                [](ZShakeCamera& z) {
                  // Keeps one entry per handle, so an empty handle appears as a null and positions
                  // match the list that was set.
                  std::vector<Camera*> out;
                  for (auto& c : z.cams) out.push_back(c.get());
                  return out;
                },
                [](ZShakeCamera& z, std::vector<Camera*> cameras) { z.SetCams(std::move(cameras)); });

  Class<PostEffectDistort>(state, "PostEffectDistort")
      .base<engine::Component>()
      // Scripts hand over shader objects; the effect keeps the application's
      // shader of that name (or its own copy of one that is not registered).
      .property("shader", [](PostEffectDistort& p) { return p.shader.get(); },
                [](PostEffectDistort& p, engine::Shader* s) {
                  if (!s) {
                    p.shader = nullptr;
                  } else if (auto known = engine::Shader::Find(s->name()); known && known.get() == s) {
                    // The pointer comparison matters: another shader object that merely shares a
                    // registered name is copied below instead of being swapped for the registered
                    // one.
                    p.shader = known;
                  } else {
                    // A raw pointer from a script carries no ownership, so the effect holds its
                    // own copy, with the support flag carried over by hand.
                    p.shader = std::make_shared<engine::Shader>(s->name(), s->properties());
                    p.shader->isSupported = s->isSupported;
                  }
                  p._Material = nullptr;  // made again from the new shader
                })
      .field("distortFactor", &PostEffectDistort::distortFactor)
      .field("distortStrength", &PostEffectDistort::distortStrength)
      .field("distortCenter", &PostEffectDistort::distortCenter)
      .property("material", [](PostEffectDistort& p) { return p.material(); });
}

}  // namespace lua
