/*
 * Looks for an ffmpeg binary in a fixed order of places around the program and hands back the
 * first that exists. One step collects the starting folders from the running process, and the
 * search turns them into candidate paths. A hit goes through a shared last step that logs it and
 * sets its execute permission. When nothing is found, the error lists the candidates tried.
 */
#include "media_recorder/ffmpeg_path.hpp"

#include <initializer_list>
#include <system_error>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/ffmpeg_search.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora::ffmpeg_path {
namespace {

namespace fs = std::filesystem;

fs::path candidate_below(const fs::path& base) { return base / "binaries" / kPlatformFolder / "ffmpeg"; }

// The folder above `path`, or none at the file system root.
std::optional<fs::path> parent_of(const fs::path& path) {
    // "/" and an empty path have no relative part, so both give none. A bare name such as "app"
    // has one, and its parent is an empty path, which find_ffmpeg checks for separately.
    if (!path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

// The first of the places that exists (any file system entry counts); a place that cannot be
// named here is passed over.
std::optional<fs::path> first_existing(std::initializer_list<const std::optional<fs::path>*> places) {
    std::vector<fs::path> candidates;
    for (const auto* place : places)
        if (*place) candidates.push_back(**place);
    return *search_ffmpeg(candidates, [](const fs::path& candidate) -> Result<bool> {
        std::error_code ec;
        // The error code overload keeps the probe from throwing: a place that cannot be examined
        // counts as absent and the search goes on.
        return fs::exists(candidate, ec);
    });
}

fs::path choose(const fs::path& path, const char* label) {
    log_out(std::string(label) + path_text(path));
    // A chmod that cannot be started costs only a warning, and the path is still returned.
    try {
        run_child("chmod", {"+x", path.string()});
    } catch (const ChildStartError& e) {
        log_out(std::string("Warning: Could not set execute permissions: ") + e.what());
    }
    return path;
}

std::string listed(const std::optional<fs::path>& candidate, const char* label) {
    return "\n- " + (candidate ? path_text(*candidate) : std::string("N/A")) + label;
}

}  // namespace

// For /opt/app/bin/prog the places after the development one are /opt/app/Resources, /opt/app/bin
// and /opt, each followed by binaries/linux/ffmpeg.
fs::path find_ffmpeg(const SearchBases& bases) {
    std::optional<fs::path> development;
    if (bases.working_dir) development = candidate_below(*bases.working_dir / "native");
    if (first_existing({&development})) return choose(*development, "Using FFmpeg from source: ");

    std::optional<fs::path> exe_dir = parent_of(bases.executable);
    if (!exe_dir || exe_dir->empty()) throw FfmpegPathError("Could not get executable directory");
    std::optional<fs::path> resources;
    if (auto above = parent_of(*exe_dir)) resources = candidate_below(*above / "Resources");
    std::optional<fs::path> target = candidate_below(*exe_dir);
    if (auto found = first_existing({&resources, &target}))
        return choose(*found,
                      found == resources ? "Using FFmpeg from app bundle Resources: " : "Using FFmpeg from target: ");

    std::optional<fs::path> one_up = parent_of(*exe_dir);
    std::optional<fs::path> two_up = one_up ? parent_of(*one_up) : std::nullopt;
    // An executable in /app gets here with one_up at "/", which has no parent, so this error comes
    // instead of the list of checked paths.
    if (!two_up) throw FfmpegPathError("Could not find project root");
    std::optional<fs::path> project_root = candidate_below(*two_up);
    if (first_existing({&project_root})) return choose(*project_root, "Using FFmpeg from project root: ");

    throw FfmpegPathError("FFmpeg binary not found. Checked paths:" + listed(development, " (development)") +
                          listed(resources, " (app bundle resources)") + listed(target, " (target)") +
                          listed(project_root, " (project root)"));
}

fs::path get_ffmpeg_path() {
    SearchBases bases;
#ifdef VELMORA_DEVELOPMENT_BUILD
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) throw FfmpegPathError("Could not get current directory: " + os_error_text(ec));
    bases.working_dir = cwd;
#endif
    std::error_code exe_error;
    // The kernel's link names the running executable whatever the working directory or the name it
    // was started by.
    bases.executable = fs::read_symlink("/proc/self/exe", exe_error);
    if (exe_error) throw FfmpegPathError(os_error_text(exe_error));
    return find_ffmpeg(bases);
}

}  // namespace velmora::ffmpeg_path
