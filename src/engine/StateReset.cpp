// The registry of process-wide resets (see StateReset.h).
#include "engine/StateReset.h"

#include <vector>

namespace engine {

namespace {

struct Entry {
  void (*reset)();
  ResetStage stage;
};

// Filled by static initialisers of other files: made on first use.
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

}  // namespace

StateReset::StateReset(void (*reset)(), ResetStage stage) {
  if (reset) entries().push_back({reset, stage});
}

void ResetProcessState() {
  for (ResetStage stage : {ResetStage::BeforeScene, ResetStage::Scene, ResetStage::AfterScene})
    for (const Entry& entry : entries())
      if (entry.stage == stage) entry.reset();
}

}  // namespace engine
