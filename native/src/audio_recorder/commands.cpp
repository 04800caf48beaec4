/*
 * Registers the page's audio recorder commands in the command table and turns their results into
 * JSON. Commands that need the recorder's state reach it through with_recorder, while the static
 * path and gain helpers are called directly. Starting a recording also hands the recorder a sink
 * that forwards an early end of capture to the page as an event, so that news travels outside the
 * command's own answer. Plain actions and text reports go through two small helpers that take a
 * pointer to the recorder's method.
 */
#include "audio_recorder/commands.hpp"

#include "audio_recorder/files.hpp"
#include "audio_recorder/recorder_call.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace {

// Entries keep the recorder's order. A position in this array can differ from AudioDevice::index,
// because a device without a readable name is left out but still uses up its index.
Json devices_json(const std::vector<AudioDevice>& devices) {
    Json list = Json::array();
    for (const AudioDevice& d : devices) list.push_back(d.to_json());
    return list;
}

// Gives each command here the Async mode. Some of them block for a while: a start that succeeds
// sleeps at least 600 ms, 500 after its reset and 100 before samples are kept.
void add(CommandTable& table, std::string name, CommandBody body) {
    table.add(std::move(name), CommandMode::Async, std::move(body));
}

// A command that runs one recorder operation with no arguments and answers null.
void add_action(CommandTable& table, std::string name, void (AudioRecorder::*action)()) {
    // The method pointer is copied into the lambda, which runs after add_action has returned. The
    // null answer is reached only when the action did not throw.
    add(table, std::move(name), [action](const Args&, CommandContext& c) -> Json {
        with_recorder(c, [action](AudioRecorder& r) { (r.*action)(); });
        return nullptr;
    });
}

// Tells the page that a recording's capture ended before its stop ("audio-capture-ended").
CaptureEndedSink tell_page(AppHandle& app) {
    // The sink keeps a reference to the app and is called on the stream thread, so the handle must
    // outlive the recording. A failed emit is only logged, as no command is waiting for the
    // result.
    return [&app](const CaptureEnded& ended) {
        if (auto sent = app.emit("audio-capture-ended", ended.to_json()); !sent)
            log_err("❌ Failed to emit audio-capture-ended: " + sent.error());
    };
}

// A command that answers one of the recorder's reports.
void add_report(CommandTable& table, std::string name, std::string (AudioRecorder::*report)() const) {
    // The pointer type accepts const methods only, so an operation that is not declared const has
    // to go through add_action instead.
    add(table, std::move(name), [report](const Args&, CommandContext& c) -> Json {
        return with_recorder(c, [report](AudioRecorder& r) { return (r.*report)(); });
    });
}

}  // namespace

void register_audio_commands(CommandTable& table) {
    // Recording control.
    add(table, "start_system_audio_recording", [](const Args& args, CommandContext& c) -> Json {
        auto output_path = args.required<PathArg>("outputPath").text;
        auto settings = args.required<RecordingSettings>("settings");
        // A relative path that climbs out is refused before the recorder is called, because
        // start_recording opens with a full reset that would end whatever is still running.
        page_errors<AudioRecorderError>([&] { audio_files::refuse_leaving_folder(output_path); });
        // Answers the file recorded into, which is a free name after the asked one where that is taken.
        return path_text(with_recorder(c, [&](AudioRecorder& r) {
            log_out("Starting system audio recording to: " + output_path);
            return r.start_recording(output_path, std::move(settings), tell_page(c.app));
        }));
    });
    add(table, "stop_system_audio_recording", [](const Args&, CommandContext& c) -> Json {
        StoppedRecording stopped = stop_audio_recording(c);
        return StopAndUploadRecordingResponse{path_text(stopped.path), std::nullopt, stopped.capture}.to_json();
    });
    // Both only flip the write switch: the stream keeps playing and the file stays open. They
    // throw when no recording is running.
    add_action(table, "pause_system_audio_recording", &AudioRecorder::pause_recording);
    add_action(table, "resume_system_audio_recording", &AudioRecorder::resume_recording);
    add(table, "is_system_audio_recording", [](const Args&, CommandContext& c) -> Json {
        return with_recorder(c, [](AudioRecorder& r) { return r.is_recording(); });
    });
    // Force cleanup ends the stream and closes the file but leaves the recording state set, so a
    // stop can still follow it. The complete reset also forgets that state and the output path.
    add_action(table, "force_cleanup_audio_streams", &AudioRecorder::force_cleanup_streams);
    add_action(table, "complete_reset_audio_recorder", &AudioRecorder::complete_reset);

    // Devices and paths.
    add(table, "get_audio_devices", [](const Args&, CommandContext& c) -> Json {
        return devices_json(with_recorder(c, [](AudioRecorder& r) { return r.get_audio_devices(); }));
    });
    add(table, "find_system_audio_device", [](const Args&, CommandContext& c) -> Json {
        return with_recorder(c, [](AudioRecorder& r) { return r.find_system_audio_device(); }).to_json();
    });
    add_action(table, "clear_audio_device_cache", &AudioRecorder::clear_device_cache);
    add(table, "get_default_recordings_directory",
        [](const Args&, CommandContext&) -> Json { return path_text(AudioRecorder::get_default_recordings_dir()); });
    // Makes the recordings folder if needed and checks that it is writable, but does not create
    // the file. The call does not go through with_recorder, so page_errors wraps it here.
    add(table, "get_default_recording_path", [](const Args& args, CommandContext&) -> Json {
        auto format = args.required<std::string>("format");
        return path_text(
            page_errors<AudioRecorderError>([&] { return AudioRecorder::get_default_recording_path(format); }));
    });
    add(table, "prepare_recording_path", [](const Args& args, CommandContext&) -> Json {
        auto path = args.required<PathArg>("path").text;
        return path_text(page_errors<AudioRecorderError>([&] { return AudioRecorder::prepare_recording_path(path); }));
    });
    // Builds a name only and touches no folder; the format "WAV" gives a name ending in ".wav".
    add(table, "generate_recording_filename", [](const Args& args, CommandContext&) -> Json {
        return AudioRecorder::generate_recording_filename(args.required<std::string>("format"));
    });

    // Levels and counters.
    add(table, "get_audio_level", [](const Args&, CommandContext& c) -> Json {
        return float_json(with_recorder(c, [](AudioRecorder& r) { return r.current_level(); }));
    });
    add(table, "get_max_audio_level", [](const Args&, CommandContext& c) -> Json {
        return float_json(with_recorder(c, [](AudioRecorder& r) { return r.max_level(); }));
    });
    add(table, "get_samples_processed", [](const Args&, CommandContext& c) -> Json {
        return with_recorder(c, [](AudioRecorder& r) { return r.samples_processed(); });
    });
    add_action(table, "reset_recording_counters", &AudioRecorder::reset_counters);

    // Diagnostic reports.
    add_report(table, "test_audio_device_detection", &AudioRecorder::device_detection_report);
    add_report(table, "debug_audio_recording_status", &AudioRecorder::status_report);
    add_report(table, "get_audio_recorder_state", &AudioRecorder::state_report);
    add_report(table, "test_recording_cycle", &AudioRecorder::recording_cycle_report);
    add(table, "test_audio_gain_implementation",
        [](const Args&, CommandContext&) -> Json { return AudioRecorder::gain_report(); });
}

}  // namespace velmora
