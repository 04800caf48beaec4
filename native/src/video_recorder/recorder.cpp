#include "video_recorder/recorder.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "command/command_error.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "video_recorder/ffmpeg_tools.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The output file with an .mp4 extension, as an absolute path, so that ffmpeg never reads a
// relative name such as "rtmp:x.mp4" as an address.
std::filesystem::path recording_path(const std::string& requested) {
    std::filesystem::path path(requested);
    std::string extension = lossy_utf8(path.extension().string());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".mp4") path.replace_extension("mp4");
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute;
}

void ensure_writable_folder(const std::filesystem::path& folder) {
    const std::string shown = path_text(folder);
    std::printf("Creating output directory: %s\n", shown.c_str());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw CommandError("Failed to create output directory " + shown + ": " + os_error_text(error) +
                           ". This may be a permissions issue in the bundled app.");
    }
    if (int err = probe_writable_folder(folder))
        throw CommandError("Output directory " + shown + " is not writable: " + os_error_text(err) +
                           ". Please check app permissions.");
    std::printf("✅ Output directory is writable: %s\n", shown.c_str());
}

// Runs the device listing; none when it cannot be started.
std::optional<std::string> device_listing(const std::string& ffmpeg, std::string* start_error = nullptr) {
    try {
        return lossy_utf8(run_child(ffmpeg, kDeviceListingArgs).err);
    } catch (const ChildStartError& e) {
        if (start_error != nullptr) *start_error = e.what();
        return std::nullopt;
    }
}

bool lists_audio_devices(const std::string& listing) {
    if (!contains(listing, "AVFoundation audio devices:")) return false;
    for (const auto& line : split_lines(listing)) {
        if (contains(line, "[") && contains(line, "]") && contains(line, "audio")) return true;
    }
    return false;
}

std::string exit_status_text(int wait_status) {
    std::string text = "wait status " + std::to_string(wait_status);
    if (WIFEXITED(wait_status)) return text + " (exit code " + std::to_string(WEXITSTATUS(wait_status)) + ")";
    if (WIFSIGNALED(wait_status)) return text + " (signal " + std::to_string(WTERMSIG(wait_status)) + ")";
    return text;
}

}  // namespace

void MonitorStopFlag::set(bool value) {
    std::lock_guard lock(mutex_);
    value_ = value;
    changed_.notify_all();
}

bool MonitorStopFlag::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

bool MonitorStopFlag::wait_for(std::chrono::milliseconds period) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, period, [this] { return value_; });
}

VideoRecorder::~VideoRecorder() { end_monitor(); }

void VideoRecorder::end_monitor() {
    monitor_stop_flag_->set(true);
    if (monitor_thread_) {
        if (monitor_thread_->joinable()) monitor_thread_->join();
        monitor_thread_.reset();
    }
}

bool VideoRecorder::check_screen_recording_permission(AppHandle& app) {
    std::printf("Checking screen recording permission...\n");
    std::string ffmpeg = get_ffmpeg_path(app);
    const std::vector<std::string> args = {"-f", "avfoundation", "-framerate", "1", "-t", "1",
                                           "-i", "1:none",      "-f",         "null", "-"};
    ChildOutcome probe;
    try {
        probe = run_child(ffmpeg, args);
    } catch (const ChildStartError& e) {
        std::printf("❌ Failed to check screen recording permission: %s\n", e.what());
        throw CommandError(std::string("Failed to check screen recording permission: ") + e.what());
    }
    std::string status = probe.exit_code ? "exit code " + std::to_string(*probe.exit_code) : "ended by a signal";
    std::printf("output: status: %s, stdout: %s, stderr: %s\n", status.c_str(),
                debug_quote(lossy_utf8(probe.out)).c_str(), debug_quote(lossy_utf8(probe.err)).c_str());
    std::string err = lossy_utf8(probe.err);
    std::printf("stderr: %s\n", err.c_str());
    if (contains(err, "Input/output error") || contains(err, "Operation not permitted") ||
        contains(err, "Permission denied")) {
        std::printf("⚠️  Screen recording permission not granted\n");
        return false;
    }
    if (contains(err, "AVFoundation video devices:") || contains(err, "frame=") || contains(err, "Stream mapping:")) {
        std::printf("✅ Screen recording permission granted\n");
        return true;
    }
    std::printf("⚠️  No video devices found - permission may not be granted\n");
    return false;
}

void VideoRecorder::start_recording(const std::string& output_path, const VideoRecordingOptions& options,
                                    AppHandle& app) {
    if (is_recording_) throw CommandError("Video recording is already in progress");

    const std::filesystem::path path = recording_path(output_path);
    if (path.has_parent_path()) ensure_writable_folder(path.parent_path());
    std::printf("Recording will be saved to: %s\n", path_text(path).c_str());
    std::printf("⚠️  IMPORTANT: Checking screen recording permission...\n"
                "If you see a permission dialog, please grant permission and try again.\n"
                "The app will NOT start recording until permission is granted.\n");

    if (!check_screen_recording_permission(app)) {
        throw CommandError(
            "Screen recording permission is required. Please grant permission in System Preferences → Security & "
            "Privacy → Screen Recording and try again.");
    }
    std::printf("✅ Screen recording permission verified\n");

    std::uint32_t audio_index = 0;
    try {
        audio_index = find_best_audio_device(app);
    } catch (const std::exception& e) {
        std::printf("Warning: Failed to find audio device: %s, using fallback\n", e.what());
    }

    // A check of the chosen index against the listing; it only warns.
    try {
        std::string ffmpeg = get_ffmpeg_path(app);
        std::string start_error;
        if (auto listing = device_listing(ffmpeg, &start_error)) {
            if (contains(*listing, "[" + std::to_string(audio_index) + "]")) {
                std::printf("Audio device %u validated successfully\n", audio_index);
            } else {
                std::printf("Warning: Audio device index %u not found in device list, but proceeding anyway\n",
                            audio_index);
                std::printf("Device list: %s\n", listing->c_str());
            }
        } else {
            std::printf("Warning: Could not validate audio device %u: %s, proceeding anyway\n", audio_index,
                        start_error.c_str());
        }
    } catch (const CommandError&) {
    }
    std::printf("Using audio device index: %u\n", audio_index);

    const VideoRecordingOptions fallback = VideoRecordingOptions::defaults();
    const std::uint32_t sample_rate = options.audio_sample_rate.value_or(*fallback.audio_sample_rate);
    const std::string bitrate = options.audio_bitrate.value_or(*fallback.audio_bitrate);
    const std::string volume = volume_text(options.audio_volume.value_or(*fallback.audio_volume));
    const std::uint32_t screen = options.screen_index.value_or(*fallback.screen_index);
    const std::uint32_t fps = options.fps.value_or(*fallback.fps);
    const unsigned crf = options.crf.value_or(*fallback.crf);
    const bool monitoring = options.enable_audio_monitoring.value_or(*fallback.enable_audio_monitoring);
    std::printf("Audio settings: sample_rate=%u, bitrate=%s, volume=%s\n", sample_rate, bitrate.c_str(),
                volume.c_str());

    bool with_audio = false;
    if (auto listing = device_listing(get_ffmpeg_path(app))) {
        with_audio = lists_audio_devices(*listing);
    } else {
        std::printf("Could not check audio devices, assuming none available\n");
    }
    std::printf("Audio devices available: %s\n", with_audio ? "true" : "false");

    std::vector<std::string> argv = {get_ffmpeg_path(app),
                                     "-y",
                                     "-f",
                                     "avfoundation",
                                     "-framerate",
                                     std::to_string(fps),
                                     "-capture_cursor",
                                     "1",
                                     "-capture_mouse_clicks",
                                     "1",
                                     "-pixel_format",
                                     "yuv420p",
                                     "-i"};
    if (with_audio) {
        std::string input = std::to_string(screen) + ":" + std::to_string(audio_index);
        argv.push_back(input);
        std::printf("Recording with audio: %s\n", input.c_str());
        argv.insert(argv.end(), {"-c:a", "aac", "-b:a", bitrate, "-ar", std::to_string(sample_rate), "-ac", "2",
                                 "-af", "volume=" + volume});
    } else {
        argv.push_back(std::to_string(screen));
        std::printf("Recording video-only (no audio devices): %u\n", screen);
        argv.push_back("-an");
    }
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", std::to_string(crf), "-vf",
                             "scale=1920:1080", "-movflags", "+faststart", path.string()});
    std::printf("Starting ffmpeg with command: %s\n", debug_list(argv).c_str());

    RunningChild child = [&argv] {
        try {
            return RunningChild(argv);
        } catch (const ChildStartError& e) {
            throw CommandError(e.what());
        }
    }();

    // A monitor left over from an earlier recording ends before this one starts.
    end_monitor();
    is_recording_ = true;
    output_path_ = path;
    recording_process_ = std::move(child);
    monitor_stop_flag_->set(false);
    if (monitoring) {
        monitor_thread_.emplace(start_audio_monitoring, monitor_stop_flag_, last_monitor_check_, path);
    }

    std::printf("Waiting for FFmpeg to initialize (this may take a moment if permission prompt appears)...\n");
    std::this_thread::sleep_for(2s);
    if (!recording_process_->has_ended()) {
        std::printf("✅ FFmpeg process started successfully and is running\n");
        return;
    }

    // ffmpeg gave up at once: read what it said, and leave no recording or monitor behind.
    int status = recording_process_->wait();
    std::string err = lossy_utf8(recording_process_->error_output(2s));
    is_recording_ = false;
    recording_process_.reset();
    end_monitor();
    if (contains(err, "Operation not permitted") || contains(err, "Permission denied") ||
        contains(err, "Screen Recording permission")) {
        throw CommandError(
            "Screen recording permission denied. Please grant permission in System Preferences → Security & Privacy "
            "→ Screen Recording and restart the app.\n\nFFmpeg error: " +
            err);
    }
    throw CommandError("FFmpeg process exited immediately with status: " + exit_status_text(status) +
                       "\nStderr output: " + err);
}

std::filesystem::path VideoRecorder::stop_recording() {
    if (!is_recording_) throw CommandError("No active video recording");
    // Whatever happens below, the recorder is idle afterwards.
    struct Idle {
        bool& flag;
        ~Idle() { flag = false; }
    } idle{is_recording_};

    end_monitor();
    std::optional<std::filesystem::path> taken = std::exchange(output_path_, std::nullopt);
    if (!taken) throw CommandError("Missing recording path");
    const std::filesystem::path path = *taken;

    if (recording_process_) {
        RunningChild child = std::move(*recording_process_);
        recording_process_.reset();
        child.write_input("q");
        child.close_input();
        std::this_thread::sleep_for(500ms);
        if (!child.has_ended()) {
            std::printf("FFmpeg still running, waiting for graceful termination...\n");
            std::this_thread::sleep_for(1s);
            if (!child.has_ended()) {
                std::printf("FFmpeg still running, force killing...\n");
                child.kill();
            }
        }
        auto noted = std::chrono::steady_clock::now();
        while (!child.has_ended()) {
            if (std::chrono::steady_clock::now() - noted > 3s) {
                std::printf("Timeout waiting for FFmpeg to finish, force killing...\n");
                child.kill();
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        // Reaps the child before the file is looked at.
        child.wait();
    }

    const std::string shown = path_text(path);
    int error = 0;
    if (!entry_info(path, true, error)) throw CommandError("Recording file was not created: " + shown);
    auto info = entry_info(path, true, error);
    if (!info) throw CommandError(os_error_text(error));
    if (info->size == 0) throw CommandError("Recording file is empty: " + shown);

    std::thread(verify_audio_track_static, path).detach();
    std::printf("Recording completed successfully: %s\n", shown.c_str());
    return path;
}

void VideoRecorder::start_audio_monitoring(std::shared_ptr<MonitorStopFlag> stop,
                                           std::shared_ptr<MonitorCheckTime> last_check,
                                           std::optional<std::filesystem::path> path) {
    std::int32_t stale_passes = 0;
    while (!stop->get()) {
        if (stop->wait_for(monitor_period)) break;
        struct stat st {};
        if (path && ::stat(path->c_str(), &st) == 0) {
            auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                            std::chrono::nanoseconds(st.st_mtim.tv_nsec);
            auto now = std::chrono::system_clock::now();
            if (modified <= now) {
                if (st.st_size > 0 && now - modified > 30s) {
                    std::printf("Warning: Recording file hasn't been updated in 30 seconds\n");
                    if (++stale_passes >= 3) std::printf("Error: Audio recording appears to have stopped\n");
                } else {
                    stale_passes = 0;
                }
            }
        }
        std::lock_guard lock(last_check->mutex);
        last_check->value = std::chrono::steady_clock::now();
    }
}

void VideoRecorder::verify_audio_track_static(const std::filesystem::path& path) {
    ChildOutcome probe;
    try {
        probe = run_child("ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams", path.string()});
    } catch (const ChildStartError& e) {
        std::printf("Warning: Could not run ffprobe to verify audio tracks: %s\n"
                    "This may be due to ffprobe not being installed or not in PATH\n",
                    e.what());
        return;
    }
    if (!probe.succeeded()) {
        std::printf("Warning: ffprobe failed to probe video file: %s\n"
                    "This may be due to file still being written or ffprobe not available\n",
                    lossy_utf8(probe.err).c_str());
        return;
    }
    if (contains(lossy_utf8(probe.out), "\"codec_type\": \"audio\"")) {
        std::printf("Audio track verification successful\n");
    } else {
        std::printf("Warning: No audio track found in recorded file - this may be a video-only recording\n");
    }
}

}  // namespace velmora
