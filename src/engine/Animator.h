// The animator as the headless engine has it: a component that plays named
// states of its controller. Nothing is drawn; what plays is observable state
// (the current state and how long it has played, at the animator's speed).
#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {

class ComponentRegistry;

class Animator : public Component {
 public:
  std::string controller;           // the controller asset's name; "" for none
  std::vector<std::string> states;  // the controller's states; empty: any name plays
  float speed = 1;

  // Starts the state from its beginning. A name the controller does not have
  // is refused with a warning (the current state goes on).
  bool Play(const std::string& stateName);
  const std::string& currentState() const { return current_; }
  // Seconds of game time the current state has played, times `speed`.
  float stateTime() const { return time_; }
  bool HasState(const std::string& stateName) const;

 protected:
  void Update() override;

 private:
  std::string current_;
  float time_ = 0;
};

void registerAnimator(ComponentRegistry& registry);

}  // namespace engine
