#pragma once
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio_recorder/errors.hpp"
#include "audio_recorder/records.hpp"
#include "audio_recorder/wav_writer.hpp"
#include "platform/audio_host.hpp"
#include "platform/guarded.hpp"
#include "platform/spsc_ring.hpp"

namespace velmora {

// A float kept as its bit pattern in an atomic cell.
class AtomicFloat {
public:
    float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
    void store(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> bits_{0};
};

// A stream error and when it came (the recorder's timestamp form).
struct StreamFailure {
    std::string error;
    std::string time;
};

// What the capture callback shares with the recorder: the write switch and the meters.
struct CaptureMeters {
    std::atomic<bool> should_record{false};
    AtomicFloat current_level;
    AtomicFloat max_level;
    std::atomic<std::uint64_t> samples_processed{0};
    std::atomic<std::uint64_t> callback_count{0};
    std::atomic<std::uint64_t> post_stop_callback_count{0};
    // The last stream error of the recording (a lost device, say); cleared when a recording
    // starts. From it on the level reads 0 until sound arrives again.
    Guarded<std::optional<StreamFailure>> stream_failure;
    // Set by the stream thread when the capture ended before the stop (a stream error, the file
    // full); cleared when a recording starts.
    Guarded<std::optional<CaptureEnded>> capture_ended;

    // Zeroes the five counters (not the switch).
    void zero();
};

// Where a stretch of recording (the first, or one after a resume) begins: its first sample's
// position in the file and the wall-clock time at which it was captured.
struct CaptureSegment {
    std::uint64_t frame = 0;
    double wall_ms = 0;  // milliseconds since the Unix epoch
};
using SharedTimeline = std::shared_ptr<Guarded<std::vector<CaptureSegment>>>;

// When the stretches of a finished recording were captured.
struct CaptureTimeline {
    std::filesystem::path path;
    std::uint32_t sample_rate = 0;
    std::vector<CaptureSegment> segments;
};

// The open recording file, shared by the recorder and the stream thread that writes it.
using SharedWriter = std::shared_ptr<Guarded<std::optional<WavWriter>>>;

// What one buffer came to after gain and clamping.
struct BufferStats {
    float level = 0.0f;          // highest |clamped sample|
    std::uint64_t written = 0;   // samples converted
    std::uint64_t clipped = 0;   // samples that the clamp changed (NaN included)
    std::uint64_t non_zero = 0;  // raw samples above 0.001 in magnitude (float buffers)
};

// Converts each sample with the gain, clamps it to [-1, 1] and writes it as 16-bit PCM into
// `out`, which holds at least as many samples as the buffer.
BufferStats convert_samples(const SampleBuffer& buffer, float gain, std::span<std::int16_t> out);

// Something the capture callback wants logged; the stream thread prints it.
struct CaptureNote {
    enum class Kind {
        F32Callback,     // count, length (+ first samples when count is 0)
        FirstAfterStop,  //
        IntStats,        // level, max, total, clipped (I16/U16)
        F32Stats,        // level, max, total, non_zero, written, clipped
        LowLevel,        // total, non_zero, max
        Dropped,         // length: samples that did not fit in the ring
        StreamError,     // text
    };
    Kind kind{};
    SampleFormat format = SampleFormat::F32;
    std::uint64_t count = 0;
    std::uint64_t length = 0;
    float level = 0, max = 0;
    std::uint64_t total = 0;
    BufferStats stats;
    std::array<float, 10> first{};
    std::size_t first_count = 0;
    std::array<char, 240> text{};
};

// The cleanup channel: the recorder's one message that ends the stream thread.
class CleanupChannel {
public:
    enum class Wait { Message, Closed, Timeout };

    class Sender {
    public:
        explicit Sender(std::shared_ptr<CleanupChannel> channel) : channel_(std::move(channel)) {}
        Sender(Sender&&) = default;
        Sender& operator=(Sender&&) = default;
        ~Sender();
        void send();

    private:
        std::shared_ptr<CleanupChannel> channel_;
    };

    // Waits up to `timeout` for a message or for the sender to go away.
    Wait wait_for(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool message_ = false;
    bool closed_ = false;
};

// How a stream thread ended.
struct StreamOutcome {
    enum class Kind { Success, Error, Panicked };
    Kind kind = Kind::Success;
    std::optional<AudioRecorderError> error;
};

// Hears, once and on the stream thread, that a recording's capture ended before its stop.
using CaptureEndedSink = std::function<void(const CaptureEnded&)>;

// What a recording's stream thread needs.
struct StreamJob {
    std::unique_ptr<InputDevice> device;
    InputConfig config;
    float gain = 3.0f;
    std::shared_ptr<CaptureMeters> meters;
    SharedWriter writer;
    std::shared_ptr<CleanupChannel> cleanup;
    SharedTimeline timeline;            // receives each stretch's start
    CaptureEndedSink on_capture_ended;  // may be empty
};

// The thread that owns a recording's input stream: it builds and plays the stream, moves the
// captured samples from the ring into the WAV file, and stops the stream on the cleanup message.
class StreamThread {
public:
    explicit StreamThread(StreamJob job);
    ~StreamThread();  // joins
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;

    enum class Start { Playing, Ended, TimedOut };
    // Waits up to `timeout` until the stream plays or the thread has ended.
    Start wait_until_playing(std::chrono::milliseconds timeout);
    StreamOutcome join();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace velmora
