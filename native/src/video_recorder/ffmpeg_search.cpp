/*
 * Finds the ffmpeg program that the screen recorder runs, and holds the small helpers that the
 * diagnostics share with this search. get_ffmpeg_path hands the bundled candidates to
 * search_ffmpeg with try_candidate as the test, then falls back to the system's ffmpeg, and throws
 * VideoRecorderError when neither works. Finding a file is not enough: a program is accepted only
 * after it has run with -version and succeeded. Nothing is remembered between calls, so each one
 * repeats the search and its child processes.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/ffmpeg_search.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "video_recorder/errors.hpp"
#include "video_recorder/ffmpeg_tools.hpp"
#include "video_recorder/recorder.hpp"

namespace velmora {

// The first line of the output without its line ending: "a\r\nb" gives "a". With no newline, find
// returns npos and substr takes the whole text.
std::string version_of(const ChildOutcome& outcome) {
    if (outcome.out.empty()) return "unknown";
    std::string first = outcome.out.substr(0, outcome.out.find('\n'));
    if (first.ends_with('\r')) first.pop_back();
    return lossy_utf8(first);
}

// Turns an exception into an empty result, so that callers can carry on without a resource folder.
// The error text is set only in that case.
std::optional<std::filesystem::path> resource_folder(AppHandle& app, std::string& error) {
    try {
        return app.resource_dir();
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

// One list serves both the search and the debug report, so a place added here appears in both.
std::vector<std::filesystem::path> bundled_candidates(const std::filesystem::path& folder) {
    return {folder / "binaries" / "ffmpeg", folder / "binaries/ffmpeg", folder / "ffmpeg"};
}

// With follow the answer describes a link's target, without it the link itself. The error is
// written only on failure, so read it only when the result is empty.
std::optional<EntryInfo> entry_info(const std::filesystem::path& path, bool follow, int& error) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        error = errno;
        return std::nullopt;
    }
    return EntryInfo{static_cast<std::uintmax_t>(st.st_size), st.st_mode};
}

std::string octal(mode_t mode) {
    char buffer[16];
    // The mask keeps the file type bits as well as the permissions, so a regular file with mode
    // 0644 prints as 100644. Sixteen bits need at most six octal digits, which fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%o", static_cast<unsigned>(mode) & 0xffffU);
    return buffer;
}

namespace {

const char* const kNotFound =
    "FFmpeg not found! Neither bundled nor system FFmpeg is available.\n"
    "Please ensure FFmpeg is bundled correctly or install it system-wide:\n"
    "brew install ffmpeg";

// Checks one bundled candidate; answers true when it works.
Result<bool> try_candidate(const std::filesystem::path& candidate) {
    // False turns this candidate down; a Failure is kept for a file that is there but cannot be
    // given execute permission.
    const std::string shown = path_text(candidate);
    log_out("🔍 Checking bundled FFmpeg at: " + shown);
    int error = 0;
    if (!entry_info(candidate, true, error)) {
        log_out("   ❌ Not found");
        return false;
    }
    log_out("✅ Found FFmpeg binary at: " + shown);
    // A second lookup, since the file can disappear after the first one.
    auto info = entry_info(candidate, true, error);
    if (!info) {
        log_out("   ❌ Failed to get metadata: " + os_error_text(error));
        return false;
    }
    log_out("   File size: " + std::to_string(info->size) + " bytes");
    log_out("   Current permissions: 0o" + octal(info->mode));
    if ((info->mode & 0111) == 0) {
        log_out("   ⚠️  FFmpeg is not executable, attempting to fix...");
        // Bits are added and none removed: 0644 becomes 0755, and 0666 becomes 0777.
        mode_t fixed = info->mode | 0755;
        // The mode from stat also carries the file type, which chmod has no use for; the mask cuts
        // 0100755 down to 0755.
        if (::chmod(candidate.c_str(), fixed & 07777) != 0) {
            // Read errno before logging, because later calls may overwrite it.
            std::string text = os_error_text(errno);
            log_out("   ❌ Failed to adjust FFmpeg executable permissions: " + text);
            return Failure{"FFmpeg binary found but cannot be made executable: " + text};
        }
        log_out("   ✅ Adjusted FFmpeg permissions to executable (0o" + octal(fixed) + ")");
    } else {
        log_out("   ✅ FFmpeg is executable");
    }
    log_out("   🧪 Testing FFmpeg binary...");
    try {
        ChildOutcome run = run_child(candidate.string(), {"-version"});
        if (!run.succeeded()) {
            log_out("   ❌ FFmpeg binary failed to run: " + lossy_utf8(run.err));
            return false;
        }
        log_out("   ✅ FFmpeg works! Version: " + version_of(run));
        log_out("✅ Using bundled FFmpeg: " + shown);
        return true;
    } catch (const ChildStartError& e) {
        log_out(std::string("   ❌ Failed to execute FFmpeg binary: ") + e.what());
        return false;
    }
}

}  // namespace

// Gives the full candidate path for a bundled program, or the bare name "ffmpeg" for the system's,
// which is left to be looked up when the child is started.
std::string VideoRecorder::get_ffmpeg_path(AppHandle& app) {
    std::string error;
    if (auto folder = resource_folder(app, error)) {
        log_out("📁 Resource directory: " + path_text(*folder));
        auto found = search_ffmpeg(bundled_candidates(*folder), try_candidate);
        // An error from the search ends here with its own text and does not fall back to the
        // system's ffmpeg. Only an empty result, tested next, goes on to the fallback.
        if (!found) throw VideoRecorderError(found.error());
        if (*found) return (*found)->string();
        log_out("❌ Bundled FFmpeg not found or not working in any expected location");
    } else {
        log_out("❌ Could not get resource directory");
    }
    log_out("🔄 Falling back to system FFmpeg");
    try {
        ChildOutcome run = run_child("ffmpeg", {"-version"});
        if (run.succeeded()) {
            log_out("✅ System FFmpeg found! Version: " + version_of(run));
            return "ffmpeg";
        }
        log_out("❌ System FFmpeg command failed");
    } catch (const ChildStartError& e) {
        log_out(std::string("❌ System FFmpeg not found: ") + e.what());
    }
    throw VideoRecorderError(kNotFound);
}

}  // namespace velmora
