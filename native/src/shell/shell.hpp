#pragma once
#include <functional>

#include "command/command_table.hpp"
#include "context/application_context.hpp"

namespace velmora::shell {

struct Startup {
    const ApplicationContext& context;
    const CommandTable& commands;
    Shared<AudioRecorder> audio;
    Shared<VideoRecorder> video;
    std::function<void()> setup_hook;
    int argc;
    char** argv;
};

// Opens the window and runs the event loop until the application quits.
// Throws std::runtime_error when the shell cannot build or run the application.
void run(Startup startup);

}  // namespace velmora::shell
