// TickManager: the per-frame callback list that the game manager runs once
// per frame. Callbacks are compared by identity: make one with MakeAction
// and keep it to remove it later.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class TickManager {
 public:
  using Action = std::shared_ptr<const std::function<void()>>;
  static Action MakeAction(std::function<void()> fn);

  // Appends (the same action added twice runs twice).
  static void AddTick(Action action);
  // Removes the first occurrence when present.
  static void RemoveTick(const Action& action);
  // Runs every action in list order; actions added during the pass run in it.
  static void Update();

  static int count;  // kept for scripts; the host does not use it
  static size_t Size();
  static void reset();

 private:
  static std::vector<Action>& actions();
};
