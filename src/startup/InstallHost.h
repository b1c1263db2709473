// The composition root's wiring: the ports that the layers below reach the
// layers above through, installed once by the process's entry (the CLI, a
// test's host reset) before the first scene starts.
#pragma once

// Installs the start-up command that AppFacade.StartUp runs, the script
// bindings every new Lua state gets, the panels' script behaviours and the
// battle layers. Calling it again changes nothing.
void InstallHost();
