// The per-frame driver: a component that raises the scripts' per-frame
// events through the bootstrap's globals, and frees dropped references at
// the end of every frame.
//
//   fixed steps   FixedUpdate(step) for every Time.fixedDeltaTime (0.02 s by
//                 default) of scaled time (at most 1/3 s per frame), before
//                 Update, as engines usually do
//   Update        Update(deltaTime, unscaledDeltaTime)
//   LateUpdate    LateUpdate()
//   end of frame  State::releasePending()
//
// It holds no pointer that can dangle: a closed state makes it idle.
#pragma once

#include <memory>

#include "engine/Component.h"
#include "engine/Routine.h"

namespace engine {
class GameObject;
}

namespace lua {

class State;
struct StateCore;

class LuaLooper final : public engine::Component {
 public:
  static constexpr double kMaxFixedTimePerFrame = 1.0 / 3;

  LuaLooper() = default;
  LuaLooper(const LuaLooper&) = delete;  // tied to one state: left out of copies

  // Adds the driver to `host` for `state` (the one already there when present).
  static LuaLooper* Attach(engine::GameObject& host, State& state);

  std::string typeName() const override { return "LuaLooper"; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void LateUpdate() override;

 private:
  State* state() const;
  static engine::Routine releaseEachFrame(std::weak_ptr<StateCore> core);

  std::weak_ptr<StateCore> core_;
  double fixedBacklog_ = 0;
  engine::Coroutine releaser_;
};

}  // namespace lua
