// Util as scripts see it, continued: scene-object operations. Operations that take "an object
// or a transform" accept either.
#include <string>

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "lua/Util.h"
#include "lua/bind/Class.h"

namespace lua {

using engine::GameObject;
using engine::Transform;

// Adds the scene-object operations to the script global `Util`. RegisterUtil calls it with the
// same state after registering its own members, and the shared class name gathers them all in one
// table. Most entries bind the C++ function directly, so its null handling and exceptions are
// those of the Util functions themselves.
void RegisterUtilObjects(State& state) {
  // Overloaded functions need a static_cast, as their bare address is ambiguous, and both forms go
  // into one method entry. The templates Get, Add and FindComponent are not bound.
  Class<StaticClass<"Util">>(state, "Util")
      .method("AddComponent", &Util::AddComponent)
      .method("AddEmply", &Util::AddEmply)
      .method("Child", static_cast<GameObject* (*)(GameObject*, const std::string&)>(&Util::Child),
              static_cast<GameObject* (*)(Transform*, const std::string&)>(&Util::Child))
      .method("Peer", static_cast<GameObject* (*)(GameObject*, const std::string&)>(&Util::Peer),
              static_cast<GameObject* (*)(Transform*, const std::string&)>(&Util::Peer))
      .method("SetLayerToTop", static_cast<void (*)(GameObject*)>(&Util::SetLayerToTop),
              static_cast<void (*)(Transform*)>(&Util::SetLayerToTop))
      .method("Instantiate", &Util::Instantiate)
      .method("SetChildLayer", static_cast<void (*)(GameObject*, int)>(&Util::SetChildLayer),
              static_cast<void (*)(GameObject*, const std::string&)>(&Util::SetChildLayer))
      .method("SetUIDepth", &Util::SetUIDepth)
      .method("DisposeGameObject", &Util::DisposeGameObject)
      .method("ClearChild", &Util::ClearChild)
      .method("DrawLine", &Util::DrawLine)
      .method("getAnimator", &Util::getAnimator)
      .method("AnimPlay", &Util::AnimPlay);

}

}  // namespace lua
