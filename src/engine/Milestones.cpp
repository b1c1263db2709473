#include "engine/Milestones.h"

#include "engine/StateReset.h"
#include "engine/Time.h"

namespace engine {

namespace {
struct MilestoneState {
  std::vector<std::pair<std::string, double>> reached;
  std::function<void(const std::string&)> listener;
};
MilestoneState& state() {
  static MilestoneState s;
  return s;
}
}  // namespace

void Milestones::reach(const std::string& name) {
  auto& s = state();
  if (!reached(name)) s.reached.emplace_back(name, Time::realtimeSinceStartup());
  if (s.listener) s.listener(name);
}

bool Milestones::reached(const std::string& name) { return reachedAt(name) >= 0; }

double Milestones::reachedAt(const std::string& name) {
  for (auto& [n, t] : state().reached)
    if (n == name) return t;
  return -1;
}

std::vector<std::pair<std::string, double>> Milestones::all() { return state().reached; }

void Milestones::setListener(std::function<void(const std::string&)> listener) {
  state().listener = std::move(listener);
}

void Milestones::reset() { state() = MilestoneState{}; }
const StateReset milestonesReset(&Milestones::reset);

}  // namespace engine
