// The headless animator.
#include "engine/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace engine {

// With both lists empty nothing is known about the controller, so every name is accepted.
// Otherwise a name counts when it is in either list, so a clip need not be repeated among the
// states.
bool Animator::HasState(const std::string& stateName) const {
  if (states.empty() && clips.empty()) return true;
  return std::find(states.begin(), states.end(), stateName) != states.end() || FindClip(stateName) != nullptr;
}

// The first clip of that name wins. The pointer leads into `clips` and is invalid once that vector
// changes.
const AnimationClip* Animator::FindClip(const std::string& stateName) const {
  for (const AnimationClip& clip : clips)
    if (clip.name == stateName) return &clip;
  return nullptr;
}

bool Animator::Play(const std::string& stateName) {
  if (stateName.empty() || !HasState(stateName)) {
    Log::warning("Animator on '" + gameObject().name() + "' has no state '" + stateName + "'");
    return false;
  }
  current_ = stateName;
  time_ = 0;
  fresh_ = true;
  // Counted even when the same state starts again, so fire notices a replay that a comparison of
  // names would miss.
  ++plays_;
  return true;
}

bool Animator::fire(size_t clipIndex, float from, float to) {
  // By index, re-read after every handler: a handler may change the clips.
  for (size_t i = 0; clipIndex < clips.size() && i < clips[clipIndex].events.size(); ++i) {
    const AnimationEventInfo& e = clips[clipIndex].events[i];
    // The open start and closed end keep neighbouring steps from delivering an event twice: one at
    // 0.5 fires in the step 0.4 to 0.5 and not in 0.5 to 0.6.
    if (!(e.time > from && e.time <= to)) continue;
    const size_t played = plays_;
    gameObject().SendMessage(e.functionName, e.stringParameter);
    // Disabling the animator from a handler also ends the walk, as the rest of the events belong
    // to a state that is no longer playing.
    if (isDestroyed() || gameObject().isDestroyed() || !isActiveAndEnabled() || plays_ != played) return false;
  }
  return true;
}

// Moves the clock on and delivers the events in between. The time and `fresh_` are both updated
// before any handler runs, so a handler's Play, which sets them anew, is not overwritten
// afterwards.
void Animator::Update() {
  if (current_.empty()) return;
  const float before = time_;
  time_ += Time::deltaTime() * speed;
  const AnimationClip* clip = FindClip(current_);
  // A start of -1 lies before every time from 0 on, which brings an event at exactly 0 into the
  // first step.
  const float from = fresh_ ? -1.0f : before;
  fresh_ = false;
  if (!clip || clip->events.empty()) return;
  // fire takes an index because a pointer would dangle if a handler replaced the clips.
  const size_t index = static_cast<size_t>(clip - clips.data());
  const float length = clip->length;
  if (!clip->loop || length <= 0) {
    // The window is cut at the clip's end, and later steps start at or past it and deliver
    // nothing. With length 1.2, a step from 1.1 to 1.3 covers 1.1 to 1.2.
    if (from < length) fire(index, from, std::min(time_, std::max(length, 0.0f)));
    return;
  }
  // A looping clip: each cycle the step crosses (bounded per frame).
  double cycleStart = std::floor(std::max(before, 0.0f) / length) * length;
  // With length 1, a step from 2.75 to 3.25 has cycleStart 2 and localFrom 0.75. The loop then
  // delivers 0.75 to 1, and the next cycle from its start to 0.25.
  float localFrom = from < 0 ? -1.0f : static_cast<float>(before - cycleStart);
  for (int cycles = 0; cycles < 64 && cycleStart <= time_; ++cycles) {
    const float localTo = static_cast<float>(std::min<double>(time_ - cycleStart, length));
    if (!fire(index, localFrom, localTo)) return;
    cycleStart += length;
    localFrom = -1.0f;  // the next cycle starts at its time 0
  }
}

namespace {
// The names are gathered in a local list and moved in at the end, so a bad entry leaves the
// animator's states as they were.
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

// [{"name": "dead", "length": 1.2, "loop": false,
//   "events": [{"time": 1.1, "function": "OnDeadEnd", "parameter": ""}]}]
bool readClips(Animator& animator, const Json& j, std::string& why) {
  if (!j.is_array()) {
    why = "expected an array of clips";
    return false;
  }
  std::vector<AnimationClip> clips;
  for (const Json& c : j) {
    AnimationClip clip;
    if (!c.is_object() || !c.contains("name") || !readValue(c["name"], clip.name, why) || clip.name.empty()) {
      // A reason already given by readValue is more exact and is kept.
      if (why.empty()) why = "a clip needs a name";
      return false;
    }
    if (c.contains("length") && !readValue(c["length"], clip.length, why)) return false;
    if (c.contains("loop") && !readValue(c["loop"], clip.loop, why)) return false;
    if (auto events = c.find("events"); events != c.end()) {
      if (!events->is_array()) {
        why = "a clip's events are an array";
        return false;
      }
      for (const Json& e : *events) {
        AnimationEventInfo info;
        if (!e.is_object() || !e.contains("function") || !readValue(e["function"], info.functionName, why)) {
          if (why.empty()) why = "an event needs a function";
          return false;
        }
        if (e.contains("time") && !readValue(e["time"], info.time, why)) return false;
        if (e.contains("parameter") && !readValue(e["parameter"], info.stringParameter, why)) return false;
        clip.events.push_back(std::move(info));
      }
      // fire delivers in list order, so events must be sorted by time; the stable sort keeps
      // events of equal time in the order they were written.
      std::stable_sort(clip.events.begin(), clip.events.end(),
                       [](const AnimationEventInfo& a, const AnimationEventInfo& b) { return a.time < b.time; });
    }
    clips.push_back(std::move(clip));
  }
  animator.clips = std::move(clips);
  return true;
}
}  // namespace

// `states` and `clips` go through the readers above, which check their shape; the two plain fields
// are bound directly.
void registerAnimator(ComponentRegistry& registry) {
  registry.add<Animator>("Animator")
      .field("controller", &Animator::controller)
      .custom("states", readStates)
      .custom("clips", readClips)
      .field("speed", &Animator::speed);
}

}  // namespace engine
