#include "commands.hpp"

namespace velmora {

void register_video_commands(CommandTable&) {}

}  // namespace velmora
