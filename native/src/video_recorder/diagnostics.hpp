#pragma once
#include <string>

#include "command/app_handle.hpp"

namespace velmora {

// A report on where the screen recorder looks for ffmpeg and what it finds there. Never fails.
std::string debug_ffmpeg_path(AppHandle& app);
// "FFmpeg is available:" and the program's version output. Throws VideoRecorderError.
std::string test_ffmpeg_command(AppHandle& app);
// ffmpeg's raw AVFoundation device listing. Throws VideoRecorderError.
std::string get_available_audio_devices(AppHandle& app);

}  // namespace velmora
