/*
 * Stores a recording in two requests: one asks the storage service for a signed link, the other
 * PUTs the file's bytes to that link. The internal upload runs the steps in order and returns a
 * Failure at the first that goes wrong; the public function turns standard exceptions into
 * failures as well. The naming function at the end serves this upload and is open to other callers
 * that need the same name rule.
 */
#include "cloud/upload_service.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "cloud/json_record.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora::upload_service {
namespace {

// The storage service's answer to the link request: {"data":{"link":...,"fileName":...}}.
struct UploadLink {
    std::string link;
    // The name the service chose; the upload returns this one, not the name that was asked for.
    std::string file_name;
};

// Throws RecordError unless both texts are present. Index 0 is "link" and 1 is "fileName", after
// their order in the key table.
UploadLink read_upload_link_response(std::string_view body) {
    UploadLink answer;
    read_answer(body, "UploadLinkResponse", {"data"}, [&](std::size_t, JsonValue& data) {
        read_record(data, "UploadLinkData", {"link", "fileName"}, [&](std::size_t field, JsonValue& value) {
            (field == 0 ? answer.link : answer.file_name) = read_text(value);
        });
    });
    return answer;
}

// The last component as Rust-like path handling sees it: trailing "/" and "." are not components.
std::optional<std::string> last_component(const std::filesystem::path& path) {
    std::string_view rest = path.native();
    // A view into the path's own text, valid while the caller's path lives; the result is copied
    // out at the end.
    std::optional<std::string_view> last;
    // For "/a/b/./" the parts are "", "a", "b", "." and then nothing is left, so "b" stays as the
    // last one. Without a slash the whole rest is one part and the loop ends.
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (!part.empty() && part != ".") last = part;
    }
    // A path ending in ".." names no file of its own, and "/" or an empty path has no component at
    // all; callers then use their fallback.
    if (!last || *last == "..") return std::nullopt;
    if (!g_utf8_validate_len(last->data(), last->size(), nullptr)) return std::nullopt;
    return std::string(*last);
}

Result<std::string> upload(const std::optional<std::string>& file_name, std::string_view storage_base_url,
                           std::string_view access_token, const std::filesystem::path& local_path,
                           const http::Limits& limits) {
    const std::string path = path_text(local_path);
    if (struct stat info{}; ::stat(local_path.c_str(), &info) != 0)
        return Failure{"Recorded file does not exist: " + path};

    const std::string remote_name = remote_file_name(file_name, local_path);
    http::Client client(limits);
    const std::string url = http::join_url(storage_base_url, "/storage/upload-link");
    log_out("Requesting signed upload link from: " + url + " for fileName=" + remote_name);

    // The access token goes with this request only; the PUT below is authorized by the signed link
    // and is not given the token.
    auto answer = client.post_json(url, access_token, to_compact(Json{{"fileName", remote_name}}));
    if (!answer) return Failure{"Failed to request upload link: " + answer.error()};
    if (!answer->success())
        return Failure{"Upload link request failed (" + http::status_text(answer->status) +
                       "): " + http::body_excerpt(answer->body)};
    UploadLink link;
    try {
        link = read_upload_link_response(answer->body);
    } catch (const RecordError& e) {
        // The body is not quoted here, unlike for a failing status above, as it may already
        // contain a signed link.
        return Failure{std::string("Failed to parse upload link response: error decoding response body: ") + e.what()};
    }
    // Logs the name but not the link, since whoever holds a signed link can use it.
    log_out("Received File name: " + link.file_name);

    auto file = http::FileSource::open(local_path);
    if (!file) return Failure{"Failed to read local file for upload: " + file.error()};
    log_out("Read " + std::to_string(file->size()) + " bytes from " + path);

    auto put = client.put_secret_url(link.link, *file, "application/octet-stream");
    if (!put) return Failure{"Failed to upload to signed URL: " + put.error()};
    if (!put->success())
        // A service may quote the link it was given: its secret stays out of the text.
        return Failure{"Upload to signed URL failed (" + http::status_text(put->status) +
                       "): " + http::body_excerpt(http::without_url_secrets(put->body, link.link))};
    log_out("Upload completed successfully for " + path);
    return link.file_name;
}

}  // namespace

Result<std::string> upload_recording_via_signed_url(const std::optional<std::string>& file_name,
                                                    std::string_view storage_base_url, std::string_view access_token,
                                                    const std::filesystem::path& local_path,
                                                    const http::Limits& limits) {
    try {
        return upload(file_name, storage_base_url, access_token, local_path, limits);
    } catch (const std::exception& e) {
        return Failure{std::string("Upload failed: ") + e.what()};
    }
}

// A requested name such as " a.wav" keeps its leading space: the blank test only decides whether
// to use it. The fallback applies when the path has no last component or one that is not valid
// UTF-8.
std::string remote_file_name(const std::optional<std::string>& requested, const std::filesystem::path& path,
                             std::string_view fallback) {
    if (requested && !is_blank(*requested)) return *requested;
    return last_component(path).value_or(std::string(fallback));
}

}  // namespace velmora::upload_service
