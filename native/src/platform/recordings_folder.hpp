#pragma once
#include <filesystem>

namespace velmora {

// The one folder for recordings, audio and video alike: VelmoraAI/Recordings in the user's
// Documents folder (the one the user's folder settings name, else Documents in the home folder).
// Only without a home folder: the same in the Downloads folder the settings name, else the
// relative "./recordings". Checks nothing on disk.
std::filesystem::path recordings_folder();

}  // namespace velmora
