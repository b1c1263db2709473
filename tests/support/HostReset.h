// Puts every process-wide piece of the host back to its start: the engine
// (objects, clock, time), settings, caches, the facade and its managers, the
// update and asset registries, the SDK stand-ins. Fixtures call it before and
// after each test, so a test never sees what another one left behind.
#pragma once

namespace testsupport {

void resetHostState();

}  // namespace testsupport
