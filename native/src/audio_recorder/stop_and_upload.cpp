/*
 * Provides the page command that ends an audio recording and hands its file to up to two
 * background uploads. Arguments are read and checked first, then the recorder is stopped under its
 * lock, and uploads start only once the lock is released and the file has been checked. The two
 * uploads are chosen independently but use the same access token.
 */
#include "audio_recorder/commands.hpp"

#include <cstdio>

#include "audio_recorder/recorder_call.hpp"
#include "cloud/upload_service.hpp"
#include "cloud/upload_tasks.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace {

// Stops the audio recording, answers at once with the file's path, and leaves the uploads to
// background tasks: storage (logged only) and summary (reported by "summarize-status").
Json stop_and_upload(const Args& args, CommandContext& context) {
    // Both are required even when storage upload is switched off.
    const auto storage_base_url = args.required<std::string>("storageApiBaseUrl");
    const auto access_token = args.required<std::string>("accessToken");
    const auto file_name = args.optional<std::string>("fileName");
    const auto summarize_base_url = args.optional<std::string>("summarizeApiBaseUrl");
    const bool allow_summarize = args.flag("allowSummarize");
    const bool allow_upload_to_storage = args.flag("allowUploadToStorage");

    // Checked before the recorder is touched: a bad call leaves the recording running.
    checked(require_storage_arguments(storage_base_url, access_token));
    // Logs the token's length and not the token; the summary address appears only as "provided".
    log_out("stop_and_upload_system_audio_recording called with: storage_url='" + storage_base_url +
            "', token_len=" + std::to_string(access_token.size()) +
            ", file_name=" + (file_name ? "Some(" + debug_quote(*file_name) + ")" : std::string("None")) +
            ", summarize_url=" + (summarize_base_url ? "Some(\"provided\")" : "None"));

    const StoppedRecording stopped = stop_audio_recording(context);
    const std::filesystem::path& path = stopped.path;
    const std::string shown = path_text(path);
    log_out("Recording stopped successfully. File saved to: " + shown);
    // The recording has already ended here, so a failure stops the uploads but does not bring it
    // back.
    checked(require_recorded_file(path));

    if (allow_upload_to_storage)
        start_storage_upload(context.app, {StorageUploadOrigin::AudioRecording, path, storage_base_url, access_token,
                                           upload_service::remote_file_name(file_name, path)});
    // A missing or blank address turns the summary off without an error, and the page sees
    // isSummarizing as false. True means the upload was started, not that it has finished.
    const bool is_summarizing = allow_summarize && summarize_base_url && !is_blank(*summarize_base_url);
    if (is_summarizing) start_summary_upload(context.app, path, *summarize_base_url, access_token);
    log_out("✅ Recording stopped. Upload running in background.");
    return StopAndUploadRecordingResponse{shown, is_summarizing, stopped.capture}.to_json();
}

}  // namespace

// The handler has internal linkage, so other files reach it through this table entry.
void register_audio_upload_commands(CommandTable& table) {
    table.add("stop_and_upload_system_audio_recording", CommandMode::Async, stop_and_upload);
}

}  // namespace velmora
