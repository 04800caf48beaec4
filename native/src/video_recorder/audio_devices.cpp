/*
 * Picks the audio input for the screen recorder and answers with its device index.
 * find_best_audio_device runs ffmpeg, takes what it wrote to standard error and hands that text to
 * choose_audio_device, which works on text alone and logs its choice. The choice has three tiers:
 * a name with a system audio keyword, then a name with a fallback word, then the first device
 * kept. When ffmpeg cannot be started or no device is kept, the answer is index 0 and not an
 * error.
 */
#include <glib.h>

#include <charconv>
#include <limits>
#include <memory>
#include <vector>

#include "platform/log.hpp"
#include "platform/text.hpp"
#include "video_recorder/ffmpeg_tools.hpp"
#include "video_recorder/recorder.hpp"

namespace velmora {
namespace {

// Devices that carry the computer's sound output, in the order they are tested.
const char* const kSystemAudioKeywords[] = {
    "BlackHole",   "VB-Audio Virtual Cable", "Microsoft Teams Audio", "Stereo Mix", "What U Hear", "Loopback",
    "SoundFlower", "Multi-Output Device",    "Aggregate Device"};
// These must stay in lower case: they are compared as they stand with a lowered device name,
// unlike the keywords above, which are lowered at the comparison.
const char* const kFallbackWords[] = {"output", "speaker", "headphone", "built-in"};

struct ListedDevice {
    std::uint32_t index;
    std::string name;
};

// Takes the whole text or nothing: "+3" gives 3, while "", "-1", "++3", "1a" and 4294967296, one
// past the 32-bit range, give none.
std::optional<std::uint32_t> parse_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Text of nothing but blanks gives an empty string. Without that early return, substr would be
// called with npos and throw.
std::string trimmed(std::string_view text) {
    const char* blanks = " \t\n\r\f\v";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

std::uint32_t choose_audio_device(std::string_view listing) {
    std::vector<ListedDevice> devices;
    for (const std::string& line : split_lines(std::string(listing))) {
        if (contains(line, "AVFoundation audio devices:") || line.size() < 2) continue;
        if (!contains(line, "[") || !contains(line, "]") || !contains(line, "audio")) continue;
        std::size_t open = line.find('[');
        std::size_t close = line.find(']');
        if (close < open) continue;
        auto index = parse_index(std::string_view(line).substr(open + 1, close - open - 1));
        if (!index) continue;
        ListedDevice device{*index, trimmed(std::string_view(line).substr(close + 1))};
        std::string low = utf8_lower(device.name);
        // Both sides are lowered, so case does not matter. The first listed device that matches
        // any keyword wins at once, whatever the keyword's place in the table.
        for (const char* keyword : kSystemAudioKeywords) {
            if (contains(low, utf8_lower(keyword))) {
                log_out("Found system audio device: " + device.name + " at index " + std::to_string(device.index));
                return device.index;
            }
        }
        devices.push_back(std::move(device));
    }
    log_out("Available audio devices:");
    const char* note = "Note: For system audio capture, install BlackHole or similar virtual audio driver";
    // This return also guards the devices.front() calls at the end.
    if (devices.empty()) {
        log_out(std::string("Warning: Could not detect any audio devices, using default index 0\n") + note);
        return 0;
    }
    for (const auto& d : devices) log_out("  [" + std::to_string(d.index) + "] " + d.name);
    // Devices are the outer loop, so the earliest listed device with any of the words wins; the
    // order of the words has no effect.
    for (const auto& d : devices) {
        std::string low = utf8_lower(d.name);
        for (const char* word : kFallbackWords) {
            if (contains(low, word)) {
                log_out("Using fallback audio device: " + d.name + " at index " + std::to_string(d.index));
                return d.index;
            }
        }
    }
    log_out("No system audio device found, using first available device: " + devices.front().name + " at index " +
            std::to_string(devices.front().index) + "\n" + note);
    return devices.front().index;
}

std::uint32_t VideoRecorder::find_best_audio_device(AppHandle& app) {
    log_out("Searching for audio devices...");
    // This stands outside the try block, so a VideoRecorderError from the ffmpeg search reaches
    // the caller instead of becoming index 0.
    std::string ffmpeg = get_ffmpeg_path(app);
    ChildOutcome listing;
    try {
        // The exit status is not looked at; only a failure to start leads to the fallback index.
        listing = run_child(ffmpeg, kDeviceListingArgs);
    } catch (const ChildStartError& e) {
        log_out(std::string("Error running ffmpeg to list devices: ") + e.what());
        try {
            run_child("which", {"ffmpeg"});
            log_out("FFmpeg is installed but failed to list devices");
        } catch (const ChildStartError&) {
            log_out("FFmpeg is not installed or not in PATH");
        }
        log_out("Using fallback device index 0");
        return 0;
    }
    std::string text = lossy_utf8(listing.err);
    log_out("FFmpeg device list output:\n" + text);
    return choose_audio_device(text);
}

}  // namespace velmora
