// The host reset: every registered piece of process-wide state, then the ports.
#include "support/HostReset.h"

#include "core/Ports.h"
#include "engine/StateReset.h"
#include "startup/InstallHost.h"

namespace testsupport {

void resetHostState() {
  // Each piece of state registered its own reset where it is defined
  // (engine/StateReset.h): load tasks first, then the scene, then the rest.
  engine::ResetProcessState();

  // Every port back to its null object, then the composition root wired again.
  ports::resetAll();
  InstallHost();
}

}  // namespace testsupport
