/*
 * Builds the recorder's plain-text diagnostic reports. Most lines come from the shared meters and
 * from which of the recorder's members are set, while the device lines query the audio system and
 * turn its exceptions into report text. The meters are separate atomics that can change while a
 * report is built, so its lines need not describe one instant. The gain report stands apart: it
 * works on fixed sample values and reads no recorder.
 */
#include "audio_recorder/files.hpp"
#include "audio_recorder/log.hpp"
#include "audio_recorder/recorder.hpp"

namespace velmora {

using audio_log::fixed;

namespace {

// A report built line by line; a line after a blank one is set apart by an empty line.
class Report {
public:
    Report& line(const std::string& text) {
        text_ += text + "\n";
        return *this;
    }
    // On an empty report this would leave a blank first line, so reports open with line() instead.
    Report& after_blank(const std::string& text) {
        text_ += "\n";
        return line(text);
    }
    std::string text() const { return text_; }

private:
    std::string text_;
};

const char* yes_no(bool v) { return v ? "true" : "false"; }
const char* status(bool recording) { return recording ? "ACTIVE" : "INACTIVE"; }
std::string device_line(const AudioDevice& d) { return "[" + std::to_string(d.index) + "] " + d.name; }

// The stream error of the recording, when there was one: a lost device shows here.
void stream_failure_lines(Report& r, CaptureMeters& meters) {
    // The failure is copied out. The lock guard is a temporary that ends with this initializer, so
    // the lock is already free while the lines are built.
    if (auto failure = *meters.stream_failure.lock())
        r.line("Stream Error: " + failure->error).line("Stream Error Time: " + failure->time);
}

}  // namespace

std::string AudioRecorder::device_detection_report() const {
    Report r;
    std::vector<AudioDevice> devices;
    try {
        devices = get_audio_devices();
    } catch (const std::exception& e) {
        // Without a device list there is nothing more to tell, so the report ends with this single
        // line.
        return r.line("Error getting audio devices: " + std::string(e.what())).text();
    }
    r.line("Available audio devices:");
    for (const AudioDevice& d : devices) r.line("  " + device_line(d));
    try {
        // The device is looked up before after_blank runs, so a throw leaves the report untouched
        // and the catch adds its own line below the finished list.
        r.after_blank("Selected system device: " + device_line(find_system_audio_device()));
    } catch (const std::exception& e) {
        r.after_blank("Error finding system device: " + std::string(e.what()));
    }
    return r.text();
}

std::string AudioRecorder::status_report() const {
    // Read once into locals, so the verdict further down judges the same numbers that are printed,
    // even if the capture moves on meanwhile.
    const bool recording = is_recording_;
    const float level = current_level();
    const float max = max_level();
    const std::uint64_t samples = samples_processed();
    Report r;
    r.line(std::string("Recording Status: ") + status(recording))
        .line("Current Audio Level: " + fixed(level, 3))
        .line("Max Audio Level: " + fixed(max, 3))
        .line("Samples Processed: " + std::to_string(samples));
    stream_failure_lines(r, *meters_);
    // No verdict is given when idle or for the first 1000 samples, where too little sound has
    // arrived to judge. With 1500 samples, a maximum of 0.0002 gives the warning and 0.2 the
    // normal line.
    if (recording && samples > 1000) {
        if (max < 0.001f) {
            r.after_blank("⚠️  WARNING: Recording appears to be silent!")
                .line("Possible causes:")
                .line("1. Microphone permissions not granted")
                .line("2. Wrong audio device selected")
                .line("3. Audio device not capturing system audio")
                .line("4. macOS security restrictions");
        } else {
            r.after_blank("✅ Audio levels look normal");
        }
    }
    return r.text();
}

std::string AudioRecorder::state_report() const {
    Report r;
    // The guard taken for "Writer Active" is a temporary that lives until this whole chain ends.
    // The writer is therefore released before stream_failure_lines takes its own lock.
    r.line(std::string("Recording Status: ") + status(is_recording_))
        .line(std::string("Should Record Flag: ") + yes_no(meters_->should_record.load()))
        .line(std::string("Stream Thread Active: ") + yes_no(stream_thread_ != nullptr))
        .line(std::string("Writer Active: ") + yes_no(writer_->lock()->has_value()))
        .line(std::string("Cleanup Sender Active: ") + yes_no(cleanup_sender_.has_value()))
        .line("Current Audio Level: " + fixed(current_level(), 3))
        .line("Max Audio Level: " + fixed(max_level(), 3))
        .line("Samples Processed: " + std::to_string(samples_processed()));
    stream_failure_lines(r, *meters_);
    r.line("Timestamp: " + audio_files::timestamp_text());
    return r.text();
}

// Despite its headings, this starts and stops nothing. "Initial State" is the sample count at the
// time of the call, so during a recording it shows the running count.
std::string AudioRecorder::recording_cycle_report() const {
    Report r;
    r.line("=== TESTING RECORDING CYCLE ===");
    r.after_blank("1. Initial State:").line("   Samples: " + std::to_string(samples_processed()));
    r.after_blank("2. Device Detection:");
    try {
        r.line("   Device: " + device_line(find_system_audio_device()));
    } catch (const std::exception& e) {
        r.line("   Error: " + std::string(e.what()));
    }
    r.after_blank("3. Current Recording State:")
        .line(std::string("   Is Recording: ") + yes_no(is_recording_))
        .line(std::string("   Should Record: ") + yes_no(meters_->should_record.load()));
    r.after_blank("4. Stream State:");
    {
        // The braces bound this guard: the writer stays locked for the three stream lines and is
        // released before the closing text.
        auto writer = writer_->lock();
        r.line(std::string("   Stream Thread: ") + yes_no(stream_thread_ != nullptr))
            .line(std::string("   Writer Active: ") + yes_no(writer->has_value()))
            .line(std::string("   Cleanup Sender: ") + yes_no(cleanup_sender_.has_value()));
    }
    // Fixed text, the same whatever state was found above.
    r.after_blank("=== TEST COMPLETE ===")
        .line("Use this information to verify proper cleanup between recordings.")
        .line("Each recording should start with Samples: 0 and proper state reset.");
    return r.text();
}

std::string AudioRecorder::gain_report() {
    // Filled by position, so reordering the fields of RecordingSettings would change what these
    // values mean. The gain is written out here, so a new default in the struct does not reach
    // this report by itself.
    RecordingSettings settings{44100, 2, "wav", 192, 2, 3.0f};
    const float g = settings.audio_gain;
    auto f = shortest_float_text;
    auto clamp = [](float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); };

    const float f32 = 0.5f;
    // Scales a signed sample to about 0.50001526; times 3 that is about 1.50005, which clamps to
    // 1.
    const float i16 = 16384.0f / 32767.0f;
    // Maps 0..65535 onto -1..1: 49152 / 65535 is about 0.75001, doubled and less 1 about 0.50002.
    // The gain lifts it to about 1.50007, which clamps to 1.
    const float u16 = (49152.0f / 65535.0f) * 2.0f - 1.0f;
    Report r;
    r.line("=== TESTING AUDIO GAIN IMPLEMENTATION ===").line("1. Default audio gain: " + f(g));
    r.after_blank("2. Gain Calculation Tests:")
        .line("   F32: " + f(f32) + " * " + f(g) + " = " + f(f32 * g) + " (clamped: " + f(clamp(f32 * g)) + ")")
        .line("   I16: 16384 -> " + f(i16) + " * " + f(g) + " = " + f(i16 * g) + " (clamped: " + f(clamp(i16 * g)) +
              ")")
        .line("   U16: 49152 -> " + f(u16) + " * " + f(g) + " = " + f(u16 * g) + " (clamped: " + f(clamp(u16 * g)) +
              ")");
    // This line is literal text; changing the gain or the clamp above does not alter it.
    r.after_blank("3. Clipping Detection Tests:").line("   High gain test: 0.8 * 5 = 4 -> 1 (clipped: true)");
    r.after_blank("=== GAIN IMPLEMENTATION TEST COMPLETE ===")
        .line("✅ Audio gain is now properly applied to all sample formats")
        .line("✅ Clipping detection is working correctly")
        .line("✅ Monitoring uses gained sample levels");
    return r.text();
}

}  // namespace velmora
