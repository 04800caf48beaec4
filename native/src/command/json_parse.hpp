#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace velmora {

// Arrays at least this long whose items are all whole numbers 0..255 arrive as bytes.
inline constexpr std::size_t kByteArrayMinLength = 1024;

// Deeper nesting is refused: the values are walked recursively everywhere after the parse.
inline constexpr std::size_t kJsonMaxDepth = 1024;

// Parses one message from the page: the same values nlohmann's parse gives, except that long
// arrays of byte values become Json::binary, which the argument readers take as such an array.
// Invalid JSON, or nesting deeper than kJsonMaxDepth, gives the reason.
Result<Json> parse_json_text(std::string_view text);
// The same, without the reason.
std::optional<Json> parse_json_message(std::string_view text);

// The same array again, for readers that want items: a byte string as an array of numbers.
Json bytes_as_array(const Json& bytes);

}  // namespace velmora
