#pragma once
#include "audio_recorder/recorder.hpp"
#include "command/command_error.hpp"
#include "command/command_table.hpp"

namespace velmora {

// Runs a recorder operation under the recorder's lock; its failures become the page's texts.
// The answer is made by the caller after the lock is released.
template <class Operation>
auto with_recorder(CommandContext& context, Operation operation) {
    auto recorder = context.audio->lock();
    return page_errors<AudioRecorderError, AudioHostError>([&] { return operation(*recorder); });
}

// A stopped recording: its file and how its capture went.
struct StoppedRecording {
    std::filesystem::path path;
    CaptureSummary capture;
};

// Stops the audio recording under the recorder's lock; its failures become the page's texts.
inline StoppedRecording stop_audio_recording(CommandContext& context) {
    return with_recorder(context, [](AudioRecorder& r) {
        std::filesystem::path path = r.stop_recording();
        return StoppedRecording{std::move(path), r.last_capture()};
    });
}

}  // namespace velmora
