#include "commands.hpp"

namespace velmora {

void register_audio_commands(CommandTable&) {}

}  // namespace velmora
