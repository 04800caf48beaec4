#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "command/args.hpp"
#include "platform/json.hpp"

namespace velmora {

// The page's audio settings. Only audio_gain changes what is recorded; the rest is reported.
struct RecordingSettings {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::string format;
    std::optional<std::uint32_t> mp3_bitrate;
    std::optional<std::uint8_t> mp3_quality;
    float audio_gain = 3.0f;

    // RecordingSettings { sample_rate: 44100, channels: 2, format: "wav", ..., audio_gain: 3.0 }
    std::string debug_text() const;
};

// An input device as the page sees it; index counts every input-capable device.
struct AudioDevice {
    std::string name;
    std::uint64_t index = 0;

    Json to_json() const { return Json{{"name", name}, {"index", index}}; }
};

// How a finished recording's capture went: whether it ended before the stop (the source gone,
// the file full), and the length of sound the file holds.
struct CaptureSummary {
    bool ended_early = false;
    double recorded_seconds = 0;
};

// A capture that ended before the stop, as the page hears of it ("audio-capture-ended").
struct CaptureEnded {
    std::string error;
    double recorded_seconds = 0;

    Json to_json() const { return Json{{"error", error}, {"recordedSeconds", recorded_seconds}}; }
};

// The answer of the commands that end with a finished file; is_summarizing is null when the
// command uploads nothing. The audio stops add how the capture went.
struct StopAndUploadRecordingResponse {
    std::string local_file_path;
    std::optional<bool> is_summarizing;
    std::optional<CaptureSummary> capture;

    Json to_json() const {
        Json answer{{"localFilePath", local_file_path},
                    {"isSummarizing", is_summarizing ? Json(*is_summarizing) : Json(nullptr)}};
        if (capture) {
            answer["captureEndedEarly"] = capture->ended_early;
            answer["recordedSeconds"] = capture->recorded_seconds;
        }
        return answer;
    }
};

// The shortest decimal text that reads back as the same float ("3", "1.5", "0.50001526").
std::string shortest_float_text(float value);
// A float as a JSON number in its shortest form; null when not finite.
Json float_json(float value);

// Reads `settings` in its object form or its array form (fields by position).
template <>
struct ArgReader<RecordingSettings> {
    static RecordingSettings read(const Json& v);
};

}  // namespace velmora
