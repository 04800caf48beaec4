/*
 * Sends a recording to the summary endpoint as a multipart form and turns the reply into a
 * SummaryResponse. The public upload function wraps an internal one, which checks the file,
 * chooses MIME types from the remote name, posts the form and parses the body. Failures come back
 * as values holding a text, and standard exceptions are turned into such values too. The to_json
 * overloads nest the way the structs do and write the same keys that the parser reads.
 */
#include "cloud/summary_service.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "cloud/json_record.hpp"
#include "cloud/upload_service.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace summary_service {
namespace {

// How a recording is sent: the MIME type of each part, by the end of the lower-cased name.
struct Kind {
    // Goes into the log line only; the request does not carry it.
    const char* label;
    // Set in every case, because the "file" part is added for each upload while the other two are
    // optional.
    const char* file_type;
    const char* video_type;  // nullptr: no "video" part
    const char* audio_type;  // nullptr: no "audio" part
};

// Judges by the name alone, not by the file's bytes. "Talk.WAV" is lowered to "talk.wav" and gives
// audio/wav for the parts "file" and "audio"; "clip.mkv" matches no listed ending and goes as
// video/mp4 in the parts "file" and "video".
Kind classify(const std::string& remote_name) {
    const std::string name = utf8_lower(remote_name);
    auto ends = [&](std::initializer_list<std::string_view> suffixes) {
        for (auto suffix : suffixes)
            if (name.ends_with(suffix)) return true;
        return false;
    };
    // A .webm container can hold sound alone or a picture too, and the name does not tell which,
    // so both optional parts are filled and the file goes into the form three times.
    if (ends({".webm"})) return {"ambiguous(webm)", "video/webm", "video/webm", "audio/webm"};
    if (ends({".wav"})) return {"audio", "audio/wav", nullptr, "audio/wav"};
    if (ends({".m4a", ".aac", ".mp3", ".opus"})) return {"audio", "audio/mp4", nullptr, "audio/mp4"};
    return {"video", "video/mp4", "video/mp4", nullptr};  // .mp4, .mov, .mkv and anything else
}

// A status without a case of its own, such as 503, gets the general text. The reply's body plays
// no part in the message.
std::string status_message(long status) {
    switch (status) {
        case 400: return "Bad request. Please verify the file and parameters.";
        case 401: return "Unauthorized. Your session may have expired. Please log in again.";
        case 403: return "Forbidden. Your account does not have access to this feature.";
        case 404: return "Endpoint not found. Please check the API URL configuration.";
        case 413: return "File too large. Please try a smaller file.";
        case 415: return "Unsupported media type. Please upload a supported audio/video format.";
        case 429: return "Too many requests. Please wait a moment and try again.";
        case 500: return "Server error. Please try again later.";
        default: return "Request failed.";
    }
}

// Returns at the first step that fails, so no request is sent until the file has been found,
// opened and measured.
Result<SummaryResponse> upload(std::string_view base_url, std::string_view access_token,
                               const std::filesystem::path& local_path, const http::Limits& limits) {
    const std::string path = path_text(local_path);
    if (struct stat info{}; ::stat(local_path.c_str(), &info) != 0) return Failure{"File does not exist: " + path};
    log_out("Uploading file to summarize API: " + path);

    // No name is requested here, so this is the path's last component, or "recording.wav" when the
    // path yields no usable one. The same name then decides the MIME types.
    const std::string remote_name = upload_service::remote_file_name(std::nullopt, local_path);
    http::Client client(limits);
    const std::string url = http::join_url(base_url, "/summary");
    log_out("Uploading to: " + url);

    auto file = http::FileSource::open(local_path);
    if (!file) return Failure{"Failed to read file for upload: " + file.error()};
    const std::uint64_t size = file->size();
    // Zero is tested apart from the limit below so that an empty file gets its own message: 0
    // bytes stops here, 11 stops at the next test, 12 goes on.
    if (size == 0) return Failure{"File is empty: " + path};
    log_out("Read " + std::to_string(size) + " bytes from " + path);
    if (size < 12) return Failure{"File too small to be valid: " + std::to_string(size) + " bytes"};

    const Kind kind = classify(remote_name);
    log_out(std::string("Uploading file with MIME type: ") + kind.file_type + ", filename: " + remote_name +
            ", kind: " + kind.label);

    // The parts share the one opened file and the one remote name; just the part's name and MIME
    // type differ. The form is declared after the file and so is destroyed before it.
    http::Form form = client.new_form();
    if (auto added = form.add_file_part("file", remote_name, kind.file_type, *file); !added)
        return Failure{"Failed to set MIME type for file: " + added.error()};
    if (kind.video_type != nullptr)
        if (auto added = form.add_file_part("video", remote_name, kind.video_type, *file); !added)
            return Failure{"Failed to set MIME type for video: " + added.error()};
    if (kind.audio_type != nullptr)
        if (auto added = form.add_file_part("audio", remote_name, kind.audio_type, *file); !added)
            return Failure{"Failed to set MIME type for audio: " + added.error()};

    log_out("Sending POST request to: " + url);
    log_out("Request details:");
    log_out("  - Method: POST");
    log_out("  - Content-Type: multipart/form-data");
    log_out("  - File size: " + std::to_string(size) + " bytes");
    log_out("  - Filename: " + remote_name);
    log_out(std::string("  - MIME type: ") + kind.file_type);
    log_out("  - Parts: file, video, audio");

    auto answer = client.post_form(url, access_token, form);
    // No usable exchange took place in this case; a reply that arrived with a failing status is
    // handled further down and worded by status_message.
    if (!answer) return Failure{"Failed to upload file to summarize API: " + answer.error()};
    log_out("Received response status: " + http::status_text(answer->status));
    if (!answer->success()) return Failure{"Summarize API upload failed: " + status_message(answer->status)};

    SummaryResponse response;
    try {
        // Only an unreadable answer is caught here, since its message needs the body. Other
        // standard exceptions pass on to the public wrapper.
        response = read_summary_response(answer->body);
    } catch (const RecordError& e) {
        log_out(std::string("⚠️ Failed to parse summarize API response as JSON: ") + e.what());
        const std::string quoted = http::body_excerpt(answer->body);
        log_out("⚠️ Response body was: " + quoted);
        return Failure{std::string("Failed to decode summarize API response: ") + e.what() +
                       " (response was: " + quoted + ")"};
    }
    log_out("✅ Upload completed successfully to summarize API for " + path);
    log_out(std::string("📊 Response - is_converting: ") +
            (response.data.status_convert.is_converting ? "true" : "false") +
            ", tracking_key: " + response.data.status_convert.tracking_key);
    return response;
}

}  // namespace

Json to_json(const StatusConvert& status) {
    return Json{{"isConverting", status.is_converting}, {"trackingKey", status.tracking_key}};
}

Json to_json(const SummaryData& data) { return Json{{"statusConvert", to_json(data.status_convert)}}; }

Json to_json(const SummaryResponse& response) { return Json{{"data", to_json(response.data)}}; }

// Either fills both fields or throws: a missing field makes the reader throw, so the struct's
// defaults are not mistaken for the service's answer.
SummaryResponse read_summary_response(std::string_view body) {
    SummaryResponse response;
    StatusConvert& status = response.data.status_convert;
    read_answer(body, "SummaryResponse", {"data"}, [&](std::size_t, JsonValue& data) {
        read_record(data, "SummaryData", {"statusConvert"}, [&](std::size_t, JsonValue& convert) {
            read_record(convert, "StatusConvert", {"isConverting", "trackingKey"},
                        [&](std::size_t field, JsonValue& value) {
                            // The index is the key's place in the table above, so reordering the
                            // keys means changing this test. Both
                            // {"isConverting":true,"trackingKey":"k1"} and the array form
                            // [true,"k1"] give field 0 the boolean and field 1 the text.
                            if (field == 0)
                                status.is_converting = read_boolean(value);
                            else
                                status.tracking_key = read_text(value);
                        });
        });
    });
    return response;
}

Result<SummaryResponse> upload_file_to_summarize_api(std::string_view summarize_base_url, std::string_view access_token,
                                                     const std::filesystem::path& local_path,
                                                     const http::Limits& limits) {
    try {
        // Keeps callers to one way of handling errors: what a step throws as a standard exception
        // becomes the same kind of Failure that the steps return.
        return upload(summarize_base_url, access_token, local_path, limits);
    } catch (const std::exception& e) {
        return Failure{std::string("Failed to upload file to summarize API: ") + e.what()};
    }
}

}  // namespace summary_service
}  // namespace velmora
