/*
 * Runs one recording at a time, from choosing the device to closing the WAV file. A start resets
 * everything, picks a device, looks it up again on a fresh host, creates the file, launches the
 * stream thread and only then turns the write switch on. A stop goes the other way: switch off,
 * cleanup message, join, close the file, clear the state. The recorder shares the meters, the
 * writer and the timeline with the stream thread, so the thread must have been joined before the
 * file is closed or the timeline is copied.
 */
#include "audio_recorder/recorder.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "audio_recorder/files.hpp"
#include "audio_recorder/log.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/pulse_audio_host.hpp"
#include "platform/text.hpp"

namespace velmora {

using audio_files::timestamp_text;
using audio_log::fixed;
using Kind = AudioRecorderError::Kind;

namespace {

// How long start waits for the stream to play; every audio-system call is bounded well below it.
constexpr auto kStreamStartLimit = std::chrono::seconds(15);

// Gives 250 ms as "250.000ms" and 1500 ms as "1.500s".
std::string duration_text(std::chrono::steady_clock::duration d) {
    double ms = std::chrono::duration<double, std::milli>(d).count();
    return ms < 1000.0 ? fixed(static_cast<float>(ms), 3) + "ms" : fixed(static_cast<float>(ms / 1000.0), 3) + "s";
}

// The stream plays this long before samples are kept, so that its first buffers stay out of the file.
constexpr auto kSettleBeforeRecording = std::chrono::milliseconds(100);
// Time for the audio system to let go of a stream that was stopped, before the next one starts.
constexpr auto kStreamReleaseWait = std::chrono::milliseconds(500);

}  // namespace

AudioRecorder::AudioRecorder() : AudioRecorder(pulse_audio_host_factory()) {}

// host_ is made by calling hosts_, and members are initialized in the order of their declaration,
// so the class must declare hosts_ before host_. The factory is kept because each recording asks
// it for another host.
AudioRecorder::AudioRecorder(AudioHostFactory hosts, std::uint64_t max_data_bytes)
    : hosts_(std::move(hosts)),
      max_data_bytes_(max_data_bytes),
      host_(hosts_()),
      meters_(std::make_shared<CaptureMeters>()),
      writer_(std::make_shared<Guarded<std::optional<WavWriter>>>()) {}

// The order matters: the join waits for a thread that runs until its channel speaks or closes, and
// the writer may go only once that thread no longer writes to it.
AudioRecorder::~AudioRecorder() {
    meters_->should_record.store(false);
    cleanup_sender_.reset();   // closes the channel: the stream thread stops its stream
    stream_thread_.reset();    // joins
    writer_->lock()->reset();  // finalizes the file
}

namespace {

void log_start(const std::filesystem::path& output_path, const RecordingSettings& settings) {
    log_out("=== STARTING AUDIO RECORDING ===");
    log_out("Output path: " + path_text(output_path));
    log_out("Settings: " + settings.debug_text());
}

// An existing folder is no error for create_directories, so a folder that is there but read-only
// is caught only by the probe that follows.
void ensure_output_folder(const std::filesystem::path& folder) {
    log_out("Ensuring output directory exists: " + path_text(folder));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw AudioRecorderError(Kind::DirectoryCreationFailed,
                                 "Failed to create directory " + path_text(folder) + ": " + os_error_text(ec) +
                                     ". This may be a permissions issue in the bundled app.");
    if (int err = probe_writable_folder(folder))
        throw AudioRecorderError(Kind::PathNotWritable, "Directory " + path_text(folder) + " is not writable: " +
                                                            os_error_text(err) + ". Please check app permissions.");
    log_out("✅ Output directory is writable: " + path_text(folder));
}

// Answers whether MP3 was asked for, which is recorded as WAV for now.
bool warn_if_mp3(const RecordingSettings& settings) {
    // The comparison ignores case, so "MP3" counts as well. The answer only affects log lines: it
    // keeps wav_path from warning about an .mp3 name that was already explained here.
    if (utf8_lower(settings.format) != "mp3") return false;
    log_out("Warning: MP3 format requested but not yet supported. Recording as WAV instead.");
    // The fallbacks 192 and 2 serve this log line only; nothing is encoded with them.
    log_out("MP3 support is planned for future releases. Current settings: " +
            std::to_string(settings.mp3_bitrate.value_or(192)) + " kbps, quality " +
            std::to_string(settings.mp3_quality.value_or(2)));
    return true;
}

// The file is always WAV, so its name always ends in .wav.
std::filesystem::path wav_path(std::filesystem::path output_path, bool mp3) {
    // "take" becomes "take.wav", "song.mp3" becomes "song.wav", and "take.WAV" stays as it is
    // because the comparison ignores case.
    if (!output_path.has_extension()) {
        output_path += ".wav";
    } else {
        // extension() includes the dot, which substr(1) drops. For "take." only the dot is there,
        // so the rest is empty and the name becomes "take.wav".
        std::string extension = utf8_lower(path_text(output_path.extension()).substr(1));
        if (extension != "wav") {
            if (!(mp3 && extension == "mp3"))
                log_out("Warning: File extension doesn't match WAV format, updating extension");
            output_path.replace_extension("wav");
        }
    }
    return output_path;
}

void log_device_config(const InputConfig& config, const RecordingSettings& settings, bool mp3) {
    log_out("Fresh device config verified: " + std::to_string(config.sample_rate) + " Hz, " +
            std::to_string(config.channels) + " channels");
    log_out("Device sample rate: " + std::to_string(config.sample_rate) + " Hz");
    log_out("Device channels: " + std::to_string(config.channels));
    log_out("Device sample format: " + std::string(sample_format_name(config.format)));
    log_out("Requested sample rate: " + std::to_string(settings.sample_rate) + " Hz");
    log_out(std::string("Recording format: WAV (MP3 requested: ") + (mp3 ? "true" : "false") + ")");
}

// Both ranges include their ends: 8000 Hz passes and 7999 Hz does not. This runs before the file
// is created, so a refused device leaves no file behind.
void check_stream_config(const InputConfig& config) {
    if (config.sample_rate < 8000 || config.sample_rate > 192000)
        throw AudioRecorderError(Kind::StreamCreationFailed,
                                 "Invalid sample rate detected: " + std::to_string(config.sample_rate) +
                                     " Hz. Expected range: 8000-192000 Hz");
    if (config.channels < 1 || config.channels > 32)
        throw AudioRecorderError(
            Kind::StreamCreationFailed,
            "Invalid channel count detected: " + std::to_string(config.channels) + ". Expected range: 1-32");
}

}  // namespace

std::filesystem::path AudioRecorder::start_recording(std::filesystem::path output_path, RecordingSettings settings,
                                                     CaptureEndedSink on_capture_ended) {
    if (is_recording_) throw AudioRecorderError(Kind::RecordingStartFailed, "Already recording");
    // This also ends a stream or closes a writer left over from before, and waits for the audio
    // system to release it. The check above must come first, or a second start would cut off the
    // running recording.
    reset_for_new_recording();
    log_start(output_path, settings);
    if (output_path.has_parent_path()) ensure_output_folder(output_path.parent_path());
    const bool mp3 = warn_if_mp3(settings);
    output_path = wav_path(std::move(output_path), mp3);
    const AudioDevice chosen = choose_device();
    // The device was chosen on the long-lived host_, but the stream is built from a device of this
    // new host. The host is destroyed when this method returns, while the device lives on in the
    // stream thread.
    const std::unique_ptr<AudioHost> fresh_host = fresh_audio_host();
    Chosen device = find_device_again(*fresh_host, chosen);
    log_device_config(device.config, settings, mp3);
    check_stream_config(device.config);
    // From here on the path is the one the writer reports, which may differ from the one asked
    // for. The later steps must use it, since a failed start deletes the file at this path.
    output_path = create_wav_file(output_path, device.config);
    start_stream_thread(std::move(device), settings.audio_gain, output_path, std::move(on_capture_ended));
    wait_until_playing(output_path);
    enable_recording(output_path);
    return output_path;
}

void AudioRecorder::reset_for_new_recording() {
    log_out("=== PERFORMING COMPLETE RESET FOR NEW RECORDING ===");
    log_out("Start reset timestamp: " + timestamp_text());
    // Logged before the reset, which sets the sample counter back to zero.
    log_out(std::string("Pre-reset state - Recording: ") + (is_recording_ ? "true" : "false") +
            ", Samples: " + std::to_string(samples_processed()));
    complete_reset();
    log_out("Complete reset finished");
    log_out("Reset end timestamp: " + timestamp_text());
}

// Settles on a name and index only. The device opened here to read its configuration is dropped on
// return, and start_recording looks it up again on the fresh host. A rate or channel count of zero
// is refused here with the device's name in the message; check_stream_config later tests the full
// ranges on the fresh configuration.
AudioDevice AudioRecorder::choose_device() const {
    log_out("=== GETTING FRESH DEVICE CONFIGURATION ===");
    log_out("Getting fresh device configuration for new recording...");
    const AudioDevice chosen = find_system_audio_device();
    Chosen first = find_device_again(*host_, chosen);
    const InputConfig& c = first.config;
    log_out("Fresh device configuration: [" + std::to_string(chosen.index) + "] " + chosen.name + " - " +
            std::to_string(c.sample_rate) + " Hz, " + std::to_string(c.channels) +
            " channels, format: " + std::string(sample_format_name(c.format)));
    if (c.sample_rate == 0)
        throw AudioRecorderError(Kind::StreamCreationFailed,
                                 "Device " + chosen.name + " has invalid sample rate of 0 Hz");
    if (c.channels == 0)
        throw AudioRecorderError(Kind::StreamCreationFailed,
                                 "Device " + chosen.name + " has invalid channel count of 0");
    log_out("Selected device: [" + std::to_string(chosen.index) + "] " + chosen.name);
    return chosen;
}

std::unique_ptr<AudioHost> AudioRecorder::fresh_audio_host() const {
    log_out("Getting fresh audio host for new recording...");
    std::unique_ptr<AudioHost> host = hosts_();
    log_out("Fresh audio host obtained");
    return host;
}

std::filesystem::path AudioRecorder::create_wav_file(const std::filesystem::path& output_path,
                                                     const InputConfig& config) {
    log_out("WAV file spec: " + std::to_string(config.sample_rate) + " Hz, " + std::to_string(config.channels) +
            " channels, 16-bit");
    log_out("Creating completely fresh WAV file for new recording session");
    // Cleared so that the length of an earlier file is not reported for this one.
    closed_seconds_ = 0;
    try {
        // The writer is built in place under the lock. If its constructor throws, the slot stays
        // empty and the error reaches the caller as FileSaveFailed.
        auto writer = writer_->lock();
        return writer->emplace(output_path, WavSpec{config.channels, config.sample_rate}, max_data_bytes_).path();
    } catch (const std::exception& e) {
        throw AudioRecorderError(Kind::FileSaveFailed, e.what());
    }
}

// Sets up all that the thread shares with the recorder before the thread exists. The sender stays
// here while the thread gets the same channel, so dropping the sender is enough to end the thread.
void AudioRecorder::start_stream_thread(Chosen device, float audio_gain, const std::filesystem::path& output_path,
                                        CaptureEndedSink on_capture_ended) {
    const InputConfig config = device.config;
    auto channel = std::make_shared<CleanupChannel>();
    cleanup_sender_.emplace(channel);
    // A new list for each recording, so segments of an earlier one cannot mix in.
    timeline_ = std::make_shared<Guarded<std::vector<CaptureSegment>>>();
    sample_rate_ = config.sample_rate;
    // Cleared before the launch, because the new thread may set either of them as soon as it runs.
    meters_->stream_failure.lock()->reset();
    meters_->capture_ended.lock()->reset();

    log_out("Stream config: " + std::to_string(config.sample_rate) + " Hz, " + std::to_string(config.channels) +
            " channels, buffer_size: Default");
    log_out("⚠️  IMPORTANT: Using Default buffer size for production compatibility");
    try {
        stream_thread_ =
            std::make_unique<StreamThread>(StreamJob{std::move(device.device), config, audio_gain, meters_, writer_,
                                                     channel, timeline_, std::move(on_capture_ended)});
    } catch (const std::system_error& e) {
        // The file already exists at this point and has to be removed. stream_thread_ is still
        // empty here, which is why abandon_start tests it before joining.
        abandon_start(output_path);
        throw AudioRecorderError(Kind::RecordingStartFailed,
                                 std::string("Failed to start the stream thread: ") + e.what());
    }
}

// A stream that cannot be built or played fails the start, and leaves no file behind.
void AudioRecorder::wait_until_playing(const std::filesystem::path& output_path) {
    switch (stream_thread_->wait_until_playing(kStreamStartLimit)) {
        case StreamThread::Start::Playing: break;
        case StreamThread::Start::Ended: {
            // The outcome is taken before abandon_start, which destroys the thread object. It is a
            // local copy, so its error can still be thrown afterwards.
            StreamOutcome outcome = stream_thread_->join();
            abandon_start(output_path);
            if (outcome.error) throw *outcome.error;
            throw AudioRecorderError(Kind::RecordingStartFailed, "The audio stream ended unexpectedly");
        }
        case StreamThread::Start::TimedOut:
            // abandon_start closes the channel and joins, so the caller also waits until the late
            // thread has ended.
            abandon_start(output_path);
            throw AudioRecorderError(Kind::RecordingStartFailed, "The audio stream did not start in time");
    }
}

// Last step of a start. is_recording_ and output_path_ are set only here, so a start that failed
// earlier leaves the recorder idle and ready for another try.
void AudioRecorder::enable_recording(const std::filesystem::path& output_path) {
    std::this_thread::sleep_for(kSettleBeforeRecording);
    log_out("=== ENABLING RECORDING ===");
    meters_->should_record.store(true);
    log_out("Recording enabled - should_record flag set to true");

    is_recording_ = true;
    output_path_ = output_path;
    log_out("=== RECORDING STATE UPDATED ===");
    log_out("Recording started successfully!");
}

// Finds on the given host the device that was chosen by name and index. If "BlackHole" was chosen
// at index 2 and now sits at index 1, the first test fails and the search by name finds it. The
// index is tried first because two devices may bear the same name. A device without a readable
// name never matches, since an empty optional is not equal to a string.
AudioRecorder::Chosen AudioRecorder::find_device_again(AudioHost& host, const AudioDevice& chosen) const {
    std::vector<std::unique_ptr<InputDevice>> devices = host.input_devices();
    // The device at the chosen index, if it still bears the chosen name; else the first of that name.
    std::unique_ptr<InputDevice> found;
    if (chosen.index < devices.size() && devices[chosen.index]->name() == chosen.name) {
        found = std::move(devices[chosen.index]);
    } else {
        for (auto& d : devices) {
            if (d->name() == chosen.name) {
                found = std::move(d);
                break;
            }
        }
    }
    if (!found) throw AudioRecorderError(Kind::DeviceNotFound, chosen.name);
    InputConfig config;
    try {
        config = found->default_input_config();
    } catch (const AudioHostError& e) {
        throw AudioRecorderError(Kind::StreamCreationFailed, e.what());
    }
    return {std::move(found), config};
}

// Undoes a start that failed after the file was created. The sender goes first so that the thread
// can end, the join comes before the writer is released, and the file is deleted once it is
// closed. join() may already have been called for this thread by wait_until_playing, so it has to
// accept a second call.
void AudioRecorder::abandon_start(const std::filesystem::path& path) {
    meters_->should_record.store(false);
    cleanup_sender_.reset();
    if (stream_thread_) stream_thread_->join();
    stream_thread_.reset();
    writer_->lock()->reset();
    ::unlink(path.c_str());
}

namespace {

// An outcome of kind Error must carry its error, which is read here without a check.
void print_outcome(const StreamOutcome& outcome, const std::string& after) {
    switch (outcome.kind) {
        case StreamOutcome::Kind::Success: log_out("Stream thread finished successfully" + after); break;
        case StreamOutcome::Kind::Error:
            log_out("Stream thread finished with error" + after + ": " + outcome.error->what());
            break;
        case StreamOutcome::Kind::Panicked: log_out("Stream thread panicked" + after); break;
    }
}

}  // namespace

// Ends the recording and returns its path. The state is cleared before any write failure is
// thrown, so the recorder can start again even after a stop that reports an error.
std::filesystem::path AudioRecorder::stop_recording() {
    if (!is_recording_) throw AudioRecorderError(Kind::RecordingStopFailed, "Not currently recording");

    log_out("=== STOPPING AUDIO RECORDING ===");
    log_out("Timestamp: " + timestamp_text());
    meters_->should_record.store(false);
    log_out("Recording disabled - should_record flag set to false");
    // Logged now because the counters are zeroed further down.
    log_out("Audio stats before cleanup - Samples: " + std::to_string(samples_processed()) +
            ", Max Level: " + fixed(max_level(), 3));

    // Must come before the join, as the thread keeps running until it gets this message or sees
    // the channel closed.
    signal_stream("Sending cleanup signal to stream");
    if (!stream_thread_) {
        log_out("No stream thread handle found");
    } else {
        log_out("Waiting for stream thread to finish...");
        auto began = std::chrono::steady_clock::now();
        StreamOutcome outcome = stream_thread_->join();
        print_outcome(outcome, " after " + duration_text(std::chrono::steady_clock::now() - began));
        log_out("Stream cleanup completed");
        stream_thread_.reset();
    }

    std::optional<std::string> write_failure;
    // Read after the join, when the stream thread can no longer set it.
    const bool ended_early = meters_->capture_ended.lock()->has_value();
    {
        // The lock is taken only after the join. The stream thread writes through the same lock,
        // so waiting for it while holding the lock could block both sides.
        auto slot = writer_->lock();
        if (!*slot) {
            log_out("No writer to close");
        } else {
            log_out("Flushing and closing audio file writer");
            bool ok = true;
            try {
                (*slot)->flush();
            } catch (const std::exception& e) {
                log_err("⚠️  WARNING: Failed to flush audio writer before closing: " + std::string(e.what()));
                ok = false;
            }
            // Tried even when the flush failed. Exceptions from either step are only logged; what
            // stop_recording throws at the end is the failure that the writer itself reports.
            try {
                (*slot)->finalize();
            } catch (const std::exception& e) {
                log_err("⚠️  WARNING: Failed to finalize WAV file: " + std::string(e.what()));
                ok = false;
            }
            if (ok) log_out("Audio file writer flushed and finalized successfully");
            // The failure and the length must be read before the slot is reset, which destroys the
            // writer.
            write_failure = (*slot)->failure();
            closed_seconds_ = (*slot)->seconds();
            slot->reset();
        }
        log_out("Audio file writer closed");
    }

    std::optional<std::filesystem::path> path = std::move(output_path_);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly.
    output_path_.reset();
    // Copies the segments out, so that timeline_of can answer after timeline_ has been dropped.
    if (path && timeline_) last_timeline_ = CaptureTimeline{*path, sample_rate_, *timeline_->lock()};
    timeline_.reset();
    last_capture_ = {ended_early, closed_seconds_};
    is_recording_ = false;
    meters_->zero();
    log_out("All recording counters reset after stopping");

    // A new start right after this one would otherwise meet a stream that the audio system has not
    // yet released.
    std::this_thread::sleep_for(kStreamReleaseWait);
    log_out("Wait period completed to ensure stream cleanup");
    log_out("=== RECORDING STOPPED COMPLETELY ===");
    log_out("All audio resources cleaned up successfully");
    log_out("Final timestamp: " + timestamp_text());

    if (!path) throw AudioRecorderError(Kind::RecordingStopFailed, "No recording path found");
    // The file holds what was saved before the failure, but not the whole recording.
    if (write_failure) throw AudioRecorderError(Kind::FileSaveFailed, *write_failure);
    return *path;
}

// Sends at most one message per recording: the sender is dropped afterwards, so a second call
// finds none and only logs. That lets a stop follow a forced cleanup.
void AudioRecorder::signal_stream(const std::string& sending_line) {
    if (!cleanup_sender_) {
        log_out("No cleanup sender found");
        return;
    }
    log_out(sending_line);
    cleanup_sender_->send();
    cleanup_sender_.reset();
}

void AudioRecorder::pause_recording() {
    if (!is_recording_) throw AudioRecorderError(Kind::RecordingStopFailed, "Not currently recording");
    // Samples that arrive from now on are not kept, so a pause leaves no silent gap in the file.
    // Pausing twice changes nothing.
    meters_->should_record.store(false);
    log_out("Recording paused - audio stream still running");
}

void AudioRecorder::resume_recording() {
    if (!is_recording_) throw AudioRecorderError(Kind::RecordingStopFailed, "Not currently recording");
    // The next stretch follows directly on the last one in the file; the timeline is what records
    // the wall-clock time at which it began.
    meters_->should_record.store(true);
    log_out("Recording resumed - audio stream still running");
}

std::optional<CaptureTimeline> AudioRecorder::timeline_of(const std::filesystem::path& path) const {
    std::error_code ec;
    // Compares the files on disk and not the spelling of the paths, so a link or a relative path
    // to the same file matches. A file that no longer exists gives an error, which counts as no
    // match. Only the last stopped recording is remembered.
    if (!last_timeline_ || !std::filesystem::equivalent(last_timeline_->path, path, ec)) return std::nullopt;
    return last_timeline_;
}

// Ends the stream and closes the file whatever state the recorder is in; parts that are already
// gone are skipped. is_recording_, output_path_ and timeline_ are left alone, so a stop_recording
// after this still returns the path.
void AudioRecorder::force_cleanup_streams() {
    log_out("=== FORCE CLEANUP OF AUDIO STREAMS ===");
    signal_stream("Force sending cleanup signal to stream");
    meters_->should_record.store(false);
    meters_->zero();
    if (stream_thread_) {
        log_out("Force waiting for stream thread to finish...");
        print_outcome(stream_thread_->join(), "");
        stream_thread_.reset();
    }
    {
        auto slot = writer_->lock();
        if (*slot) {
            log_out("Force closing audio file writer");
            try {
                (*slot)->finalize();
            } catch (const std::exception&) {
                // As the writer's release would: the file is closed all the same.
            }
            // Kept for a later stop_recording, which finds no writer by then and reports this
            // length.
            closed_seconds_ = (*slot)->seconds();
            slot->reset();
        }
    }
    log_out("Force cleanup completed");
}

// Goes further than the forced cleanup: the recording state and the path are forgotten as well, so
// a stop after this throws. The file itself stays on disk.
void AudioRecorder::complete_reset() {
    log_out("=== COMPLETE AUDIO RECORDER RESET ===");
    force_cleanup_streams();
    clear_device_cache();
    is_recording_ = false;
    output_path_.reset();
    // Zeroed a second time because the cleanup clears the counters before it joins, and a callback
    // may have counted in between.
    meters_->zero();
    std::this_thread::sleep_for(kStreamReleaseWait);
    log_out("Complete reset finished - AudioRecorder is now in pristine state");
}

}  // namespace velmora
