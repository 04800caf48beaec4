#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/result.hpp"

namespace velmora {

// How a recorder judges one candidate for the ffmpeg program: true takes it, false goes on to the
// next; a failure ends the whole search with its text.
using FfmpegCheck = std::function<Result<bool>(const std::filesystem::path&)>;

// The one search for ffmpeg: the first of `candidates`, in the caller's order, that `check` takes;
// none when it takes none. Each recorder passes its own places, its own check and its own texts.
Result<std::optional<std::filesystem::path>> search_ffmpeg(const std::vector<std::filesystem::path>& candidates,
                                                           const FfmpegCheck& check);

}  // namespace velmora
