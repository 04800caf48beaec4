/*
 * Decides where recordings go and what they are called. A relative path is checked, placed under
 * the default recordings folder and has its folders made, while an absolute path only gets its
 * parent folder made and checked. Failures are thrown as AudioRecorderError with a kind for each
 * cause.
 */
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "audio_recorder/files.hpp"
#include "audio_recorder/recorder.hpp"
#include "platform/files.hpp"
#include "platform/recordings_folder.hpp"
#include "platform/text.hpp"

namespace velmora {

using Kind = AudioRecorderError::Kind;

namespace audio_files {

void refuse_leaving_folder(const std::filesystem::path& path) {
    if (!path.is_relative()) return;
    // Normalizing moves any ".." that is left to the front, so one look at the first element is
    // enough: "a/../x.wav" becomes "x.wav" and passes, "a/../../x.wav" becomes "../x.wav" and is
    // refused. This works on the text alone and follows no symbolic links. An empty path has no
    // first element, hence the check before begin() is read.
    std::filesystem::path inside = path.lexically_normal();
    if (!inside.empty() && *inside.begin() == "..")
        throw AudioRecorderError(Kind::InvalidPath, "Path leaves the recordings folder: " + path_text(path));
}

std::string timestamp_text() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return "SystemTime { tv_sec: " + std::to_string(now.tv_sec) + ", tv_nsec: " + std::to_string(now.tv_nsec) + " }";
}

}  // namespace audio_files

std::filesystem::path AudioRecorder::get_default_recordings_dir() { return recordings_folder(); }

void AudioRecorder::ensure_recordings_dir(const std::filesystem::path& dir) {
    if (auto made = make_recordings_dir(dir); !made)
        throw AudioRecorderError(Kind::DirectoryCreationFailed,
                                 "Failed to create directory " + path_text(dir) + ": " + made.error());
    // With the error code overload a failed lookup reads as "not a directory" instead of throwing
    // a filesystem error.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw AudioRecorderError(Kind::InvalidPath, "Path is not a directory: " + path_text(dir));
    if (int err = probe_writable_folder(dir))
        throw AudioRecorderError(Kind::PathNotWritable,
                                 "Directory is not writable: " + path_text(dir) + " - " + os_error_text(err));
}

std::string AudioRecorder::generate_recording_filename(std::string_view format) {
    // The stamp is in UTC and counts whole seconds, so two calls within one second give the same
    // name.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &utc);
    return "recording_" + std::string(stamp) + "." + utf8_lower(format);
}

std::filesystem::path AudioRecorder::get_default_recording_path(std::string_view format) {
    std::filesystem::path dir = get_default_recordings_dir();
    ensure_recordings_dir(dir);
    return dir / generate_recording_filename(format);
}

std::filesystem::path AudioRecorder::prepare_recording_path(std::string_view text) {
    std::filesystem::path path(text);
    if (path.is_relative()) {
        // Checked before the join and before any folder is made, so a refused path leaves nothing
        // on disk.
        audio_files::refuse_leaving_folder(path);
        std::filesystem::path dir = get_default_recordings_dir();
        ensure_recordings_dir(dir);
        path = dir / path;
    }
    // For "a/b.wav" this creates the subfolder "a" inside the recordings folder.
    if (path.has_parent_path()) ensure_recordings_dir(path.parent_path());
    return path;
}

}  // namespace velmora
