#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "platform/result.hpp"

namespace velmora::upload_service {

// Sends one recording to the storage service: asks "<base>/storage/upload-link" for a signed link
// for the remote name, then PUTs the file's bytes to that link. Answers the name under which the
// service stored the file (which may differ from the one asked for), or the failure's text.
// Blocks until done; callers run it on a worker.
Result<std::string> upload_recording_via_signed_url(const std::optional<std::string>& file_name,
                                                    std::string_view storage_base_url, std::string_view access_token,
                                                    const std::filesystem::path& local_path,
                                                    const http::Limits& limits = {});

// The name a recording is stored under: `requested` when it is not blank (kept exactly as given),
// else the path's last component when it is valid UTF-8, else `fallback`.
std::string remote_file_name(const std::optional<std::string>& requested, const std::filesystem::path& path,
                             std::string_view fallback = "recording.wav");

}  // namespace velmora::upload_service
