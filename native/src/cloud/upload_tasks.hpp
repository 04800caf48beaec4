#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "cloud/summary_service.hpp"
#include "command/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

// The background uploads that the stop-and-upload and combine-and-upload commands start and
// never wait for, and the checks those commands share.
namespace velmora {

// Which command started a storage upload; each has its own log lines.
enum class StorageUploadOrigin {
    AudioRecording,     // stop_and_upload_system_audio_recording
    CombinedRecording,  // combine_audio_video_and_upload
    ScreenRecording,    // stop_and_upload_native_screen_audio_recording
};

// What a storage task owns: copies taken when it starts.
struct StorageUpload {
    StorageUploadOrigin origin;
    std::filesystem::path local_path;
    std::string storage_base_url;
    std::string access_token;
    std::string remote_name;  // the name asked for; the service may store the file under another
};

// Runs the storage upload in the background and returns at once. Its outcome is only logged.
void start_storage_upload(AppHandle& app, StorageUpload upload);

// Runs the summary upload in the background and returns at once. The task emits
// "summarize-status" exactly once: summarizing_event on success, summarize_failed_event on failure.
void start_summary_upload(AppHandle& app, std::filesystem::path local_path, std::string summarize_base_url,
                          std::string access_token);

// The "summarize-status" payloads, keys in sorted order:
// {"data":{"statusConvert":{...}},"status":"SUMMARIZING"} and {"error":"...","status":"FAILED"}.
Json summarizing_event(const summary_service::SummaryData& data);
Json summarize_failed_event(std::string_view error);

// The stop-and-upload commands' checks, made before anything is stopped. Fails with
// "storage_api_base_url is required" or "access_token is required" for a blank value.
[[nodiscard]] Result<void> require_storage_arguments(std::string_view storage_base_url, std::string_view access_token);

// Fails with "Recorded file does not exist: <path>" when the file's metadata cannot be read.
[[nodiscard]] Result<void> require_recorded_file(const std::filesystem::path& path);

}  // namespace velmora
