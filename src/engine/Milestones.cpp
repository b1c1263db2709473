/*
 * Records when named moments of a run are first reached and tells one listener about each reach.
 * reach() appends to two lists that share an index, one with frame times and one with wall-clock
 * moments, and the lookups search them by name. Both lists and the listener sit in one static
 * state, which reset() replaces whole.
 */
#include "engine/Milestones.h"

#include "engine/StateReset.h"
#include "engine/Time.h"

namespace engine {

namespace {
struct MilestoneState {
  std::vector<std::pair<std::string, double>> reached;
  std::vector<std::chrono::steady_clock::time_point> wall;  // beside `reached`
  std::function<void(const std::string&)> listener;
};
MilestoneState& state() {
  static MilestoneState s;
  return s;
}
}  // namespace

void Milestones::reach(const std::string& name) {
  auto& s = state();
  if (!reached(name)) {
    s.reached.emplace_back(name, Time::unscaledTime());  // the frame's time
    s.wall.push_back(std::chrono::steady_clock::now());
  }
  // Runs after the recording, so the listener already finds the name reached.
  if (s.listener) s.listener(name);
}

// Relies on recorded times being zero or more, since -1 stands for not reached.
bool Milestones::reached(const std::string& name) { return reachedAt(name) >= 0; }

double Milestones::reachedAt(const std::string& name) {
  for (auto& [n, t] : state().reached)
    if (n == name) return t;
  return -1;
}

std::optional<std::chrono::steady_clock::time_point> Milestones::reachedAtWall(const std::string& name) {
  auto& s = state();
  for (size_t i = 0; i < s.reached.size(); ++i)
    if (s.reached[i].first == name) return s.wall[i];
  return std::nullopt;
}

std::vector<std::pair<std::string, double>> Milestones::all() { return state().reached; }

void Milestones::setListener(std::function<void(const std::string&)> listener) {
  state().listener = std::move(listener);
}

void Milestones::reset() { state() = MilestoneState{}; }
const StateReset milestonesReset(&Milestones::reset);

}  // namespace engine
