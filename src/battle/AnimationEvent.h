// Character animation events and their small companions. The engine
// delivers an animation event as a call by method name on the animated
// object; AnimationEvent is the component that hears them and forwards
// each one to the character's script object (a method call on its Lua
// table). BaseUVControl does the same for the end of a sprite-sheet
// animation, ModelMgr names a model's attachment slots, and MaterialInfo
// throttles texture-offset updates of a shared material.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/UIComponents.h"
#include "engine/UVTextureAnimator.h"
#include "lua/bind/LuaRef.h"

namespace engine {
class Material;
}

class AnimationEvent;

class ICharacter {
 public:
  virtual ~ICharacter() = default;
  virtual void SetAnimationEvent(AnimationEvent* animationEvent) = 0;
  virtual void Call(const std::string& functionName) = 0;
};

// The character's script object as the events see it.
class BaseCharacter : public ICharacter, public std::enable_shared_from_this<BaseCharacter> {
 public:
  explicit BaseCharacter(lua::LuaRef table) : luat(std::move(table)) {}
  lua::LuaRef luat;

  // Makes this the component's character (a later binding replaces an earlier one).
  void SetAnimationEvent(AnimationEvent* animationEvent) override;
  // luat:name() when the table is set and has that function.
  void Call(const std::string& functionName) override;
};

class AnimationEvent : public engine::Component {
 public:
  AnimationEvent() = default;
  // A copy starts without a character: the scripts bind each model's own.
  AnimationEvent(const AnimationEvent& other) : Component(other) {}

  std::shared_ptr<ICharacter> character;
  void AddCharacter(std::shared_ptr<ICharacter> c) { character = std::move(c); }

  // The event methods (their argument, the event's text, is not used).
  void OnEnd(const std::string& = "") {}
  void OnAttackTrigger(const std::string& = "") { forward("AttackTrigger"); }
  void OnAttackStart(const std::string& = "") { forward("AttackStart"); }
  void OnAttackEnd(const std::string& = "") { forward("AttackEnd"); }
  void OnDeadEnd(const std::string& = "") { forward("DeadEnd"); }
  void OnDeadEnd1(const std::string& = "") { forward("DeadEnd1"); }
  void OnBeAttackEnd(const std::string& = "") { forward("BeAttackEnd"); }
  void OnSkillTrigger(const std::string& = "") { forward("SkillTrigger"); }
  void OnSkillEnd(const std::string& = "") { forward("SkillEnd"); }
  void OnClimbupEnd(const std::string& = "") { forward("ClimbupEnd"); }
  // n = 1..6: "Story<n>End".
  void OnStoryEnd(int n);
  // The event kEvents[index] (out of range: nothing).
  void OnEvent(size_t index);

  // The event method names with the script method each one calls ("" for
  // OnEnd, which reaches no script), for the bindings and the messages.
  struct EventName {
    const char* method;
    const char* script;
  };
  static const EventName kEvents[];
  static const size_t kEventCount;

 protected:
  // The engine's animation events arrive as messages by method name.
  void Awake() override;

 private:
  void forward(const char* scriptMethod);
};

// The sprite-sheet end listener of a script: fn(table), or fn() without one.
class BaseUVControl : public engine::IUVControl {
 public:
  BaseUVControl(lua::LuaRef fn, lua::LuaRef table) : luat(std::move(table)), luaFun(std::move(fn)) {}
  lua::LuaRef luat;
  lua::LuaRef luaFun;
  void PlayEnd() override;
  // A control for the animator, registered as its end listener.
  static std::shared_ptr<BaseUVControl> Attach(engine::UVTextureAnimator* animator, lua::LuaRef fn, lua::LuaRef table);
};

// A character model's attachment slots, set in the model's template.
class ModelMgr : public engine::Component {
 public:
  engine::Handle<engine::GameObject> weapon, part1, part2, part3, part4, part5;
};

// A shared material whose texture offset moves at most once per deltaFps seconds.
class MaterialInfo {
 public:
  std::shared_ptr<engine::Material> material;
  int32_t useCount = 0;
  float deltaFps = 0;
  double lastUpdateTime = -1;

  // The name is not used: the offset always goes to "_MainTex".
  void SetTextureOffset(const std::string& name, engine::Vector2 offset);
  void Destroy() { material.reset(); }
};

// The display surface of sprite-sheet animations on user-interface objects.
class UVImage : public engine::Image {};

struct TexInfo {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int64_t bytes = 0;
};

namespace battle {
// Util.GetAnimationEvent: the object's component, or null.
AnimationEvent* GetAnimationEvent(engine::GameObject* object);
// Util.AndAnimationEventCharacter: a character for the table, bound to the component.
void AndAnimationEventCharacter(AnimationEvent* animationEvent, lua::LuaRef table);
// Util.AddUVAnimatorCtrl.
void AddUVAnimatorCtrl(engine::UVTextureAnimator* animator, lua::LuaRef fn, lua::LuaRef table);
}  // namespace battle
