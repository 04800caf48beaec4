#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "command/args.hpp"

namespace velmora {

// The page's options for a native screen recording; every field may be absent.
struct VideoRecordingOptions {
    std::optional<std::uint32_t> screen_index;
    std::optional<std::uint32_t> audio_device_index;  // read, never used: the recorder picks the device
    std::optional<std::uint32_t> fps;
    std::optional<std::uint8_t> crf;
    std::optional<float> audio_volume;
    std::optional<std::uint32_t> audio_sample_rate;
    std::optional<std::string> audio_bitrate;
    std::optional<bool> enable_audio_monitoring;

    // Every field present with its default.
    static VideoRecordingOptions defaults();
};

// Accepted as an object (unknown keys skipped, null = absent) or an array of exactly eight values.
template <>
struct ArgReader<VideoRecordingOptions> {
    static VideoRecordingOptions read(const Json& v);
};

// The volume as the shortest decimal that reads back as the same float, without exponent
// (2 for 2.0, 1.5 for 1.5).
std::string volume_text(float volume);

}  // namespace velmora
