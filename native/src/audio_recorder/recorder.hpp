#pragma once

namespace velmora {

// Captures one input device into a 16-bit WAV file.
class AudioRecorder {
public:
    AudioRecorder() = default;
};

}  // namespace velmora
