#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::ffmpeg_path {

// The folder below each base folder where the joining step looks for `ffmpeg`.
inline constexpr const char* kPlatformFolder = "linux";

// Why no ffmpeg was chosen; what() is the text the page may see.
class FfmpegPathError : public std::runtime_error {
public:
    explicit FfmpegPathError(const std::string& text) : std::runtime_error(text) {}
};

// Where the search starts. `working_dir` is set only in development builds, so that an installed
// program never runs a binary planted below the folder it was started from.
struct SearchBases {
    std::optional<std::filesystem::path> working_dir;
    std::filesystem::path executable;
};

// Finds the ffmpeg program for joining audio and video: the first existing
// binaries/linux/ffmpeg below the development folder, the bundle's resources, the executable's
// folder, or the folder two levels above it. Marks it executable and returns its path; never runs it.
// Throws FfmpegPathError.
std::filesystem::path find_ffmpeg(const SearchBases& bases);

// The same search from this process's working directory and executable.
std::filesystem::path get_ffmpeg_path();

}  // namespace velmora::ffmpeg_path
