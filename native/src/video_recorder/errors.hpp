#pragma once
#include <stdexcept>
#include <string>

namespace velmora {

// A failure of the screen recorder, its ffmpeg search or its diagnostics; what() is the text the
// page receives.
class VideoRecorderError : public std::runtime_error {
public:
    explicit VideoRecorderError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace velmora
