#pragma once
#include "command/command_table.hpp"

namespace velmora {

// The program's whole command surface.
CommandTable build_command_table();

// Each module adds its own commands to the table.
void register_shell_commands(CommandTable& table);         // commands.cpp
void register_audio_commands(CommandTable& table);         // audio_recorder/commands.cpp
void register_audio_upload_commands(CommandTable& table);  // audio_recorder/stop_and_upload.cpp
void register_video_commands(CommandTable& table);         // video_recorder/commands.cpp
void register_media_commands(CommandTable& table);         // media_recorder/commands.cpp
void register_summary_commands(CommandTable& table);       // summary_service.cpp

}  // namespace velmora
