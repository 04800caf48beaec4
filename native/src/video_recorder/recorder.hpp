#pragma once

namespace velmora {

// Records the screen and system audio with ffmpeg.
class VideoRecorder {
public:
    VideoRecorder() = default;
};

}  // namespace velmora
