/*
 * Reads the page's recording options from JSON, and formats the volume for ffmpeg. Both input
 * forms go through each_field, which pairs each member with its name: an object is looked up by
 * name, an array is read by position. read_field then leaves a null absent and adds the field's
 * name to a conversion error.
 */
#include "video_recorder/options.hpp"

#include <charconv>
#include <cstdio>

namespace velmora {
namespace {

template <class T>
void read_field(std::optional<T>& field, const char* name, const Json& v) {
    if (v.is_null()) return;
    try {
        field = ArgReader<T>::read(v);
    } catch (const ArgReadError& e) {
        throw ArgReadError{"field `" + std::string(name) + "`: " + e.reason};
    }
}

// Calls `visit(field, name)` for every field in declaration order.
template <class Visit>
void each_field(VideoRecordingOptions& o, Visit visit) {
    // This order is part of the array form: in [1, 0, 30, ...] the third value becomes fps, so
    // moving a line changes what callers' arrays mean.
    visit(o.screen_index, "screen_index");
    visit(o.audio_device_index, "audio_device_index");
    visit(o.fps, "fps");
    visit(o.crf, "crf");
    visit(o.audio_volume, "audio_volume");
    visit(o.audio_sample_rate, "audio_sample_rate");
    visit(o.audio_bitrate, "audio_bitrate");
    visit(o.enable_audio_monitoring, "enable_audio_monitoring");
}

// Must equal the number of visits above, because the array branch indexes v[i++] once per visit
// after checking only this count.
constexpr std::size_t kFieldCount = 8;

}  // namespace

VideoRecordingOptions VideoRecordingOptions::defaults() {
    return {1, 0, 30, 23, 2.0F, 44100, std::string("192k"), true};
}

VideoRecordingOptions ArgReader<VideoRecordingOptions>::read(const Json& v) {
    VideoRecordingOptions o;
    if (v.is_object()) {
        each_field(o, [&v](auto& field, const char* name) {
            if (auto it = v.find(name); it != v.end()) read_field(field, name, *it);
        });
        return o;
    }
    if (v.is_array()) {
        if (v.size() < kFieldCount) throw ArgReadError{"expected struct VideoRecordingOptions with 8 elements"};
        if (v.size() > kFieldCount) throw ArgReadError{"expected fewer elements in array"};
        std::size_t i = 0;
        each_field(o, [&v, &i](auto& field, const char* name) { read_field(field, name, v[i++]); });
        return o;
    }
    throw ArgReadError{"expected struct VideoRecordingOptions"};
}

std::string volume_text(float volume) {
    char buffer[64];
    // The buffer outlasts any float in fixed form: the largest has 39 digits, and the smallest,
    // 1e-45, takes 47 characters.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, volume, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}  // namespace velmora
