#pragma once
#include "command/command_table.hpp"

namespace velmora {

// The audio recorder's commands (commands.cpp) and its stop-and-upload (stop_and_upload.cpp).
void register_audio_commands(CommandTable& table);
void register_audio_upload_commands(CommandTable& table);

}  // namespace velmora
