#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "command/command_error.hpp"
#include "platform/text.hpp"
#include "video_recorder/ffmpeg_tools.hpp"
#include "video_recorder/recorder.hpp"

namespace velmora {

std::string version_of(const ChildOutcome& outcome) {
    if (outcome.out.empty()) return "unknown";
    std::string first = outcome.out.substr(0, outcome.out.find('\n'));
    if (first.ends_with('\r')) first.pop_back();
    return lossy_utf8(first);
}

std::optional<std::filesystem::path> resource_folder(AppHandle& app, std::string& error) {
    try {
        return app.resource_dir();
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::vector<std::filesystem::path> bundled_candidates(const std::filesystem::path& folder) {
    return {folder / "binaries" / "ffmpeg", folder / "binaries/ffmpeg", folder / "ffmpeg"};
}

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
    std::snprintf(buffer, sizeof buffer, "%o", static_cast<unsigned>(mode) & 0xffffU);
    return buffer;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

namespace {

const char* const kNotFound =
    "FFmpeg not found! Neither bundled nor system FFmpeg is available.\n"
    "Please ensure FFmpeg is bundled correctly or install it system-wide:\n"
    "brew install ffmpeg";

// Checks one bundled candidate; answers true when it works.
bool try_candidate(const std::filesystem::path& candidate) {
    const std::string shown = path_text(candidate);
    std::printf("🔍 Checking bundled FFmpeg at: %s\n", shown.c_str());
    int error = 0;
    if (!entry_info(candidate, true, error)) {
        std::printf("   ❌ Not found\n");
        return false;
    }
    std::printf("✅ Found FFmpeg binary at: %s\n", shown.c_str());
    auto info = entry_info(candidate, true, error);
    if (!info) {
        std::printf("   ❌ Failed to get metadata: %s\n", os_error_text(error).c_str());
        return false;
    }
    std::printf("   File size: %ju bytes\n", info->size);
    std::printf("   Current permissions: 0o%s\n", octal(info->mode).c_str());
    if ((info->mode & 0111) == 0) {
        std::printf("   ⚠️  FFmpeg is not executable, attempting to fix...\n");
        mode_t fixed = info->mode | 0755;
        if (::chmod(candidate.c_str(), fixed & 07777) != 0) {
            std::string text = os_error_text(errno);
            std::printf("   ❌ Failed to adjust FFmpeg executable permissions: %s\n", text.c_str());
            throw CommandError("FFmpeg binary found but cannot be made executable: " + text);
        }
        std::printf("   ✅ Adjusted FFmpeg permissions to executable (0o%s)\n", octal(fixed).c_str());
    } else {
        std::printf("   ✅ FFmpeg is executable\n");
    }
    std::printf("   🧪 Testing FFmpeg binary...\n");
    try {
        ChildOutcome run = run_child(candidate.string(), {"-version"});
        if (!run.succeeded()) {
            std::printf("   ❌ FFmpeg binary failed to run: %s\n", lossy_utf8(run.err).c_str());
            return false;
        }
        std::printf("   ✅ FFmpeg works! Version: %s\n", version_of(run).c_str());
        std::printf("✅ Using bundled FFmpeg: %s\n", shown.c_str());
        return true;
    } catch (const ChildStartError& e) {
        std::printf("   ❌ Failed to execute FFmpeg binary: %s\n", e.what());
        return false;
    }
}

}  // namespace

std::string VideoRecorder::get_ffmpeg_path(AppHandle& app) {
    std::string error;
    if (auto folder = resource_folder(app, error)) {
        std::printf("📁 Resource directory: %s\n", path_text(*folder).c_str());
        for (const auto& candidate : bundled_candidates(*folder)) {
            if (try_candidate(candidate)) return candidate.string();
        }
        std::printf("❌ Bundled FFmpeg not found or not working in any expected location\n");
    } else {
        std::printf("❌ Could not get resource directory\n");
    }
    std::printf("🔄 Falling back to system FFmpeg\n");
    try {
        ChildOutcome run = run_child("ffmpeg", {"-version"});
        if (run.succeeded()) {
            std::printf("✅ System FFmpeg found! Version: %s\n", version_of(run).c_str());
            return "ffmpeg";
        }
        std::printf("❌ System FFmpeg command failed\n");
    } catch (const ChildStartError& e) {
        std::printf("❌ System FFmpeg not found: %s\n", e.what());
    }
    throw CommandError(kNotFound);
}

}  // namespace velmora
