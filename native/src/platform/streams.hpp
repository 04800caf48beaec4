#pragma once
#include <gio/gio.h>

#include <cstddef>
#include <string>

#include "platform/result.hpp"

namespace velmora {

// Reads `stream` to its end; blocks, so it runs off the main thread. Fails with the stream's error,
// or when the stream holds more than `limit` bytes (then it stops reading just past the limit).
Result<std::string> read_to_end(GInputStream* stream, std::size_t limit);

}  // namespace velmora
