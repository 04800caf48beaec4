#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Small helpers of the recorder's own files (not part of its interface).
namespace velmora::audio_files {

// Writes "test" to ".write_test" in the folder and removes it again. Returns 0 or the errno.
int write_probe(const std::filesystem::path& dir);

// The current wall-clock time as the recorder logs it: SystemTime { tv_sec: .., tv_nsec: .. }.
std::string timestamp_text();

}  // namespace velmora::audio_files
