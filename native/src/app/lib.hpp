#pragma once

namespace velmora {

// Start-up: creates the recorders, builds the application context and runs the shell.
// Returns when the application quits; every start-up failure ends the process with status 101.
void run(int argc, char** argv);

}  // namespace velmora
