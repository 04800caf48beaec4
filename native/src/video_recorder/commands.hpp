#pragma once
#include "command/command_table.hpp"

namespace velmora {

// The native screen recorder's commands, its diagnostics and its stop-and-upload.
void register_video_commands(CommandTable& table);

}  // namespace velmora
