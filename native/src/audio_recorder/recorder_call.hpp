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

}  // namespace velmora
