// A global count of the changes that can move, reorder, show or hide a
// user-interface control: transform and rect-transform writes, parent and
// sibling changes, objects made, activated or destroyed, components added,
// enabled or destroyed, the screen size. Whoever keeps something worked out
// from the scene (the event system's list of raycast targets) keeps the
// count it was built at and builds again once the count differs.
#pragma once

#include <cstdint>

namespace engine {

class UIGeneration {
 public:
  static std::uint64_t current() { return counter_; }
  static void bump() { ++counter_; }

 private:
  static inline std::uint64_t counter_ = 1;
};

}  // namespace engine
