/*
 * Starts uploads in the background and reports how they end. Each start function moves its
 * arguments into a task spawned on the app and returns without the result; the task receives a
 * stop token, which it passes into the HTTP limits. A storage upload reports to the log alone,
 * while a summary upload also emits a "summarize-status" event built by one of the two event
 * functions. The two require functions are separate checks that the start functions do not run, so
 * a caller who wants to refuse bad input at once must call them first.
 */
#include "cloud/upload_tasks.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "cloud/upload_service.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace {

// Logs, when the task ends, that quitting cancelled the upload of `local_path`; the file stays.
class CancelNote {
public:
    CancelNote(std::stop_token cancel, std::filesystem::path local_path)
        : cancel_(std::move(cancel)), local_path_(std::move(local_path)) {}
    // Reads the token at the end of the task, whichever way the task's scope is left, so the
    // upload code needs no cancellation message of its own.
    ~CancelNote() {
        if (cancel_.stop_requested())
            log_err("⏹ Upload cancelled as the program quits; the local file stays: " + path_text(local_path_));
    }
    // A copy would log the same note a second time when destroyed.
    CancelNote(const CancelNote&) = delete;
    CancelNote& operator=(const CancelNote&) = delete;

private:
    std::stop_token cancel_;
    std::filesystem::path local_path_;
};

// Requests of a background upload: the default limits, ended early when the uploads stop.
http::Limits background_limits(std::stop_token cancel) {
    // Starting from the defaults keeps background uploads on the same limits as direct ones; the
    // token is the one difference.
    http::Limits limits;
    limits.cancel = std::move(cancel);
    return limits;
}

// The upload is the same for each origin, which only selects the wording of the log lines.
// Failures end here in the log, as no caller waits for a result.
void run_storage_upload(const StorageUpload& upload, const http::Limits& limits) {
    const std::string path = path_text(upload.local_path);
    const bool video = upload.origin == StorageUploadOrigin::ScreenRecording;
    log_out(std::string("🚀 Starting background upload for") + (video ? " video: " : ": ") + path);
    auto stored = upload_service::upload_recording_via_signed_url(upload.remote_name, upload.storage_base_url,
                                                                  upload.access_token, upload.local_path, limits);
    switch (upload.origin) {
        case StorageUploadOrigin::AudioRecording:
            if (stored) {
                log_out("✅ Upload completed successfully for " + path);
                log_out("   Remote file name: " + *stored);
            } else {
                log_err("❌ Upload failed for " + path + ": " + stored.error());
            }
            break;
        case StorageUploadOrigin::CombinedRecording:
            if (stored) {
                log_out("✅ Background upload completed successfully");
                log_out("   Combined file: " + path);
                log_out("   Remote file name: " + *stored);
            } else {
                log_err("❌ Background upload failed for " + path + ": " + stored.error());
                log_out("   Local file is still available: " + path);
            }
            break;
        case StorageUploadOrigin::ScreenRecording:
            if (stored) {
                log_out("✅ Video upload completed successfully for " + path);
                log_out("   Remote file name: " + *stored);
            } else {
                log_err("❌ Video upload failed for " + path + ": " + stored.error());
            }
            break;
    }
}

// Returns the event to send in both outcomes and emits nothing itself, which leaves the sending to
// one place in the task.
Json run_summary_upload(const std::filesystem::path& local_path, const std::string& base_url,
                        const std::string& access_token, const http::Limits& limits) {
    const std::string path = path_text(local_path);
    log_out("🚀 Starting background upload to summarize API for: " + path);
    auto answer = summary_service::upload_file_to_summarize_api(base_url, access_token, local_path, limits);
    if (!answer) {
        log_err("❌ Upload to summarize API failed for " + path + ": " + answer.error());
        return summarize_failed_event(answer.error());
    }
    const auto& status = answer->data.status_convert;
    log_out("✅ Upload to summarize API completed successfully for " + path);
    log_out(std::string("   Response - is_converting: ") + (status.is_converting ? "true" : "false") +
            ", tracking_key: " + status.tracking_key);
    return summarizing_event(answer->data);
}

}  // namespace

void start_storage_upload(AppHandle& app, StorageUpload upload) {
    // The task owns its copy of the upload data, because the caller's arguments are gone by the
    // time it runs.
    app.spawn([upload = std::move(upload)](std::stop_token cancel) {
        // Declared first, so it is destroyed last and its line follows the upload's own. It takes
        // a copy of the token, which must happen before the token is moved into the limits.
        const CancelNote note(cancel, upload.local_path);
        try {
            run_storage_upload(upload, background_limits(std::move(cancel)));
        } catch (const std::exception& e) {
            log_err("❌ Upload failed for " + path_text(upload.local_path) + ": " + e.what());
        }
    });
}

void start_summary_upload(AppHandle& app, std::filesystem::path local_path, std::string summarize_base_url,
                          std::string access_token) {
    // The app is captured by reference, unlike the moved strings, so it must outlive the task,
    // which still emits through it after the upload.
    app.spawn([&app, local_path = std::move(local_path), base_url = std::move(summarize_base_url),
               access_token = std::move(access_token)](std::stop_token cancel) {
        const CancelNote note(cancel, local_path);
        // Exactly one event, whatever happens on the way.
        std::optional<Json> event;
        try {
            // Either this assignment or the one in the handler fills the optional, which is what
            // makes reading it below valid after a standard exception.
            event = run_summary_upload(local_path, base_url, access_token, background_limits(std::move(cancel)));
        } catch (const std::exception& e) {
            std::string text = std::string("Failed to upload file to summarize API: ") + e.what();
            log_err("❌ Upload to summarize API failed for " + path_text(local_path) + ": " + text);
            event = summarize_failed_event(text);
        }
        // Kept apart from the block above: if emitting threw in there, its handler would prepare a
        // FAILED event for an upload that had succeeded. A failure to emit is logged and not
        // retried.
        try {
            if (auto sent = app.emit("summarize-status", *event); !sent)
                log_err("❌ Failed to emit summarize-status: " + sent.error());
        } catch (const std::exception& e) {
            log_err(std::string("❌ Failed to emit summarize-status: ") + e.what());
        }
    });
}

// Gives, for example,
// {"data":{"statusConvert":{"isConverting":true,"trackingKey":"k1"}},"status":"SUMMARIZING"}. The
// status says that the upload was accepted, whatever isConverting holds.
Json summarizing_event(const summary_service::SummaryData& data) {
    return Json{{"data", summary_service::to_json(data)}, {"status", "SUMMARIZING"}};
}

// Has "error" in place of "data", so a receiver should look at "status" before reading either.
Json summarize_failed_event(std::string_view error) { return Json{{"error", error}, {"status", "FAILED"}}; }

// Tests the address first, so when both are blank the failure names storage_api_base_url.
Result<void> require_storage_arguments(std::string_view storage_base_url, std::string_view access_token) {
    if (is_blank(storage_base_url)) return Failure{"storage_api_base_url is required"};
    if (is_blank(access_token)) return Failure{"access_token is required"};
    return {};
}

// Checks only this moment: the file can still vanish before the upload opens it, so the upload
// makes its own test again. A symbolic link is followed, and one that leads nowhere counts as
// missing.
Result<void> require_recorded_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Failure{"Recorded file does not exist: " + path_text(path)};
    return {};
}

}  // namespace velmora
