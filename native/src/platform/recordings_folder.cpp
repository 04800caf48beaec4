/*
 * Picks the recordings path from the user's folders, taking the first one that has a name, and
 * creates it on request.
 */
#include "platform/recordings_folder.hpp"

#include <glib.h>

#include <system_error>

#include "platform/text.hpp"

namespace velmora {
namespace {

bool named(const char* dir) { return dir != nullptr && *dir != '\0'; }

std::filesystem::path recordings_in(const std::filesystem::path& dir) { return dir / "VelmoraAI" / "Recordings"; }

}  // namespace

std::filesystem::path recordings_folder() {
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); named(documents))
        return recordings_in(documents);
    if (const char* home = g_get_home_dir(); named(home))
        return recordings_in(std::filesystem::path(home) / "Documents");
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); named(downloads))
        return recordings_in(downloads);
    return "./recordings";
}

Result<bool> make_recordings_dir(const std::filesystem::path& folder) {
    std::error_code ec;
    // A file at this path also counts as existing and gives false. If the check itself fails, it
    // reads as not existing, and create_directories() then sets the error code anew.
    if (std::filesystem::exists(folder, ec)) return false;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Failure{os_error_text(ec)};
    return true;
}

}  // namespace velmora
