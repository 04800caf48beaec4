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
// {"localFilePath", "isSummarizing"}; with its uploads withheld it starts none and answers
// "uploadsWithheld": true as well. Throws MediaError with the join's text; then nothing is removed
// and nothing uploaded.
Json combine_audio_video_and_upload(AppHandle& app, const CombineUploadRequest& request);

// The join of `output_filename`, running or still to come, starts no upload (its recording's
// sign-in has ended). A join whose uploads have started already goes on as it is. The page gives
// every recording a name of its own, so a name is withheld once and taken by its join.
void withhold_join_uploads(const std::string& output_filename);

}  // namespace velmora::media_recorder
