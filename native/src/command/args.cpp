/*
 * Finds the argument values that the typed readers convert, treating arguments that are not a JSON
 * object as having no keys, and words their errors.
 */
#include "command/args.hpp"

namespace velmora {

CommandError Args::error(std::string_view key, std::string_view reason) const {
    return CommandError("invalid argument `" + std::string(key) + "` for command `" + command_ +
                        "`: " + std::string(reason));
}

const Json* Args::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

}  // namespace velmora
