#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.hpp"

namespace velmora {

// One scripted input device. A non-empty error text makes that step fail with it.
struct SyntheticDevice {
    std::optional<std::string> name;  // nothing: the name cannot be read
    InputConfig config{2, 48000, SampleFormat::F32};
    std::string config_error;
    std::string build_error;
    std::string play_error;
    std::string pause_error;
};

// A scripted audio system for tests: devices, formats and failures are set by the test, which
// also delivers the buffers (on its own thread, standing in for the audio thread) and can pull
// the device away. Hosts made by factory() follow the script as it is when they are asked.
class SyntheticAudio : public std::enable_shared_from_this<SyntheticAudio> {
public:
    static std::shared_ptr<SyntheticAudio> create() { return std::shared_ptr<SyntheticAudio>(new SyntheticAudio); }

    void set_devices(std::vector<SyntheticDevice> devices);
    // The device lists that the next listings see, one each; the last one stays.
    void set_device_sequence(std::vector<std::vector<SyntheticDevice>> lists);
    // A non-empty text makes the device listing fail with it.
    void fail_listing(std::string text);
    AudioHostFactory factory();

    // Whether the last built stream plays.
    bool playing() const;
    // Hands one buffer to the playing stream's data callback; false when no stream plays.
    bool deliver(const SampleBuffer& buffer);
    // The device goes away: the stream pauses, its error callback hears `text`, no data follows.
    void disconnect(const std::string& text = "The device is no longer available");

private:
    class Host;
    class Device;
    class Stream;
    SyntheticAudio() = default;

    mutable std::mutex mutex_;
    std::vector<std::vector<SyntheticDevice>> lists_{{}};
    std::string listing_error_;
    Stream* current_ = nullptr;  // the last built stream, while it lives
};

}  // namespace velmora
