// AnimationEvent, BaseCharacter and ModelMgr as scripts see them; and the
// battle family of the script global Util: GetAnimationEvent,
// AndAnimationEventCharacter and AddUVAnimatorCtrl.
#include <memory>
#include <optional>
#include <string>

#include "battle/AnimationEvent.h"
#include "engine/GameObject.h"
#include "engine/UVTextureAnimator.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

using engine::GameObject;
using engine::Handle;

// Exposes the animation event types and model slots to Lua. A slot is a pointer to a ModelMgr
// handle member, passed as a template argument so that the getter and setter lambdas need no
// captures; reading gives the live object or null, and writing stores a new handle. The event
// methods are generated from AnimationEvent::kEvents, so a row added there also becomes callable
// from scripts, while the Util functions pass straight on to the battle namespace.
template <Handle<GameObject> ModelMgr::*Slot>
void slot(Class<ModelMgr>& cls, const char* name) {
  cls.property(name, [](ModelMgr& m) { return (m.*Slot).get(); },
               [](ModelMgr& m, GameObject* g) { m.*Slot = Handle<GameObject>(g); });
}

}  // namespace

void RegisterAnimationEvents(State& state) {
  Class<BaseCharacter>(state, "BaseCharacter")
      .method("New", [](LuaRef table) { return std::make_shared<BaseCharacter>(table); })
      .method("Call", &BaseCharacter::Call)
      .method("SetAnimationEvent", &BaseCharacter::SetAnimationEvent);

  Class<AnimationEvent> events(state, "AnimationEvent");
  // Takes a BaseCharacter, the type that New returns, and stores it as the ICharacter the
  // component forwards to. The shared_ptr keeps it alive while bound.
  events.base<engine::Component>().method("AddCharacter", [](AnimationEvent& e, std::shared_ptr<BaseCharacter> c) {
    e.AddCharacter(std::move(c));
  });
  // Every event method, callable by scripts too (the text argument is optional and unused).
  for (size_t i = 0; i < AnimationEvent::kEventCount; ++i)
    events.method(AnimationEvent::kEvents[i].method, [i](AnimationEvent& e) { e.OnEvent(i); },
                  [i](AnimationEvent& e, std::optional<std::string>) { e.OnEvent(i); });

  Class<ModelMgr> models(state, "ModelMgr");
  models.base<engine::Component>();
  slot<&ModelMgr::weapon>(models, "weapon");
  slot<&ModelMgr::part1>(models, "part1");
  slot<&ModelMgr::part2>(models, "part2");
  slot<&ModelMgr::part3>(models, "part3");
  slot<&ModelMgr::part4>(models, "part4");
  slot<&ModelMgr::part5>(models, "part5");
}

// Uses the same "Util" name as RegisterUtilScene, which registers the coordinate, camera and
// material members.
void RegisterUtilBattle(State& state) {
  Class<StaticClass<"Util">>(state, "Util")
      .method("GetAnimationEvent", [](GameObject* object) { return battle::GetAnimationEvent(object); })
      .method("AndAnimationEventCharacter",
              [](AnimationEvent* e, LuaRef table) { battle::AndAnimationEventCharacter(e, table); })
      .method("AddUVAnimatorCtrl", [](engine::UVTextureAnimator* animator, LuaRef fn, LuaRef table) {
        // The control that is created is not returned, so scripts get no reference to it from this
        // call.
        battle::AddUVAnimatorCtrl(animator, fn, table);
      });
}

}  // namespace lua
