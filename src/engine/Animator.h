// The animator as the headless engine has it: a component that plays named
// states of its controller. Nothing is drawn; what plays is observable state
// (the current state and how long it has played, at the animator's speed).
//
// A state may have a clip: its length, whether it loops, and timed events.
// An event is delivered as the engine delivers animation events, by method
// name: SendMessage(functionName, stringParameter) on the animated object,
// once each time the clip's time passes the event's time (every cycle of a
// looping clip). A non-looping clip holds its last pose past its length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {

class ComponentRegistry;

struct AnimationEventInfo {
  float time = 0;  // seconds into the clip
  std::string functionName;
  std::string stringParameter;
};

struct AnimationClip {
  std::string name;  // the state that plays it
  float length = 1;
  bool loop = false;
  std::vector<AnimationEventInfo> events;  // by time
};

class Animator : public Component {
 public:
  std::string controller;           // the controller asset's name; "" for none
  std::vector<std::string> states;  // the controller's states; empty (and no clips): any name plays
  std::vector<AnimationClip> clips;
  float speed = 1;

  // Starts the state from its beginning. A name the controller does not have
  // is refused with a warning (the current state goes on).
  bool Play(const std::string& stateName);
  const std::string& currentState() const { return current_; }
  // Seconds of game time the current state has played, times `speed`.
  float stateTime() const { return time_; }
  bool HasState(const std::string& stateName) const;
  // The clip of a state, or null.
  const AnimationClip* FindClip(const std::string& stateName) const;

 protected:
  void Update() override;

 private:
  // Delivers the events of the clip between two clip times (from exclusive,
  // to inclusive; from < 0 includes an event at 0). False once a handler
  // switched the state or destroyed the object.
  bool fire(size_t clipIndex, float from, float to);

  std::string current_;
  float time_ = 0;
  bool fresh_ = false;  // no update since Play: an event at time 0 is still due
  size_t plays_ = 0;    // counts Play calls: a handler that plays again ends the walk
};

void registerAnimator(ComponentRegistry& registry);

}  // namespace engine
