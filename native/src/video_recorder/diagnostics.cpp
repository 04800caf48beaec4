/*
 * Produces the texts that help to find out why ffmpeg does not work for the screen recorder.
 * debug_ffmpeg_path goes through the resource folder, the bundled candidates, the recorder's own
 * path search and the system's ffmpeg in turn, and writes what fails into the report as a line so
 * that the later sections still appear. The other two commands ask the same path search for a
 * program, run it once and throw VideoRecorderError on failure. The folder and file helpers are
 * shared with the search, so the report looks at the same places.
 */
#include "video_recorder/diagnostics.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/child_process.hpp"
#include "platform/text.hpp"
#include "video_recorder/errors.hpp"
#include "video_recorder/ffmpeg_tools.hpp"
#include "video_recorder/recorder.hpp"

namespace velmora {
namespace {

const char* yes_no(bool yes) { return yes ? "✅ Yes" : "❌ No"; }

// Builds the report one line at a time.
class Report {
public:
    // Returns the report itself so that calls chain: line().line("x") adds a blank line and then
    // "x".
    Report& line(const std::string& text = {}) {
        text_ += text;
        text_ += '\n';
        return *this;
    }
    // Moves the text out, so it must be the last call on a report.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// A folder that cannot be opened adds nothing, not even the heading.
void list_resource_folder(Report& r, const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    r.line().line("📂 Contents of resource directory:");
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code type_error;
        // Links are not followed, so a link to a directory is listed as FILE. An entry whose type
        // cannot be read is left out.
        auto status = it->symlink_status(type_error);
        if (type_error) continue;
        const char* kind = status.type() == std::filesystem::file_type::directory ? "DIR " : "FILE";
        r.line("  [" + std::string(kind) + "] " + lossy_utf8(it->path().filename().string()));
    }
}

void list_binaries_folder(Report& r, const std::filesystem::path& folder) {
    int errno_value = 0;
    // Follows links, so a link whose target is gone counts as a missing directory.
    if (!entry_info(folder, true, errno_value)) {
        r.line().line("❌ Binaries directory does not exist");
        return;
    }
    // Written before the folder is opened: a folder that exists but cannot be read shows this
    // heading with no entries.
    r.line().line("📂 Contents of binaries directory:");
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        // Here links are not followed, so for a link the size and permissions are its own and not
        // those of its target.
        auto info = entry_info(it->path(), false, errno_value);
        if (!info) continue;
        r.line("  " + lossy_utf8(it->path().filename().string()) + " (size: " + std::to_string(info->size) +
               " bytes, perms: 0o" + octal(info->mode) + ")");
    }
}

// Tests each candidate as it stands. Unlike the real search it never changes permissions, so a
// file without execute bits is reported that way.
void check_candidates(Report& r, const std::filesystem::path& folder) {
    int number = 0;
    for (const auto& candidate : bundled_candidates(folder)) {
        int errno_value = 0;
        bool exists = entry_info(candidate, true, errno_value).has_value();
        r.line("Path " + std::to_string(++number) + ": " + path_text(candidate));
        r.line(std::string("  Exists: ") + yes_no(exists));
        // Looked up again for the details; if the file vanishes in between, they are left out and
        // the report goes on.
        auto info = exists ? entry_info(candidate, true, errno_value) : std::nullopt;
        if (info) {
            r.line("  Size: " + std::to_string(info->size) + " bytes");
            r.line("  Permissions: 0o" + octal(info->mode));
            // Any one of the three execute bits is enough: 0644 & 0111 is 0 and gives No, 0744 &
            // 0111 is 0100 and gives Yes.
            r.line(std::string("  Executable: ") + yes_no((info->mode & 0111) != 0));
            try {
                ChildOutcome run = run_child(candidate.string(), {"-version"});
                if (run.succeeded()) {
                    r.line("  Test run: ✅ Success").line("  Version: " + version_of(run));
                } else {
                    r.line("  Test run: ❌ Failed (non-zero exit)");
                }
            } catch (const ChildStartError& e) {
                r.line(std::string("  Test run: ❌ Error: ") + e.what());
            }
        }
        r.line();
    }
}

// Adds a prefix that tells a failed path search from a failure of the ffmpeg run that follows it.
std::string ffmpeg_for_command(AppHandle& app) {
    try {
        return VideoRecorder::get_ffmpeg_path(app);
    } catch (const VideoRecorderError& e) {
        throw VideoRecorderError(std::string("Failed to get FFmpeg path: ") + e.what());
    }
}

}  // namespace

std::string debug_ffmpeg_path(AppHandle& app) {
    Report r;
    r.line("=== FFmpeg Debug Information ===").line();
    std::string folder_error;
    if (auto folder = resource_folder(app, folder_error)) {
        r.line("📁 Resource directory: " + path_text(*folder)).line();
        int errno_value = 0;
        if (!entry_info(*folder, true, errno_value)) {
            r.line("❌ Resource directory does not exist");
        } else {
            r.line("✅ Resource directory exists");
            list_resource_folder(r, *folder);
            list_binaries_folder(r, *folder / "binaries");
        }
        r.line().line("--- Checking possible FFmpeg locations ---").line();
        check_candidates(r, *folder);
    } else {
        r.line("❌ Failed to get resource directory: " + folder_error).line();
    }

    r.line("--- Final FFmpeg Path Resolution ---").line();
    try {
        // This is the real search, which may add execute permission to a bundled file. It has to
        // come after the candidate checks, or they would show the changed permissions instead of
        // those found.
        std::string path = VideoRecorder::get_ffmpeg_path(app);
        r.line("✅ Selected FFmpeg path: " + lossy_utf8(path));
        int errno_value = 0;
        bool exists = entry_info(path, true, errno_value).has_value();
        r.line(std::string("   Exists: ") + yes_no(exists));
        if (auto info = exists ? entry_info(path, true, errno_value) : std::nullopt) {
            r.line(std::string("   Executable: ") + yes_no((info->mode & 0111) != 0));
        }
    } catch (const VideoRecorderError& e) {
        r.line(std::string("❌ Failed to get FFmpeg path: ") + e.what());
    }

    // Done even when a bundled ffmpeg was selected, so the report also shows whether the fallback
    // would work.
    r.line().line("--- System FFmpeg Check ---").line();
    try {
        ChildOutcome run = run_child("ffmpeg", {"-version"});
        if (run.succeeded()) {
            r.line("✅ System FFmpeg available").line("   Version: " + version_of(run));
        } else {
            r.line("❌ System FFmpeg command failed");
        }
    } catch (const ChildStartError& e) {
        r.line(std::string("❌ System FFmpeg not found: ") + e.what());
    }
    return r.take();
}

std::string test_ffmpeg_command(AppHandle& app) {
    const std::string ffmpeg = ffmpeg_for_command(app);
    ChildOutcome run;
    try {
        run = run_child(ffmpeg, {"-version"});
    } catch (const ChildStartError& e) {
        // ENOENT means that there was no program to start, which calls for advice to install it;
        // other start failures keep their own text.
        if (e.error_number() == ENOENT) {
            throw VideoRecorderError(
                "FFmpeg is not installed or not found in PATH. Please install FFmpeg from "
                "https://ffmpeg.org/download.html");
        }
        throw VideoRecorderError(std::string("Failed to run ffmpeg: ") + e.what());
    }
    // The program started but exited with a failure, so its standard error goes into the message
    // as the explanation.
    if (!run.succeeded()) throw VideoRecorderError("FFmpeg command failed: " + lossy_utf8(run.err));
    return "FFmpeg is available:\n" + lossy_utf8(run.out);
}

std::string get_available_audio_devices(AppHandle& app) {
    const std::string ffmpeg = ffmpeg_for_command(app);
    try {
        // ffmpeg writes its listing to standard error, so that stream is the result. The exit
        // status is not checked.
        return lossy_utf8(run_child(ffmpeg, kDeviceListingArgs).err);
    } catch (const ChildStartError& e) {
        throw VideoRecorderError(std::string("Failed to run ffmpeg: ") + e.what());
    }
}

}  // namespace velmora
