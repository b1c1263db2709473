// Named moments a run can wait for ("status", "update-done", "prepare-load"...).
// The host marks them as it passes them; the runner's --until watches them.
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Marked by the network manager once event 101 (connection opened) was
// handed to the scripts; `velmor run --until connected` waits for it.
inline constexpr const char* kConnectedMilestone = "connected";

class Milestones {
 public:
  static void reach(const std::string& name);
  static bool reached(const std::string& name);
  // Seconds of unscaled time at which the milestone was first reached; -1 if not yet.
  // That is the time of the frame that reached it (frame time, as the rules see it).
  static double reachedAt(const std::string& name);
  // The wall-clock moment of that first reach, taken when reach() was called
  // (so a frame that blocks before it is charged to the stage it blocked);
  // nullopt if not yet.
  static std::optional<std::chrono::steady_clock::time_point> reachedAtWall(const std::string& name);
  // Every milestone in the order first reached, with its time.
  static std::vector<std::pair<std::string, double>> all();
  // Called on every reach (first or not); for the terminal view and tests.
  static void setListener(std::function<void(const std::string&)> listener);
  static void reset();
};

}  // namespace engine
