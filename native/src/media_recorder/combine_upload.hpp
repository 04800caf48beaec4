#pragma once
#include <optional>
#include <string>
#include <vector>

#include "command/app_handle.hpp"
#include "media_recorder/timing.hpp"
#include "platform/json.hpp"

namespace velmora::media_recorder {

// What the page sends to finish a screen recording it made itself.
struct CombineUploadRequest {
    std::string video_path;
    std::vector<std::string> later_video_paths;  // a paused recording's later stretches, in order
    std::string audio_path;
    std::string output_filename;  // also the remote name asked of the storage service
    std::string storage_base_url;
    std::string access_token;
    std::optional<std::string> summarize_base_url;
    JoinTiming timing;  // when the two recorders ran, if known
};

// Joins the recording's video and audio, removes the sources once the result is proven, starts
// the storage upload (and the summary upload when a summary address is given) and answers at once
// {"localFilePath", "isSummarizing"}. Throws MediaError with the join's text; then nothing is
// removed and nothing uploaded.
Json combine_audio_video_and_upload(AppHandle& app, const CombineUploadRequest& request);

}  // namespace velmora::media_recorder
