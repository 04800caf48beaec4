#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace velmora {

// Answers and event payloads keep their keys in the order they are written.
using Json = nlohmann::ordered_json;

// Compact JSON text; strings that are not valid UTF-8 get U+FFFD instead of failing.
inline std::string to_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace velmora
