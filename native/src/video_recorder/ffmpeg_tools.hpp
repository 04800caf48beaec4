#pragma once
// Pieces shared by the screen recorder's ffmpeg search, its recorder and its diagnostics.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"
#include "platform/child_process.hpp"

namespace velmora {

// ffmpeg's AVFoundation device listing (written to its standard error).
inline const std::vector<std::string> kDeviceListingArgs = {"-f", "avfoundation", "-list_devices", "true", "-i", ""};

// The first line of a run's standard output, or "unknown" when it wrote nothing.
std::string version_of(const ChildOutcome& outcome);

// The application's resource folder; on failure `error` gets the shell's text.
std::optional<std::filesystem::path> resource_folder(AppHandle& app, std::string& error);

// The three places in the resource folder where ffmpeg is looked for, in search order.
std::vector<std::filesystem::path> bundled_candidates(const std::filesystem::path& folder);

// Size and the whole mode word (file type bits included) of a file system entry.
struct EntryInfo {
    std::uintmax_t size;
    mode_t mode;
};
// `follow` false describes a symbolic link itself. On failure `error` gets errno.
std::optional<EntryInfo> entry_info(const std::filesystem::path& path, bool follow, int& error);

std::string octal(mode_t mode);

}  // namespace velmora
