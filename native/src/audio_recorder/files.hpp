#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Small helpers of the recorder's own files (not part of its interface).
namespace velmora::audio_files {

// A relative path names a file inside a folder and may not climb out of it ("../x.wav"):
// throws AudioRecorderError InvalidPath for one that does. Absolute paths pass.
void refuse_leaving_folder(const std::filesystem::path& path);

// The current wall-clock time as the recorder logs it: SystemTime { tv_sec: .., tv_nsec: .. }.
std::string timestamp_text();

}  // namespace velmora::audio_files
