/*
 * Lists the host's input devices and picks the one to record from. The choice goes through three
 * stages: a device whose name contains a known system audio name, then one that contains a general
 * audio word, then simply the first device listed. The index stored with each device is its
 * position in the host's own list, which the recorder later uses to find the same device on
 * another host.
 */
#include <array>
#include <string_view>

#include "audio_recorder/files.hpp"
#include "audio_recorder/recorder.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora {

namespace {

// Names of devices known to carry the computer's sound (or a usable microphone), in this order.
constexpr std::array<std::string_view, 14> kSystemAudioNames = {
    "Macbook Pro Microphone",
    "BlackHole",
    "VB-Audio Virtual Cable",
    "Microsoft Teams Audio",
    "Stereo Mix",
    "What U Hear",
    "Loopback",
    "SoundFlower",
    "Multi-Output Device",
    "PulseAudio",
    "Aggregate Device",
    "Built-in Microphone",
    "Internal Microphone",
    "Default Audio Device",
};

// Broad words, consulted only when no device matched a name above. They are matched as substrings,
// so "mic" is found inside "Microphone" too.
constexpr std::array<std::string_view, 16> kFallbackKeywords = {
    "output",    "speaker",    "headphone", "built-in", "internal", "macbook", "imac",    "airpods",
    "bluetooth", "microphone", "mic",       "audio",    "sound",    "input",   "capture", "recording",
};

// Returns the first device whose name contains one of the words, ignoring case, or null. The outer
// loop runs over the devices, so their order decides and not the order of the words: with
// "Loopback" listed before "BlackHole", "Loopback" is returned. The pointer refers into `devices`
// and is valid only while that vector lives unchanged.
template <std::size_t N>
const AudioDevice* first_containing(const std::vector<AudioDevice>& devices,
                                    const std::array<std::string_view, N>& words) {
    for (const AudioDevice& d : devices) {
        std::string name = utf8_lower(d.name);
        for (std::string_view w : words)
            if (name.find(utf8_lower(w)) != std::string::npos) return &d;
    }
    return nullptr;
}

std::string device_text(const AudioDevice& d) { return d.name + " at index " + std::to_string(d.index); }

}  // namespace

std::vector<AudioDevice> AudioRecorder::get_audio_devices() const {
    log_out("Getting audio devices...");
    std::vector<std::unique_ptr<InputDevice>> devices = host_->input_devices();
    std::vector<AudioDevice> list;
    // With three devices of which the second has no readable name, the result holds the indexes 0
    // and 2.
    for (std::size_t index = 0; index < devices.size(); ++index) {
        // A device whose name cannot be read is left out, but keeps its index.
        if (std::optional<std::string> name = devices[index]->name()) {
            log_out("  [" + std::to_string(index) + "] " + *name);
            list.push_back({std::move(*name), index});
        }
    }
    log_out("Number of input devices: " + std::to_string(list.size()));
    // Also reached when devices exist but none has a readable name. Callers rely on this throw and
    // take front() without a check.
    if (list.empty()) throw AudioRecorderError(AudioRecorderError::Kind::NoDevices);
    return list;
}

AudioDevice AudioRecorder::find_system_audio_device() const {
    std::vector<AudioDevice> devices = get_audio_devices();
    log_out("=== AUDIO DEVICE DETECTION ===");
    log_out("Available audio devices:");
    for (const AudioDevice& d : devices) log_out("  [" + std::to_string(d.index) + "] " + d.name);

    if (const AudioDevice* d = first_containing(devices, kSystemAudioNames)) {
        log_out("✓ Found system audio device: " + device_text(*d));
        return *d;
    }
    if (const AudioDevice* d = first_containing(devices, kFallbackKeywords)) {
        log_out("✓ Found fallback audio device: " + device_text(*d));
        return *d;
    }
    log_out("⚠️  Warning: No system audio device found, using first available: " + device_text(devices.front()));
    log_out("Note: For system audio capture, install BlackHole or similar virtual audio driver");
    log_out("Note: This device may not capture system audio - only microphone input");
    return devices.front();
}

// Runs as part of complete_reset, so a new recording passes through here before it looks for its
// device.
void AudioRecorder::clear_device_cache() {
    log_out("=== CLEARING DEVICE CACHE ===");
    log_out("No cached device configuration to clear");
    cached_device_.reset();
    cached_config_.reset();
    log_out("Device cache cleared successfully");
}

}  // namespace velmora
