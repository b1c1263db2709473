// `velmor demo --play catch`: the catch mini-game of the demo content played
// by a bot on the stepped clock, so the same seed gives the same game to the
// frame: the demo content is packed, the client starts the package's scene
// "catch.scene.json", and before every frame the bot holds the left or right
// arrow key (the engine's synthetic input, as a player's keys) to bring the
// catcher under the lowest item still above it. Prints the score and the
// items missed.
#pragma once

#include <string>

#include "tools/Demo.h"

namespace tools {

// The games --play knows.
extern const char* const kPlayableGames[1];

// Exit codes as runDemo's; 2 for an unknown game or a --seconds out of range.
int playDemoGame(const DemoOptions& options);

}  // namespace tools
