// The audio recorder against the synthetic audio system: sample path, device choice, lifecycle,
// file writing and the texts of every failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "audio_recorder/recorder.hpp"
#include "platform/synthetic_audio_host.hpp"
#include "support/test_support.hpp"
#include "support/wav_file.hpp"

namespace velmora {
namespace {

using testing::eventually;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WavFile;

// The defaults give a stereo float device, so two samples make one frame. A SyntheticDevice whose
// name is left unset stands for one with an unreadable name; the tests build those by hand, since
// this helper sets the name.
SyntheticDevice device(std::string name, InputConfig config = {2, 48000, SampleFormat::F32}) {
    SyntheticDevice d;
    d.name = std::move(name);
    d.config = config;
    return d;
}

// A gain of 1 lets tests compare written samples with delivered ones without scaling. The 44100 Hz
// and two channels here do not shape the file: it takes the device's own rate and channel count,
// as the tests with 8000 Hz devices check.
RecordingSettings settings(float gain = 1.0f, std::string format = "wav") {
    RecordingSettings s;
    s.sample_rate = 44100;
    s.channels = 2;
    s.format = std::move(format);
    s.audio_gain = gain;
    return s;
}

// Returns the message of the exception that f throws, or a fixed marker when it returns normally,
// so an unexpected success shows up as a plain text mismatch. Something thrown that is not a
// std::exception passes through and fails the test.
std::string failure_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file is there.
std::string contents_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A recorder on a synthetic audio system, recording into a temporary folder.
struct Rig {
    // Members are destroyed in reverse order, so the recorder goes first, while the folder it
    // writes to and the audio system it was built on still exist. Keep this order when adding
    // members.
    std::shared_ptr<SyntheticAudio> audio = SyntheticAudio::create();
    TempDir dir;
    std::unique_ptr<AudioRecorder> recorder;

    // Without an argument the rig has one BlackHole device. A test that wants no devices must pass
    // an empty vector explicitly.
    explicit Rig(std::vector<SyntheticDevice> devices = {device("BlackHole 2ch")}) {
        audio->set_devices(std::move(devices));
        recorder = std::make_unique<AudioRecorder>(audio->factory());
    }
    std::filesystem::path path(const std::string& name = "take.wav") const { return dir.path() / name; }
    // Drops the path that start_recording returns, which differs from path(name) when the name is
    // taken or its extension is changed. Tests that care take it from stop_recording.
    void start(const std::string& name = "take.wav", RecordingSettings s = settings()) {
        recorder->start_recording(path(name), std::move(s));
    }
};

// --- Sample path -----------------------------------------------------------------------------

struct ConversionCase {
    const char* what;
    SampleFormat format;
    // A double holds every 16-bit integer and every float exactly, so one field serves all three
    // formats. The test casts it to the stream's type before converting.
    double sample;
    float gain;
    // Expected output after gain, clamping to -1..1 and scaling by 32767, with the fraction cut
    // off: 0.25 * 3 = 0.75, times 32767 is 24575.25, written as 24575. Negative values are cut
    // towards zero too, so -0.5 gives -16383.
    std::int16_t written;
    // Counts samples that went beyond full scale. The most negative i16 is one: -32768 / 32767
    // lies just below -1, so it is clamped to -32767. NaN counts as clipped as well and is written
    // as 0.
    std::uint64_t clipped;
    // Peak magnitude after gain and clamping, so an inverted 0.5 still meters 0.5. The u16
    // midpoint is not quite silent: 32768 / 65535 * 2 - 1 is about 0.0000153, which is written as
    // 0.
    float level;
    // Judged on the float sample before the gain: 0.7 with gain 0 counts although 0 is written,
    // while 0.0004 with gain 3 does not count although 39 is written. The integer cases expect 0
    // throughout.
    std::uint64_t non_zero;
};

TEST(CapturePath, ConvertsClampsAndMetersEachFormat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ConversionCase cases[] = {
        {"f32 clipped by the default gain", SampleFormat::F32, 0.5, 3.0f, 32767, 1, 1.0f, 1},
        {"f32 quarter, truncated", SampleFormat::F32, 0.25, 3.0f, 24575, 0, 0.75f, 1},
        {"f32 tenth", SampleFormat::F32, 0.1, 3.0f, 9830, 0, 0.3f, 1},
        {"f32 below the non-zero mark", SampleFormat::F32, 0.0004, 3.0f, 39, 0, 0.0012f, 0},
        {"f32 nan", SampleFormat::F32, nan, 1.0f, 0, 1, 0.0f, 0},
        {"f32 gain zero", SampleFormat::F32, 0.7, 0.0f, 0, 0, 0.0f, 1},
        {"f32 negative gain inverts", SampleFormat::F32, 0.5, -1.0f, -16383, 0, 0.5f, 1},
        {"f32 high gain clips full scale", SampleFormat::F32, -1.0, 4.0f, -32767, 1, 1.0f, 1},
        {"i16 most negative", SampleFormat::I16, -32768, 1.0f, -32767, 1, 1.0f, 0},
        {"i16 most positive", SampleFormat::I16, 32767, 1.0f, 32767, 0, 1.0f, 0},
        {"i16 half with gain 3", SampleFormat::I16, 16384, 3.0f, 32767, 1, 1.0f, 0},
        {"u16 zero", SampleFormat::U16, 0, 1.0f, -32767, 0, 1.0f, 0},
        {"u16 midpoint", SampleFormat::U16, 32768, 1.0f, 0, 0, 0.0000153f, 0},
        {"u16 top", SampleFormat::U16, 65535, 1.0f, 32767, 0, 1.0f, 0},
    };
    for (const auto& c : cases) {
        // Starts from a value that no case expects, so a conversion that writes nothing is noticed
        // even where the right answer is 0.
        std::int16_t out = 12345;
        BufferStats stats;
        if (c.format == SampleFormat::F32) {
            float s = static_cast<float>(c.sample);
            stats = convert_samples(std::span<const float>(&s, 1), c.gain, std::span(&out, 1));
        } else if (c.format == SampleFormat::I16) {
            auto s = static_cast<std::int16_t>(c.sample);
            stats = convert_samples(std::span<const std::int16_t>(&s, 1), c.gain, std::span(&out, 1));
        } else {
            auto s = static_cast<std::uint16_t>(c.sample);
            stats = convert_samples(std::span<const std::uint16_t>(&s, 1), c.gain, std::span(&out, 1));
        }
        EXPECT_EQ(out, c.written) << c.what;
        EXPECT_EQ(stats.clipped, c.clipped) << c.what;
        // The tolerance has to stay well below 0.0000153, or the u16 midpoint case could no longer
        // tell its level from zero.
        EXPECT_NEAR(stats.level, c.level, 1e-6) << c.what;
        EXPECT_EQ(stats.non_zero, c.non_zero) << c.what;
        EXPECT_EQ(stats.written, 1u) << c.what;
    }
}

// Three values a round through four slots shift the start by three each time: round 0 begins at
// slot 0 and round 1 at slot 3, so its values take the last slot and then the first two. Five
// rounds bring the start back to slot 0 after passing through the others.
TEST(CapturePath, RingHandsOverInOrderAcrossTheWrap) {
    SpscRing<int> ring(4);
    ASSERT_EQ(ring.capacity(), 4u);
    for (int round = 0; round < 5; ++round) {
        // The free room comes as two spans because it may run over the end of the storage. Only
        // the sum of their sizes is fixed, so the test does not depend on where the split falls.
        auto [a, b] = ring.free_slots(3);
        ASSERT_EQ(a.size() + b.size(), 3u);
        int v = round * 10;
        // The first span must be filled before the second, since the reader gets the values back
        // in that same order.
        for (int& slot : a) slot = v++;
        for (int& slot : b) slot = v++;
        ring.publish(3);
        // One slot left after three published values means that all four are usable; none is kept
        // empty to tell a full ring from an empty one.
        EXPECT_EQ(ring.free_space(), 1u);
        auto [x, y] = ring.filled();
        std::vector<int> got(x.begin(), x.end());
        got.insert(got.end(), y.begin(), y.end());
        EXPECT_EQ(got, (std::vector<int>{round * 10, round * 10 + 1, round * 10 + 2}));
        // Hands the slots back to the writing side. Without it only one slot would be free, too
        // few for the next round's three values.
        ring.release(3);
    }
}

// --- Records and texts -------------------------------------------------------------------------

TEST(AudioRecords, ErrorTextsAndDebugForms) {
    using K = AudioRecorderError::Kind;
    const struct {
        K kind;
        const char* display;
        const char* debug;
    } cases[] = {
        {K::NoDevices, "No audio devices found", "NoDevices"},
        {K::StreamCreationFailed, "Failed to create audio stream: t", "StreamCreationFailed(\"t\")"},
        {K::RecordingStartFailed, "Failed to start recording: t", "RecordingStartFailed(\"t\")"},
        {K::RecordingStopFailed, "Failed to stop recording: t", "RecordingStopFailed(\"t\")"},
        {K::FileSaveFailed, "Failed to save audio file: t", "FileSaveFailed(\"t\")"},
        {K::DeviceNotFound, "Audio device not found: t", "DeviceNotFound(\"t\")"},
        {K::PermissionDenied, "Permission denied for audio access", "PermissionDenied"},
        {K::DirectoryCreationFailed, "Failed to create directory: t", "DirectoryCreationFailed(\"t\")"},
        {K::InvalidPath, "Invalid path: t", "InvalidPath(\"t\")"},
        {K::PathNotWritable, "Path not writable: t", "PathNotWritable(\"t\")"},
    };
    for (const auto& c : cases) {
        // Each kind is given the same text, which shows that NoDevices and PermissionDenied leave
        // it out of both forms while the others carry it.
        AudioRecorderError e(c.kind, "t");
        EXPECT_STREQ(e.what(), c.display);
        EXPECT_EQ(e.debug_text(), c.debug);
    }
    // The debug form escapes quotes and backslashes: the four characters a, quote, b, backslash
    // come out as six between the outer quotes.
    EXPECT_EQ(AudioRecorderError(K::InvalidPath, "a\"b\\").debug_text(), R"(InvalidPath("a\"b\\"))");
}

// Settings may come as an object or as an array in field order. In an object, unknown keys are
// skipped and names are case-sensitive, so "Channels" leaves `channels` missing. A missing gain
// becomes 3.0, but an explicit null is refused, unlike the two mp3 fields, where null means none.
// A sample rate of 0 is accepted at this stage.
TEST(AudioRecords, SettingsReaderAcceptsAndRefuses) {
    const struct {
        const char* json;
        const char* outcome;  // the debug form, or the reader's message
    } cases[] = {
        {R"({"sample_rate":48000,"channels":2,"format":"wav"})",
         R"(RecordingSettings { sample_rate: 48000, channels: 2, format: "wav", mp3_bitrate: None, mp3_quality: None, audio_gain: 3.0 })"},
        {R"({"format":"MP3","channels":1,"sample_rate":0,"mp3_bitrate":null,"mp3_quality":5,"audio_gain":1,"x":[1],"Format":2})",
         R"(RecordingSettings { sample_rate: 0, channels: 1, format: "MP3", mp3_bitrate: None, mp3_quality: Some(5), audio_gain: 1.0 })"},
        {R"({"sample_rate":1,"channels":1,"format":"wav","audio_gain":2.5})", "audio_gain: 2.5 }"},
        {R"([44100,2,"wav",192,2])", "mp3_bitrate: Some(192), mp3_quality: Some(2), audio_gain: 3.0 }"},
        {R"([44100,2,"wav",null,null,0.5])", "audio_gain: 0.5 }"},
        {R"({"channels":2})", "missing field `sample_rate`"},
        {R"({"sample_rate":1,"channels":2})", "missing field `format`"},
        {R"({"sample_rate":1,"Channels":2,"format":"wav"})", "missing field `channels`"},
        {R"({"sample_rate":-1,"channels":2,"format":"wav"})", "invalid value: integer `-1`, expected u32"},
        {R"({"sample_rate":44100.5,"channels":2,"format":"wav"})",
         "invalid type: floating point `44100.5`, expected u32"},
        {R"({"sample_rate":1,"channels":65536,"format":"wav"})", "invalid value: integer `65536`, expected u16"},
        {R"({"sample_rate":1,"channels":1,"format":"wav","mp3_quality":256})",
         "invalid value: integer `256`, expected u8"},
        {R"({"sample_rate":1,"channels":1,"format":3})", "invalid type: integer `3`, expected a string"},
        {R"({"sample_rate":1,"channels":1,"format":"wav","audio_gain":null})", "invalid type: null, expected f32"},
        {R"({"sample_rate":1,"channels":1,"format":"wav","audio_gain":1e39})", "expected a finite f32"},
        {R"([44100,2,"wav"])", "invalid length 3, expected struct RecordingSettings with 6 elements"},
        {R"([44100,2,"wav",1,1,1,1])", "invalid length 7, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct RecordingSettings"},
        {R"("wav")", "invalid type: string \"wav\", expected struct RecordingSettings"},
    };
    // Accepted and refused inputs share one string: the record's debug form or the reader's
    // reason. A substring match lets a case name just the part it is about, such as the gain at
    // the end of the record.
    for (const auto& c : cases) {
        std::string outcome;
        try {
            outcome = ArgReader<RecordingSettings>::read(Json::parse(c.json)).debug_text();
        } catch (const ArgReadError& e) {
            outcome = e.reason;
        }
        EXPECT_THAT(outcome, HasSubstr(c.outcome)) << c.json;
    }
}

TEST(AudioRecords, DeviceAndStopRecordsAsJson) {
    // Quotes, backslashes and control characters are escaped, while the accented letter stays as
    // it is. In the C++ literal the space after \x01 also ends the hex escape, which would
    // otherwise swallow following hex digits.
    EXPECT_EQ(to_compact(AudioDevice{"Mic \"A\"\\\x01 é", 3}.to_json()), R"({"name":"Mic \"A\"\\\u0001 é","index":3})");
    // An unset summarizing flag is written as null, not left out, whereas the two capture fields
    // are absent altogether when no summary is given.
    EXPECT_EQ(to_compact(StopAndUploadRecordingResponse{"/a.wav", std::nullopt}.to_json()),
              R"({"localFilePath":"/a.wav","isSummarizing":null})");
    EXPECT_EQ(to_compact(StopAndUploadRecordingResponse{"/a.wav", false}.to_json()),
              R"({"localFilePath":"/a.wav","isSummarizing":false})");
    // The audio stops add how the capture went, after the others.
    EXPECT_EQ(to_compact(StopAndUploadRecordingResponse{"/a.wav", std::nullopt, CaptureSummary{true, 2.5}}.to_json()),
              R"({"localFilePath":"/a.wav","isSummarizing":null,"captureEndedEarly":true,"recordedSeconds":2.5})");
    EXPECT_EQ(to_compact(CaptureEnded{"Gone", 0.25}.to_json()), R"({"error":"Gone","recordedSeconds":0.25})");
    // A float has to be printed with the digits a float needs. Widened to double first, 0.1f would
    // come out as 0.10000000149011612.
    EXPECT_EQ(to_compact(float_json(0.1f)), "0.1");
    EXPECT_EQ(to_compact(float_json(0.0f)), "0.0");
    // JSON has no way to write infinity, so null takes its place.
    EXPECT_EQ(to_compact(float_json(std::numeric_limits<float>::infinity())), "null");
}

// --- Device choice -----------------------------------------------------------------------------

TEST(DeviceChoice, KnownNamesThenKeywordsThenTheFirst) {
    // A case with one device would return that device under any rule, so it pins that the name
    // comes back unchanged, in its own case and script. The order of preference shows in the
    // longer lists, such as BlackHole 16ch winning from second place over a USB interface.
    const struct {
        std::vector<const char*> names;  // nullptr: unreadable name
        std::string chosen;
        // Position in the full device list, with unreadable names counted: in the case that starts
        // with nullptr, "Webcam mic" is still index 2.
        std::uint64_t index;
    } cases[] = {
        {{"MacBook Pro Microphone", "BlackHole 2ch"}, "MacBook Pro Microphone", 0},
        {{"Stereo Mix", "BlackHole 2ch"}, "Stereo Mix", 0},  // the device order decides, not the names'
        {{"USB Audio Interface", "BlackHole 16ch"}, "BlackHole 16ch", 1},
        {{"ZoomAudioDevice"}, "ZoomAudioDevice", 0},
        {{"XYZ-1"}, "XYZ-1", 0},
        {{"blackhole 2ch"}, "blackhole 2ch", 0},
        {{"Speakers", "Monitor of BlackHole_Test"}, "Monitor of BlackHole_Test", 1},
        {{"Microsoft Thing", "Webcam"}, "Microsoft Thing", 0},
        {{nullptr, "XYZ", "Webcam mic"}, "Webcam mic", 2},
        {{"ПЕТЛЯ LOOPBACK"}, "ПЕТЛЯ LOOPBACK", 0},
    };
    for (const auto& c : cases) {
        std::vector<SyntheticDevice> devices;
        for (const char* n : c.names) {
            SyntheticDevice d;
            // A null entry leaves the name unset, which is how the synthetic system presents a
            // device whose name cannot be read.
            if (n) d.name = n;
            devices.push_back(d);
        }
        Rig rig(devices);
        AudioDevice chosen = rig.recorder->find_system_audio_device();
        EXPECT_EQ(chosen.name, c.chosen);
        EXPECT_EQ(chosen.index, c.index) << c.chosen;
    }
}

TEST(DeviceChoice, ListKeepsIndexesOfUnreadableNamesAndReportsFailures) {
    SyntheticDevice unreadable;
    // The unreadable device is dropped from the list but keeps its place in the numbering, so C is
    // the second entry and still has index 2. Renumbering would make an index point at another
    // device.
    Rig rig({device("A"), unreadable, device("C")});
    auto list = rig.recorder->get_audio_devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 0u);
    EXPECT_EQ(list[1].name, "C");
    EXPECT_EQ(list[1].index, 2u);

    // A device that exists but has no readable name counts as no device at all, for the list and
    // for the choice alike.
    Rig none({unreadable});
    EXPECT_EQ(failure_text([&] { none.recorder->get_audio_devices(); }), "No audio devices found");
    EXPECT_EQ(failure_text([&] { none.recorder->find_system_audio_device(); }), "No audio devices found");
    // A failure of the listing itself reaches the caller with its own text and no prefix, and so
    // stays distinct from an empty list. The report below puts the same text into its output
    // instead of throwing.
    none.audio->fail_listing("Connection refused");
    EXPECT_EQ(failure_text([&] { none.recorder->get_audio_devices(); }), "Connection refused");
    EXPECT_EQ(none.recorder->device_detection_report(), "Error getting audio devices: Connection refused\n");
}

// --- Lifecycle ---------------------------------------------------------------------------------

TEST(Recording, PausedStretchIsLeftOutAndMetersFollowTheSamples) {
    // The device runs at 8000 Hz while the settings ask for 44100, so the file's header shows
    // which of the two the recorder followed.
    Rig rig({device("BlackHole 2ch", {2, 8000, SampleFormat::I16})});
    EXPECT_FALSE(rig.recorder->is_recording());
    EXPECT_EQ(rig.recorder->samples_processed(), 0u);
    rig.start("take", settings(0.5f));
    EXPECT_TRUE(rig.recorder->is_recording());
    ASSERT_TRUE(rig.audio->playing());

    const std::vector<std::int16_t> a = {1000, -1000, 2000, -2000};
    const std::vector<std::int16_t> paused = {30000, 30000};
    const std::vector<std::int16_t> b = {4000, 6000};
    ASSERT_TRUE(rig.audio->deliver(std::span<const std::int16_t>(a)));
    // Samples are counted, not frames: two stereo frames make four.
    EXPECT_EQ(rig.recorder->samples_processed(), 4u);
    // The level is the peak of the buffer after the gain, whatever its sign: 2000 / 32767 * 0.5 is
    // about 0.0305.
    EXPECT_NEAR(rig.recorder->current_level(), 2000 / 32767.0 * 0.5, 1e-6);

    rig.recorder->pause_recording();
    rig.recorder->pause_recording();  // twice is fine
    // A pause does not end the recording. The stream goes on delivering, which is why the next
    // buffer is still accepted, but its samples are neither counted nor written.
    EXPECT_TRUE(rig.recorder->is_recording());
    ASSERT_TRUE(rig.audio->deliver(std::span<const std::int16_t>(paused)));
    EXPECT_EQ(rig.recorder->samples_processed(), 4u);
    rig.recorder->resume_recording();
    ASSERT_TRUE(rig.audio->deliver(std::span<const std::int16_t>(b)));
    EXPECT_EQ(rig.recorder->samples_processed(), 6u);
    // The paused 30000 would have given a maximum near 0.458. Seeing 6000 instead, about 0.0916,
    // shows that dropped samples do not reach the meters.
    EXPECT_NEAR(rig.recorder->max_level(), 6000 / 32767.0 * 0.5, 1e-6);

    std::filesystem::path path = rig.recorder->stop_recording();
    // The recording was started as "take", so the stop must answer the name that was really used,
    // with its extension.
    EXPECT_EQ(path, rig.path("take.wav"));
    EXPECT_FALSE(rig.recorder->is_recording());
    // The stop itself clears the counters, so a caller that wants the final figures has to read
    // them before stopping.
    EXPECT_EQ(rig.recorder->samples_processed(), 0u);
    EXPECT_EQ(rig.recorder->max_level(), 0.0f);
    WavFile wav = WavFile::read(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sample_rate, 8000u);
    // Every kept sample is halved by the gain, and 4000 and 6000 follow directly on the first
    // four: the pause leaves neither silence nor a gap.
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t>{500, -500, 1000, -1000, 2000, 3000}));

    // A new recording starts from zero and from a fresh file.
    rig.start("take.wav");
    EXPECT_EQ(rig.recorder->samples_processed(), 0u);
    // The first recording already holds take.wav, so this one has another name. The file must be
    // read through the returned path; rig.path() would give the six earlier samples.
    EXPECT_TRUE(WavFile::read(rig.recorder->stop_recording()).samples.empty());
}

TEST(Recording, EachStretchStartIsKeptWithItsPlaceInTheFileAndItsWallTime) {
    Rig rig({device("BlackHole 2ch", {2, 8000, SampleFormat::I16})});
    // Milliseconds since the epoch with a fraction, on the system clock, so that they compare
    // directly with the timeline's wall_ms.
    const auto now_ms = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const std::vector<std::int16_t> two_frames = {1, 2, 3, 4};
    const double before = now_ms();
    rig.start("take");
    ASSERT_TRUE(rig.audio->deliver(std::span<const std::int16_t>(two_frames)));
    ASSERT_TRUE(rig.audio->deliver(std::span<const std::int16_t>(two_frames)));
    rig.recorder->pause_recording();
    ASSERT_TRUE(rig.audio->deliver(std::span<const std::int16_t>(two_frames)));
    // Taken after the dropped buffer and before the resume, this moment separates the two
    // stretches: the first must start before it and the second about here or later.
    const double paused = now_ms();
    rig.recorder->resume_recording();
    ASSERT_TRUE(rig.audio->deliver(std::span<const std::int16_t>(two_frames)));
    EXPECT_FALSE(rig.recorder->timeline_of(rig.path("take.wav")).has_value());  // not finished yet
    std::filesystem::path path = rig.recorder->stop_recording();
    const double after = now_ms();

    auto timeline = rig.recorder->timeline_of(path);
    ASSERT_TRUE(timeline.has_value());
    EXPECT_EQ(timeline->sample_rate, 8000u);
    // Three buffers were kept but there are two segments: one opens for each stretch, not for each
    // buffer. The second buffer only extends the first segment.
    ASSERT_EQ(timeline->segments.size(), 2u);
    EXPECT_EQ(timeline->segments[0].frame, 0u);
    EXPECT_EQ(timeline->segments[1].frame, 4u);  // the paused buffer is not in the file
    // Each start is the capture time of the buffer's first frame: its arrival less its length.
    EXPECT_GE(timeline->segments[0].wall_ms, before - 1);
    EXPECT_LE(timeline->segments[0].wall_ms, paused);
    EXPECT_GE(timeline->segments[1].wall_ms, paused - 1);
    EXPECT_LE(timeline->segments[1].wall_ms, after);
    EXPECT_FALSE(rig.recorder->timeline_of(rig.path("other.wav")).has_value());
}

TEST(Recording, FloatStreamsCountCallbacksWhileRecordingAndAfter) {
    Rig rig;
    rig.start();
    const float samples[] = {0.25f, -0.25f};
    for (int i = 0; i < 3; ++i) rig.audio->deliver(std::span<const float>(samples));
    EXPECT_EQ(rig.recorder->samples_processed(), 6u);
    rig.recorder->pause_recording();
    rig.audio->deliver(std::span<const float>(samples));
    // A pause turns off just the recording flag. The stream thread, the writer and the cleanup
    // sender stay up, so a resume has nothing to rebuild.
    EXPECT_THAT(rig.recorder->state_report(), HasSubstr("Should Record Flag: false\nStream Thread Active: true\n"
                                                        "Writer Active: true\nCleanup Sender Active: true\n"));
    // Resetting the counters touches the figures alone; the recording goes on and still needs its
    // stop.
    rig.recorder->reset_counters();
    EXPECT_EQ(rig.recorder->samples_processed(), 0u);
    EXPECT_TRUE(rig.recorder->is_recording());
    rig.recorder->stop_recording();
    EXPECT_THAT(rig.recorder->state_report(), HasSubstr("Recording Status: INACTIVE\nShould Record Flag: false\n"
                                                        "Stream Thread Active: false\nWriter Active: false\n"
                                                        "Cleanup Sender Active: false\n"));
}

TEST(Recording, IdleAndRepeatedCallsFailWithTheirTexts) {
    Rig rig;
    // Pause and resume report the same text as the stop, including its "Failed to stop recording"
    // prefix, so callers cannot tell the three apart by message.
    const std::string not_recording = "Failed to stop recording: Not currently recording";
    EXPECT_EQ(failure_text([&] { rig.recorder->stop_recording(); }), not_recording);
    EXPECT_EQ(failure_text([&] { rig.recorder->pause_recording(); }), not_recording);
    EXPECT_EQ(failure_text([&] { rig.recorder->resume_recording(); }), not_recording);
    rig.start();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(failure_text([&] { rig.start("other.wav"); }), "Failed to start recording: Already recording");
    // The refusal has to come before anything is logged. The capture begins after the first start
    // so that its output does not count here.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The refused start must leave the running recording as it was.
    EXPECT_TRUE(rig.recorder->is_recording());
    rig.recorder->stop_recording();
}

TEST(Recording, ForcedCleanupKeepsTheRecordingUntilStopped) {
    Rig rig;
    rig.start();
    const float samples[] = {0.5f, -0.5f};
    rig.audio->deliver(std::span<const float>(samples));
    // Takes down the stream and closes the file, but the recorder still counts as recording. A new
    // start is therefore refused until stop_recording has been called.
    rig.recorder->force_cleanup_streams();
    EXPECT_TRUE(rig.recorder->is_recording());
    EXPECT_FALSE(rig.audio->playing());
    EXPECT_EQ(failure_text([&] { rig.start("again.wav"); }), "Failed to start recording: Already recording");
    ::testing::internal::CaptureStdout();
    // With the parts already gone, the stop notes each missing one in its log instead of failing,
    // and still answers the file's path.
    EXPECT_EQ(rig.recorder->stop_recording(), rig.path("take.wav"));
    std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("No cleanup sender found\n"));
    EXPECT_THAT(log, HasSubstr("No stream thread handle found\n"));
    EXPECT_THAT(log, HasSubstr("No writer to close\n"));
    EXPECT_EQ(WavFile::read(rig.path("take.wav")).samples, (std::vector<std::int16_t>{16383, -16383}));
    // The length of sound is the file's, although the cleanup closed it before the stop.
    EXPECT_EQ(rig.recorder->last_capture().recorded_seconds, 1.0 / 48000);
    EXPECT_FALSE(rig.recorder->last_capture().ended_early);

    // Both calls are made on an idle recorder here, in this order, and must neither throw nor
    // leave it recording.
    rig.recorder->complete_reset();
    rig.recorder->force_cleanup_streams();
    EXPECT_FALSE(rig.recorder->is_recording());
}

TEST(Recording, DeviceGoneMidRecordingLeavesAValidFileAndAWorkingStop) {
    Rig rig;
    rig.start();
    const float samples[] = {0.1f, 0.2f};
    rig.audio->deliver(std::span<const float>(samples));
    ::testing::internal::CaptureStderr();
    // Stderr is captured before the disconnect, since the message may appear at any point between
    // it and the end of the stop.
    rig.audio->disconnect("The device was unplugged");
    EXPECT_FALSE(rig.audio->deliver(std::span<const float>(samples)));
    std::filesystem::path path = rig.recorder->stop_recording();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Audio stream error: The device was unplugged"));
    WavFile wav = WavFile::read(path);
    ASSERT_TRUE(wav.valid);
    // The samples from before the loss are kept: 0.1 * 32767 = 3276.7 and 0.2 * 32767 = 6553.4,
    // both cut to whole numbers. The buffer sent after it adds nothing.
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t>{3276, 6553}));
}

TEST(Recording, StartFailuresLeaveNoFileAndAnIdleRecorder) {
    // Starts from a working device and applies one change, so the failure under test is the only
    // one the start can meet.
    auto with = [](auto change) {
        SyntheticDevice d = device("BlackHole 2ch");
        change(d);
        return d;
    };
    const struct {
        const char* what;
        SyntheticDevice device;
        const char* text;
    } cases[] = {
        {"config", with([](auto& d) { d.config_error = "no config"; }), "Failed to create audio stream: no config"},
        {"format", with([](auto& d) { d.config.format = SampleFormat::Other; }),
         "Failed to create audio stream: Unsupported sample format"},
        {"build", with([](auto& d) { d.build_error = "busy"; }), "Failed to create audio stream: busy"},
        {"play", with([](auto& d) { d.play_error = "refused"; }), "Failed to start recording: refused"},
        {"rate zero", with([](auto& d) { d.config.sample_rate = 0; }),
         "Failed to create audio stream: Device BlackHole 2ch has invalid sample rate of 0 Hz"},
        {"channels zero", with([](auto& d) { d.config.channels = 0; }),
         "Failed to create audio stream: Device BlackHole 2ch has invalid channel count of 0"},
        {"rate low", with([](auto& d) { d.config.sample_rate = 7999; }),
         "Failed to create audio stream: Invalid sample rate detected: 7999 Hz. Expected range: 8000-192000 Hz"},
        {"rate high", with([](auto& d) { d.config.sample_rate = 192001; }),
         "Failed to create audio stream: Invalid sample rate detected: 192001 Hz. Expected range: 8000-192000 Hz"},
        {"channels high", with([](auto& d) { d.config.channels = 33; }),
         "Failed to create audio stream: Invalid channel count detected: 33. Expected range: 1-32"},
    };
    // A zero rate or channel count has its own text naming the device, while 7999, 192001 and 33
    // lie one step outside the range and get the range text. The limits themselves are accepted,
    // which the next test checks.
    for (const auto& c : cases) {
        Rig rig({c.device});
        EXPECT_EQ(failure_text([&] { rig.start(); }), c.text) << c.what;
        EXPECT_FALSE(rig.recorder->is_recording()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(rig.path())) << c.what;
        // No thread and no writer may outlive a failed start, or the next one would begin with
        // leftovers.
        EXPECT_THAT(rig.recorder->state_report(), HasSubstr("Stream Thread Active: false\nWriter Active: false\n"));
    }
    Rig none(std::vector<SyntheticDevice>{});
    EXPECT_EQ(failure_text([&] { none.start(); }), "No audio devices found");
    // Under a taken name, a failed start removes its own new file and nothing else.
    Rig taken({with([](auto& d) { d.play_error = "refused"; })});
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the recorder looks at the name.
    std::ofstream(taken.path()) << "earlier";
    EXPECT_EQ(failure_text([&] { taken.start(); }), "Failed to start recording: refused");
    EXPECT_EQ(contents_of(taken.path()), "earlier");
    EXPECT_FALSE(std::filesystem::exists(taken.path("take_2.wav")));
}

TEST(Recording, RateAndChannelLimitsAreInclusive) {
    for (InputConfig config : {InputConfig{1, 8000, SampleFormat::U16}, InputConfig{32, 192000, SampleFormat::F32}}) {
        Rig rig({device("BlackHole", config)});
        rig.start();
        // No samples are delivered, so this also checks that an empty recording has a valid
        // header, with the device's rate and channels in it and not those of the settings.
        WavFile wav = WavFile::read(rig.recorder->stop_recording());
        EXPECT_TRUE(wav.valid);
        EXPECT_EQ(wav.channels, config.channels);
        EXPECT_EQ(wav.sample_rate, config.sample_rate);
    }
}

TEST(Recording, DeviceIsFoundAgainByNameOrNotAtAll) {
    // The chosen device moved to another position between the choice and the start's lookup;
    // the device now at its old position records in another format.
    Rig moved;
    // Each inner list answers one listing in turn: the first serves the choice, the second the
    // lookup at the start.
    moved.audio->set_device_sequence(
        {{device("BlackHole 2ch")}, {device("Speakers", {1, 16000, SampleFormat::I16}), device("BlackHole 2ch")}});
    moved.start();
    EXPECT_TRUE(moved.recorder->is_recording());
    WavFile recorded = WavFile::read(moved.recorder->stop_recording());
    // Going by the old index 0 would open Speakers and give one channel at 16000 Hz, so these two
    // numbers prove that the lookup went by name.
    EXPECT_EQ(std::make_pair(recorded.channels, recorded.sample_rate),
              std::make_pair(std::uint16_t{2}, std::uint32_t{48000}));

    Rig gone;
    gone.audio->set_device_sequence({{device("Webcam"), device("BlackHole 2ch")}, {device("Webcam")}});
    // BlackHole was chosen at index 1 and is then gone. Webcam is still there, but the start must
    // fail with the missing name rather than record from another device.
    EXPECT_EQ(failure_text([&] { gone.start(); }), "Audio device not found: BlackHole 2ch");
    EXPECT_FALSE(gone.recorder->is_recording());
}

TEST(Recording, FileNameAlwaysEndsInWav) {
    // An extension that already reads wav in any case is kept as written, as in c.WAV. Another one
    // is replaced, and a missing one is added. The mp3 format setting makes no difference: the
    // recording is still named as a wav file.
    const struct {
        const char* format;
        const char* given;
        const char* recorded;
    } cases[] = {
        {"MP3", "a.MP3", "a.wav"}, {"mp3", "b.m4a", "b.wav"}, {"wav", "c.WAV", "c.WAV"},
        {"wav", "d.txt", "d.wav"}, {"wav", "e", "e.wav"},     {"mp3", "f", "f.wav"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.start(c.given, settings(1.0f, c.format));
        EXPECT_EQ(rig.recorder->stop_recording(), rig.path(c.recorded)) << c.given;
    }
}

// Runs with the process's file size limit lowered, so writes beyond it fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. With the signal
        // ignored, the write returns an error that the recorder can report. The signal stays
        // ignored after the destructor has run.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit keeps its value, so the destructor can
        // raise the soft one again without special rights.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit holds for the whole process, including test output redirected to a file, so the
    // object should live in a narrow block and the checks should come after it.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST(Recording, OutputFolderHandling) {
    Rig rig;
    // Missing folders are made.
    rig.start("new/deeper/x.wav");
    rig.recorder->stop_recording();
    EXPECT_TRUE(WavFile::read(rig.path("new/deeper/x.wav")).valid);

    // A folder whose probe cannot be written (a file-size limit stops root too).
    std::filesystem::create_directories(rig.path("locked"));
    std::string locked;
    {
        // With a limit of 0 a file can still be created, but not a single byte can be written to
        // it. The folder exists already, so the failure comes from the write probe and not from
        // creating the folder.
        FileSizeLimit limit(0);
        locked = failure_text([&] { rig.start("locked/x.wav"); });
    }
    EXPECT_EQ(locked, "Path not writable: Directory " + rig.path("locked").string() +
                          " is not writable: File too large (os error 27). Please check app permissions.");
    // A file where the folder should be.
    std::ofstream(rig.path("plain")) << "x";
    // Just the beginning is compared, because the system's own reason follows the last colon.
    EXPECT_THAT(
        failure_text([&] { rig.start("plain/x.wav"); }),
        HasSubstr("Failed to create directory: Failed to create directory " + rig.path("plain").string() + ": "));
    EXPECT_FALSE(rig.recorder->is_recording());
}

// Whatever stands at the asked name stays as it was (nothing is opened, emptied or replaced), and
// the recording takes the first free name after it, which the start and the stop both answer.
TEST(Recording, ATakenNameStaysAndTheRecordingTakesTheNextFreeOne) {
    namespace fs = std::filesystem;
    const std::vector<std::int16_t> earlier = {100, -100, 200, -200};
    const std::vector<std::int16_t> later = {300, 400};
    const struct {
        const char* what;
        // Puts something at the asked name before the recording; `unchanged` then checks the same
        // thing after the stop.
        std::function<void(Rig&)> plant;
        std::function<void(Rig&)> unchanged;
        const char* taken;
    } cases[] = {
        {"the last recording, started again under its name (START, STOP, START within a second)",
         [&](Rig& rig) {
             rig.start();
             rig.audio->deliver(std::span<const std::int16_t>(earlier));
             rig.recorder->stop_recording();
         },
         [&](Rig& rig) { EXPECT_EQ(WavFile::read(rig.path()).samples, earlier); }, "take_2.wav"},
        {"a file", [](Rig& rig) { std::ofstream(rig.path()) << "old contents"; },
         [](Rig& rig) { EXPECT_EQ(contents_of(rig.path()), "old contents"); }, "take_2.wav"},
        {"a file and its first free name",
         [](Rig& rig) {
             std::ofstream(rig.path()) << "first";
             // With take.wav and take_2.wav both in place the search has to go on to take_3.wav,
             // so the number is tried upwards and not fixed at 2.
             std::ofstream(rig.path("take_2.wav")) << "second";
         },
         [](Rig& rig) {
             EXPECT_EQ(contents_of(rig.path()), "first");
             EXPECT_EQ(contents_of(rig.path("take_2.wav")), "second");
         },
         "take_3.wav"},
        {"a link to a file",
         [](Rig& rig) {
             std::ofstream(rig.path("precious.txt")) << "precious";
             fs::create_symlink(rig.path("precious.txt"), rig.path());
         },
         [](Rig& rig) {
             // Both the link and its target are checked: replacing the link would lose the first,
             // and writing through it would change the second.
             EXPECT_EQ(fs::read_symlink(rig.path()), rig.path("precious.txt"));
             EXPECT_EQ(contents_of(rig.path("precious.txt")), "precious");
         },
         "take_2.wav"},
        {"a link to nothing", [](Rig& rig) { fs::create_symlink(rig.path("nowhere.wav"), rig.path()); },
         [](Rig& rig) { EXPECT_FALSE(fs::exists(rig.path("nowhere.wav"))); }, "take_2.wav"},
        {"a FIFO", [](Rig& rig) { ASSERT_EQ(mkfifo(rig.path().c_str(), 0600), 0); },
         [](Rig& rig) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(rig.path()))); }, "take_2.wav"},
        {"a folder", [](Rig& rig) { fs::create_directories(rig.path() / "inside"); },
         [](Rig& rig) { EXPECT_TRUE(fs::is_directory(rig.path() / "inside")); }, "take_2.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({device("BlackHole 2ch", {2, 8000, SampleFormat::I16})});
        // An ASSERT inside this lambda returns from the lambda alone. If the FIFO cannot be made,
        // the failure is recorded and the rest of the case still runs.
        c.plant(rig);
        // Start and stop must answer the same name, so a caller can rely on the path as soon as
        // the recording begins.
        EXPECT_EQ(rig.recorder->start_recording(rig.path(), settings()), rig.path(c.taken));
        rig.audio->deliver(std::span<const std::int16_t>(later));
        EXPECT_EQ(rig.recorder->stop_recording(), rig.path(c.taken));
        // At gain 1 the values come back unchanged, and finding exactly these two shows that
        // nothing of an earlier recording got into the new file.
        EXPECT_EQ(WavFile::read(rig.path(c.taken)).samples, later);
        c.unchanged(rig);
    }
}

TEST(Recording, HeaderIsKeptUpToDateWhileRecording) {
    // 1000 frames a second, so the header must follow after each second of samples.
    Rig rig({device("BlackHole", {1, 8000, SampleFormat::I16})});
    rig.start();
    // 8000 mono samples at 8000 Hz are exactly one second of sound, so the two deliveries below
    // make two.
    std::vector<std::int16_t> second(8000, 1234);
    rig.audio->deliver(std::span<const std::int16_t>(second));
    rig.audio->deliver(std::span<const std::int16_t>(second));
    // Without a stop, the file on disk already describes the samples written so far.
    EXPECT_TRUE(eventually([&] { return WavFile::read(rig.path()).samples.size() >= 8000; }));
    WavFile live = WavFile::read(rig.path());
    ASSERT_TRUE(live.valid);
    EXPECT_EQ(live.samples.front(), 1234);
    // Updating the header along the way must not disturb the data: the finished file holds both
    // seconds, 2 * 8000 samples.
    EXPECT_EQ(WavFile::read(rig.recorder->stop_recording()).samples.size(), 16000u);
}

TEST(Recording, FailedWriteMakesTheStopFailAfterCleaningUp) {
    Rig rig({device("BlackHole", {1, 8000, SampleFormat::I16})});
    std::string text;
    {
        // The limit is 102400 bytes. Ten seconds of 8000 samples at two bytes each need 160000, so
        // the writing must fail part of the way through, after several seconds are already in the
        // file.
        FileSizeLimit limit(100 * 1024);
        rig.start();
        std::vector<std::int16_t> second(8000, 100);
        for (int i = 0; i < 10; ++i) rig.audio->deliver(std::span<const std::int16_t>(second));
        // The stop has to run while the limit is still lowered, since it reports the failed write
        // and may have samples left to write. The text is kept outside the block so that the
        // checks run with the limit restored.
        text = failure_text([&] { rig.recorder->stop_recording(); });
    }
    // Finding the text at position 0 makes this a test of the beginning only, leaving out what
    // follows the system's reason.
    EXPECT_EQ(text.rfind("Failed to save audio file: Failed to write " + rig.path().string() + ": File too large", 0),
              0u)
        << text;
    EXPECT_FALSE(rig.recorder->is_recording());
    WavFile wav = WavFile::read(rig.path());
    EXPECT_TRUE(wav.valid);
    EXPECT_GT(wav.samples.size(), 0u);
    // Two bytes a sample plus the 44-byte header: the header may not claim more sound than the
    // limit let into the file.
    EXPECT_LE(wav.samples.size() * 2 + 44, 100u * 1024);
}

TEST(WavWriterLimits, RefusesDataBeyondTheSizeLimitAndKeepsTheHeaderValid) {
    TempDir dir;
    const auto path = dir.path() / "limit.wav";
    {
        // A stereo frame of 16-bit samples takes 4 bytes, so 10 bytes hold two frames and 2 bytes
        // over. Those stay unused, as half a frame would shift the channels.
        WavWriter writer(path, {2, 8000}, 10);  // room for two frames
        const std::int16_t samples[] = {1, 2, 3, 4, 5, 6};
        // Part of the data is accepted although the call returns false: the first four of six
        // samples are written. Reaching the limit is reported separately from a write failure,
        // which stays unset.
        EXPECT_FALSE(writer.write(samples));
        EXPECT_TRUE(writer.limit_reached());
        EXPECT_FALSE(writer.failure());
        // Finalizing inside the block completes the file and closes the writer before the file is
        // read back.
        writer.finalize();
    }
    WavFile wav = WavFile::read(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t>{1, 2, 3, 4}));
}

// --- Reports -----------------------------------------------------------------------------------

TEST(Reports, StatusVerdictsAndTheCycleReport) {
    Rig rig({device("BlackHole", {1, 8000, SampleFormat::I16})});
    EXPECT_EQ(rig.recorder->status_report(),
              "Recording Status: INACTIVE\nCurrent Audio Level: 0.000\nMax Audio Level: 0.000\nSamples Processed: 0\n");
    rig.start();
    // A sample of 1 gives a level of about 0.00003, shown as 0.000. Exactly 1000 samples bring no
    // verdict yet; the single sample after them, number 1001, brings the silence warning.
    std::vector<std::int16_t> quiet(1000, 1);
    rig.audio->deliver(std::span<const std::int16_t>(quiet));
    EXPECT_EQ(
        rig.recorder->status_report(),
        "Recording Status: ACTIVE\nCurrent Audio Level: 0.000\nMax Audio Level: 0.000\nSamples Processed: 1000\n");
    const std::int16_t one[] = {1};
    rig.audio->deliver(std::span<const std::int16_t>(one));
    EXPECT_THAT(
        rig.recorder->status_report(),
        HasSubstr("Samples Processed: 1001\n\n⚠️  WARNING: Recording appears to be silent!\nPossible causes:\n"));
    // 8192 / 32767 is just over 0.25. One such sample raises the maximum enough to turn the
    // verdict from silent to normal, although the 1001 before it were nearly silent.
    const std::int16_t loud[] = {8192};
    rig.audio->deliver(std::span<const std::int16_t>(loud));
    EXPECT_THAT(rig.recorder->status_report(),
                HasSubstr("Max Audio Level: 0.250\nSamples Processed: 1002\n\n✅ Audio levels look normal\n"));

    // Taken in the middle of a recording, so it shows the running count of 1002 and every part
    // active. The whole text is compared, so any change of wording or spacing must be made here
    // too.
    EXPECT_EQ(
        rig.recorder->recording_cycle_report(),
        "=== TESTING RECORDING CYCLE ===\n\n1. Initial State:\n   Samples: 1002\n\n2. Device Detection:\n"
        "   Device: [0] BlackHole\n\n3. Current Recording State:\n   Is Recording: true\n   Should Record: true\n\n"
        "4. Stream State:\n   Stream Thread: true\n   Writer Active: true\n   Cleanup Sender: true\n\n"
        "=== TEST COMPLETE ===\nUse this information to verify proper cleanup between recordings.\n"
        "Each recording should start with Samples: 0 and proper state reset.\n");
    EXPECT_TRUE(rig.audio->playing());  // the report interrupted nothing
    rig.recorder->stop_recording();
    // Detection works without a recording in progress and lists the devices before the one it
    // would choose, with the same index in both places.
    EXPECT_EQ(rig.recorder->device_detection_report(),
              "Available audio devices:\n  [0] BlackHole\n\nSelected system device: [0] BlackHole\n");
}

}  // namespace
}  // namespace velmora
