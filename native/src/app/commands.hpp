#pragma once
#include "command/command_table.hpp"

namespace velmora {

// The program's whole command surface: every module's commands, each declared in its module's header.
CommandTable build_command_table();

// The greeting and the deep-link commands.
void register_shell_commands(CommandTable& table);

}  // namespace velmora
