/*
 * Asks the check about one candidate at a time and stops at the first taken or failed; an empty
 * list gives none, not a failure.
 */
#include "platform/ffmpeg_search.hpp"

namespace velmora {

Result<std::optional<std::filesystem::path>> search_ffmpeg(const std::vector<std::filesystem::path>& candidates,
                                                           const FfmpegCheck& check) {
    for (const auto& candidate : candidates) {
        Result<bool> taken = check(candidate);
        if (!taken) return Failure{taken.error()};
        if (*taken) return std::optional(candidate);
    }
    return std::optional<std::filesystem::path>();
}

}  // namespace velmora
