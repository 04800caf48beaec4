#pragma once
#include <stdexcept>
#include <string>

namespace velmora {

// The recorder's own failures; what() is the text the page receives.
class AudioRecorderError : public std::runtime_error {
public:
    enum class Kind {
        NoDevices,
        StreamCreationFailed,
        RecordingStartFailed,
        RecordingStopFailed,
        FileSaveFailed,
        DeviceNotFound,
        PermissionDenied,
        DirectoryCreationFailed,
        InvalidPath,
        PathNotWritable,
    };

    explicit AudioRecorderError(Kind kind, std::string text = {});

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    // The variant's name, with its text quoted in parentheses: FileSaveFailed("disk full").
    std::string debug_text() const;

private:
    Kind kind_;
    std::string text_;
};

}  // namespace velmora
