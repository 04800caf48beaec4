/*
 * Settles where recordings are stored and which paths belong there. One side creates the folder
 * and builds file paths in it from plain names; the other tells whether an existing path is a
 * regular file within given folders.
 */
#include "media_recorder/recordings_dir.hpp"

#include <system_error>

#include "platform/log.hpp"
#include "platform/recordings_folder.hpp"
#include "platform/text.hpp"

namespace velmora::media_recorder {
namespace fs = std::filesystem;

namespace {

// The audio recorder's folder too.
fs::path recordings_dir_path() { return fs::absolute(recordings_folder()); }

}  // namespace

fs::path ensure_recordings_dir() {
    fs::path folder = recordings_dir_path();
    auto made = make_recordings_dir(folder);
    if (!made) throw MediaError("Failed to create recordings directory: " + made.error());
    // The value inside the result tells whether the folder was newly made, so an existing one is
    // not logged.
    if (*made) log_out("Created recordings directory: " + path_text(folder));
    return folder;
}

fs::path file_in_folder(const fs::path& folder, std::string_view name, std::string_view default_extension) {
    // The explicit length of 2 keeps the NUL in the set; a plain literal would end before it.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != name.npos)
        throw MediaError("Invalid file name \"" + lossy_utf8(name) +
                         "\": give a plain file name for the recordings folder");
    std::string file(name);
    // A dot after the first character marks an extension, even an empty one ("take.").
    if (file.find('.', 1) == std::string::npos) file += "." + std::string(default_extension);
    return folder / file;
}

std::vector<fs::path> recordings_folders() { return {recordings_dir_path()}; }

bool is_file_inside(const fs::path& path, const std::vector<fs::path>& folders) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
    // Resolving the parent removes links and ".." from the folders on the way, so the comparison
    // below sees the real location.
    fs::path parent = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec) return false;
    for (const auto& folder : folders) {
        fs::path root = fs::canonical(folder, ec);
        if (ec) continue;
        fs::path relative = parent.lexically_relative(root);
        // Against /rec, the parent /rec gives "." and /rec/a gives "a", both inside; /rec2 gives
        // "../rec2" and is outside.
        if (!relative.empty() && *relative.begin() != "..") return true;
    }
    return false;
}

}  // namespace velmora::media_recorder
