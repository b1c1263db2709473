// The headless animator.
#include "engine/Animator.h"

#include <algorithm>

#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace engine {

bool Animator::HasState(const std::string& stateName) const {
  return states.empty() || std::find(states.begin(), states.end(), stateName) != states.end();
}

bool Animator::Play(const std::string& stateName) {
  if (stateName.empty() || !HasState(stateName)) {
    Log::warning("Animator on '" + gameObject().name() + "' has no state '" + stateName + "'");
    return false;
  }
  current_ = stateName;
  time_ = 0;
  return true;
}

void Animator::Update() {
  if (!current_.empty()) time_ += Time::deltaTime() * speed;
}

namespace {
bool readStates(Animator& animator, const Json& j, std::string& why) {
  if (!j.is_array()) {
    why = "expected an array of state names";
    return false;
  }
  std::vector<std::string> states;
  for (const Json& name : j) {
    if (!name.is_string() || name.get<std::string>().empty()) {
      why = "a state name must be a non-empty string";
      return false;
    }
    states.push_back(name.get<std::string>());
  }
  animator.states = std::move(states);
  return true;
}
}  // namespace

void registerAnimator(ComponentRegistry& registry) {
  registry.add<Animator>("Animator")
      .field("controller", &Animator::controller)
      .custom("states", readStates)
      .field("speed", &Animator::speed);
}

}  // namespace engine
