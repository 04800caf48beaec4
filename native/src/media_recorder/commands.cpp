#include "commands.hpp"

namespace velmora {

void register_media_commands(CommandTable&) {}

}  // namespace velmora
