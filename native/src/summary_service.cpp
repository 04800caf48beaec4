/*
 * Registers nothing: the command table passed in stays as it was.
 */
#include "commands.hpp"

namespace velmora {

void register_summary_commands(CommandTable&) {}

}  // namespace velmora
