#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command/app_handle.hpp"
#include "platform/child_process.hpp"
#include "video_recorder/options.hpp"

namespace velmora {

// The stop flag that every monitor thread of one recorder shares. Setting it wakes them.
class MonitorStopFlag {
public:
    void set(bool value);
    bool get() const;
    // Sleeps up to `period`; answers true at once when the flag is (or becomes) set.
    bool wait_for(std::chrono::milliseconds period) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool value_ = false;
};

// The monotonic time of the monitor's last pass.
struct MonitorCheckTime {
    std::mutex mutex;
    std::chrono::steady_clock::time_point value = std::chrono::steady_clock::now();
};

// Records the screen and system audio into an MP4 file with one long-running ffmpeg child.
// Commands hold the recorder's mutex around each operation; the monitor thread never takes it.
class VideoRecorder {
public:
    VideoRecorder() = default;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;
    ~VideoRecorder();

    bool is_recording() const { return is_recording_; }

    // Starts a recording into `output_path` (an .mp4 name is forced). Throws VideoRecorderError.
    void start_recording(const std::string& output_path, const VideoRecordingOptions& options, AppHandle& app);
    // Ends the recording; answers the finished file. Throws VideoRecorderError.
    std::filesystem::path stop_recording();

    // Runs one second of screen capture and reads ffmpeg's verdict. Throws VideoRecorderError.
    static bool check_screen_recording_permission(AppHandle& app);
    // The ffmpeg program: a working one in the resource folder, else "ffmpeg" on the search path.
    // Throws VideoRecorderError.
    static std::string get_ffmpeg_path(AppHandle& app);
    // The index of the audio input to record, from ffmpeg's device listing. Throws VideoRecorderError
    // only when ffmpeg cannot be found.
    static std::uint32_t find_best_audio_device(AppHandle& app);
    // Reports (to standard output) whether a finished file has an audio stream, with ffprobe.
    static void verify_audio_track_static(const std::filesystem::path& path);
    // The monitor thread's body: warns when the recording file stops growing.
    static void start_audio_monitoring(std::shared_ptr<MonitorStopFlag> stop,
                                       std::shared_ptr<MonitorCheckTime> last_check,
                                       std::optional<std::filesystem::path> path);

    // How long the monitor sleeps between passes.
    static constexpr std::chrono::seconds monitor_period{10};

private:
    // Holds the started child and, when asked, starts the monitor.
    void begin_recording(RunningChild child, const std::filesystem::path& path, bool monitoring);
    // Gives ffmpeg time to open its inputs; throws (leaving the recorder idle) when it ended.
    void wait_for_ffmpeg_start();
    // Sets the stop flag and joins the current monitor thread, if any.
    void end_monitor();

    std::optional<std::filesystem::path> output_path_;
    std::optional<RunningChild> recording_process_;
    std::shared_ptr<MonitorStopFlag> monitor_stop_flag_ = std::make_shared<MonitorStopFlag>();
    std::shared_ptr<MonitorCheckTime> last_monitor_check_ = std::make_shared<MonitorCheckTime>();
    std::optional<std::thread> monitor_thread_;
    bool is_recording_ = false;
};

// The options with every absent field at its default.
VideoRecordingOptions with_defaults(const VideoRecordingOptions& options);

// The ffmpeg command line of a screen recording into `output`: the screen, with audio input
// `audio_input` when there is one, encoded with the options (absent ones at their defaults).
std::vector<std::string> screen_recording_command(const std::string& ffmpeg, const VideoRecordingOptions& options,
                                                  std::optional<std::uint32_t> audio_input,
                                                  const std::filesystem::path& output);

// Whether the device listing names any audio input.
bool lists_audio_devices(const std::string& listing);

// The device listing's audio inputs, read and chosen as find_best_audio_device does; prints its
// lines to standard output.
std::uint32_t choose_audio_device(std::string_view listing);

}  // namespace velmora
