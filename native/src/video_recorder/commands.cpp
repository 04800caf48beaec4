/*
 * Puts the screen recorder's commands into the command table. Most handlers are thin: they read
 * the arguments, call the recorder or a diagnostic and wrap the result as Json, with page_errors
 * around the calls that can throw VideoRecorderError. Starting, stopping and asking for the state
 * share the one recorder in context.video and take its lock; the permission check and the
 * diagnostics need only the app handle. Stop-and-upload is the longer path: it stops the
 * recording, checks the file and leaves the upload to run in the background.
 */
#include "video_recorder/commands.hpp"

#include "cloud/upload_service.hpp"
#include "cloud/upload_tasks.hpp"
#include "command/command_error.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "video_recorder/diagnostics.hpp"
#include "video_recorder/errors.hpp"
#include "video_recorder/recorder.hpp"

namespace velmora {
namespace {

Json stop_and_upload(const Args& args, CommandContext& context) {
    const auto storage_base_url = args.required<std::string>("storageApiBaseUrl");
    const auto access_token = args.required<std::string>("accessToken");
    const auto file_name = args.optional<std::string>("fileName");
    // Checked before the recorder is touched, so that a call with bad storage arguments is refused
    // while the recording is still running.
    checked(require_storage_arguments(storage_base_url, access_token));
    // Only the token's length is logged; the token itself must stay out of the log.
    log_out("stop_and_upload_native_screen_audio_recording called - storage_api_base_url: " + storage_base_url +
            ", access_token length: " + std::to_string(access_token.size()) +
            ", file_name: " + (file_name ? debug_quote(*file_name) : "none"));

    // The lock is a temporary inside the lambda, so it is released once the recording has stopped
    // and is not held during the file check or the start of the upload.
    const std::filesystem::path path =
        page_errors<VideoRecorderError>([&] { return context.video->lock()->stop_recording(); });
    const std::string shown = path_text(path);
    log_out("Video recording stopped successfully. File saved to: " + shown);
    checked(require_recorded_file(path));
    // The answer is the local path and does not wait for the upload, so a later upload failure
    // cannot show up in this command's result.
    start_storage_upload(context.app, {StorageUploadOrigin::ScreenRecording, path, storage_base_url, access_token,
                                       upload_service::remote_file_name(file_name, path, "recording.mp4")});
    log_out("✅ Video recording stopped. Upload running in background.");
    return shown;
}

}  // namespace

void register_video_commands(CommandTable& table) {
    table.add("start_native_screen_audio_recording", CommandMode::Async, [](const Args& args, CommandContext& context) {
        const auto output_path = args.required<std::string>("outputPath");
        const auto options = args.optional<VideoRecordingOptions>("options");
        // Taken after the arguments are read, so a malformed call fails without waiting for the
        // recorder, and then held until the start has finished.
        auto recorder = context.video->lock();
        page_errors<VideoRecorderError>([&] {
            recorder->start_recording(output_path, options.value_or(VideoRecordingOptions::defaults()), context.app);
        });
        // A null value: success has nothing to report.
        return Json();
    });
    table.add("stop_native_screen_audio_recording", CommandMode::Async, [](const Args&, CommandContext& context) {
        return page_errors<VideoRecorderError>(
            [&] { return Json(path_text(context.video->lock()->stop_recording())); });
    });
    table.add("stop_and_upload_native_screen_audio_recording", CommandMode::Async, stop_and_upload);
    // This takes the same lock, so the query waits while a start or stop is in progress.
    table.add("is_native_video_recording", CommandMode::Async,
              [](const Args&, CommandContext& context) { return Json(context.video->lock()->is_recording()); });
    table.add("check_screen_recording_permission_async", CommandMode::Async, [](const Args&, CommandContext& context) {
        return page_errors<VideoRecorderError>(
            [&] { return Json(VideoRecorder::check_screen_recording_permission(context.app)); });
    });
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void.
    table.add("open_windows_privacy_settings", CommandMode::Async, [](const Args&, CommandContext&) -> Json {
        throw CommandError("Windows privacy settings are only available on Windows");
    });
    // Needs no page_errors: debug_ffmpeg_path catches VideoRecorderError itself and writes it into
    // the report.
    table.add("debug_ffmpeg_path", CommandMode::Async,
              [](const Args&, CommandContext& context) { return Json(debug_ffmpeg_path(context.app)); });
    table.add("test_ffmpeg_command", CommandMode::Async, [](const Args&, CommandContext& context) {
        return page_errors<VideoRecorderError>([&] { return Json(test_ffmpeg_command(context.app)); });
    });
    table.add("get_available_audio_devices", CommandMode::Async, [](const Args&, CommandContext& context) {
        return page_errors<VideoRecorderError>([&] { return Json(get_available_audio_devices(context.app)); });
    });
}

}  // namespace velmora
