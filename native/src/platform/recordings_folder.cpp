#include "platform/recordings_folder.hpp"

#include <glib.h>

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

}  // namespace velmora
