#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmora::media_recorder {

// A top-level box of an MP4 file: where it starts and how long it is, header included.
struct Mp4Box {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    char type[5] = {};
};

// The top-level boxes of `file` when it is an MP4 file (it begins with an `ftyp` box) whose box
// sizes add up; none otherwise.
std::optional<std::vector<Mp4Box>> read_top_level_boxes(const std::filesystem::path& file);

// The web view's recorder repeats some top-level boxes byte for byte (a second `ftyp`, the last
// `moof`), which players report as broken data. Writes `file` without the repeats to `cleaned`
// and answers true; answers false, writing nothing, when the file is no MP4 or holds no repeat.
// Throws std::runtime_error when the copy cannot be written.
bool write_without_repeated_boxes(const std::filesystem::path& file, const std::filesystem::path& cleaned);

}  // namespace velmora::media_recorder
