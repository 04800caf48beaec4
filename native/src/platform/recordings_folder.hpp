#pragma once
#include <filesystem>

#include "platform/result.hpp"

namespace velmora {

// The one folder for recordings, audio and video alike: VelmoraAI/Recordings in the user's
// Documents folder (the one the user's folder settings name, else Documents in the home folder).
// Only without a home folder: the same in the Downloads folder the settings name, else the
// relative "./recordings". Checks nothing on disk.
std::filesystem::path recordings_folder();

// Creates `folder` with its missing parents when nothing is at that path; answers true when it
// did. Failure: the system's error text. What else a recorder asks of its folder it checks itself.
Result<bool> make_recordings_dir(const std::filesystem::path& folder);

}  // namespace velmora
