// The native screen recorder, driven through the command driver with a fake ffmpeg in its
// resource folder. Every driver run gets a copy of the driver in a folder of its own, so runs
// never share the fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "command/args.hpp"
#include "support/fake_services.hpp"
#include "support/test_support.hpp"
#include "video_recorder/options.hpp"
#include "video_recorder/recorder.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora::Args;
using velmora::Json;
using velmora::VideoRecordingOptions;
using velmora::testing::FakeServices;
using velmora::testing::requests_of;
using velmora::testing::run_invoke;
using velmora::testing::TempDir;

namespace {

const fs::path kFixtures = fs::path(VELMORA_SOURCE_DIR) / "native/tests/fixtures/video";

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

std::string read_file(const fs::path& path) {
    // A file that does not exist reads as empty text, which lets LiveDriver poll its output and
    // log from the start.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "<a>,<b>,..." with "-" for an absent field.
std::string describe(const VideoRecordingOptions& o) {
    std::ostringstream out;
    auto put = [&out](const auto& field, bool last = false) {
        // An empty string that is present prints as nothing between two commas, while an absent
        // one prints as '-'; the cases below tell "" from null that way.
        if (field) {
            // A stream takes std::uint8_t for a character, so a crf of 30 would come out as a
            // control character without the conversion.
            if constexpr (std::is_same_v<std::decay_t<decltype(*field)>, std::uint8_t>)
                out << unsigned(*field);
            else if constexpr (std::is_same_v<std::decay_t<decltype(*field)>, bool>)
                out << (*field ? "true" : "false");
            else
                out << *field;
        } else {
            out << '-';
        }
        if (!last) out << ',';
    };
    put(o.screen_index);
    put(o.audio_device_index);
    put(o.fps);
    put(o.crf);
    put(o.audio_volume);
    put(o.audio_sample_rate);
    put(o.audio_bitrate);
    put(o.enable_audio_monitoring, true);
    return out.str();
}

// A copy of the driver whose resource folder holds the fake as binaries/ffmpeg (or no ffmpeg).
class Driver {
public:
    explicit Driver(bool with_fake = true) {
        // copy_file takes the permission bits along, so the copies of the driver and the fake can
        // be run like their sources.
        fs::copy_file(VELMORA_INVOKE, dir_.path() / "velmora-invoke");
        if (with_fake) {
            fs::create_directories(dir_.path() / "binaries");
            fs::copy_file(kFixtures / "fake-ffmpeg", fake());
        }
    }
    const fs::path& dir() const { return dir_.path(); }
    fs::path fake() const { return dir_.path() / "binaries" / "ffmpeg"; }

    // Runs a script; the fake lists devices from `devices` unless the environment names another.
    std::vector<std::string> run(const std::string& script, std::vector<std::string> env = {},
                                 std::string* log = nullptr) const {
        // env applies its assignments in order and the last one for a name wins, so the default
        // goes in front and an entry from the test overrides it.
        env.insert(env.begin(), "FAKE_FFMPEG_DEVICES=" + fixture("devices-blackhole.txt"));
        return run_invoke(script, env, log, dir_.path() / "velmora-invoke");
    }

private:
    TempDir dir_;
};

// A driver fed line by line, so that a test can wait for what a recording really does
// (generous limits, no fixed sleeps) before it sends the next command.
class LiveDriver {
public:
    LiveDriver(const Driver& driver, std::vector<std::string> env)
        : out_(files_.path() / "out"), log_(files_.path() / "log") {
        // In front for the same reason as in Driver::run. The program itself stays in the Driver's
        // folder, so that object has to outlive this one; the tests declare it first.
        env.insert(env.begin(), "FAKE_FFMPEG_DEVICES=" + fixture("devices-blackhole.txt"));
        std::string command = "env";
        for (const auto& e : env) command += " '" + e + "'";
        command +=
            " '" + (driver.dir() / "velmora-invoke").string() + "' >'" + out_.string() + "' 2>'" + log_.string() + "'";
        // Only the input is a pipe. Output and log go to files, which a test can read again and
        // again while the driver runs and which cannot fill up and block it as an unread pipe
        // would.
        pipe_ = popen(command.c_str(), "w");
    }
    // Also waits for the driver when a failed ASSERT leaves the test early; after an explicit
    // finish there is nothing left to close.
    ~LiveDriver() { finish(); }

    void send(const std::string& lines) {
        std::fputs(lines.c_str(), pipe_);
        // Without the flush the lines could stay in the buffer while the test waits for their
        // answers.
        std::fflush(pipe_);
    }
    // Waits up to two minutes for `ready`; answers whether it came.
    bool wait_until(const std::function<bool()>& ready) const {
        // 1200 rounds of 100 ms make 120 seconds; the time spent in ready itself comes on top.
        for (int i = 0; i < 1200; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Counts lines, one for each answer. getline also yields a last line that has no line break
    // yet, so an answer counts from its first bytes on.
    bool wait_for_answers(std::size_t count) const {
        return wait_until([&] { return answers().size() >= count; });
    }
    bool wait_for_log(const std::string& text) const {
        return wait_until([&] { return log().find(text) != std::string::npos; });
    }
    std::vector<std::string> answers() const {
        std::istringstream in(read_file(out_));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string log() const { return read_file(log_); }
    // Ends the driver's input and waits for it to leave.
    std::vector<std::string> finish() {
        // pclose ends the driver's input and then waits for the process, so the answers read below
        // are complete. Closing the same stream twice is undefined, which is why pipe_ becomes
        // null.
        if (pipe_ != nullptr) pclose(pipe_);
        pipe_ = nullptr;
        return answers();
    }

private:
    // Declared before out_ and log_ because both are built from its path. The destructor has ended
    // the driver by the time the folder is removed.
    TempDir files_;
    fs::path out_;
    fs::path log_;
    FILE* pipe_ = nullptr;
};

bool has_content(const fs::path& path) {
    std::error_code error;
    // For a missing file file_size returns the largest possible value, which is greater than 0, so
    // the error has to be checked too, and after the call that sets it.
    return fs::file_size(path, error) > 0 && !error;
}

std::string start_line(const fs::path& output, const std::string& options = "") {
    // dump escapes the path and puts the arguments on a single line, as the driver is fed line by
    // line. Empty options leave the key out altogether.
    Json args{{"outputPath", output.string()}};
    if (!options.empty()) args["options"] = Json::parse(options);
    return "start_native_screen_audio_recording " + args.dump() + "\n";
}

std::string quoted(const fs::path& path) { return Json(path.string()).dump(); }

// The driver's one-line form of an error text.
std::string one_line(std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

const std::string kPermissionRequired =
    "ERR Screen recording permission is required. Please grant permission in System Preferences → Security & "
    "Privacy → Screen Recording and try again.";

}  // namespace

// The expected column serves both outcomes: the text from describe when the options are read, or
// the reason behind a fixed prefix when a CommandError is thrown. A case that takes the wrong road
// therefore fails in the comparison it lands in.
TEST(VideoRecordingOptions, ReadsObjectsAndArraysOfEight) {
    struct Case {
        const char* json;
        const char* expected;  // the fields, or the argument error's reason
    };
    // An object may leave fields out, set them to null or carry unknown names, while an array goes
    // by position and needs exactly eight elements. A whole number is accepted for audio_volume,
    // but 30.0 is refused for fps. 255 is the largest crf, and 4294967296 is one more than a
    // 32-bit field holds.
    const Case cases[] = {
        {R"({})", "-,-,-,-,-,-,-,-"},
        {R"({"fps":60,"no_such_field":[1]})", "-,-,60,-,-,-,-,-"},
        {R"({"fps":null,"audio_volume":1,"crf":255,"audio_bitrate":"","enable_audio_monitoring":false})",
         "-,-,-,255,1,-,,false"},
        {R"([null,null,null,null,null,null,null,null])", "-,-,-,-,-,-,-,-"},
        {R"([2,5,15,18,0.5,48000,"128k",false])", "2,5,15,18,0.5,48000,128k,false"},
        {R"([1,0,30,23,2.0,44100,"192k"])", "expected struct VideoRecordingOptions with 8 elements"},
        {R"([])", "expected struct VideoRecordingOptions with 8 elements"},
        {R"([1,0,30,23,2.0,44100,"192k",true,null])", "expected fewer elements in array"},
        {R"("fast")", "expected struct VideoRecordingOptions"},
        {R"(5)", "expected struct VideoRecordingOptions"},
        {R"(true)", "expected struct VideoRecordingOptions"},
        {R"({"crf":300})", "field `crf`: expected an unsigned integer of at most 255"},
        {R"({"fps":-1})", "field `fps`: expected an unsigned integer of at most 4294967295"},
        {R"({"fps":30.0})", "field `fps`: expected an unsigned integer of at most 4294967295"},
        {R"({"screen_index":4294967296})", "field `screen_index`: expected an unsigned integer of at most 4294967295"},
        {R"({"audio_volume":"2"})", "field `audio_volume`: expected a number"},
        {R"({"audio_bitrate":192})", "field `audio_bitrate`: expected a string"},
        {R"({"enable_audio_monitoring":1})", "field `enable_audio_monitoring`: expected a boolean"},
        {R"([1,0,30,23,2.0,44100,"192k","yes"])", "field `enable_audio_monitoring`: expected a boolean"},
    };
    for (const auto& c : cases) {
        Args args("start_native_screen_audio_recording", Json{{"options", Json::parse(c.json)}});
        try {
            EXPECT_EQ(describe(*args.optional<VideoRecordingOptions>("options")), c.expected) << c.json;
        } catch (const velmora::CommandError& e) {
            EXPECT_EQ(e.what(), "invalid argument `options` for command `start_native_screen_audio_recording`: " +
                                    std::string(c.expected))
                << c.json;
        }
    }
    EXPECT_EQ(describe(VideoRecordingOptions::defaults()), "1,0,30,23,2,44100,192k,true");
    // Whole volumes print without a fraction, and 0.1F prints as 0.1, not as the roughly
    // 0.10000000149 that the float really stores.
    EXPECT_EQ(velmora::volume_text(2.0F), "2");
    EXPECT_EQ(velmora::volume_text(1.5F), "1.5");
    EXPECT_EQ(velmora::volume_text(0.1F), "0.1");
    EXPECT_EQ(velmora::volume_text(100.0F), "100");
}

TEST(AudioDeviceChoice, ReadsTheListingFixtures) {
    struct Case {
        const char* fixture;
        std::uint32_t index;
        const char* line;  // one line the choice prints
        bool records_audio;
    };
    // The cases go down the order of preference: a system audio device, a fallback, the first
    // device listed, and last index 0 with a warning. The final two print the same warning and
    // give the same index, yet differ in records_audio, so the index alone does not tell whether
    // there is sound to record.
    const Case cases[] = {
        {"devices-blackhole.txt", 3, "Found system audio device: BlackHole 2ch audio at index 3", true},
        {"devices-two-keywords.txt", 4, "Found system audio device: Loopback audio at index 4", true},
        {"devices-fallback.txt", 1, "Using fallback audio device: Built-in Output audio at index 1", true},
        {"devices-index-forms.txt", 7,
         "No system audio device found, using first available device: mic audio at index 7", true},
        {"devices-tagged-only.txt", 0, "Warning: Could not detect any audio devices, using default index 0", true},
        {"devices-video-only.txt", 0, "Warning: Could not detect any audio devices, using default index 0", false},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        std::uint32_t index = velmora::choose_audio_device(read_file(fixture(c.fixture)));
        // This call also ends the capture, which has to happen before the next one starts, since
        // only one can be open for standard output at a time.
        std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(index, c.index) << c.fixture;
        EXPECT_THAT(printed, HasSubstr(std::string(c.line) + "\n")) << c.fixture;
        EXPECT_EQ(velmora::lists_audio_devices(read_file(fixture(c.fixture))), c.records_audio) << c.fixture;
    }
    ::testing::internal::CaptureStdout();
    // Compares the whole printout once: the devices come first and the choice last, which the
    // substring checks above leave open. Index 1 wins here although a microphone stands at index
    // 0.
    velmora::choose_audio_device(read_file(fixture("devices-fallback.txt")));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Available audio devices:\n  [0] mic audio\n  [1] Built-in Output audio\n  [2] Headphones audio\n"
              "Using fallback audio device: Built-in Output audio at index 1\n");
}

TEST(ScreenRecording, StopsCleanlyWithQ) {
    // Also when ffmpeg writes far more error output than a pipe holds.
    struct Case {
        const char* mode;
        const char* options;
    };
    // The first case leaves monitoring at its default of true and the second turns it off, so the
    // stop is tried with both settings.
    const Case cases[] = {{"real", R"({"fps":10})"}, {"chatty", R"({"fps":10,"enable_audio_monitoring":false})"}};
    for (const auto& c : cases) {
        Driver driver;
        // The start asks for .webm while the file is expected under .mp4. No step of the test
        // creates the out folder, so its appearance is part of what is checked.
        fs::path output = driver.dir() / "out" / "clip.webm";
        fs::path recorded = driver.dir() / "out" / "clip.mp4";
        LiveDriver live(driver, {std::string("FAKE_FFMPEG_RECORD=") + c.mode});
        live.send(start_line(output, c.options) + "is_native_video_recording {}\n");
        ASSERT_TRUE(live.wait_for_answers(2)) << live.log();
        // An answered start does not yet mean a written file; the stop is held back until the
        // recording has produced some bytes.
        ASSERT_TRUE(live.wait_until([&] { return has_content(recorded); })) << c.mode << "\n" << live.log();
        live.send(
            "stop_native_screen_audio_recording {}\nis_native_video_recording {}\n"
            "stop_native_screen_audio_recording {}\n");
        // Waited for while the input is still open, because finish ends it and lets the driver
        // leave.
        EXPECT_TRUE(live.wait_for_log("Audio track verification successful\n")) << c.mode << "\n" << live.log();
        // Five commands give five answers. The second stop finds no recording any more and fails,
        // which shows that the first one cleared the state.
        EXPECT_THAT(live.finish(), ElementsAre("OK null", "OK true", "OK " + quoted(recorded), "OK false",
                                               "ERR No active video recording"))
            << c.mode << "\n"
            << live.log();
        const std::string log = live.log();
        // Screen 1 is the default, and 3 is the index chosen from devices-blackhole.txt.
        EXPECT_THAT(log, HasSubstr("Recording with audio: 1:3\n")) << c.mode;
        EXPECT_THAT(log, Not(HasSubstr("force killing"))) << c.mode;
        EXPECT_THAT(log, HasSubstr("Recording completed successfully: " + recorded.string() + "\n")) << c.mode;
        for (const auto& entry : fs::directory_iterator(driver.dir() / "out"))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".write_test")) << entry.path();
    }
}

// The fake keeps running after the q, so the stop has to go through both of its stages: a wait for
// a graceful end, then a kill.
TEST(ScreenRecording, AnIgnoredQEndsInAKill) {
    Driver driver;
    fs::path output = driver.dir() / "clip.mp4";
    LiveDriver live(driver, {"FAKE_FFMPEG_RECORD=ignore-q"});
    live.send(start_line(output, R"({"fps":10})"));
    ASSERT_TRUE(live.wait_for_answers(1)) << live.log();
    ASSERT_TRUE(live.wait_until([&] { return has_content(output); })) << live.log();
    live.send("stop_native_screen_audio_recording {}\nis_native_video_recording {}\n");
    // The killed ffmpeg never finished its file.
    EXPECT_TRUE(live.wait_for_log("Warning: ffprobe failed to probe video file: ")) << live.log();
    // A killed recording still answers with its path and not with an error, and the recorder
    // counts as idle afterwards.
    EXPECT_THAT(live.finish(), ElementsAre("OK null", "OK " + quoted(output), "OK false")) << live.log();
    const std::string log = live.log();
    auto graceful = log.find("FFmpeg still running, waiting for graceful termination...\n");
    auto killing = log.find("FFmpeg still running, force killing...\n");
    EXPECT_NE(graceful, std::string::npos) << log;
    EXPECT_NE(killing, std::string::npos) << log;
    // npos is the largest value of its type, so a missing kill line would pass this comparison;
    // the two checks above rule that out.
    EXPECT_LT(graceful, killing);
    EXPECT_THAT(log, Not(HasSubstr("Timeout waiting for FFmpeg")));
}

TEST(ScreenRecording, PermissionAndEarlyExitFailures) {
    struct Case {
        bool with_fake;
        const char* env;
        std::string answer;
    };
    // Three different causes share the first answer, while a denial reported by the recording
    // process gets a text of its own with ffmpeg's output attached. In the last case the wait
    // status 256 is exit code 1 shifted left by 8 bits, the form in which waitpid reports it.
    const Case cases[] = {
        {true, "FAKE_FFMPEG_PROBE=denied", kPermissionRequired},
        {true, "FAKE_FFMPEG_PROBE=empty", kPermissionRequired},
        // Debian's own ffmpeg has no AVFoundation input.
        {false, "FAKE_FFMPEG_UNUSED=1", kPermissionRequired},
        {true, "FAKE_FFMPEG_RECORD=denied",
         one_line("ERR Screen recording permission denied. Please grant permission in System Preferences → Security "
                  "& Privacy → Screen Recording and restart the app.\n\nFFmpeg error: [AVFoundation indev @ 0x1] "
                  "Failed to create AVCaptureScreenInput: Operation not permitted\n")},
        {true, "FAKE_FFMPEG_RECORD=crash",
         one_line("ERR FFmpeg process exited immediately with status: wait status 256 (exit code 1)\nStderr output: "
                  "fake ffmpeg: cannot open the screen\n")},
    };
    for (const auto& c : cases) {
        Driver driver(c.with_fake);
        fs::path output = driver.dir() / "clip.mp4";
        std::string log;
        // A failed start leaves nothing running, so the next start is allowed.
        auto lines = driver.run(start_line(output) + "is_native_video_recording {}\n" +
                                    "stop_native_screen_audio_recording {}\n" + start_line(output),
                                {c.env}, &log);
        // The state query and the stop between the two starts show that no recording was
        // registered by the failed one.
        EXPECT_THAT(lines, ElementsAre(c.answer, "OK false", "ERR No active video recording", c.answer))
            << c.env << "\n"
            << log;
    }
}

// The command line around its varying middle: the arguments between the input and the video
// encoder, after the frame rate, and the quality.
std::vector<std::string> recording_command(const std::string& fps, std::vector<std::string> middle,
                                           const std::string& crf, const fs::path& output) {
    // The order counts for ffmpeg as well as for the comparison: options before -i apply to the
    // input, later ones to the output.
    std::vector<std::string> argv = {"ffmpeg",
                                     "-y",
                                     "-f",
                                     "avfoundation",
                                     "-framerate",
                                     fps,
                                     "-capture_cursor",
                                     "1",
                                     "-capture_mouse_clicks",
                                     "1",
                                     "-pixel_format",
                                     "yuv420p",
                                     "-i"};
    // The fixed part ends in a bare -i, so middle has to begin with the input's value, such as
    // "1:3" for screen 1 with audio device 3, or "1" for the screen alone.
    argv.insert(argv.end(), middle.begin(), middle.end());
    for (const char* a : {"-c:v", "libx264", "-preset", "veryfast", "-crf"}) argv.push_back(a);
    argv.push_back(crf);
    for (const char* a : {"-vf", "scale=1920:1080", "-movflags", "+faststart"}) argv.push_back(a);
    argv.push_back(output.string());
    return argv;
}

TEST(ScreenRecording, OptionsShapeTheCommandLine) {
    struct Case {
        const char* options;
        std::optional<std::uint32_t> audio_input;
        std::vector<std::string> expected;  // frame rate, the middle, quality
    };
    // The first case names audio device 5 but expects 1:3, because the function takes the audio
    // input from its argument and not from the options. Without an audio input the command gets
    // -an, and the volume of 1.25 in the last case has no effect. Fields left out or null take the
    // defaults, as the second case shows with 30, 192k, volume 2 and quality 23.
    const Case cases[] = {
        {R"({"fps":15,"crf":30,"audio_volume":0.5,"audio_device_index":5,"audio_bitrate":"96k"})",
         3,
         {"15", "1:3", "-c:a", "aac", "-b:a", "96k", "-ar", "44100", "-ac", "2", "-af", "volume=0.5", "30"}},
        {R"([2,null,null,null,null,48000,null,false])",
         1,
         {"30", "2:1", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-af", "volume=2", "23"}},
        {"null", std::nullopt, {"30", "1", "-an", "23"}},
        {R"({"screen_index":0,"audio_volume":1.25})", std::nullopt, {"30", "0", "-an", "23"}},
    };
    // Goes into the command line as text; nothing in this test writes to the path.
    const fs::path output = "/tmp/clip.mp4";
    for (const auto& c : cases) {
        Args args("start_native_screen_audio_recording", Json{{"options", Json::parse(c.options)}});
        // null options read as absent, and value_or then supplies a set with no field given, so
        // the third case runs on defaults alone.
        const auto options = args.optional<VideoRecordingOptions>("options").value_or(VideoRecordingOptions{});
        // Cuts off the frame rate in front and the quality at the end: {"30", "1", "-an", "23"}
        // leaves {"1", "-an"}.
        std::vector<std::string> middle(c.expected.begin() + 1, c.expected.end() - 1);
        EXPECT_EQ(velmora::screen_recording_command("ffmpeg", options, c.audio_input, output),
                  recording_command(c.expected.front(), middle, c.expected.back(), output))
            << c.options;
    }
}

TEST(ScreenRecording, TheStartedFfmpegGetsTheCommandLine) {
    // The whole road: options read, the audio input chosen from the listing, the name made .mp4.
    Driver driver;
    fs::path args_log = driver.dir() / "args.txt";
    // The crash mode ends the recording early, which is enough here: the arguments are expected in
    // the log by then, and the failed answer is dropped.
    driver.run(start_line(driver.dir() / "clip.webm", R"({"fps":15,"crf":30,"audio_bitrate":"96k"})"),
               {"FAKE_FFMPEG_RECORD=crash", "FAKE_FFMPEG_ARGS_LOG=" + args_log.string()});
    std::istringstream in(read_file(args_log));
    // The log holds the arguments alone, so the program name is put in front to match
    // recording_command.
    std::vector<std::string> argv = {"ffmpeg"};
    for (std::string line; std::getline(in, line);) argv.push_back(line);
    // 1:3 comes from the default screen and the listing, while 44100 and volume=2 are defaults for
    // fields that the options leave out.
    EXPECT_EQ(argv, recording_command(
                        "15", {"1:3", "-c:a", "aac", "-b:a", "96k", "-ar", "44100", "-ac", "2", "-af", "volume=2"},
                        "30", driver.dir() / "clip.mp4"));
}

TEST(ScreenRecording, StopAndUploadChecksFirstThenUploadsInTheBackground) {
    FakeServices fake;
    Driver driver;
    fs::path output = driver.dir() / "clip.mp4";
    // Left without its closing brace, so that each use can either close the object or add a
    // fileName first.
    const std::string upload = R"(stop_and_upload_native_screen_audio_recording {"storageApiBaseUrl":")" +
                               fake.storage_base() + R"(","accessToken":"secret-token")";
    LiveDriver live(driver, {});
    // The first upload has valid arguments but no recording to stop. The next two come during a
    // recording and are refused for a blank address and a blank token, where spaces count as
    // blank. The closing query answers true, so a refused call leaves the recording running.
    live.send(
        upload + "}\n" + start_line(output, R"({"fps":10,"enable_audio_monitoring":false})") +
        R"(stop_and_upload_native_screen_audio_recording {"storageApiBaseUrl":"  ","accessToken":""})"
        "\n"
        R"(stop_and_upload_native_screen_audio_recording {"storageApiBaseUrl":"http://127.0.0.1:1","accessToken":" "})"
        "\n"
        "is_native_video_recording {}\n");
    ASSERT_TRUE(live.wait_for_answers(5)) << live.log();
    ASSERT_TRUE(live.wait_until([&] { return has_content(output); })) << live.log();
    // A blank file name counts as none: the file's own name is asked for.
    live.send(upload + R"(,"fileName":"  "})"
                       "\n");
    // The upload runs in the background after the stop, so the test waits on the receiving side
    // for its request instead of relying on the driver's answer.
    Json requests = fake.wait_for(1, "signed-upload");
    // The request has arrived, but the driver still has to handle the reply; waiting for this line
    // keeps finish from ending the input in the middle of that.
    EXPECT_TRUE(live.wait_for_log("   Remote file name: stored-")) << live.log();
    EXPECT_THAT(live.finish(),
                ElementsAre("ERR No active video recording", "OK null", "ERR storage_api_base_url is required",
                            "ERR access_token is required", "OK true", "OK " + quoted(output)))
        << live.log();

    // The list was taken once the signed upload had arrived. The link is asked for before that, so
    // its request is in the same list.
    Json link = requests_of(requests, "upload-link").at(0);
    EXPECT_EQ(Json::parse(link["body"].get<std::string>()), Json({{"fileName", "clip.mp4"}}));
    EXPECT_EQ(link["headers"]["authorization"], "Bearer secret-token");
    // Measured after the driver has left, so the upload must have carried the finished file and
    // not just the part written when the stop came.
    EXPECT_EQ(requests_of(requests, "signed-upload").at(0)["bodySize"], fs::file_size(output));
    const std::string log = live.log();
    EXPECT_THAT(log, HasSubstr("Video recording stopped successfully. File saved to: " + output.string() + "\n"));
    EXPECT_THAT(log, HasSubstr("🚀 Starting background upload for video: " + output.string() + "\n"));
    EXPECT_THAT(log, HasSubstr("✅ Video upload completed successfully for " + output.string() + "\n"));
    // The token belongs in the authorization header checked above and must not reach the log.
    EXPECT_THAT(log, Not(HasSubstr("secret-token")));
}

TEST(FfmpegDiagnostics, ReportOnTheBundledProgram) {
    Driver driver;
    std::string log;
    auto lines = driver.run(
        "test_ffmpeg_command {}\nget_available_audio_devices {}\n"
        "check_screen_recording_permission_async {}\n",
        {}, &log);
    // The device listing is passed on as text with its closing error line, and that line does not
    // turn the answer into an ERR.
    EXPECT_THAT(
        lines,
        ElementsAre(
            R"(OK "FFmpeg is available:\nffmpeg version 9.9-fake Copyright (c) the FFmpeg developers\nbuilt for tests\n")",
            "OK " + Json(read_file(fixture("devices-blackhole.txt")) + ": Input/output error\n").dump(), "OK true"));
    EXPECT_THAT(log, HasSubstr("✅ Using bundled FFmpeg: " + driver.fake().string() + "\n"));

    // Without execute bits: reported as such, then made executable by the search.
    fs::permissions(driver.fake(), fs::perms(0644));
    // Each run replaces the contents of log, so the checks on it further down see this second run
    // alone.
    lines = driver.run("debug_ffmpeg_path {}\n", {}, &log);
    ASSERT_EQ(lines.size(), 1u);
    // Drops the leading "OK " and parses the rest as a JSON string, which brings the line breaks
    // back.
    std::string report = Json::parse(lines[0].substr(3)).get<std::string>();
    const std::string bin = driver.fake().string();
    // The report catches the file in both states: the check of the locations finds mode 0o100644
    // and cannot run it, while the final resolution further down calls the same path executable.
    // The fragments are matched one by one, so the text between them, such as the entry for Path
    // 2, is left open.
    for (const std::string& expected : {
             "=== FFmpeg Debug Information ===\n\n📁 Resource directory: " + driver.dir().string() +
                 "\n\n✅ Resource directory exists\n\n📂 Contents of resource directory:\n",
             std::string("  [DIR ] binaries\n"),
             "\n📂 Contents of binaries directory:\n  ffmpeg (size: " + std::to_string(fs::file_size(bin)) +
                 " bytes, perms: 0o100644)\n\n--- Checking possible FFmpeg locations ---\n\nPath 1: " + bin +
                 "\n  Exists: ✅ Yes\n",
             std::string("  Permissions: 0o100644\n  Executable: ❌ No\n  Test run: ❌ Error: Permission denied (os "
                         "error 13)\n\n"),
             "Path 3: " + (driver.dir() / "ffmpeg").string() +
                 "\n  Exists: ❌ No\n\n--- Final FFmpeg Path Resolution "
                 "---\n\n✅ Selected FFmpeg path: " +
                 bin +
                 "\n   Exists: ✅ Yes\n   Executable: ✅ Yes\n\n--- "
                 "System FFmpeg Check ---\n\n✅ System FFmpeg available\n   Version: ffmpeg version ",
         }) {
        EXPECT_THAT(report, HasSubstr(expected));
    }
    struct stat st {};
    ASSERT_EQ(::stat(bin.c_str(), &st), 0);
    // The mask removes the file type bits: 0100755 & 07777 leaves 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_THAT(log, HasSubstr("   ⚠️  FFmpeg is not executable, attempting to fix...\n"
                               "   ✅ Adjusted FFmpeg permissions to executable (0o100755)\n"));
}

TEST(FfmpegDiagnostics, ABrokenBundledProgramFallsBackToTheSearchPath) {
    Driver driver;
    std::string log;
    // With the bundled fake failing, the answer has to come from an ffmpeg on the search path, so
    // the test needs one installed.
    auto lines = driver.run("test_ffmpeg_command {}\n", {"FAKE_FFMPEG_VERSION=fail"}, &log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(R"(OK "FFmpeg is available:\nffmpeg version )"));
    // The fake's own version text contains "9.9-fake", so the missing word shows that another
    // program answered.
    EXPECT_THAT(lines[0], Not(HasSubstr("fake")));
    const std::string failed = "   ❌ FFmpeg binary failed to run: fake ffmpeg: broken\n";
    auto first = log.find(failed);
    ASSERT_NE(first, std::string::npos) << log;
    // The search starts one past the first hit, so it can succeed only on a second occurrence.
    EXPECT_NE(log.find(failed, first + 1), std::string::npos) << "the same file is tried twice";
    EXPECT_THAT(log, HasSubstr("❌ Bundled FFmpeg not found or not working in any expected location\n"
                               "🔄 Falling back to system FFmpeg\n✅ System FFmpeg found! Version: ffmpeg version "));
}

TEST(RecordingMonitor, WarnsAboutAFileThatStoppedGrowing) {
    TempDir dir;
    fs::path file = dir.path() / "clip.mp4";
    std::ofstream(file) << "data";
    // Five minutes is well past the 30 seconds named in the warning, so the file is stale from the
    // first pass on and the test need not wait for it to age.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    // The thread gets copies of both pointers, so the monitor and the test work on the same flag
    // and the same time.
    auto stop = std::make_shared<velmora::MonitorStopFlag>();
    auto last_check = std::make_shared<velmora::MonitorCheckTime>();
    auto last_pass = [&] {
        // The monitor stores the time from its own thread, so value may be read only under the
        // mutex.
        std::lock_guard lock(last_check->mutex);
        return last_check->value;
    };

    ::testing::internal::CaptureStdout();
    // Started after the capture, or the first warning could reach the real standard output and be
    // missing below.
    std::thread monitor(velmora::VideoRecorder::start_audio_monitoring, stop, last_check, file);
    // Three passes, counted by the time each one leaves behind.
    for (int passes = 0; passes < 3;) {
        // A pass counts as done once the stored time differs from the one read here.
        auto before = last_pass();
        while (last_pass() == before) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++passes;
    }
    // join waits for the monitor to return, so the flag has to be set first. The printout is taken
    // after the join, when the thread can no longer write to it.
    stop->set(true);
    monitor.join();
    const std::string warning = "Warning: Recording file hasn't been updated in 30 seconds\n";
    // Three passes give three warnings, and the error line comes once, after the third.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              warning + warning + warning + "Error: Audio recording appears to have stopped\n");
}
