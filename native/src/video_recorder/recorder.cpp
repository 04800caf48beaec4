/*
 * Runs a screen recording as an ffmpeg child process and turns its exit, error text and output
 * file into log lines or a VideoRecorderError. start_recording checks the folder, the permission
 * and the audio input, then starts the child and hands it to begin_recording; an exception before
 * that hand-over leaves the recorder idle. wait_for_ffmpeg_start takes the state back if ffmpeg
 * has already ended. stop_recording ends the monitor, then the child, and only then looks at the
 * file. The monitor thread works on its own copy of the path and shares just the stop flag and the
 * check time, each behind its own mutex.
 */
#include "video_recorder/recorder.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "video_recorder/errors.hpp"
#include "video_recorder/ffmpeg_tools.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// ffmpeg may show a permission prompt before it opens its inputs; one that fails ends within this.
constexpr auto kFfmpegStartGrace = 2s;
// How long an ffmpeg that ended is given to hand over the rest of its error output.
constexpr auto kErrorOutputWait = 2s;
// After "q", ffmpeg finishes the file; most do within the first wait, slow disks within the second.
constexpr auto kQuitGrace = 500ms;
// Counted after kQuitGrace, so ffmpeg has about 1.5 seconds in all between the "q" and the first
// kill.
constexpr auto kQuitSecondGrace = 1s;
// How long a killed ffmpeg may take to leave, and how often that is looked at.
constexpr auto kExitWaitLimit = 3s;
constexpr auto kExitPollPeriod = 100ms;
// A recording file unchanged this long is reported; so many such passes in a row mean it stopped.
constexpr auto kStaleAfter = 30s;
// With a pass every 10 seconds, the first warning comes 30 to 40 seconds after the last write and
// the error two passes later, at 50 to 60 seconds.
constexpr int kStalePassesToStop = 3;

// The output file with an .mp4 extension, as an absolute path, so that ffmpeg never reads a
// relative name such as "rtmp:x.mp4" as an address.
std::filesystem::path recording_path(const std::string& requested) {
    // "clip" and "clip.mov" both become "clip.mp4", while "clip.MP4" keeps its spelling because
    // the comparison is made in lower case. If the absolute path can't be determined, absolute()
    // gives an empty path and the relative one is used.
    std::filesystem::path path(requested);
    if (ascii_lower(lossy_utf8(path.extension().string())) != ".mp4") path.replace_extension("mp4");
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute;
}

// Makes the folder and its missing parents; one that already exists is no error. The separate
// write probe is needed because an existing folder can still refuse new files, which would
// otherwise show only once ffmpeg is running.
void ensure_writable_folder(const std::filesystem::path& folder) {
    const std::string shown = path_text(folder);
    log_out("Creating output directory: " + shown);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw VideoRecorderError("Failed to create output directory " + shown + ": " + os_error_text(error) +
                                 ". This may be a permissions issue in the bundled app.");
    }
    if (int err = probe_writable_folder(folder))
        throw VideoRecorderError("Output directory " + shown + " is not writable: " + os_error_text(err) +
                                 ". Please check app permissions.");
    log_out("✅ Output directory is writable: " + shown);
}

// Runs the device listing; none when it cannot be started.
std::optional<std::string> device_listing(const std::string& ffmpeg, std::string* start_error = nullptr) {
    // The exit status of the listing run is deliberately not looked at: ffmpeg prints the devices
    // and then ends with an error, since the empty input name can't be opened. Only a failure to
    // start gives no listing.
    try {
        return lossy_utf8(run_child(ffmpeg, kDeviceListingArgs).err);
    } catch (const ChildStartError& e) {
        if (start_error != nullptr) *start_error = e.what();
        return std::nullopt;
    }
}

// Checks screen capture before anything is started; throws when it is not allowed.
void require_screen_permission(AppHandle& app) {
    log_out(
        "⚠️  IMPORTANT: Checking screen recording permission...\n"
        "If you see a permission dialog, please grant permission and try again.\n"
        "The app will NOT start recording until permission is granted.");
    if (!VideoRecorder::check_screen_recording_permission(app)) {
        throw VideoRecorderError(
            "Screen recording permission is required. Please grant permission in System Preferences → Security & "
            "Privacy → Screen Recording and try again.");
    }
    log_out("✅ Screen recording permission verified");
}

// The audio input to record, checked against the listing; a failed check only warns.
std::uint32_t choose_audio_input(AppHandle& app) {
    // Index 0 stays in force when the search throws, so a failed search doesn't stop the
    // recording.
    std::uint32_t audio_index = 0;
    try {
        audio_index = VideoRecorder::find_best_audio_device(app);
    } catch (const std::exception& e) {
        log_out(std::string("Warning: Failed to find audio device: ") + e.what() + ", using fallback");
    }
    const std::string shown = std::to_string(audio_index);
    // This check can't change the index. Index 2, for example, is looked for as "[2]" in the
    // listing's text, and a miss is only logged. A VideoRecorderError from the ffmpeg search is
    // dropped here, as start_recording asks for the path again and lets the error through there.
    try {
        std::string ffmpeg = VideoRecorder::get_ffmpeg_path(app);
        std::string start_error;
        if (auto listing = device_listing(ffmpeg, &start_error)) {
            if (contains(*listing, "[" + shown + "]")) {
                log_out("Audio device " + shown + " validated successfully");
            } else {
                log_out("Warning: Audio device index " + shown + " not found in device list, but proceeding anyway");
                log_out("Device list: " + *listing);
            }
        } else {
            log_out("Warning: Could not validate audio device " + shown + ": " + start_error + ", proceeding anyway");
        }
    } catch (const VideoRecorderError&) {
    }
    log_out("Using audio device index: " + shown);
    return audio_index;
}

// Needs settings that went through with_defaults, because the optionals are dereferenced without a
// check. The same holds for log_inputs and its screen_index.
void log_audio_settings(const VideoRecordingOptions& settings) {
    log_out("Audio settings: sample_rate=" + std::to_string(*settings.audio_sample_rate) +
            ", bitrate=" + *settings.audio_bitrate + ", volume=" + volume_text(*settings.audio_volume));
}

// Decides between recording with sound and video only. A listing that can't be run counts as no
// audio devices, so the recording goes ahead without sound; a failed ffmpeg search still throws to
// the caller.
bool audio_devices_available(AppHandle& app) {
    bool with_audio = false;
    if (auto listing = device_listing(VideoRecorder::get_ffmpeg_path(app))) {
        with_audio = lists_audio_devices(*listing);
    } else {
        log_out("Could not check audio devices, assuming none available");
    }
    log_out(std::string("Audio devices available: ") + (with_audio ? "true" : "false"));
    return with_audio;
}

void log_inputs(const VideoRecordingOptions& settings, std::optional<std::uint32_t> audio_input) {
    if (audio_input) {
        log_out("Recording with audio: " + std::to_string(*settings.screen_index) + ":" + std::to_string(*audio_input));
    } else {
        log_out("Recording video-only (no audio devices): " + std::to_string(*settings.screen_index));
    }
}

// Turns a start failure into VideoRecorderError, the type start_recording is declared to throw.
RunningChild start_ffmpeg(const std::vector<std::string>& argv) {
    try {
        return RunningChild(argv);
    } catch (const ChildStartError& e) {
        throw VideoRecorderError(e.what());
    }
}

// Shows the raw wait status together with its decoded form: exit code 1 reads "wait status 256
// (exit code 1)", and an end by signal 9 reads "wait status 9 (signal 9)".
std::string exit_status_text(int wait_status) {
    std::string text = "wait status " + std::to_string(wait_status);
    if (WIFEXITED(wait_status)) return text + " (exit code " + std::to_string(WEXITSTATUS(wait_status)) + ")";
    if (WIFSIGNALED(wait_status)) return text + " (signal " + std::to_string(WTERMSIG(wait_status)) + ")";
    return text;
}

}  // namespace

bool lists_audio_devices(const std::string& listing) {
    // Without this heading the answer is no, whatever else the text holds.
    if (!contains(listing, "AVFoundation audio devices:")) return false;
    for (const auto& line : split_lines(listing)) {
        if (contains(line, "[") && contains(line, "]") && contains(line, "audio")) return true;
    }
    return false;
}

VideoRecordingOptions with_defaults(const VideoRecordingOptions& options) {
    const VideoRecordingOptions fallback = VideoRecordingOptions::defaults();
    // Starts from the caller's copy and fills only the gaps, so applying it twice gives the same
    // result. audio_device_index is left as it came, since the command takes its audio input from
    // a separate argument.
    VideoRecordingOptions settings = options;
    if (!settings.screen_index) settings.screen_index = fallback.screen_index;
    if (!settings.fps) settings.fps = fallback.fps;
    if (!settings.crf) settings.crf = fallback.crf;
    if (!settings.audio_volume) settings.audio_volume = fallback.audio_volume;
    if (!settings.audio_sample_rate) settings.audio_sample_rate = fallback.audio_sample_rate;
    if (!settings.audio_bitrate) settings.audio_bitrate = fallback.audio_bitrate;
    if (!settings.enable_audio_monitoring) settings.enable_audio_monitoring = fallback.enable_audio_monitoring;
    return settings;
}

std::vector<std::string> screen_recording_command(const std::string& ffmpeg, const VideoRecordingOptions& options,
                                                  std::optional<std::uint32_t> audio_input,
                                                  const std::filesystem::path& output) {
    // Fills the defaults itself, so callers may pass partial options and the dereferences below
    // hold. start_recording passes settings that are already complete, for which this changes
    // nothing.
    const VideoRecordingOptions settings = with_defaults(options);
    const std::string screen = std::to_string(*settings.screen_index);
    // ffmpeg applies options to the next input or output named after them, so the capture options
    // must stand before "-i" and the encoding options after it. The list ends in "-i" because both
    // branches below begin with the input's name.
    std::vector<std::string> argv = {ffmpeg,
                                     "-y",
                                     "-f",
                                     "avfoundation",
                                     "-framerate",
                                     std::to_string(*settings.fps),
                                     "-capture_cursor",
                                     "1",
                                     "-capture_mouse_clicks",
                                     "1",
                                     "-pixel_format",
                                     "yuv420p",
                                     "-i"};
    if (audio_input) {
        // Screen 1 with audio input 0 gives the input "1:0". With the default options this is
        // followed by "-c:a aac -b:a 192k -ar 44100 -ac 2 -af volume=2".
        argv.insert(argv.end(), {screen + ":" + std::to_string(*audio_input), "-c:a", "aac", "-b:a",
                                 *settings.audio_bitrate, "-ar", std::to_string(*settings.audio_sample_rate), "-ac",
                                 "2", "-af", "volume=" + volume_text(*settings.audio_volume)});
    } else {
        // The screen index alone names an input without sound, and "-an" keeps any audio stream
        // out of the output.
        argv.insert(argv.end(), {screen, "-an"});
    }
    // "+faststart" makes ffmpeg move the MP4 index to the front once the recording ends. That is
    // extra work after "q", which the waits in stop_recording have to leave room for.
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", std::to_string(*settings.crf), "-vf",
                             "scale=1920:1080", "-movflags", "+faststart", output.string()});
    return argv;
}

// Changes the value under the mutex that wait_for checks it with, so a monitor about to sleep
// can't miss the notification.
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
    // The condition is tested before sleeping and after each wake-up: a flag already set returns
    // true without a wait, a spurious wake-up goes back to sleep, and a full period without a stop
    // returns false.
    return changed_.wait_for(lock, period, [this] { return value_; });
}

// The monitor has to be joined here, because destroying a std::thread that is still joinable ends
// the program.
VideoRecorder::~VideoRecorder() { end_monitor(); }

// Can be called with no monitor running, and more than once. The flag is set before the join,
// which wakes a sleeping monitor at once instead of after up to 10 seconds. The flag stays set
// until begin_recording clears it.
void VideoRecorder::end_monitor() {
    monitor_stop_flag_->set(true);
    if (monitor_thread_) {
        if (monitor_thread_->joinable()) monitor_thread_->join();
        monitor_thread_.reset();
    }
}

bool VideoRecorder::check_screen_recording_permission(AppHandle& app) {
    log_out("Checking screen recording permission...");
    std::string ffmpeg = get_ffmpeg_path(app);
    // Captures video device 1 without audio for one second and throws the frames away through the
    // null output, so the probe leaves no file.
    const std::vector<std::string> args = {"-f", "avfoundation", "-framerate", "1",    "-t", "1",
                                           "-i", "1:none",       "-f",         "null", "-"};
    ChildOutcome probe;
    try {
        probe = run_child(ffmpeg, args);
    } catch (const ChildStartError& e) {
        log_out(std::string("❌ Failed to check screen recording permission: ") + e.what());
        throw VideoRecorderError(std::string("Failed to check screen recording permission: ") + e.what());
    }
    std::string status = probe.exit_code ? "exit code " + std::to_string(*probe.exit_code) : "ended by a signal";
    log_out("output: status: " + status + ", stdout: " + debug_quote(lossy_utf8(probe.out)) +
            ", stderr: " + debug_quote(lossy_utf8(probe.err)));
    std::string err = lossy_utf8(probe.err);
    log_out("stderr: " + err);
    // The verdict comes from the error text, not from the exit status. Refusals are tested first,
    // so output that holds both "Stream mapping:" and "Permission denied" counts as refused; text
    // with none of the known phrases also counts as not granted.
    if (contains(err, "Input/output error") || contains(err, "Operation not permitted") ||
        contains(err, "Permission denied")) {
        log_out("⚠️  Screen recording permission not granted");
        return false;
    }
    if (contains(err, "AVFoundation video devices:") || contains(err, "frame=") || contains(err, "Stream mapping:")) {
        log_out("✅ Screen recording permission granted");
        return true;
    }
    log_out("⚠️  No video devices found - permission may not be granted");
    return false;
}

void VideoRecorder::start_recording(const std::string& output_path, const VideoRecordingOptions& options,
                                    AppHandle& app) {
    // Tested before anything else, so a second start leaves the running recording's file and
    // process alone.
    if (is_recording_) throw VideoRecorderError("Video recording is already in progress");
    const std::filesystem::path path = recording_path(output_path);
    if (path.has_parent_path()) ensure_writable_folder(path.parent_path());
    log_out("Recording will be saved to: " + path_text(path));
    require_screen_permission(app);
    const std::uint32_t audio_index = choose_audio_input(app);
    const VideoRecordingOptions settings = with_defaults(options);
    log_audio_settings(settings);
    const bool with_audio = audio_devices_available(app);
    const std::optional<std::uint32_t> audio_input = with_audio ? std::optional(audio_index) : std::nullopt;
    const std::vector<std::string> argv = screen_recording_command(get_ffmpeg_path(app), settings, audio_input, path);
    log_inputs(settings, audio_input);
    log_out("Starting ffmpeg with command: " + debug_list(argv));
    // From here on the recorder counts as recording. Everything that could throw earlier has done
    // so without changing a member.
    begin_recording(start_ffmpeg(argv), path, *settings.enable_audio_monitoring);
    wait_for_ffmpeg_start();
}

void VideoRecorder::begin_recording(RunningChild child, const std::filesystem::path& path, bool monitoring) {
    // A monitor left over from an earlier recording ends before this one starts.
    end_monitor();
    is_recording_ = true;
    output_path_ = path;
    recording_process_ = std::move(child);
    // Cleared only after end_monitor has joined the old thread. Both threads would use this one
    // flag, so an earlier reset could let the old monitor run on.
    monitor_stop_flag_->set(false);
    if (monitoring) {
        // The thread gets its own shared pointers and its own copy of the path, so it reads no
        // member of the recorder and doesn't need the lock that callers hold.
        monitor_thread_.emplace(start_audio_monitoring, monitor_stop_flag_, last_monitor_check_, path);
    }
}

void VideoRecorder::wait_for_ffmpeg_start() {
    log_out("Waiting for FFmpeg to initialize (this may take a moment if permission prompt appears)...");
    // Blocks the caller for the full two seconds even when ffmpeg starts at once. An ffmpeg that
    // ends later than this is not noticed here.
    std::this_thread::sleep_for(kFfmpegStartGrace);
    if (!recording_process_->has_ended()) {
        log_out("✅ FFmpeg process started successfully and is running");
        return;
    }

    // ffmpeg gave up at once: read what it said, and leave no recording or monitor behind.
    int status = recording_process_->wait();
    // Has to come before recording_process_.reset(), since the error text is reached through the
    // child.
    std::string err = lossy_utf8(recording_process_->error_output(kErrorOutputWait));
    // output_path_ keeps its old value, which does no harm: stop_recording refuses while the
    // recorder is idle, and the next start overwrites it.
    is_recording_ = false;
    recording_process_.reset();
    end_monitor();
    if (contains(err, "Operation not permitted") || contains(err, "Permission denied") ||
        contains(err, "Screen Recording permission")) {
        throw VideoRecorderError(
            "Screen recording permission denied. Please grant permission in System Preferences → Security & Privacy "
            "→ Screen Recording and restart the app.\n\nFFmpeg error: " +
            err);
    }
    throw VideoRecorderError("FFmpeg process exited immediately with status: " + exit_status_text(status) +
                             "\nStderr output: " + err);
}

std::filesystem::path VideoRecorder::stop_recording() {
    if (!is_recording_) throw VideoRecorderError("No active video recording");
    // Whatever happens below, the recorder is idle afterwards.
    struct Idle {
        bool& flag;
        ~Idle() { flag = false; }
    } idle{is_recording_};

    end_monitor();
    // Taking the path out leaves the member empty, so a finished recording's path isn't kept for a
    // later call.
    std::optional<std::filesystem::path> taken = std::exchange(output_path_, std::nullopt);
    if (!taken) throw VideoRecorderError("Missing recording path");
    const std::filesystem::path path = *taken;

    if (recording_process_) {
        // Moving from an optional's value leaves the optional filled, so the reset is needed to
        // mark that no process is held any more.
        RunningChild child = std::move(*recording_process_);
        recording_process_.reset();
        // "q" is ffmpeg's own key for quitting. It matters because an MP4 gets its index when
        // ffmpeg finishes the file, which a kill would prevent.
        child.write_input("q");
        child.close_input();
        std::this_thread::sleep_for(kQuitGrace);
        if (!child.has_ended()) {
            log_out("FFmpeg still running, waiting for graceful termination...");
            std::this_thread::sleep_for(kQuitSecondGrace);
            if (!child.has_ended()) {
                log_out("FFmpeg still running, force killing...");
                child.kill();
            }
        }
        auto noted = std::chrono::steady_clock::now();
        // Looks every 100 ms for up to three seconds, whether ffmpeg is finishing by itself or was
        // killed above. After the limit it is killed again and the loop is left, and the wait
        // below then blocks until it is gone.
        while (!child.has_ended()) {
            if (std::chrono::steady_clock::now() - noted > kExitWaitLimit) {
                log_out("Timeout waiting for FFmpeg to finish, force killing...");
                child.kill();
                break;
            }
            std::this_thread::sleep_for(kExitPollPeriod);
        }
        // Reaps the child before the file is looked at.
        child.wait();
    }

    const std::string shown = path_text(path);
    int error = 0;
    // Checked only after the child has been reaped, so the size is final. A link is followed, so
    // the size is that of the file it points to.
    if (!entry_info(path, true, error)) throw VideoRecorderError("Recording file was not created: " + shown);
    auto info = entry_info(path, true, error);
    if (!info) throw VideoRecorderError(os_error_text(error));
    if (info->size == 0) throw VideoRecorderError("Recording file is empty: " + shown);

    // Runs apart so that the caller doesn't wait for ffprobe. The thread has its own copy of the
    // path and uses nothing of the recorder, so it may outlive it; its result is only logged.
    std::thread(verify_audio_track_static, path).detach();
    log_out("Recording completed successfully: " + shown);
    return path;
}

void VideoRecorder::start_audio_monitoring(std::shared_ptr<MonitorStopFlag> stop,
                                           std::shared_ptr<MonitorCheckTime> last_check,
                                           std::optional<std::filesystem::path> path) {
    std::int32_t stale_passes = 0;
    while (!stop->get()) {
        // Waiting first gives a new recording one full period before its file is looked at, and a
        // stop during the wait ends the thread without another pass.
        if (stop->wait_for(monitor_period)) break;
        struct stat st {};
        if (path && ::stat(path->c_str(), &st) == 0) {
            auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                            std::chrono::nanoseconds(st.st_mtim.tv_nsec);
            auto now = std::chrono::system_clock::now();
            // A modification time in the future, as after a clock change, gives no usable age.
            // Such a pass, like one where the file can't be read, leaves the count of stale passes
            // as it is.
            if (modified <= now) {
                if (st.st_size > 0 && now - modified > kStaleAfter) {
                    log_out("Warning: Recording file hasn't been updated in 30 seconds");
                    if (++stale_passes >= kStalePassesToStop) log_out("Error: Audio recording appears to have stopped");
                } else {
                    // Only stale passes in a row count: two stale passes, one fresh and one stale
                    // leave the count at 1.
                    stale_passes = 0;
                }
            }
        }
        // Taken at the end of the pass and released with it, so the lock isn't held during the
        // next wait.
        std::lock_guard lock(last_check->mutex);
        last_check->value = std::chrono::steady_clock::now();
    }
}

void VideoRecorder::verify_audio_track_static(const std::filesystem::path& path) {
    ChildOutcome probe;
    try {
        probe = run_child("ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams", path.string()});
    } catch (const ChildStartError& e) {
        log_out(std::string("Warning: Could not run ffprobe to verify audio tracks: ") + e.what() +
                "\nThis may be due to ffprobe not being installed or not in PATH");
        return;
    }
    if (!probe.succeeded()) {
        log_out("Warning: ffprobe failed to probe video file: " + lossy_utf8(probe.err) +
                "\nThis may be due to file still being written or ffprobe not available");
        return;
    }
    // A plain text search, which relies on ffprobe's JSON layout with one space after the colon.
    if (contains(lossy_utf8(probe.out), "\"codec_type\": \"audio\"")) {
        log_out("Audio track verification successful");
    } else {
        log_out("Warning: No audio track found in recorded file - this may be a video-only recording");
    }
}

}  // namespace velmora
