#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

// Sample formats an input stream can deliver; Other stands for anything the recorder cannot take.
enum class SampleFormat { I16, U16, F32, Other };

// The short name used in logs: "I16", "U16", "F32" (or "unsupported").
std::string_view sample_format_name(SampleFormat format);

// A device's default input configuration.
struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::Other;
};

// One buffer of interleaved samples, typed in the stream's sample format.
using SampleBuffer =
    std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>, std::span<const float>>;

// A failure of the audio system; its text is shown as it is.
class AudioHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called on the audio system's own thread: must not block or allocate.
using DataCallback = std::function<void(const SampleBuffer&)>;
// Called on the audio system's own thread when the stream fails or its device goes away.
using ErrorCallback = std::function<void(std::string_view)>;

// A capture stream; dropping it stops it and guarantees that no callback runs afterwards.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual void play() = 0;   // throws AudioHostError
    virtual void pause() = 0;  // throws AudioHostError
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    // The device's readable name, or nothing when the name cannot be read.
    virtual std::optional<std::string> name() const = 0;
    // Throws AudioHostError.
    virtual InputConfig default_input_config() const = 0;
    // A stream in config.format, stopped until play(). Throws AudioHostError.
    virtual std::unique_ptr<InputStream> build_input_stream(const InputConfig& config, DataCallback data,
                                                            ErrorCallback error) = 0;
};

// An audio system. Every call returns within a few seconds, also when the system does not answer.
class AudioHost {
public:
    virtual ~AudioHost() = default;
    // The input-capable devices in the system's stable order. Throws AudioHostError.
    virtual std::vector<std::unique_ptr<InputDevice>> input_devices() = 0;
};

using AudioHostFactory = std::function<std::unique_ptr<AudioHost>()>;

}  // namespace velmora
