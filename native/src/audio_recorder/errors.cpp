/*
 * Turns each kind of recorder failure into two texts: the message that what() returns, and a debug
 * form made of the variant's name and its quoted detail. A new kind needs a case in both switches,
 * and carries_text must agree with display_text on whether the kind has a detail.
 */
#include "audio_recorder/errors.hpp"

#include "platform/text.hpp"

namespace velmora {
namespace {

using Kind = AudioRecorderError::Kind;

// The switch has no default, so a compiler that checks enum switches can warn about a kind that
// was left out. The empty string covers only values outside the enum.
const char* variant_name(Kind kind) {
    switch (kind) {
        case Kind::NoDevices: return "NoDevices";
        case Kind::StreamCreationFailed: return "StreamCreationFailed";
        case Kind::RecordingStartFailed: return "RecordingStartFailed";
        case Kind::RecordingStopFailed: return "RecordingStopFailed";
        case Kind::FileSaveFailed: return "FileSaveFailed";
        case Kind::DeviceNotFound: return "DeviceNotFound";
        case Kind::PermissionDenied: return "PermissionDenied";
        case Kind::DirectoryCreationFailed: return "DirectoryCreationFailed";
        case Kind::InvalidPath: return "InvalidPath";
        case Kind::PathNotWritable: return "PathNotWritable";
    }
    return "";
}

// These two kinds have fixed messages; a text passed with them appears in neither form.
bool carries_text(Kind kind) { return kind != Kind::NoDevices && kind != Kind::PermissionDenied; }

std::string display_text(Kind kind, const std::string& text) {
    switch (kind) {
        case Kind::NoDevices: return "No audio devices found";
        case Kind::StreamCreationFailed: return "Failed to create audio stream: " + text;
        case Kind::RecordingStartFailed: return "Failed to start recording: " + text;
        case Kind::RecordingStopFailed: return "Failed to stop recording: " + text;
        case Kind::FileSaveFailed: return "Failed to save audio file: " + text;
        case Kind::DeviceNotFound: return "Audio device not found: " + text;
        case Kind::PermissionDenied: return "Permission denied for audio access";
        case Kind::DirectoryCreationFailed: return "Failed to create directory: " + text;
        case Kind::InvalidPath: return "Invalid path: " + text;
        case Kind::PathNotWritable: return "Path not writable: " + text;
    }
    return text;
}

}  // namespace

// The base class is initialized before the members, so display_text reads `text` before it is
// moved into text_.
AudioRecorderError::AudioRecorderError(Kind kind, std::string text)
    : std::runtime_error(display_text(kind, text)), kind_(kind), text_(std::move(text)) {}

// PermissionDenied comes out as the bare name, without parentheses.
std::string AudioRecorderError::debug_text() const {
    std::string out = variant_name(kind_);
    if (carries_text(kind_)) out += "(" + debug_quote(text_) + ")";
    return out;
}

}  // namespace velmora
