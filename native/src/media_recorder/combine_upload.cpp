/*
 * Turns a finished screen recording into one MP4 and hands it to the uploads. The request's video
 * files and audio go through the join, the sources are removed, and only then is it decided
 * whether uploads start. That decision reads a process-wide set of output names, which a separate
 * call fills and the join empties of its own name.
 */
#include "media_recorder/combine_upload.hpp"

#include <set>

#include "audio_recorder/records.hpp"
#include "cloud/upload_tasks.hpp"
#include "media_recorder/combine.hpp"
#include "media_recorder/recordings_dir.hpp"
#include "platform/guarded.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora::media_recorder {
namespace {

// The output names whose joins are to start no upload.
Guarded<std::set<std::string>>& withheld_names() {
    // One set shared by both functions below, built on the first call.
    static Guarded<std::set<std::string>> names;
    return names;
}

// Looks up and removes under one lock, so a withheld name stops one join: erase gives 1 the first
// time, 0 after.
bool take_withheld(const std::string& output_filename) { return withheld_names().lock()->erase(output_filename) > 0; }

}  // namespace

void withhold_join_uploads(const std::string& output_filename) { withheld_names().lock()->insert(output_filename); }

Json combine_audio_video_and_upload(AppHandle& app, const CombineUploadRequest& request) {
    log_out("🎬 Combining audio and video files (background upload):");
    // The first stretch must lead: timing holds one span per file, matched by position.
    std::vector<std::string> videos{request.video_path};
    videos.insert(videos.end(), request.later_video_paths.begin(), request.later_video_paths.end());
    for (const std::string& video : videos) log_out("  Video: " + lossy_utf8(video));
    log_out("  Audio: " + lossy_utf8(request.audio_path));
    log_out("  Output: " + lossy_utf8(request.output_filename));

    Joined joined = join_audio_video(videos, request.audio_path, request.output_filename, request.timing);
    const std::string combined = path_text(joined.output);
    log_out("✓ Combined file created: " + combined);

    // The join answers only a result proven to hold the whole recording: the sources can go.
    remove_sources(videos, request.audio_path);

    // Asked after the join, so a name withheld while it ran still counts. The key is the requested
    // name, even if the MP4 was renamed.
    if (take_withheld(request.output_filename)) {
        log_out("✓ The page withheld the uploads (a sign-out or a close): the file stays");
        Json answer = StopAndUploadRecordingResponse{combined, false}.to_json();
        answer["uploadsWithheld"] = true;
        return answer;
    }

    // Under the page's name, or the one the join took when that was taken.
    const std::string remote_name = joined.renamed ? joined.output.filename().string() : request.output_filename;
    start_storage_upload(app, {StorageUploadOrigin::CombinedRecording, joined.output, request.storage_base_url,
                               request.access_token, remote_name});
    bool summarizing = false;
    if (request.summarize_base_url) {
        log_out("run here summarize_api_base_url: " + lossy_utf8(*request.summarize_base_url));
        // A blank address counts as none: the storage upload still runs and isSummarizing stays
        // false.
        if (!is_blank(*request.summarize_base_url)) {
            log_out("combined_path_clone.clone(): " + combined);
            start_summary_upload(app, joined.output, *request.summarize_base_url, request.access_token);
            summarizing = true;
        }
    }
    log_out("✓ Returning combined file path immediately (upload in background)");
    return StopAndUploadRecordingResponse{combined, summarizing}.to_json();
}

}  // namespace velmora::media_recorder
