#pragma once
#include "command/command_table.hpp"

namespace velmora {

// Saving the page's video, the join and combine-and-upload.
void register_media_commands(CommandTable& table);

}  // namespace velmora
