// Puts every process-wide piece of the host back to its start: whatever
// registered an engine::StateReset (the engine's objects, clock and time,
// settings, caches, the facade and its managers, the update and asset
// registries, the SDK stand-ins), then the ports. Fixtures call it before and
// after each test, so a test never sees what another one left behind.
#pragma once

namespace testsupport {

void resetHostState();

}  // namespace testsupport
