/*
 * Runs the audio recording commands through the command table, and in two tests through the invoke
 * driver, and checks what a stop answers, which uploads it starts and which events follow.
 * AudioCommands joins a synthetic device, the recorder, a worker pool and the table: `call` blocks
 * until a command has answered, while `finish` waits for the background tasks the command left
 * behind. Tests therefore call `finish` before they read the fake service's requests or the
 * captured log. Expected answers are built from the WAV file on disk, so the reported length is
 * checked against the sound really saved. The two driver tests need a PulseAudio server and are
 * skipped without one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <vector>

#include "app/commands.hpp"
#include "audio_recorder/recorder.hpp"
#include "command/worker_pool.hpp"
#include "platform/synthetic_audio_host.hpp"
#include "support/fake_services.hpp"
#include "support/invoke_session.hpp"
#include "support/recording_handle.hpp"
#include "support/test_support.hpp"
#include "support/wav_file.hpp"
#include "video_recorder/recorder.hpp"

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora::testing::decoded_body;
using velmora::testing::eventually;
using velmora::testing::FakeServices;
using velmora::testing::RecordingHandle;
using velmora::testing::requests_of;
using velmora::testing::run_invoke;
using velmora::testing::TempDir;
using velmora::testing::WavFile;

namespace {

std::string read_file(const std::filesystem::path& path) {
    // Reads the raw bytes, so the result can be compared with an upload body; a file that cannot
    // be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An audio stop's answer for the finished file at `path`, with the length of sound read back from it.
std::string stop_answer(const std::filesystem::path& path, const Json& is_summarizing, bool ended_early = false) {
    WavFile wav = WavFile::read(path);
    // `samples` counts the values of both channels, so dividing by `channels` gives frames: 48000
    // values in two channels are 24000 frames, or 0.5 s at 48 kHz. An unreadable file gives -1,
    // which no real recording answers.
    double seconds = wav.valid ? double(wav.samples.size() / wav.channels) / wav.sample_rate : -1.0;
    // `is_summarizing` is a Json and not a bool because the plain stop answers null there, while
    // the stop with upload answers true or false.
    return "OK " + to_compact(Json{{"localFilePath", path.string()},
                                   {"isSummarizing", is_summarizing},
                                   {"captureEndedEarly", ended_early},
                                   {"recordedSeconds", seconds}});
}

// The real command table over a synthetic audio device (two channels at 48 kHz); events are caught.
class AudioCommands {
public:
    // A small limit lets a test fill the file with little sound: 96000 bytes are half a second of
    // 16-bit stereo at 48 kHz.
    explicit AudioCommands(std::uint64_t max_data_bytes = WavWriter::kMaxDataBytes)
        : context_{app_, std::make_shared<Guarded<AudioRecorder>>(audio_->factory(), max_data_bytes),
                   std::make_shared<Guarded<VideoRecorder>>()} {
        // The device list is set after the recorder has been given its factory but before a test
        // can start a recording.
        audio_->set_devices({SyntheticDevice{"BlackHole 2ch"}});
    }

    // Turns the asynchronous dispatch into a blocking call. The callback fills a promise that
    // lives on this stack frame, and waiting on the future keeps that frame alive until the answer
    // has come.
    std::string call(const std::string& name, const Json& args) {
        std::promise<Answer> answered;
        auto answer = answered.get_future();
        // As the page's arguments arrive: JSON text, read by the shell.
        table_.dispatch(
            name, Json::parse(to_compact(args)), [&](Answer a) { answered.set_value(std::move(a)); }, context_, pool_);
        Answer a = answer.get();
        // The prefixes match the lines the invoke driver prints, so `stop_answer` serves both
        // kinds of test.
        return (a.ok ? "OK " : "ERR ") + a.text;
    }
    std::string start(const std::filesystem::path& path) {
        // The rate and channel count here are the basis of the sizes in CaptureEnded; change them
        // together.
        return call("start_system_audio_recording",
                    {{"outputPath", path.string()},
                     {"settings", {{"sample_rate", 48000}, {"channels", 2}, {"format", "wav"}}}});
    }
    // Waits for the background tasks and answers their events.
    std::vector<std::string> finish() { return app_.finish(); }
    // The same device the recorder captures from, so a test can deliver sound to it or disconnect
    // it in the middle of a recording.
    SyntheticAudio& audio() { return *audio_; }

private:
    // Members are built in the order of declaration, and `context_` takes `app_` and the factory
    // of `audio_`, so both must stay above it.
    std::shared_ptr<SyntheticAudio> audio_ = SyntheticAudio::create();
    RecordingHandle app_;
    WorkerPool pool_{4};
    CommandContext context_;
    CommandTable table_ = build_command_table();
};

}  // namespace

// A refused stop must leave the recording running, so each refusal is followed by a question
// whether it still records. Only then does a valid stop end it, and a second one finds nothing to
// stop.
TEST(StopAndUpload, ChecksComeBeforeTheStop) {
    TempDir dir;
    AudioCommands commands;
    ASSERT_EQ(commands.start(dir.path() / "rec.wav"), "OK " + to_compact(Json((dir.path() / "rec.wav").string())));
    // The first case has both values blank and is told of the URL, which shows that the URL is
    // checked before the token. A no-break space and a tab count as blank. The last two cases fail
    // while the arguments are read, so their text names the argument and the command.
    const std::pair<Json, std::string> refused[] = {
        {{{"storageApiBaseUrl", " \u00a0 "}, {"accessToken", ""}}, "ERR storage_api_base_url is required"},
        {{{"storageApiBaseUrl", "http://x"}, {"accessToken", "\t "}}, "ERR access_token is required"},
        {{{"accessToken", "t"}},
         "ERR invalid argument `storageApiBaseUrl` for command `stop_and_upload_system_audio_recording`: missing "
         "required key"},
        {{{"storageApiBaseUrl", "http://x"}, {"accessToken", "t"}, {"allowSummarize", "yes"}},
         "ERR invalid argument `allowSummarize` for command `stop_and_upload_system_audio_recording`: expected a "
         "boolean"},
    };
    for (const auto& [args, answer] : refused) {
        EXPECT_EQ(commands.call("stop_and_upload_system_audio_recording", args), answer);
        EXPECT_EQ(commands.call("is_system_audio_recording", Json::object()), "OK true") << answer;
    }
    const Json stop = {{"storageApiBaseUrl", "http://x"}, {"accessToken", "t"}, {"allowSummarize", nullptr}};
    const std::string stopped = commands.call("stop_and_upload_system_audio_recording", stop);
    EXPECT_EQ(stopped, stop_answer(dir.path() / "rec.wav", false));
    EXPECT_EQ(commands.call("stop_and_upload_system_audio_recording", stop),
              "ERR Failed to stop recording: Not currently recording");
    EXPECT_TRUE(commands.finish().empty());
}

// Each case records anew, stops with its own arguments, and compares the answer, the requests
// sent, the events and the log. The summary needs both its switch and a URL that is not blank; the
// storage upload needs only its switch, since its URL is required anyway.
TEST(StopAndUpload, SwitchesDecideTheTasks) {
    FakeServices fake;
    TempDir dir;
    const auto path = dir.path() / "rec.wav";
    struct Case {
        const char* name;
        Json args;
        // Changes how the fake service answers one route; without it the service answers with
        // success.
        std::optional<Json> behaviour;
        bool summarizing;
        std::vector<std::string> routes;  // sorted
        std::string event;                // "" none; "{track}" stands for the summary request's key
        std::string remote = "";          // the name asked of the storage service
    };
    const std::string storage = fake.storage_base(), summary = fake.summary_base();
    // In "summary fails" the answer still says true, because it tells that the upload was started
    // and the failure comes later as an event. A blank file name falls back to the recording's own
    // name, while " x.wav " keeps its spaces. The slash added to the summary URL must not show up
    // in the request path.
    const Case cases[] = {
        {"both off", Json::object(), std::nullopt, false, {}, ""},
        {"summary without a URL", {{"allowSummarize", true}}, std::nullopt, false, {}, ""},
        {"summary with a blank URL",
         {{"allowSummarize", true}, {"summarizeApiBaseUrl", " \n"}},
         std::nullopt,
         false,
         {},
         ""},
        {"URL without the switch", {{"summarizeApiBaseUrl", summary}}, std::nullopt, false, {}, ""},
        {"storage only, blank name",
         {{"allowUploadToStorage", true}, {"fileName", "   "}},
         std::nullopt,
         false,
         {"signed-upload", "upload-link"},
         "",
         "rec.wav"},
        {"summary fails",
         {{"allowSummarize", true}, {"summarizeApiBaseUrl", summary}},
         Json{{"route", "summary"}, {"status", 500}},
         true,
         {"summary"},
         R"({"error":"Summarize API upload failed: Server error. Please try again later.","status":"FAILED"})"},
        {"both on",
         {{"allowSummarize", true},
          {"allowUploadToStorage", true},
          {"summarizeApiBaseUrl", summary + "/"},
          {"fileName", " x.wav "}},
         std::nullopt,
         true,
         {"signed-upload", "summary", "upload-link"},
         R"({"data":{"statusConvert":{"isConverting":true,"trackingKey":"{track}"}},"status":"SUMMARIZING"})",
         " x.wav "},
    };
    for (const auto& c : cases) {
        // The whole request list is compared with this case's routes, so requests from the case
        // before must be gone.
        fake.reset();
        if (c.behaviour) fake.behave(*c.behaviour);
        std::filesystem::remove(path);  // the last case's file, which a new recording would pass over
        AudioCommands commands;
        ASSERT_EQ(commands.start(path), "OK " + to_compact(Json(path.string()))) << c.name;
        Json args = c.args;
        args["storageApiBaseUrl"] = storage;
        // Twelve characters long: the log may show token_len=12 but not the text itself.
        args["accessToken"] = "SECRET-TOKEN";
        ::testing::internal::CaptureStdout();
        std::string answer = commands.call("stop_and_upload_system_audio_recording", args);
        // The uploads log from background tasks, so they must have ended before the captured
        // output is taken.
        std::vector<std::string> events = commands.finish();
        std::fflush(stdout);
        std::string log = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(answer, stop_answer(path, c.summarizing)) << c.name;
        Json sent = fake.requests();
        std::vector<std::string> routes;
        for (const auto& r : sent) routes.push_back(r["route"].get<std::string>());
        // The two uploads are separate tasks and may reach the service in either order.
        std::sort(routes.begin(), routes.end());
        EXPECT_EQ(routes, c.routes) << c.name;
        std::vector<std::string> expected_events;
        if (!c.event.empty()) {
            std::string event = c.event;
            // The fake's tracking key carries the sequence number of the summary request, which
            // depends on which upload arrived first. With sequence number 3, the seven characters
            // of "{track}" become "track-3".
            if (auto at = event.find("{track}"); at != std::string::npos)
                event.replace(at, 7, "track-" + std::to_string(requests_of(sent, "summary").at(0)["seq"].get<int>()));
            expected_events.push_back("summarize-status " + event);
        }
        EXPECT_EQ(events, expected_events) << c.name;
        EXPECT_THAT(log, HasSubstr("✅ Recording stopped. Upload running in background.\n")) << c.name;
        EXPECT_THAT(log, Not(HasSubstr("SECRET-TOKEN"))) << c.name;

        // These loops run zero times when a route was not asked; the comparison of routes above
        // has already proved that the expected requests are there.
        for (const auto& link : requests_of(sent, "upload-link"))
            EXPECT_EQ(link["body"], to_compact(Json{{"fileName", c.remote}})) << c.name;
        for (const auto& put : requests_of(sent, "signed-upload")) EXPECT_EQ(decoded_body(put), read_file(path));
        for (const auto& post : requests_of(sent, "summary")) {
            EXPECT_EQ(post["path"], "/summary-api/api/v1/summary");
            EXPECT_EQ(post["parts"].size(), 2u);
            // The name given in `fileName` goes to the storage service only; the summary gets the
            // name of the file on disk.
            EXPECT_EQ(post["parts"][0]["filename"], "rec.wav");
            EXPECT_EQ(post["parts"][0]["contentType"], "audio/wav");
        }
        // The log shows the file name as it was given, spaces included, but of the summary URL
        // only that one was provided.
        if (c.args.contains("fileName")) {
            EXPECT_THAT(log, HasSubstr("stop_and_upload_system_audio_recording called with: storage_url='" + storage +
                                       "', token_len=12, file_name=Some(\"" + c.args["fileName"].get<std::string>() +
                                       "\"), summarize_url=" +
                                       (c.args.contains("summarizeApiBaseUrl") ? "Some(\"provided\")" : "None") + "\n"))
                << c.name;
        }
    }
}

TEST(StopAndUpload, WholeRoadThroughTheDriver) {
    int status = 0;
    velmora::testing::run_capture("pactl info >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "no PulseAudio server (scripts/with-test-services.sh starts one)";
    FakeServices fake;
    TempDir dir;
    // An earlier recording holds the asked name: it stays, and the new one is recorded and uploaded as road_2.wav.
    const auto earlier = dir.path() / "road.wav";
    // The temporary stream is closed at the end of this statement, so the name is taken on disk
    // before the recording starts.
    std::ofstream(earlier) << "earlier";
    const auto path = dir.path() / "road_2.wav";
    const Json start = {{"outputPath", earlier.string()},
                        {"settings", {{"sample_rate", 44100}, {"channels", 2}, {"format", "wav"}}}};
    const Json stop = {{"storageApiBaseUrl", fake.storage_base()},
                       {"accessToken", "tok"},
                       {"summarizeApiBaseUrl", fake.summary_base()},
                       {"allowSummarize", true},
                       {"allowUploadToStorage", true}};
    std::vector<std::string> lines =
        run_invoke("start_system_audio_recording " + to_compact(start) +
                   "\nsleep 300\nstop_and_upload_system_audio_recording " + to_compact(stop) + "\n");
    Json sent = fake.requests();
    ASSERT_EQ(requests_of(sent, "summary").size(), 1u);
    // Taken from the request and not assumed, since the storage upload runs beside the summary and
    // may be counted first.
    const int key = requests_of(sent, "summary")[0]["seq"].get<int>();
    // The answer comes before the event: the command does not wait for its tasks.
    EXPECT_THAT(
        lines,
        ElementsAre("OK \"" + path.string() + "\"", stop_answer(path, true),
                    R"(EVENT summarize-status {"data":{"statusConvert":{"isConverting":true,"trackingKey":"track-)" +
                        std::to_string(key) + R"("}},"status":"SUMMARIZING"})"));
    ASSERT_EQ(requests_of(sent, "signed-upload").size(), 1u);
    EXPECT_EQ(decoded_body(requests_of(sent, "signed-upload")[0]), read_file(path));
    // No file name was passed, so the storage service is asked for the name actually recorded, not
    // for the one requested at the start.
    EXPECT_EQ(requests_of(sent, "upload-link")[0]["body"], R"({"fileName":"road_2.wav"})");
    EXPECT_EQ(read_file(earlier), "earlier");
}

// Eight recordings with two uploads each leave sixteen requests waiting at once. If waiting
// uploads held up the commands, one of the later starts or stops would not be answered.
TEST(StopAndUpload, RecorderAnswersWhileUploadsStall) {
    int status = 0;
    velmora::testing::run_capture("pactl info >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "no PulseAudio server (scripts/with-test-services.sh starts one)";
    TempDir dir;
    // The driver outlives the fake: the fake's end breaks the stalled connections.
    velmora::testing::InvokeSession driver({}, dir.path() / "driver.log");
    FakeServices fake;
    fake.behave({{"route", "upload-link"}, {"stall", true}});
    fake.behave({{"route", "summary"}, {"stall", true}});
    const Json stop = {{"storageApiBaseUrl", fake.storage_base()},
                       {"accessToken", "tok"},
                       {"summarizeApiBaseUrl", fake.summary_base()},
                       {"allowSummarize", true},
                       {"allowUploadToStorage", true}};
    for (int i = 0; i < 8; ++i) {
        const Json start = {{"outputPath", (dir.path() / (std::to_string(i) + ".wav")).string()},
                            {"settings", {{"sample_rate", 44100}, {"channels", 2}, {"format", "wav"}}}};
        ASSERT_EQ(driver.call("start_system_audio_recording " + to_compact(start)),
                  "OK " + to_compact(start["outputPath"]));
        ASSERT_THAT(driver.call("stop_and_upload_system_audio_recording " + to_compact(stop)), HasSubstr("OK {"));
    }
    fake.wait_for(16);  // sixteen uploads, each held by the service
    EXPECT_EQ(driver.call("is_system_audio_recording {}"), "OK false");
    // Answered while every upload still waits for its service.
    for (const auto& request : fake.requests()) EXPECT_EQ(request["answered"], "stalled");
    // Read while the fake is still alive, because its end breaks the connections and the uploads
    // may then log failures.
    EXPECT_THAT(read_file(dir.path() / "driver.log"), Not(HasSubstr("failed")));
}

// The capture ends before the stop (the device gone, the file full): the page hears it once, with
// the length of sound the file holds, the file stays valid, and the stop's answer says so.
TEST(CaptureEnded, IsToldOnceAndAnsweredByTheStop) {
    TempDir dir;
    const auto path = dir.path() / "rec.wav";
    const std::vector<float> half_second(48000, 0.1f);  // two channels at 48 kHz
    // The text names the 4 GiB limit even when a case lowers the limit to a few thousand bytes.
    const std::string full = "The WAV file reached its 4 GiB size limit; later audio is not saved";
    const Json upload_off = {{"storageApiBaseUrl", "http://x"}, {"accessToken", "t"}};
    struct Case {
        const char* name;
        std::uint64_t max_data_bytes;  // of the recorder's files
        int half_seconds;              // delivered before the end
        const char* unplugged;         // the device's last words, or none
        std::string error;             // the event's, or "" for no event
        bool upload_stop;
    };
    // Each way of ending is tried with both stop commands. The full-file cases deliver 1.5 s of
    // sound but keep only 0.5 s (96000 bytes) or 1 s (192000 bytes).
    const Case cases[] = {
        {"device gone", WavWriter::kMaxDataBytes, 1, "The device was unplugged", "The device was unplugged", false},
        {"device gone, stopped with upload", WavWriter::kMaxDataBytes, 2, "Gone", "Gone", true},
        {"file full", 96000, 3, nullptr, full, false},
        {"file full, stopped with upload", 2 * 96000, 3, nullptr, full, true},
        {"plain stop", WavWriter::kMaxDataBytes, 1, nullptr, "", false},
        {"plain stop with upload", WavWriter::kMaxDataBytes, 1, nullptr, "", true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path);  // the last case's file, which a new recording would pass over
        AudioCommands commands(c.max_data_bytes);
        ASSERT_EQ(commands.start(path), "OK " + to_compact(Json(path.string()))) << c.name;
        for (int i = 0; i < c.half_seconds; ++i)
            ASSERT_TRUE(commands.audio().deliver(std::span<const float>(half_second))) << c.name;
        if (c.unplugged) commands.audio().disconnect(c.unplugged);
        // One second takes 48000 frames of two 2-byte samples, 192000 bytes. Three half seconds
        // against a limit of 96000 bytes give min(1.5, 0.5), so 0.5 s is held.
        const double held = std::min(c.half_seconds * 0.5, c.max_data_bytes / 192000.0);
        const std::string event =
            "audio-capture-ended " + to_compact(Json{{"error", c.error}, {"recordedSeconds", held}});
        if (!c.error.empty()) {
            // Told while the recording still runs, with the file on disk already that long.
            ASSERT_TRUE(eventually([&] { return !commands.finish().empty(); })) << c.name;
            // The end of the capture does not end the recording: it counts as running until a stop
            // command collects it.
            EXPECT_EQ(commands.call("is_system_audio_recording", Json::object()), "OK true") << c.name;
            WavFile wav = WavFile::read(path);
            EXPECT_TRUE(wav.valid) << c.name;
            // One second holds 96000 values over both channels, so 0.5 s must read back as 48000.
            EXPECT_EQ(wav.samples.size(), std::size_t(held * 96000)) << c.name;
            // More sound, or another error, is no second event.
            if (c.unplugged) commands.audio().disconnect(c.unplugged);
            commands.audio().deliver(std::span<const float>(half_second));
        }
        const std::string answer = c.upload_stop ? commands.call("stop_and_upload_system_audio_recording", upload_off)
                                                 : commands.call("stop_system_audio_recording", Json::object());
        // `finish` answers the events seen above as well, so a list with one entry proves that the
        // later sound and the second disconnect added none.
        const std::vector<std::string> events = commands.finish();
        EXPECT_EQ(answer, stop_answer(path, c.upload_stop ? Json(false) : Json(nullptr), !c.error.empty())) << c.name;
        // Sound delivered after the end must not have reached the file, whichever stop closed it.
        EXPECT_EQ(WavFile::read(path).samples.size(), std::size_t(held * 96000)) << c.name;
        EXPECT_EQ(events, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{event}) << c.name;
    }
}
