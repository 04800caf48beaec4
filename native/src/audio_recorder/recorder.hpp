#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_recorder/capture.hpp"
#include "audio_recorder/errors.hpp"
#include "audio_recorder/records.hpp"
#include "platform/audio_host.hpp"

namespace velmora {

// Captures one input device into a 16-bit WAV file. Shared behind one mutex (Guarded); every
// method expects the caller to hold it. The capture callback and the stream thread reach only
// the meters and the writer, never the recorder itself.
//
// Failing methods throw AudioRecorderError (whose text is the page's) or AudioHostError.
class AudioRecorder {
public:
    // Records from PulseAudio.
    AudioRecorder();
    // Records from the audio system that `hosts` makes (tests pass a synthetic one), into files
    // of at most `max_data_bytes` of sound (tests pass a small limit).
    explicit AudioRecorder(AudioHostFactory hosts, std::uint64_t max_data_bytes = WavWriter::kMaxDataBytes);
    // Ends a running recording's stream and closes its file.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    bool is_recording() const { return is_recording_; }
    // Whether a recording runs (paused or not), to be read without the recorder's lock: the window
    // asks it on the GTK main thread, which must not wait behind a start or a stop.
    const std::atomic<bool>& recording_flag() const { return is_recording_; }

    // Lifecycle. `on_capture_ended` hears, once, when the capture ends before the stop. The start
    // answers the file it records into: `output_path` with a .wav extension or, where that name is
    // taken, the first free `_2`, `_3` name after it (no file that stands is emptied or replaced).
    std::filesystem::path start_recording(std::filesystem::path output_path, RecordingSettings settings,
                                          CaptureEndedSink on_capture_ended = {});
    // Ends the recording and answers the finished file's path; last_capture() then tells how its
    // capture went.
    std::filesystem::path stop_recording();
    const CaptureSummary& last_capture() const { return last_capture_; }
    void pause_recording();
    void resume_recording();
    void force_cleanup_streams();
    // When the stretches of the last finished recording at `path` were captured, if it was this one.
    std::optional<CaptureTimeline> timeline_of(const std::filesystem::path& path) const;
    void complete_reset();

    // Devices.
    std::vector<AudioDevice> get_audio_devices() const;
    AudioDevice find_system_audio_device() const;
    void clear_device_cache();

    // Meters, read without waiting for the capture path.
    float current_level() const { return meters_->current_level.load(); }
    float max_level() const { return meters_->max_level.load(); }
    std::uint64_t samples_processed() const { return meters_->samples_processed.load(); }
    void reset_counters() { meters_->zero(); }

    // Diagnostic reports.
    std::string device_detection_report() const;
    std::string status_report() const;
    std::string state_report() const;
    std::string recording_cycle_report() const;
    static std::string gain_report();

    // The recordings folder and file names; these take no recorder.
    static std::filesystem::path get_default_recordings_dir();
    static void ensure_recordings_dir(const std::filesystem::path& dir);
    static std::string generate_recording_filename(std::string_view format);
    static std::filesystem::path get_default_recording_path(std::string_view format);
    static std::filesystem::path prepare_recording_path(std::string_view path);

private:
    struct Chosen {
        std::unique_ptr<InputDevice> device;
        InputConfig config;
    };
    Chosen find_device_again(AudioHost& host, const AudioDevice& chosen) const;
    // The steps of start_recording, in order.
    void reset_for_new_recording();
    AudioDevice choose_device() const;
    std::unique_ptr<AudioHost> fresh_audio_host() const;
    // Answers the name the file took.
    std::filesystem::path create_wav_file(const std::filesystem::path& output_path, const InputConfig& config);
    void start_stream_thread(Chosen device, float audio_gain, const std::filesystem::path& output_path,
                             CaptureEndedSink on_capture_ended);
    void wait_until_playing(const std::filesystem::path& output_path);
    void enable_recording(const std::filesystem::path& output_path);
    // Sends the cleanup message to the stream thread, if there is one, and drops the sender.
    void signal_stream(const std::string& sending_line);
    void abandon_start(const std::filesystem::path& path);

    AudioHostFactory hosts_;
    std::uint64_t max_data_bytes_;
    std::unique_ptr<AudioHost> host_;
    std::atomic<bool> is_recording_{false};
    std::optional<std::filesystem::path> output_path_;
    std::shared_ptr<CaptureMeters> meters_;
    SharedWriter writer_;
    std::optional<CleanupChannel::Sender> cleanup_sender_;
    std::unique_ptr<StreamThread> stream_thread_;
    SharedTimeline timeline_;
    std::uint32_t sample_rate_ = 0;
    std::optional<CaptureTimeline> last_timeline_;
    CaptureSummary last_capture_;
    double closed_seconds_ = 0;  // the sound the recording's file held when its writer was closed
    std::optional<AudioDevice> cached_device_;
    std::optional<InputConfig> cached_config_;
};

}  // namespace velmora
