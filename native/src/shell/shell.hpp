#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"
#include "command/command_table.hpp"
#include "context/application_context.hpp"

namespace velmora::shell {

struct Startup {
    const ApplicationContext& context;
    const CommandTable& commands;
    Shared<AudioRecorder> audio;
    Shared<VideoRecorder> video;
    // Runs once in the running instance, before the window opens.
    std::function<void()> setup_hook;
    // Runs in the running instance when the program is launched again, with that launch's
    // arguments and working folder.
    std::function<void(AppHandle&, const std::vector<std::string>&, const std::string&)> on_second_instance;
    // Launch arguments that start with it are links the page receives once it is ready.
    std::string_view link_prefix;
    // Whether a recording runs (or is paused): closing the window then asks the page first.
    std::function<bool()> recording_runs;
    int argc;
    char** argv;
};

// The switch that lets a WebDriver session drive the window; only tests start the program with it.
inline constexpr const char* kAutomationSwitch = "--automation";
// The switch that gives the web view its mock screen and microphone in place of the real ones;
// only tests start the program with it.
inline constexpr const char* kMockCaptureSwitch = "--mock-capture-devices";

// Opens the window and runs the event loop until the application quits. A second launch hands
// its arguments to the running instance and returns when that instance has handled them.
// Throws std::runtime_error when the shell cannot build or run the application.
void run(Startup startup);

}  // namespace velmora::shell
