// Process-wide state put back to its start in one call (the tests' host
// reset runs it between cases). Each piece of state registers its own reset
// where it is defined, so no list elsewhere has to learn of a new static:
//
//   // in Md5Manager.cpp, beside the tables it clears
//   const engine::StateReset md5Reset(&Md5Manager::reset);
//
// Register from the .cpp that defines the state, never from a header or a
// file of its own: the linker keeps an object file of a static library only
// when something uses it, and then its registration comes along; state that
// no linked code uses is not there to reset. State in a header (an inline
// static) moves into a .cpp before it registers.
#pragma once

namespace engine {

// When a reset runs. Objects that hold scene objects let go of them before
// the scene is cleared; everything else follows the scene.
enum class ResetStage { BeforeScene, Scene, AfterScene };

// Registers `reset` for ResetProcessState(); declare one at namespace scope.
// Resets of one stage run in registration order, which differs between
// programs: they must not depend on each other.
class StateReset {
 public:
  explicit StateReset(void (*reset)(), ResetStage stage = ResetStage::AfterScene);
  StateReset(const StateReset&) = delete;
  StateReset& operator=(const StateReset&) = delete;
};

// Runs every registered reset, stage by stage. Main thread only.
void ResetProcessState();

}  // namespace engine
