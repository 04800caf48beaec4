#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media_recorder/recordings_dir.hpp"
#include "platform/json.hpp"

namespace velmora::media_recorder {

// The page's video arrives as chunks of bytes, batch by batch, into one file of the recordings
// folder. Each operation stands alone: the file on disk is the only state. Failures throw
// MediaError with the page's text.

struct InitVideoRecordingSaveResponse {
    static constexpr std::uint64_t kChunkSize = 1048576;  // advisory only
    std::string path;

    Json to_json() const { return Json{{"chunk_size", kChunkSize}, {"path", path}}; }
};

using Chunk = std::vector<std::uint8_t>;

// Creates the file. A name already taken is refused ("File exists"), so no earlier recording is
// emptied.
InitVideoRecordingSaveResponse init_video_recording_save(std::string_view filename);
// Appends the chunks in order at the end of the file, creating it when absent.
void append_video_chunks(std::string_view filename, const std::vector<Chunk>& chunks, std::uint32_t batch_index,
                         std::uint32_t total_batches);
// Checks that the file exists and is not empty; answers its path.
std::string finalize_video_recording_save(std::string_view filename);
// Writes a whole recording at once into a new file: under the name asked or, where that is taken,
// the first free `_2`, `_3` name after it, so no earlier recording is emptied. Answers its path.
std::string save_video_recording(const Chunk& bytes, std::string_view filename);

}  // namespace velmora::media_recorder
