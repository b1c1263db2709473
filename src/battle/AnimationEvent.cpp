// Character animation events.
#include "battle/AnimationEvent.h"

#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Time.h"

// Maps the engine's animation messages to method calls on a character's Lua table. Awake registers
// a handler per table row, and each handler with a script name goes through forward to the bound
// character, whose Call invokes the Lua function. A character must be bound first, or the event is
// dropped. Order matters in this table: OnEvent and OnStoryEnd address rows by index. The rest of
// the code carries sprite-sheet end callbacks and throttled texture offsets.
const AnimationEvent::EventName AnimationEvent::kEvents[] = {
    {"OnEnd", ""},
    {"OnAttackTrigger", "AttackTrigger"},
    {"OnAttackStart", "AttackStart"},
    {"OnAttackEnd", "AttackEnd"},
    {"OnDeadEnd", "DeadEnd"},
    {"OnDeadEnd1", "DeadEnd1"},
    {"OnBeAttackEnd", "BeAttackEnd"},
    {"OnSkillTrigger", "SkillTrigger"},
    {"OnSkillEnd", "SkillEnd"},
    {"OnClimbupEnd", "ClimbupEnd"},
    {"OnStory1End", "Story1End"},
    {"OnStory2End", "Story2End"},
    {"OnStory3End", "Story3End"},
    {"OnStory4End", "Story4End"},
    {"OnStory5End", "Story5End"},
    {"OnStory6End", "Story6End"},
};
// The header declares the array without a bound, so its size can be taken only here, after the
// definition.
const size_t AnimationEvent::kEventCount = std::size(AnimationEvent::kEvents);

void BaseCharacter::SetAnimationEvent(AnimationEvent* animationEvent) {
  if (animationEvent) animationEvent->character = shared_from_this();
}

void BaseCharacter::Call(const std::string& functionName) {
  if (luat) luat.callMethod(functionName, {});
}

void AnimationEvent::Awake() {
  for (const EventName& e : kEvents) {
    const char* script = e.script;
    registerMessage(e.method, [this, script](const std::string&) {
      if (*script) forward(script);
    });
  }
}

void AnimationEvent::forward(const char* scriptMethod) {
  // Held for the call: the script may bind another character meanwhile.
  if (std::shared_ptr<ICharacter> c = character) c->Call(scriptMethod);
}

void AnimationEvent::OnEvent(size_t index) {
  if (index < kEventCount && *kEvents[index].script) forward(kEvents[index].script);
}

void AnimationEvent::OnStoryEnd(int n) {
  // The story rows start at index 10: n = 1 gives 9 + 1 = 10, "Story1End", and n = 6 gives 15, the
  // last row. Inserting a row before them shifts this.
  if (n >= 1 && n <= 6) forward(kEvents[9 + n].script);
}

void BaseUVControl::PlayEnd() {
  if (!luaFun) return;
  if (luat) luaFun.call({lua::Value(luat)});
  else luaFun.call();
}

std::shared_ptr<BaseUVControl> BaseUVControl::Attach(engine::UVTextureAnimator* animator, lua::LuaRef fn,
                                                     lua::LuaRef table) {
  auto control = std::make_shared<BaseUVControl>(std::move(fn), std::move(table));
  if (animator) animator->SetUVControl(control);
  return control;
}

void MaterialInfo::SetTextureOffset(const std::string&, engine::Vector2 offset) {
  const double now = engine::Time::time();
  // An early offset is dropped, not queued: with deltaFps 0.5 and an update at 2.0, one at 2.3 is
  // lost and one at 2.6 is applied.
  if (now - lastUpdateTime < deltaFps) return;
  lastUpdateTime = now;
  if (material) material->SetTextureOffset("_MainTex", offset);
}

namespace battle {

AnimationEvent* GetAnimationEvent(engine::GameObject* object) {
  return object ? object->GetComponent<AnimationEvent>() : nullptr;
}

void AndAnimationEventCharacter(AnimationEvent* animationEvent, lua::LuaRef table) {
  if (!animationEvent) return;
  // SetAnimationEvent calls shared_from_this, so the character must already be owned by a
  // shared_ptr; afterwards the component's reference keeps it alive.
  std::make_shared<BaseCharacter>(std::move(table))->SetAnimationEvent(animationEvent);
}

void AddUVAnimatorCtrl(engine::UVTextureAnimator* animator, lua::LuaRef fn, lua::LuaRef table) {
  BaseUVControl::Attach(animator, std::move(fn), std::move(table));
}

}  // namespace battle
