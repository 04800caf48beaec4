#pragma once
#include "command/command_table.hpp"

namespace velmora {

// The summary upload the page asks for itself.
void register_summary_commands(CommandTable& table);

}  // namespace velmora
