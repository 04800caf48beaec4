#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::media_recorder {

// A failure inside the media module; what() is the text that callers put after their prefix.
class MediaError : public std::runtime_error {
public:
    explicit MediaError(const std::string& text) : std::runtime_error(text) {}
};

// The recordings folder (recordings_folder(), made absolute), created with its parents when absent.
// Throws MediaError ("Failed to create recordings directory: ...").
std::filesystem::path ensure_recordings_dir();

// The folder joined with a page-given file name, with `default_extension` added when the name has
// none. Only plain names are taken: empty names, "." and "..", separators and NUL are refused with
// MediaError, so the result always lies directly inside the folder.
std::filesystem::path file_in_folder(const std::filesystem::path& folder, std::string_view name,
                                     std::string_view default_extension);

// Folders whose regular files the join may delete once its result is proven: the recordings
// folder that audio and video share.
std::vector<std::filesystem::path> recordings_folders();

// True when `path` is a regular file (not a link) somewhere inside one of `folders`.
bool is_file_inside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& folders);

}  // namespace velmora::media_recorder
