#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "media_recorder/combine.hpp"
#include "platform/json.hpp"
#include "support/fake_services.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::string_literals;
using velmora::Json;
using velmora::testing::FakeServices;
using velmora::testing::requests_of;
using velmora::testing::run_capture;
using velmora::testing::run_invoke;
using velmora::testing::TempDir;

namespace {

constexpr int kMicTone = 440;
constexpr int kSystemTone = 1000;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void run_ok(const std::string& command) {
    int status = -1;
    std::string out = run_capture(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << out;
}

// A screen video as the page's recorder streams it (so the file states no duration), with a
// microphone tone of `mic_channels` channels, or none.
fs::path make_video(const fs::path& dir, const std::string& name, const std::string& codec, int mic_channels,
                    double seconds = 4) {
    fs::path path = dir / name;
    std::string s = std::to_string(seconds);
    std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=" + s;
    if (mic_channels > 0)
        command += " -f lavfi -i sine=frequency=" + std::to_string(kMicTone) + ":sample_rate=48000:duration=" + s +
                   " -map 1:a -c:a libopus -ac " + std::to_string(mic_channels);
    command +=
        " -map 0:v -c:v " + codec + " -deadline realtime -cpu-used 8 -b:v 200k -f webm - | cat > " + quoted(path);
    run_ok(command);
    return path;
}

// The audio recorder's file: a stereo 16-bit WAV with the system tone.
fs::path make_wav(const fs::path& dir, const std::string& name, double seconds = 4) {
    fs::path path = dir / name;
    run_ok("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(kSystemTone) +
           ":sample_rate=44100:duration=" + std::to_string(seconds) + " -ac 2 -c:a pcm_s16le " + quoted(path));
    return path;
}

struct Probe {
    std::vector<std::string> video_codecs;
    int audio_streams = 0;
    double duration = 0;
};

Probe probe(const fs::path& file) {
    Json info =
        Json::parse(run_capture("ffprobe -v error -print_format json -show_streams -show_format " + quoted(file)));
    Probe p;
    for (const auto& s : info["streams"]) {
        if (s["codec_type"] == "video") p.video_codecs.push_back(s["codec_name"]);
        if (s["codec_type"] == "audio") ++p.audio_streams;
    }
    p.duration = std::stod(info["format"]["duration"].get<std::string>());
    return p;
}

// Strength of one frequency in the file's sound (mono, 8 kHz), as the amplitude of a sine.
// A tone of the test fixtures measures about 2000; silence or another tone, next to nothing.
// From `from` seconds on, when given.
std::map<int, double> tone_levels(const fs::path& file, std::initializer_list<int> frequencies, double from = 0) {
    std::string pcm = run_capture("ffmpeg -v error -ss " + std::to_string(from) + " -i " + quoted(file) +
                                  " -map 0:a:0 -ac 1 -ar 8000 -f s16le -");
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    std::map<int, double> levels;
    for (int f : frequencies) {
        double coeff = 2 * std::cos(2 * M_PI * f / 8000.0);
        double s1 = 0, s2 = 0;
        for (auto x : samples) {
            double s = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        levels[f] = samples.empty() ? 0 : std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2) / samples.size();
    }
    return levels;
}

// A home folder of its own, so the recordings folder is a temporary one.
struct Home {
    TempDir dir;
    fs::path recordings() const { return dir.path() / "Documents" / "VelmoraAI" / "Recordings"; }
    std::vector<std::string> invoke(const std::string& script, std::string* log = nullptr) const {
        return run_invoke(script, {"HOME=" + dir.path().string()}, log);
    }
};

std::string line(const std::string& command, const Json& args) { return command + " " + args.dump() + "\n"; }

Json byte_array(std::string_view bytes) {
    Json array = Json::array();
    for (unsigned char c : bytes) array.push_back(c);
    return array;
}

}  // namespace

TEST(VideoSave, ChunksInBatchesOfTenRebuildTheFile) {
    Home home;
    TempDir media;
    std::string source = read_file(make_video(media.path(), "source.webm", "libvpx", 1));
    ASSERT_GT(source.size(), 1000u);

    // 25 chunks of uneven sizes, sent ten at a time as the page does.
    std::vector<std::string> chunks;
    for (std::size_t at = 0, i = 0; at < source.size(); ++i) {
        std::size_t size = std::min(source.size() - at, source.size() / 25 + (i % 3) * 7 + 1);
        chunks.push_back(source.substr(at, size));
        at += size;
    }
    std::string script = line("init_video_recording_save", {{"filename", "take-1"}});
    std::vector<std::string> expected = {"OK {\"chunk_size\":1048576,\"path\":\"" +
                                         (home.recordings() / "take-1.webm").string() + "\"}"};
    const std::size_t batches = (chunks.size() + 9) / 10;
    for (std::size_t b = 0; b < batches; ++b) {
        Json batch = Json::array();
        for (std::size_t i = b * 10; i < std::min(chunks.size(), b * 10 + 10); ++i)
            batch.push_back(byte_array(chunks[i]));
        script += line("append_video_chunks",
                       {{"filename", "take-1"}, {"chunks", batch}, {"batchIndex", b}, {"totalBatches", batches}});
        expected.push_back("OK null");
    }
    script += line("finalize_video_recording_save", {{"filename", "take-1"}});
    expected.push_back("OK \"" + (home.recordings() / "take-1.webm").string() + "\"");

    std::string log;
    EXPECT_EQ(home.invoke(script, &log), expected);
    EXPECT_EQ(read_file(home.recordings() / "take-1.webm"), source);
    EXPECT_THAT(log, HasSubstr("Appending video chunks - batch 3/3 (5 chunks)"));

    // The whole recording in one call gives the same file.
    EXPECT_THAT(home.invoke(line("save_video_recording", {{"chunks", byte_array(source)}, {"filename", "whole.webm"}})),
                ElementsAre("OK \"" + (home.recordings() / "whole.webm").string() + "\""));
    EXPECT_EQ(read_file(home.recordings() / "whole.webm"), source);
    // Saved again under its name, it takes the next free one and leaves the first as it was.
    EXPECT_THAT(home.invoke(line("save_video_recording", {{"chunks", {1, 2, 3}}, {"filename", "whole.webm"}})),
                ElementsAre("OK \"" + (home.recordings() / "whole_2.webm").string() + "\""));
    EXPECT_EQ(read_file(home.recordings() / "whole.webm"), source);
    EXPECT_EQ(read_file(home.recordings() / "whole_2.webm"), std::string("\x01\x02\x03"));
}

TEST(VideoSave, PageGivenNamesStayPlainNamesInTheFolder) {
    Home home;
    const std::pair<const char*, const char*> accepted[] = {
        {"recording-1", "recording-1.webm"}, {"clip.mp4", "clip.mp4"}, {".hidden", ".hidden.webm"}, {"take.", "take."}};
    for (const auto& [name, file] : accepted) {
        EXPECT_THAT(home.invoke(line("init_video_recording_save", {{"filename", name}})),
                    ElementsAre(HasSubstr("\"path\":\"" + (home.recordings() / file).string() + "\"")))
            << name;
    }
    for (std::string name : {"", ".", "..", "../escape", "sub/clip", "/tmp/velmora-escape"}) {
        std::string refused =
            "ERR Invalid file name \"" + name + "\": give a plain file name for the recordings folder";
        EXPECT_THAT(
            home.invoke(line("init_video_recording_save", {{"filename", name}}) +
                        line("append_video_chunks",
                             {{"filename", name}, {"chunks", {{1, 2}}}, {"batchIndex", 0}, {"totalBatches", 1}})),
            ElementsAre(refused, refused))
            << name;
    }
    // A link planted in the folder is not followed out of it.
    fs::create_symlink(home.dir.path() / "outside.webm", home.recordings() / "linked.webm");
    EXPECT_THAT(home.invoke(line("init_video_recording_save", {{"filename", "linked"}})),
                ElementsAre("ERR Failed to create video file: File exists (os error 17)"));
    EXPECT_FALSE(fs::exists(home.dir.path() / "outside.webm"));
    EXPECT_FALSE(fs::exists("/tmp/velmora-escape"));
    EXPECT_EQ(std::distance(fs::directory_iterator(home.dir.path()), fs::directory_iterator()), 1);
}

TEST(VideoSave, FailuresLoseNothingAndSayWhy) {
    Home home;
    std::string path = (home.recordings() / "clip.webm").string();
    auto append = [](const Json& chunks) {
        return line("append_video_chunks",
                    {{"filename", "clip"}, {"chunks", chunks}, {"batchIndex", 0}, {"totalBatches", 1}});
    };
    const std::string bad_byte =
        "ERR invalid argument `chunks` for command `append_video_chunks`: expected an unsigned integer of at most 255";
    EXPECT_THAT(
        home.invoke(line("finalize_video_recording_save", {{"filename", "clip"}}) +
                    line("init_video_recording_save", {{"filename", "clip"}}) +
                    line("finalize_video_recording_save", {{"filename", "clip"}}) + append(Json{{1, 2}, {256}}) +
                    append(Json{{1, 2}, {-1}}) + append(Json{{1, 2}, {1.5}}) +
                    line("finalize_video_recording_save", {{"filename", "clip"}}) +
                    append(Json{{7, 8}, Json::array()}) + line("init_video_recording_save", {{"filename", "clip"}})),
        ElementsAre("ERR Failed to get file metadata: No such file or directory (os error 2)", StartsWith("OK {"),
                    "ERR Video file was created but is empty", bad_byte, bad_byte, bad_byte,
                    "ERR Video file was created but is empty", "OK null",
                    "ERR Failed to create video file: File exists (os error 17)"));
    // An init under a taken name leaves what the good batch wrote.
    EXPECT_EQ(read_file(path), std::string("\x07\x08"));

    // Appending without an init creates the file.
    fs::remove(path);
    EXPECT_THAT(home.invoke(append(Json{{1, 2, 3}})), ElementsAre("OK null"));
    EXPECT_EQ(read_file(path), std::string("\x01\x02\x03"));
}

TEST(VideoSave, AnUnusableRecordingsFolder) {
    // A file where the Documents folder should be: the folder cannot be made.
    Home blocked;
    std::ofstream(blocked.dir.path() / "Documents") << "x";
    EXPECT_THAT(
        blocked.invoke(line("init_video_recording_save", {{"filename", "clip"}}) +
                       line("append_video_chunks",
                            {{"filename", "clip"}, {"chunks", {{1}}}, {"batchIndex", 0}, {"totalBatches", 1}})),
        ElementsAre(StartsWith("ERR Failed to create recordings directory: Failed to create recordings "
                               "directory: "),
                    StartsWith("ERR Failed to get recordings directory: Failed to create recordings directory: ")));

    // A file where the recordings folder should be: the folder step passes, the file step fails.
    Home file_in_place;
    fs::create_directories(file_in_place.recordings().parent_path());
    std::ofstream(file_in_place.recordings()) << "x";
    EXPECT_THAT(file_in_place.invoke(line("init_video_recording_save", {{"filename", "clip"}})),
                ElementsAre("ERR Failed to create video file: Not a directory (os error 20)"));
}

TEST(CombineAudioVideo, TheMp4HoldsTheScreenAndAllTheSound) {
    struct Case {
        const char* name;
        const char* codec;
        int mic_channels;
        const char* video_in_mp4;  // copied when MP4 can carry it, encoded when not
    };
    const Case cases[] = {
        {"VP8 with a mono microphone", "libvpx", 1, "h264"},
        {"VP9 with a stereo microphone", "libvpx-vp9", 2, "vp9"},
        {"VP9 without a microphone", "libvpx-vp9", 0, "vp9"},
    };
    TempDir media;
    fs::path audio = make_wav(media.path(), "system.wav");
    for (const auto& c : cases) {
        Home home;
        fs::path video = make_video(media.path(), "screen.webm", c.codec, c.mic_channels);
        fs::path output = home.recordings() / "meeting.mp4";
        EXPECT_THAT(home.invoke(line("combine_audio_video",
                                     {{"videoPath", video}, {"audioPath", audio}, {"outputFilename", "meeting"}})),
                    ElementsAre("OK \"" + output.string() + "\""))
            << c.name;
        Probe result = probe(output);
        EXPECT_THAT(result.video_codecs, ElementsAre(c.video_in_mp4)) << c.name;
        EXPECT_EQ(result.audio_streams, 1) << c.name;
        EXPECT_NEAR(result.duration, 4.0, 0.5) << c.name;
        auto levels = tone_levels(output, {kMicTone, kSystemTone, 700});
        EXPECT_GT(levels[kSystemTone], 500) << c.name;
        if (c.mic_channels > 0) {
            EXPECT_GT(levels[kMicTone], 500) << c.name;
        } else {
            EXPECT_LT(levels[kMicTone], 50) << c.name;
        }
        EXPECT_LT(levels[700], 50) << c.name;
        // The join alone deletes nothing.
        EXPECT_TRUE(fs::exists(video) && fs::exists(audio)) << c.name;
    }
}

// Joins into meeting.mp4 of the home's recordings folder; answers the log.
std::string join_as_meeting(const Home& home, const fs::path& video, const fs::path& audio, const fs::path& output) {
    std::string log;
    EXPECT_THAT(home.invoke(line("combine_audio_video",
                                 {{"videoPath", video}, {"audioPath", audio}, {"outputFilename", "meeting"}}),
                            &log),
                ElementsAre("OK \"" + output.string() + "\""));
    return log;
}

// The web view's video may start its sound after its picture: the MP4's sound still starts with
// the picture and runs its whole length.
TEST(CombineAudioVideo, AVideoWhoseSoundBeginsLateKeepsItsLength) {
    TempDir media;
    Home home;
    fs::path audio = make_wav(media.path(), "system.wav");
    fs::path video = media.path() / "late.webm";
    run_ok(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=4 -f lavfi -i "
        "sine=frequency=" +
        std::to_string(kMicTone) +
        ":sample_rate=48000:duration=3 -filter_complex '[1:a]asetpts=PTS+1/TB[a]' -map 0:v -map '[a]' -c:a libopus "
        "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 200k -f webm - | cat > " +
        quoted(video));
    ASSERT_GT(std::stod(run_capture("ffprobe -v error -select_streams a -show_entries stream=start_time -of csv=p=0 " +
                                    quoted(video))),
              0.9);
    fs::path output = home.recordings() / "meeting.mp4";
    join_as_meeting(home, video, audio, output);
    Json info = Json::parse(
        run_capture("ffprobe -v error -select_streams a -print_format json -show_streams " + quoted(output)));
    EXPECT_NEAR(std::stod(info["streams"][0]["start_time"].get<std::string>()), 0.0, 0.05);
    EXPECT_NEAR(std::stod(info["streams"][0]["duration"].get<std::string>()), 4.0, 0.1);
}

TEST(CombineAudioVideo, AShortAudioFileNeverCutsTheVideo) {
    Home home;
    TempDir media;
    fs::path video = make_video(media.path(), "screen.webm", "libvpx-vp9", 0);
    fs::path audio = make_wav(media.path(), "system.wav", 0.5);
    fs::path output = home.recordings() / "meeting.mp4";
    std::string log = join_as_meeting(home, video, audio, output);
    EXPECT_THAT(log, Not(HasSubstr("-shortest")));
    Json streams = Json::parse(run_capture("ffprobe -v error -print_format json -show_streams " + quoted(output)));
    ASSERT_EQ(streams["streams"].size(), 2u);
    for (const auto& stream : streams["streams"])
        EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 4.0, 0.2) << stream["codec_type"];
    EXPECT_GT(tone_levels(output, {kSystemTone})[kSystemTone], 100);
}

// A fragmented MP4 as the web view's recorder writes it: a second `ftyp` right after the first,
// the last `moof` twice, and fewer frames than the time it took (3.7 s of 15 fps for 4 s).
fs::path make_web_view_mp4(const fs::path& dir) {
    fs::path plain = dir / "plain.mp4";
    run_ok(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=3.7 "
        "-c:v libx264 -g 15 -movflags frag_keyframe+empty_moov+default_base_moof " +
        quoted(plain));
    std::string bytes = read_file(plain);
    auto box_at = [&](std::size_t at) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
        return std::pair{bytes.substr(at + 4, 4), std::string_view(bytes).substr(at, size)};
    };
    std::string out;
    std::string last_moof;
    for (std::size_t at = 0; at < bytes.size();) {
        auto [type, box] = box_at(at);
        out += box;
        if (type == "ftyp") out += box;
        if (type == "moof") last_moof = box;
        at += box.size();
    }
    out += last_moof;
    fs::path path = dir / "recording.webm";
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

TEST(CombineAudioVideo, TheWebViewsVideoIsCleanedAndStretchedToItsSound) {
    Home home;
    TempDir media;
    fs::path video = make_web_view_mp4(media.path());
    // As it stands the file decodes with errors.
    EXPECT_THAT(run_capture("ffmpeg -v error -i " + quoted(video) + " -f null - 2>&1"), Not(testing::IsEmpty()));
    fs::path audio = make_wav(media.path(), "system.wav", 4);
    fs::path output = home.recordings() / "meeting.mp4";
    std::string log = join_as_meeting(home, video, audio, output);
    EXPECT_THAT(log, HasSubstr("Removed repeated MP4 boxes"));
    EXPECT_EQ(run_capture("ffmpeg -v error -i " + quoted(output) + " -f null - 2>&1"), "");
    Probe result = probe(output);
    EXPECT_THAT(result.video_codecs, ElementsAre("h264"));
    EXPECT_NEAR(result.duration, 4.0, 0.15);
    // The source stays as the page saved it, and no copy is left behind.
    EXPECT_EQ(read_file(video).size(), fs::file_size(video));
    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(home.recordings()), {}), ElementsAre(output));
}

TEST(CombineAudioVideo, FailuresNameTheirCause) {
    Home home;
    TempDir media;
    fs::path audio = make_wav(media.path(), "system.wav", 1);
    fs::path garbage = media.path() / "garbage.webm";
    std::ofstream(garbage) << "not a video";
    fs::create_directories(home.recordings());
    fs::path inside = home.recordings() / "taken.mp4";
    fs::copy_file(audio, inside);
    auto combine = [](const fs::path& video, const fs::path& audio, const std::string& output) {
        return line("combine_audio_video", {{"videoPath", video}, {"audioPath", audio}, {"outputFilename", output}});
    };
    EXPECT_THAT(
        home.invoke(combine("/nonexistent/v.webm", "/nonexistent/a.wav", "out") +
                    combine(garbage, "/nonexistent/a.wav", "out") + combine(inside, audio, "taken.mp4") +
                    combine(garbage, audio, "../out") + combine(garbage, audio, "out")),
        ElementsAre("ERR Video file does not exist: /nonexistent/v.webm",
                    "ERR Audio file does not exist: /nonexistent/a.wav",
                    "ERR The output file cannot be one of the inputs: " + inside.string(),
                    "ERR Invalid file name \"../out\": give a plain file name for the recordings folder",
                    AllOf(StartsWith("ERR FFmpeg failed with exit code 1: "), HasSubstr("Invalid data found"))));
    EXPECT_TRUE(fs::exists(inside));
}

TEST(CombineAudioVideo, AProgramWithoutFfmpegBesideItSaysSo) {
    // A copy of the program in a folder of its own, as if unpacked from a download.
    Home home;
    TempDir install;
    fs::path exe = install.path() / "app" / "bin" / "velmora-invoke";
    fs::create_directories(exe.parent_path());
    fs::copy_file(VELMORA_INVOKE, exe);
    fs::path script = install.path() / "script.txt";
    std::ofstream(script) << line(
        "combine_audio_video",
        {{"videoPath", "/nonexistent/v.webm"}, {"audioPath", "/nonexistent/a.wav"}, {"outputFilename", "out"}});
    std::string answer = run_capture("cd " + quoted(install.path()) + " && HOME=" + quoted(home.dir.path()) + " " +
                                     quoted(exe) + " < " + quoted(script) + " 2>/dev/null");
    fs::path root = install.path();
    EXPECT_EQ(answer, "ERR Failed to get FFmpeg path: FFmpeg binary not found. Checked paths:\\n- " +
#ifdef VELMORA_DEVELOPMENT_BUILD
                          (root / "native/binaries/linux/ffmpeg").string() +
#else
                          std::string("N/A") +
#endif
                          " (development)\\n- " + (root / "app/Resources/binaries/linux/ffmpeg").string() +
                          " (app bundle resources)\\n- " + (root / "app/bin/binaries/linux/ffmpeg").string() +
                          " (target)\\n- " + (root / "binaries/linux/ffmpeg").string() + " (project root)\n");
    EXPECT_FALSE(fs::exists(home.dir.path() / "Documents"));
}

namespace {

Json combine_and_upload_args(const fs::path& video, const fs::path& audio, const FakeServices& fake,
                             std::optional<std::string> summary_base) {
    Json args = {{"videoPath", video},
                 {"audioPath", audio},
                 {"outputFilename", "meeting"},
                 {"storageApiBaseUrl", fake.storage_base()},
                 {"accessToken", "tok-1"}};
    if (summary_base) args["summarizeApiBaseUrl"] = *summary_base;
    return args;
}

std::string combine_and_upload(const fs::path& video, const fs::path& audio, const FakeServices& fake,
                               std::optional<std::string> summary_base) {
    return line("combine_audio_video_and_upload", combine_and_upload_args(video, audio, fake, summary_base));
}

std::string sha256_of(const fs::path& file) {
    return run_capture("sha256sum " + quoted(file) + " | cut -d' ' -f1").substr(0, 64);
}

}  // namespace

TEST(CombineAndUpload, AnswersAtOnceThenUploadsAndReports) {
    Home home;
    FakeServices fake;
    fs::create_directories(home.recordings());
    make_video(home.recordings(), "screen.webm", "libvpx", 1);
    make_wav(home.recordings(), "audio.wav");
    fs::path output = home.recordings() / "meeting.mp4";
    const std::string answer = "OK {\"localFilePath\":\"" + output.string() + "\",\"isSummarizing\":true}";

    // With the summary upload held by the service, the answer still comes.
    fake.behave({{"route", "summary"}, {"stall", true}});
    TempDir run;
    std::ofstream(run.path() / "script.txt") << combine_and_upload(
        home.recordings() / "screen.webm", home.recordings() / "audio.wav", fake, fake.summary_base());
    FILE* driver = popen(("echo $$ > " + quoted(run.path() / "pid") + "; exec env HOME=" + quoted(home.dir.path()) +
                          " " + quoted(VELMORA_INVOKE) + " < " + quoted(run.path() / "script.txt") + " 2>/dev/null")
                             .c_str(),
                         "r");
    ASSERT_NE(driver, nullptr);
    char first[4096] = {};
    ASSERT_NE(std::fgets(first, sizeof first, driver), nullptr);
    EXPECT_EQ(std::string(first), answer + "\n");
    Json requests = fake.wait_for(1, "signed-upload");
    fake.wait_for(1, "summary");
    ::kill(std::stoi(read_file(run.path() / "pid")), SIGKILL);
    pclose(driver);

    // The storage upload: the joined file under the page's name; the sources are gone.
    Json link = requests_of(requests, "upload-link").at(0);
    EXPECT_EQ(Json::parse(link["body"].get<std::string>()), Json({{"fileName", "meeting"}}));
    EXPECT_EQ(link["headers"]["authorization"], "Bearer tok-1");
    EXPECT_EQ(requests_of(requests, "signed-upload").at(0)["bodySha256"], sha256_of(output));
    EXPECT_FALSE(fs::exists(home.recordings() / "screen.webm"));
    EXPECT_FALSE(fs::exists(home.recordings() / "audio.wav"));

    // Answered by the service, the summary upload reports once through the event. (The first MP4
    // goes, so that the second takes its name.)
    fake.reset();
    fs::remove(output);
    make_video(home.recordings(), "screen.webm", "libvpx-vp9", 2);
    make_wav(home.recordings(), "audio.wav");
    EXPECT_THAT(
        home.invoke(combine_and_upload(home.recordings() / "screen.webm", home.recordings() / "audio.wav", fake,
                                       fake.summary_base())),
        ::testing::UnorderedElementsAre(answer, StartsWith("EVENT summarize-status {\"data\":{\"statusConvert\":"
                                                           "{\"isConverting\":true,\"trackingKey\":\"track-")));
    EXPECT_EQ(requests_of(fake.requests(), "summary").at(0)["headers"]["authorization"], "Bearer tok-1");
}

TEST(CombineAndUpload, SourcesGoOnlyWhenTheResultIsProven) {
    FakeServices fake;
    TempDir media;
    struct Case {
        const char* name;
        bool inside;  // the sources lie in the recordings folder
        int mic_channels;
        int audio_seconds;  // shorter than the 4 s video: padded with silence, the video stays whole
        bool removed;
        const char* log;
    };
    const Case cases[] = {
        {"proven, inside", true, 1, 4, true, "✓ Cleaned up audio file: "},
        {"proven, short system sound", true, 1, 1, true, "✓ Cleaned up video file: "},
        {"proven, elsewhere", false, 1, 4, false, "Keeping video file "},
        {"short system sound, no microphone", true, 0, 1, true, "✓ Cleaned up video file: "},
    };
    for (const auto& c : cases) {
        Home home;
        fake.reset();
        fs::path folder = c.inside ? home.recordings() : media.path();
        fs::create_directories(folder);
        fs::path video = make_video(folder, "screen.webm", "libvpx-vp9", c.mic_channels);
        fs::path audio = make_wav(folder, "audio.wav", c.audio_seconds);
        std::string log;
        EXPECT_THAT(home.invoke(combine_and_upload(video, audio, fake, std::nullopt), &log),
                    ElementsAre(StartsWith("OK {\"localFilePath\":")))
            << c.name;
        EXPECT_THAT(log, HasSubstr(c.log)) << c.name;
        EXPECT_EQ(fs::exists(video), !c.removed) << c.name;
        EXPECT_EQ(fs::exists(audio), !c.removed) << c.name;
        // The upload goes on either way.
        EXPECT_EQ(requests_of(fake.requests(), "signed-upload").size(), 1u) << c.name;
    }
    // A join that lost all sound never stands in for its sources.
    fs::path silent = media.path() / "silent.mp4";
    run_ok(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=1 -c:v libx264 "
        "-preset ultrafast " +
        quoted(silent));
    std::string ffmpeg = run_capture("command -v ffmpeg");
    ffmpeg.erase(ffmpeg.find_last_not_of('\n') + 1);
    auto checked = velmora::media_recorder::check_joined_file({silent, ffmpeg, 1.0});
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "expected one video and one audio stream, found 1 and 0");
    // Nor one far longer than the join laid out, its sound padded out with it.
    fs::path endless = media.path() / "endless.mp4";
    run_ok(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=1:duration=20 -f lavfi -i "
        "anullsrc=r=8000:cl=mono -t 20 -c:v libx264 -preset ultrafast -c:a aac " +
        quoted(endless));
    checked = velmora::media_recorder::check_joined_file({endless, ffmpeg, 1.0, 1.0, false, 1.0});
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "it lasts 20.0 s, far past the 1.0 s the join laid out");
}

TEST(CombineAndUpload, AJoinWhoseUploadsAreWithheldKeepsItsMp4AndSendsNothing) {
    Home home;
    FakeServices fake;
    fs::create_directories(home.recordings());
    const fs::path output = home.recordings() / "meeting.mp4";
    auto join = [&] {
        return combine_and_upload(make_video(home.recordings(), "screen.webm", "libvpx", 1),
                                  make_wav(home.recordings(), "audio.wav"), fake, fake.summary_base());
    };

    EXPECT_THAT(home.invoke(line("withhold_join_uploads", {{"outputFilename", "meeting"}}) + join()),
                ElementsAre("OK null", "OK {\"localFilePath\":\"" + output.string() +
                                           "\",\"isSummarizing\":false,\"uploadsWithheld\":true}"));
    EXPECT_GT(fs::file_size(output), 0u);
    EXPECT_FALSE(fs::exists(home.recordings() / "screen.webm"));
    EXPECT_FALSE(fs::exists(home.recordings() / "audio.wav"));
    EXPECT_EQ(fake.requests(), Json::array());

    // The join took the name's hold: the next join under it uploads as ever.
    fs::remove(output);
    EXPECT_THAT(home.invoke(join()),
                Contains(StartsWith("OK {\"localFilePath\":\"" + output.string() + "\",\"isSummarizing\":true}")));
    EXPECT_EQ(requests_of(fake.requests(), "signed-upload").size(), 1u);
}

TEST(CombineAndUpload, APausedRecordingsStretchesAreJoinedInOrderWithTheirSound) {
    // 2 s recorded, a pause, 3 s more: the audio file holds no paused time, its second stretch
    // in a tone of its own. Without a timeline, stretches short of the sound are stretched to it.
    constexpr int kAfterResume = 1500;
    struct Case {
        const char* name;
        double before, after;  // seconds of each stretch's video
    };
    const Case cases[] = {
        {"whole stretches", 2, 3},
        {"stretches short of their sound", 1.5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        FakeServices fake;
        fs::create_directories(home.recordings());
        fs::path before = make_video(home.recordings(), "screen.webm", "libvpx-vp9", 1, c.before);
        fs::path after = make_video(home.recordings(), "screen-2.webm", "libvpx-vp9", 1, c.after);
        fs::path audio = home.recordings() / "audio.wav";
        run_ok("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(kSystemTone) +
               ":sample_rate=44100:duration=2 -f lavfi -i sine=frequency=" + std::to_string(kAfterResume) +
               ":sample_rate=44100:duration=3 -filter_complex concat=n=2:v=0:a=1 -ac 2 -c:a pcm_s16le " +
               quoted(audio));
        Json args = combine_and_upload_args(before, audio, fake, std::nullopt);
        args["laterVideoPaths"] = {after};
        fs::path output = home.recordings() / "meeting.mp4";
        std::string log;
        ASSERT_THAT(home.invoke(line("combine_audio_video_and_upload", args), &log),
                    ElementsAre("OK {\"localFilePath\":\"" + output.string() + "\",\"isSummarizing\":false}"))
            << log;
        EXPECT_THAT(log, HasSubstr("Joining 2 video stretches, one after the other"));
        Probe result = probe(output);
        EXPECT_THAT(result.video_codecs, ElementsAre("vp9"));
        EXPECT_NEAR(result.duration, 5.0, 0.2);
        auto first = tone_levels(output, {kSystemTone, kAfterResume});
        auto last = tone_levels(output, {kSystemTone, kAfterResume}, 2.3);
        EXPECT_GT(last[kAfterResume], 500);
        EXPECT_LT(last[kSystemTone], 50);
        EXPECT_GT(first[kSystemTone], 100);
        // Proven whole, the sources go, every stretch's video with them.
        EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(home.recordings()), {}), ElementsAre(output));
        EXPECT_EQ(requests_of(fake.requests(), "signed-upload").size(), 1u);
    }
}

TEST(CombineAndUpload, AJoinShortOfWhatWasRecordedKeepsEverythingAndSaysWhere) {
    // The web view's video ended at a pause: 2 s of video for 8 s recorded.
    Home home;
    FakeServices fake;
    fs::create_directories(home.recordings());
    fs::path video = make_video(home.recordings(), "screen.webm", "libvpx-vp9", 0, 2);
    fs::path audio = make_wav(home.recordings(), "audio.wav", 8);
    fs::path output = home.recordings() / "meeting.mp4";
    EXPECT_THAT(home.invoke(combine_and_upload(video, audio, fake, fake.summary_base())),
                ElementsAre("ERR The combined file is incomplete (it lasts 2.0 s of the 8.0 s recorded); nothing "
                            "was deleted or uploaded. The recording is kept in " +
                            video.string() + ", " + audio.string()));
    // The short join never takes the output's name, and nothing of it is left behind.
    EXPECT_TRUE(fs::exists(video) && fs::exists(audio));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(std::distance(fs::directory_iterator(home.recordings()), fs::directory_iterator()), 2);
    EXPECT_EQ(fake.requests().size(), 0u);
}

TEST(CombineAndUpload, AFailedJoinTouchesNothing) {
    Home home;
    FakeServices fake;
    fs::create_directories(home.recordings());
    fs::path video = make_video(home.recordings(), "screen.webm", "libvpx-vp9", 0, 1);
    fs::path audio = home.recordings() / "missing.wav";
    EXPECT_THAT(home.invoke(combine_and_upload(video, audio, fake, fake.summary_base())),
                ElementsAre("ERR Audio file does not exist: " + audio.string()));
    EXPECT_TRUE(fs::exists(video));

    // A blank summary address starts no summary upload.
    make_wav(home.recordings(), "missing.wav", 1);
    std::string log;
    EXPECT_THAT(home.invoke(combine_and_upload(video, audio, fake, "  "), &log),
                ElementsAre(HasSubstr("\"isSummarizing\":false}")));
    EXPECT_THAT(log, HasSubstr("run here summarize_api_base_url:   \n"));
    Json requests = fake.requests();
    EXPECT_EQ(requests_of(requests, "summary").size(), 0u);
    EXPECT_EQ(requests_of(requests, "signed-upload").size(), 1u);
}

TEST(RecordingsFolder, PlantedLinksAndFifosAreNeitherFollowedNorOpened) {
    Home home;
    TempDir media;
    fs::path audio = make_wav(media.path(), "system.wav", 1);
    const fs::path victim = media.path() / "precious.txt";
    std::ofstream(victim) << "precious";
    const fs::path linked = home.dir.path() / "linked";
    const fs::path piped = home.dir.path() / "piped";
    fs::create_directories(linked);
    fs::create_directories(piped);
    fs::create_directories(home.recordings());
    fs::create_symlink(victim, linked / ".write_test");
    ASSERT_EQ(mkfifo((piped / ".write_test").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((home.recordings() / "fifo.webm").c_str(), 0600), 0);
    fs::create_symlink(victim, home.recordings() / "link.webm");
    const fs::path fifo = home.recordings() / "fifo.webm";
    const Json start = {{"outputPath", (piped / "take.wav").string()},
                        {"settings", {{"sample_rate", 44100}, {"channels", 2}, {"format", "wav"}}}};
    EXPECT_THAT(
        home.invoke(
            line("prepare_recording_path", {{"path", (linked / "a.wav").string()}}) +
            line("prepare_recording_path", {{"path", (piped / "a.wav").string()}}) +
            line("init_video_recording_save", {{"filename", "fifo.webm"}}) +
            line("append_video_chunks",
                 {{"filename", "fifo.webm"}, {"chunks", {{1, 2}}}, {"batchIndex", 0}, {"totalBatches", 1}}) +
            line("init_video_recording_save", {{"filename", "link.webm"}}) +
            line("save_video_recording", {{"filename", "fifo.webm"}, {"chunks", {1, 2}}}) +
            line("save_video_recording", {{"filename", "link.webm"}, {"chunks", {3, 4}}}) +
            line("combine_audio_video", {{"videoPath", fifo}, {"audioPath", audio}, {"outputFilename", "o"}}) +
            line("combine_audio_video", {{"videoPath", audio}, {"audioPath", fifo}, {"outputFilename", "o"}}) +
            line("start_system_audio_recording", {{"outputPath", "../../x.wav"}, {"settings", start["settings"]}})),
        ElementsAre("OK \"" + (linked / "a.wav").string() + "\"", "OK \"" + (piped / "a.wav").string() + "\"",
                    "ERR Failed to create video file: File exists (os error 17)",
                    "ERR Failed to open file for appending: not a regular file",
                    "ERR Failed to create video file: File exists (os error 17)",
                    "OK \"" + (home.recordings() / "fifo_2.webm").string() + "\"",
                    "OK \"" + (home.recordings() / "link_2.webm").string() + "\"",
                    "ERR Video file is not a regular file: " + fifo.string(),
                    "ERR Audio file is not a regular file: " + fifo.string(),
                    "ERR Invalid path: Path leaves the recordings folder: ../../x.wav"));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(fs::read_symlink(home.recordings() / "link.webm"), victim);
    EXPECT_EQ(read_file(home.recordings() / "link_2.webm"), std::string("\x03\x04"));
    EXPECT_FALSE(fs::exists(home.dir.path().parent_path().parent_path() / "x.wav"));
}

TEST(VideoSave, AFileSizeLimitFailsTheWriteNotTheProgram) {
    Home home;
    const fs::path script = home.dir.path() / "script.txt";
    std::ofstream(script) << line("save_video_recording",
                                  {{"filename", "big.webm"}, {"chunks", byte_array(std::string(100000, 'v'))}})
                          << line("generate_recording_filename", {{"format", "wav"}});
    // 64 blocks of 512 bytes: the video cannot be written whole.
    std::string out = velmora::testing::run_capture("ulimit -f 64; HOME='" + home.dir.path().string() + "' '" +
                                                    VELMORA_INVOKE + "' < '" + script.string() + "' 2>/dev/null");
    EXPECT_THAT(out, StartsWith("ERR Failed to write video file: File too large (os error 27)\nOK \"recording_"));
}

namespace {

constexpr int kFps = 25;
constexpr double kFrame = 1.0 / kFps;

// Stretches of the page's video, one file of each length at 25 frames a second, as its recorder
// streams them (stating no duration): one white frame, the marker of the stretch's start, then the
// test picture. Made by one ffmpeg.
std::vector<fs::path> make_marked_stretches(const fs::path& dir, const std::vector<double>& lengths) {
    const std::string f = std::to_string(kFps);
    std::string inputs, outputs;
    std::vector<fs::path> paths;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        paths.push_back(dir / ("screen-" + std::to_string(k + 1) + ".webm"));
        inputs += " -f lavfi -i \"color=white:size=160x120:rate=" + f + ":duration=" + std::to_string(kFrame) +
                  "[w];testsrc=size=160x120:rate=" + f + ":duration=" + std::to_string(lengths[k] - kFrame) +
                  "[t];[w][t]concat=n=2:v=1:a=0\"";
        outputs += " -map " + std::to_string(k) +
                   " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 200k -live 1 -f webm " + quoted(paths[k]);
    }
    run_ok("ffmpeg -hide_banner -loglevel error -y" + inputs + outputs);
    return paths;
}

// The audio recorder's file laid out as the timeline: silence, and a short beep at each of `at`.
fs::path make_beeps(const fs::path& dir, const std::string& name, const std::vector<double>& at, double seconds) {
    std::string beeps;
    for (double t : at)
        beeps += (beeps.empty() ? "" : "+") + std::string("between(t,") + std::to_string(t) + "," +
                 std::to_string(t + 0.1) + ")";
    fs::path path = dir / name;
    run_ok("ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc=exprs='0.5*sin(2*PI*1000*t)*(" + beeps +
           ")':s=44100:d=" + std::to_string(seconds) + "\" -ac 2 -c:a pcm_s16le " + quoted(path));
    return path;
}

// When the picture turns white: the times of the marker frames that follow a darker one.
std::vector<double> picture_markers(const fs::path& file) {
    std::istringstream lines(run_capture("ffmpeg -v error -i " + quoted(file) +
                                         " -map 0:v:0 -fps_mode passthrough -vf "
                                         "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null - "
                                         "2>/dev/null"));
    std::vector<double> markers;
    double time = 0;
    bool was_white = false;
    for (std::string line; std::getline(lines, line);) {
        if (auto at = line.find("pts_time:"); at != std::string::npos) time = std::stod(line.substr(at + 9));
        if (auto at = line.find("YAVG="); at != std::string::npos) {
            bool white = std::stod(line.substr(at + 5)) > 200;
            if (white && !was_white) markers.push_back(time);
            was_white = white;
        }
    }
    return markers;
}

// When the sound begins after at least a fifth of a second of silence: the beeps' onsets.
std::vector<double> sound_markers(const fs::path& file) {
    constexpr int rate = 8000;
    std::string pcm =
        run_capture("ffmpeg -v error -i " + quoted(file) + " -map 0:a:0 -ac 1 -ar 8000 -f s16le - 2>/dev/null");
    std::vector<double> markers;
    std::size_t quiet = rate;  // samples since the last loud one
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t x = 0;
        std::memcpy(&x, pcm.data() + i, 2);
        if (std::abs(int(x)) > 4000) {
            if (quiet >= rate / 5) markers.push_back(double(i / 2) / rate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return markers;
}

// The join of a paused recording's stretch files with the audio file, over the page's timeline.
Json stretches_args(const std::vector<fs::path>& videos, const fs::path& audio, const FakeServices& fake,
                    const Json& spans) {
    Json args = combine_and_upload_args(videos[0], audio, fake, std::nullopt);
    args["laterVideoPaths"] = Json::array();
    for (std::size_t k = 1; k < videos.size(); ++k) args["laterVideoPaths"].push_back(videos[k]);
    args["videoSegments"] = spans;
    return args;
}

// A paused recording's stretches, each `spans[k]` long on the page's timeline and `shortfall[k]`
// short of it in its file.
struct MarkedRecording {
    const char* name;
    std::vector<double> spans;
    std::vector<double> shortfall;
};

// Joins the stretches with a sound that beeps where each span starts on the timeline: every
// stretch's picture starts with its beep, within one frame, wherever the others fell short.
void expect_each_picture_with_its_sound(const MarkedRecording& recording) {
    SCOPED_TRACE(recording.name);
    Home home;
    FakeServices fake;
    fs::create_directories(home.recordings());
    Json spans = Json::array();
    std::vector<double> lengths;
    std::vector<double> starts;  // where each stretch starts in the joined video
    double at = 0, wall = 1'700'000'000'000.0;
    for (std::size_t k = 0; k < recording.spans.size(); ++k) {
        lengths.push_back(recording.spans[k] - recording.shortfall[k]);
        spans.push_back({wall, wall + 1000 * recording.spans[k]});
        starts.push_back(at);
        at += recording.spans[k];
        wall += 1000 * recording.spans[k] + 4000;  // a pause between stretches
    }
    std::vector<fs::path> videos = make_marked_stretches(home.recordings(), lengths);
    fs::path audio = make_beeps(home.recordings(), "audio.wav", starts, at);
    Json args = stretches_args(videos, audio, fake, spans);
    fs::path output = home.recordings() / "meeting.mp4";
    std::string log;
    ASSERT_THAT(home.invoke(line("combine_audio_video_and_upload", args), &log),
                ElementsAre(StartsWith("OK {\"localFilePath\":\"" + output.string())))
        << log;
    std::vector<double> pictures = picture_markers(output);
    std::vector<double> sounds = sound_markers(output);
    ASSERT_EQ(pictures.size(), starts.size());
    ASSERT_EQ(sounds.size(), starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        EXPECT_NEAR(pictures[k], starts[k], kFrame + 1e-3) << "stretch " << k + 1;
        EXPECT_NEAR(sounds[k], pictures[k], kFrame + 1e-3) << "stretch " << k + 1;
    }
    // The whole timeline is there, the last stretch's shortfall included.
    EXPECT_NEAR(probe(output).duration, at, 0.1) << log;
}

}  // namespace

// The web view's recorder counts frames, not time: a stretch short by a few frames is stretched
// within its own span.
TEST(CombineAndUpload, StretchesShortByAFrameCountKeepTheirPictureWithTheirSound) {
    for (const MarkedRecording& recording : {
             MarkedRecording{"whole stretches", {2, 2, 2}, {0, 0, 0}},
             MarkedRecording{"short by a few frames", {3, 3, 3}, {0.2, 0.6, 0.4}},
         })
        expect_each_picture_with_its_sound(recording);
}

// Each new page recorder takes a while to deliver its first frame: a stretch short by more holds
// its last frame to the end of its span.
TEST(CombineAndUpload, StretchesShortByALateStartKeepTheirPictureWithTheirSound) {
    for (const MarkedRecording& recording : {
             MarkedRecording{"short by late starts", {3, 3, 3}, {1.2, 0.04, 1.6}},
             MarkedRecording{"both kinds", {2, 4, 2.4}, {0.8, 0.4, 0}},
             MarkedRecording{"one stretch", {3}, {1.2}},
         })
        expect_each_picture_with_its_sound(recording);
}

namespace {

// A stretch as the web view's recorder makes it: its span on the page's timeline, the wall seconds
// each second of its timestamps took (its clock running slow), and the time between its last
// frame and its stop that it lost.
struct RecordedStretch {
    double span;
    double rate;
    double lost;
    double late = 0;   // its first frame taken this long after its start
    double early = 0;  // a count taken this long before its start, as its recorder's start was awaited
};

// The web view's recorder: 30 frames a second, a key frame each 15, each closing a part.
constexpr int kRecorderFps = 30;
constexpr double kRecorderFrame = 1.0 / kRecorderFps;

// How far a picture may be from its sound. Chunks a second apart, of parts half a second long,
// bound a stretch's rate only so closely: the end of a stretch of ten seconds and more lies within
// a few frames of its sound.
constexpr double kMostOffItsSound = 0.1;

// How the recorder streams a stretch: WebM, or the web view's fragmented MP4 of H.264 with the
// microphone's AAC (silent here).
enum class Streamed { WebM, Mp4 };

// A stretch's video as the recorder streams it, with white frames at `marked`; answers the chunk
// arrivals the page notes for it, its first frame taken at `start_ms`: a chunk a second holding
// each part that a key frame had closed by then, and the rest at the stop. An MP4's own sound
// lasts `sound_seconds`, else as long as its picture.
Json make_timed_stretch(const fs::path& path, Streamed streamed, int frames, const std::vector<int>& marked,
                        double rate, double start_ms, double stop_ms,
                        std::optional<double> sound_seconds = std::nullopt) {
    std::string white;
    for (int n : marked) white += (white.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
    const std::string parts = " -g 15 -keyint_min 15";
    run_ok("ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"testsrc=size=160x120:rate=" +
           std::to_string(kRecorderFps) + ",drawbox=color=white:t=fill:enable='" + white + "'\"" +
           (streamed == Streamed::WebM ? ""
            : sound_seconds ? " -f lavfi -t " + std::to_string(*sound_seconds) + " -i anullsrc=r=48000:cl=mono"
                            : " -f lavfi -i anullsrc=r=48000:cl=mono -shortest") +
           " -frames:v " + std::to_string(frames) +
           (streamed == Streamed::WebM
                ? " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 200k" + parts + " -live 1 -f webm "
                : " -c:v libx264 -preset ultrafast" + parts +
                      " -sc_threshold 0 -c:a aac -movflags frag_keyframe+empty_moov+default_base_moof -f mp4 ") +
           quoted(path));
    std::vector<std::pair<double, double>> packets;  // (time, end byte)
    std::vector<double> keys;
    std::istringstream lines(
        run_capture("ffprobe -v error -select_streams v:0 -show_entries "
                    "packet=pts_time,pos,size,flags -of compact=p=0:nk=1 " +
                    quoted(path)));
    for (std::string line; std::getline(lines, line);) {
        double pts = 0, size = 0, pos = 0;
        char flags[8] = {};
        if (std::sscanf(line.c_str(), "%lf|%lf|%lf|%7s", &pts, &size, &pos, flags) != 4) continue;
        packets.emplace_back(pts, pos + size);
        if (flags[0] == 'K') keys.push_back(pts);
    }
    Json arrivals = Json::array();
    for (double tick = 1; start_ms + 1000 * tick < stop_ms; ++tick) {
        double bytes = 0;
        for (const auto& [pts, end] : packets) {
            auto closing = std::upper_bound(keys.begin(), keys.end(), pts);
            if (closing != keys.end() && *closing * rate <= tick) bytes = std::max(bytes, end);
        }
        if (bytes > 0) arrivals.push_back({bytes, start_ms + 1000 * tick});
    }
    arrivals.push_back({double(fs::file_size(path)), stop_ms});
    return arrivals;
}

}  // namespace

// A stretch's timestamps run slow of the wall clock and its end is lost before its stop: by the
// arrivals of its chunks it runs at its own rate and holds its last frame, and its picture stays
// with its sound at its start, its middle and just before its end.
TEST(CombineAndUpload, TimedStretchesKeepTheirPictureWithTheirSoundToTheirEnds) {
    struct Case {
        const char* name;
        std::vector<RecordedStretch> stretches;
        Streamed streamed = Streamed::WebM;
        bool counted = false;            // the page counted the screen's frames while each stretch recorded
        bool sound_of_its_time = false;  // an MP4's own sound lasts as long as its stretch ran
    };
    // A screen at 31.5 frames a second: the recorder's timestamps run fast of the wall clock.
    const double fast = 30 / 31.5;
    // A stretch of under 2 s measures no rate: it keeps its timestamps and holds its last frame,
    // before and after one that was measured.
    const RecordedStretch held{2.8, 1.0, 0.05};
    const Case cases[] = {
        {"a slow clock and lost ends", {{12, 1.025, 0.3}, {11, 1.02, 0.06}, {12, 1.03, 0.38}}},
        {"one stretch", {{15, 1.022, 0.2}}},
        {"short stretches held around a measured one", {held, {12, 1.02, 0.2}, held}},
        {"the web view's MP4: short stretches held around a measured one",
         {held, {12, 1.02, 0.2}, held},
         Streamed::Mp4},
        {"frames counted; a stretch too short to measure takes the recording's rate",
         {{12, 1.025, 0.3}, {1.9, 1.025, 0.1}, {12, 1.025, 0.38}},
         Streamed::WebM,
         true},
        {"frames counted; first frames taken late as the recorder starts",
         {{12, 1.025, 0.05, 0.25}, {1.9, 1.025, 0.05, 0.12}},
         Streamed::WebM,
         true},
        {"the web view's MP4, frames counted; first frames taken late as the recorder starts",
         {{12, 1.025, 0.05, 0.25}, {1.9, 1.025, 0.05, 0.12}},
         Streamed::Mp4,
         true},
        {"the web view's MP4, one stretch, frames counted; its first frame taken late",
         {{12, 1.025, 0.05, 0.2}},
         Streamed::Mp4,
         true},
        {"frames counted, one before the start, as the start was awaited",
         {{12, 1.025, 0.4, 0.25, 0.3}},
         Streamed::WebM,
         true},
        {"the web view's MP4, frames counted; stretches whose picture runs longer than their spans and sound",
         {{20, fast, 0}, {20, fast, 0}},
         Streamed::Mp4,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        FakeServices fake;
        fs::create_directories(home.recordings());
        Json spans = Json::array();
        Json chunk_times = Json::array();
        Json frame_times = Json::array();
        std::vector<fs::path> videos;
        std::vector<double> beeps;  // where each marker's frame was taken, on the joined timeline
        double at = 0, wall = 1'700'000'000'000.0;
        for (std::size_t k = 0; k < c.stretches.size(); ++k) {
            const RecordedStretch& stretch = c.stretches[k];
            const int frames =
                int(std::lround((stretch.span - stretch.lost - stretch.late) / stretch.rate * kRecorderFps));
            // The first frame, one in the middle, and one half a second before the last.
            const std::vector<int> marked{0, frames / 2, frames - kRecorderFps / 2};
            for (int n : marked) beeps.push_back(at + stretch.late + stretch.rate * n * kRecorderFrame);
            videos.push_back(home.recordings() /
                             ("screen-" + std::to_string(k + 1) + (c.streamed == Streamed::WebM ? ".webm" : ".mp4")));
            chunk_times.push_back(
                make_timed_stretch(videos.back(), c.streamed, frames, marked, stretch.rate, wall + 1000 * stretch.late,
                                   wall + 1000 * stretch.span,
                                   c.sound_of_its_time ? std::optional(stretch.span - stretch.late) : std::nullopt));
            spans.push_back({wall, wall + 1000 * stretch.span});
            // The screen's frames, counted every half second as they come, to the stop; those held
            // back while the recorder starts come with its first, none since a count before its start.
            frame_times.push_back(Json::array());
            if (stretch.early > 0) frame_times.back().push_back({0, wall - 1000 * stretch.early});
            for (double s = 0; s <= stretch.span; s += 0.5) {
                const double since = s - stretch.late;
                const double seen = stretch.late == 0 ? std::floor(s / (stretch.rate * kRecorderFrame))
                                    : since < 0       ? 0
                                                      : 1 + std::floor(since / (stretch.rate * kRecorderFrame));
                frame_times.back().push_back({seen, wall + 1000 * s});
            }
            at += stretch.span;
            wall += 1000 * stretch.span + 4000;
        }
        fs::path audio = make_beeps(home.recordings(), "audio.wav", beeps, at);
        Json args = stretches_args(videos, audio, fake, spans);
        args["videoChunkTimes"] = chunk_times;
        if (c.counted) args["videoFrameTimes"] = frame_times;
        fs::path output = home.recordings() / "meeting.mp4";
        std::string log;
        ASSERT_THAT(home.invoke(line("combine_audio_video_and_upload", args), &log),
                    ElementsAre(StartsWith("OK {\"localFilePath\":\"" + output.string())))
            << log;
        // A stretch too short to measure a rate.
        const bool short_one =
            std::any_of(c.stretches.begin(), c.stretches.end(), [](const RecordedStretch& s) { return s.span < 3; });
        EXPECT_THAT(log, HasSubstr(!c.counted  ? "chunks' arrivals its timestamps run at"
                                   : short_one ? "by the frames counted in the recording its timestamps run at"
                                               : "by the frames counted in it its timestamps run at"));
        if (!c.counted && short_one) {
            EXPECT_THAT(log, HasSubstr("chunks measure no rate); its last frame is held"));
        }
        std::vector<double> pictures = picture_markers(output);
        std::vector<double> sounds = sound_markers(output);
        ASSERT_EQ(pictures.size(), beeps.size()) << log;
        ASSERT_EQ(sounds.size(), beeps.size());
        for (std::size_t i = 0; i < beeps.size(); ++i) {
            EXPECT_NEAR(sounds[i], beeps[i], 0.01) << "marker " << i + 1;
            EXPECT_NEAR(pictures[i], sounds[i], kMostOffItsSound) << "marker " << i + 1;
        }
        EXPECT_NEAR(probe(output).duration, at, 0.1) << log;
    }
}

namespace {

// A copy of the driver whose ffmpeg is the faulty stand-in, set to `fault`, beside the real ffprobe.
struct FaultyFfmpeg {
    TempDir dir;
    std::string fault;
    explicit FaultyFfmpeg(std::string fault_name) : fault(std::move(fault_name)) {
        fs::path tools = dir.path() / "bin" / "binaries" / "linux";
        fs::create_directories(tools);
        fs::copy_file(VELMORA_INVOKE, program());
        fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "native/tests/fixtures/video/faulty-ffmpeg", tools / "ffmpeg");
        fs::create_symlink(which("ffprobe"), tools / "ffprobe");
    }
    fs::path program() const { return dir.path() / "bin" / "velmora-invoke"; }
    std::vector<std::string> invoke(const Home& home, const std::string& script) const {
        return velmora::testing::run_invoke(
            script,
            {"HOME=" + home.dir.path().string(), "FAULTY_FFMPEG=" + fault, "FAULTY_FFMPEG_REAL=" + which("ffmpeg")},
            nullptr, program());
    }
    static std::string which(const std::string& tool) {
        std::string path = run_capture("command -v " + tool);
        return path.substr(0, path.find('\n'));
    }
};

// Every file of a folder with its bytes.
std::map<fs::path, std::string> files_in(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files[entry.path()] = read_file(entry.path());
    return files;
}

}  // namespace

TEST(CombineAndUpload, AStretchLostOnTheWayFailsTheJoinAndKeepsEveryFile) {
    struct Case {
        const char* name;
        int unreadable;  // the stretch of eight bytes of noise (1-based), or 0
        int spans;       // spans on the timeline sent
        const char* fault;
        std::string answer;            // after "ERR "
        double middle_span_ms = 2000;  // the second span's length; the others last 2 s
        Json chunk_times = nullptr;    // the chunks' arrivals sent, if any
        Json frame_times = nullptr;    // the frame counts sent, if any
    };
    const std::string bad_chunks = "invalid argument `videoChunkTimes` for command `combine_audio_video_and_upload`: ";
    const std::string chunk_pair = "expected [bytes, arrival] in bytes and milliseconds";
    const std::string bad_frames = "invalid argument `videoFrameTimes` for command `combine_audio_video_and_upload`: ";
    const std::string kept = "; nothing was deleted or uploaded. The recording is kept in ";
    const Case cases[] = {
        {"an unreadable middle stretch", 2, 3, "",
         "The recording cannot be joined whole (video stretch 2 of 3 cannot be read: "},
        {"an unreadable last stretch", 3, 3, "",
         "The recording cannot be joined whole (video stretch 3 of 3 cannot be read: "},
        {"no timeline, an unreadable middle stretch", 2, 0, "",
         "The recording cannot be joined whole (video stretch 2 of 3 cannot be read: "},
        {"a joined video shorter than its stretches", 0, 3, "first-stretch",
         "The recording cannot be joined whole (the joined video lasts "},
        {"a joined video far longer than its stretches", 0, 3, "slow-concat",
         "The recording cannot be joined whole (the joined video runs past its stretches: "},
        {"a timeline of two spans for three files", 0, 2, "",
         "invalid argument `videoSegments` for command `combine_audio_video_and_upload`: expected one span per "
         "video file, got 2 spans for 3 files"},
        {"a span far longer than its stretch", 0, 3, "",
         "The recording cannot be joined whole (video stretch 2 of 3 lasts 2.0 s of its 100000.0 s span: ",
         100'000'000},
        {"chunk arrivals of two stretches for three files", 0, 3, "",
         bad_chunks + "expected one list per video file, got 2 lists for 3 files", 2000,
         Json::array({Json::array(), Json::array()})},
        {"a chunk of fewer than no bytes", 0, 3, "", bad_chunks + chunk_pair, 2000,
         Json::array({{{-1, 0}}, Json::array(), Json::array()})},
        {"a chunk arrival that is no number", 0, 3, "", bad_chunks + chunk_pair, 2000,
         Json::array({{{1, "soon"}}, Json::array(), Json::array()})},
        {"frame counts of two stretches for three files", 0, 3, "",
         bad_frames + "expected one list per video file, got 2 lists for 3 files", 2000, nullptr,
         Json::array({Json::array(), Json::array()})},
        {"a count of fewer than no frames", 0, 3, "", bad_frames + "expected [frames, time] in frames and milliseconds",
         2000, nullptr, Json::array({Json::array(), {{-1, 0}}, Json::array()})},
    };
    FakeServices fake;
    TempDir media;
    const fs::path stretch = make_video(media.path(), "stretch.webm", "libvpx-vp9", 0, 2);
    const fs::path sound = make_wav(media.path(), "audio.wav", 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        fake.reset();
        fs::create_directories(home.recordings());
        std::vector<fs::path> videos;
        for (int k = 1; k <= 3; ++k) {
            videos.push_back(home.recordings() / ("screen-" + std::to_string(k) + ".webm"));
            if (k == c.unreadable)
                std::ofstream(videos.back(), std::ios::binary) << "\x1a\x45\xdf\xa3\x93\x42\x82\x88";
            else
                fs::copy_file(stretch, videos.back());
        }
        fs::path audio = home.recordings() / "audio.wav";
        fs::copy_file(sound, audio);
        Json args = combine_and_upload_args(videos[0], audio, fake, fake.summary_base());
        args["laterVideoPaths"] = {videos[1], videos[2]};
        const double t0 = 1'700'000'000'000.0;
        if (c.spans > 0) args["videoSegments"] = Json::array();
        for (int k = 0; k < c.spans; ++k)
            args["videoSegments"].push_back({t0 + 3000 * k, t0 + 3000 * k + (k == 1 ? c.middle_span_ms : 2000)});
        if (!c.chunk_times.is_null()) args["videoChunkTimes"] = c.chunk_times;
        if (!c.frame_times.is_null()) args["videoFrameTimes"] = c.frame_times;
        const auto before = files_in(home.recordings());

        const std::string script = line("combine_audio_video_and_upload", args);
        auto answer = *c.fault ? FaultyFfmpeg(c.fault).invoke(home, script) : home.invoke(script);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_THAT(answer[0], StartsWith("ERR " + c.answer));
        if (c.answer.find("invalid argument") == std::string::npos)
            EXPECT_THAT(answer[0], HasSubstr(kept + videos[0].string() + ", " + videos[1].string() + ", " +
                                             videos[2].string() + ", " + audio.string()));
        // Every file as it was, nothing beside them, nothing uploaded.
        EXPECT_EQ(files_in(home.recordings()), before);
        EXPECT_EQ(fake.requests().size(), 0u);
    }
}

// ffmpeg may end with status 0 over a file it could not finish (on a full disk, "Error writing
// trailer"): neither join answers OK over it, and an earlier file of the output's name stays.
TEST(CombineAudioVideo, AJoinCutShortByAFullDiskLeavesTheEarlierFileAsItWas) {
    FaultyFfmpeg full_disk("full-disk");
    FakeServices fake;
    for (bool upload : {false, true}) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(upload ? "upload" : "plain") + (earlier ? ", an earlier file" : ""));
            Home home;
            fake.reset();
            fs::create_directories(home.recordings());
            fs::path video = make_video(home.recordings(), "screen.webm", "libvpx-vp9", 0, 2);
            fs::path audio = make_wav(home.recordings(), "audio.wav", 2);
            if (earlier) std::ofstream(home.recordings() / "meeting.mp4") << "an earlier recording";
            const auto before = files_in(home.recordings());
            std::string script =
                upload ? combine_and_upload(video, audio, fake, std::nullopt)
                       : line("combine_audio_video",
                              {{"videoPath", video}, {"audioPath", audio}, {"outputFilename", "meeting"}});
            EXPECT_THAT(full_disk.invoke(home, script),
                        ElementsAre("ERR The combined file is incomplete (ffprobe cannot read it); nothing was deleted "
                                    "or uploaded. The recording is kept in " +
                                    video.string() + ", " + audio.string()));
            EXPECT_EQ(files_in(home.recordings()), before);
            EXPECT_EQ(fake.requests().size(), 0u);
        }
    }
}

// Two recordings joined under one name, as a page naming files to the second would: the second
// never replaces the first's MP4. It takes the first free name after it, and that name is the one
// answered and, with the upload, the one uploaded, once its own sources alone are gone.
TEST(CombineAudioVideo, ASecondJoinUnderATakenNameTakesAFreeOne) {
    FakeServices fake;
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "plain");
        Home home;
        fake.reset();
        fs::create_directories(home.recordings());
        const fs::path first = home.recordings() / "meeting.mp4";
        const fs::path second = home.recordings() / "meeting_2.mp4";
        // The first recording lasts 1 s, the second 2 s.
        auto join = [&](const std::string& recording, int seconds, std::string* log = nullptr) {
            fs::path video = make_video(home.recordings(), recording + ".webm", "libvpx-vp9", 0, seconds);
            fs::path audio = make_wav(home.recordings(), recording + ".wav", seconds);
            return home.invoke(upload
                                   ? combine_and_upload(video, audio, fake, std::nullopt)
                                   : line("combine_audio_video",
                                          {{"videoPath", video}, {"audioPath", audio}, {"outputFilename", "meeting"}}),
                               log);
        };
        auto answer = [&](const fs::path& output) {
            return upload ? "OK {\"localFilePath\":\"" + output.string() + "\",\"isSummarizing\":false}"
                          : "OK \"" + output.string() + "\"";
        };
        EXPECT_THAT(join("first", 1), ElementsAre(answer(first)));
        const std::string first_sha = sha256_of(first);
        std::string log;
        EXPECT_THAT(join("second", 2, &log), ElementsAre(answer(second)));
        EXPECT_THAT(log, HasSubstr("A file named " + first.string() +
                                   " is there already and stays; the combined "
                                   "file takes " +
                                   second.string()));
        EXPECT_EQ(sha256_of(first), first_sha);
        EXPECT_NEAR(probe(first).duration, 1.0, 0.3);
        EXPECT_NEAR(probe(second).duration, 2.0, 0.3);
        if (!upload) continue;
        EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(home.recordings()), {}),
                    ::testing::UnorderedElementsAre(first, second));
        Json requests = fake.requests();
        ASSERT_EQ(requests_of(requests, "upload-link").size(), 2u);
        EXPECT_EQ(Json::parse(requests_of(requests, "upload-link")[1]["body"].get<std::string>()),
                  Json({{"fileName", "meeting_2.mp4"}}));
        EXPECT_EQ(requests_of(requests, "signed-upload").at(1)["bodySha256"], sha256_of(second));
    }
}

// A join killed midway leaves its own folder in the recordings folder. The sweep at start-up
// removes such folders with what they hold, and nothing else: no look-alike, no link, nothing a
// link points to.
TEST(RecordingsFolder, TheFoldersOfUnfinishedJoinsAreSweptAndNothingElse) {
    TempDir recordings, outside;
    const fs::path folder = recordings.path();
    std::ofstream(outside.path() / "precious.txt") << "precious";
    for (const char* left : {".meeting.mp4.join-a1B2c3", ".combined-recording-2026-01-01T10-00-00.mp4.join-XyZ789"}) {
        fs::create_directories(folder / left / "nested");
        std::ofstream(folder / left / "nested" / "draft.mp4") << "draft";
        fs::create_symlink(outside.path() / "precious.txt", folder / left / "stretches.mkv");
        fs::create_directory_symlink(outside.path(), folder / left / "outside");
    }
    std::vector<fs::path> kept;
    for (const char* look_alike : {"meeting.mp4.join-a1B2c3", ".meeting.mp4.join-a1B2c", ".meeting.mp4.join-a1B2c!",
                                   ".join-a1B2c3", ".meeting.mp4.join-a1B2c3.old", ".meeting.mp4.jointa1B2c3"}) {
        kept.push_back(folder / look_alike);
        fs::create_directory(kept.back());
    }
    kept.push_back(folder / ".notes.mp4.join-Q1w2E3");
    std::ofstream(kept.back()) << "a file, not a folder";
    kept.push_back(folder / ".linked.mp4.join-L1n2K3");
    fs::create_directory_symlink(outside.path(), kept.back());
    kept.push_back(folder / "meeting.mp4");
    std::ofstream(kept.back()) << "a recording";

    velmora::media_recorder::remove_unfinished_join_folders(folder);

    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(folder), {}), ::testing::UnorderedElementsAreArray(kept));
    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(outside.path()), {}),
                ElementsAre(outside.path() / "precious.txt"));
    EXPECT_EQ(read_file(outside.path() / "precious.txt"), "precious");
    // A folder that is not there is no failure.
    velmora::media_recorder::remove_unfinished_join_folders(folder / "absent");
}

// The join's own files lie in a folder it makes afresh: links planted at the names they once had
// beside the output are never followed.
TEST(RecordingsFolder, LinksPlantedAtTheJoinsFileNamesAreNotFollowed) {
    Home home;
    TempDir media;
    fs::create_directories(home.recordings());
    const fs::path victim = media.path() / "precious.txt";
    std::ofstream(victim) << "precious";
    std::vector<fs::path> videos;
    for (const char* name : {"screen.webm", "screen-2.webm"}) {
        fs::path made = make_web_view_mp4(media.path());
        videos.push_back(home.recordings() / name);
        fs::rename(made, videos.back());
    }
    fs::path audio = make_wav(home.recordings(), "audio.wav", 8);
    std::vector<fs::path> links;
    for (const char* name : {".meeting.mp4.stretches.txt", ".meeting.mp4.stretches.mkv", ".meeting.mp4.source.mp4",
                             ".meeting.mp4.source2.mp4"}) {
        links.push_back(home.recordings() / name);
        fs::create_symlink(victim, links.back());
    }
    FakeServices fake;
    Json args = combine_and_upload_args(videos[0], audio, fake, std::nullopt);
    args["laterVideoPaths"] = {videos[1]};
    std::string log;
    EXPECT_THAT(home.invoke(line("combine_audio_video_and_upload", args), &log),
                ElementsAre(StartsWith("OK {\"localFilePath\":")));
    EXPECT_THAT(log, HasSubstr("Removed repeated MP4 boxes"));
    EXPECT_EQ(read_file(victim), "precious");
    std::vector<fs::path> left(fs::directory_iterator(home.recordings()), {});
    links.push_back(home.recordings() / "meeting.mp4");
    EXPECT_THAT(left, ::testing::UnorderedElementsAreArray(links));
    for (std::size_t i = 0; i + 1 < links.size(); ++i) EXPECT_EQ(fs::read_symlink(links[i]), victim);
}

// A path argument ends at no NUL and holds no line break: ffmpeg's list of stretches would take
// what follows for a line of its own, and the system would read the path only up to the NUL.
TEST(PathArguments, ANulOrALineBreakIsRefusedBeforeAnythingIsTouched) {
    Home home;
    FakeServices fake;
    TempDir media;
    fs::path video = make_video(media.path(), "screen.webm", "libvpx-vp9", 0, 1);
    fs::path audio = make_wav(media.path(), "audio.wav", 1);
    const Json upload = combine_and_upload_args(video, audio, fake, std::nullopt);
    const Json combine = {{"videoPath", video}, {"audioPath", audio}, {"outputFilename", "meeting"}};
    struct Case {
        std::string command;
        Json args;
        std::string key;  // the argument given the bad path; "laterVideoPaths" takes it as its item
    };
    const Case cases[] = {
        {"init_video_recording_save", Json::object(), "filename"},
        {"append_video_chunks", {{"chunks", {{1}}}, {"batchIndex", 0}, {"totalBatches", 1}}, "filename"},
        {"finalize_video_recording_save", Json::object(), "filename"},
        {"save_video_recording", {{"chunks", {1}}}, "filename"},
        {"combine_audio_video", combine, "videoPath"},
        {"combine_audio_video", combine, "audioPath"},
        {"combine_audio_video", combine, "outputFilename"},
        {"combine_audio_video_and_upload", upload, "videoPath"},
        {"combine_audio_video_and_upload", upload, "audioPath"},
        {"combine_audio_video_and_upload", upload, "outputFilename"},
        {"combine_audio_video_and_upload", upload, "laterVideoPaths"},
        {"start_system_audio_recording",
         {{"settings", {{"sample_rate", 48000}, {"channels", 2}, {"format", "wav"}}}},
         "outputPath"},
        {"prepare_recording_path", Json::object(), "path"},
        {"upload_to_summarize_api",
         {{"summarizeApiBaseUrl", fake.summary_base()}, {"accessToken", "token"}},
         "localFilePath"},
    };
    for (const std::string bad :
         {video.string() + "\0.webm"s, video.string() + "\nfile '/etc/passwd'"s, "take\r1.webm"s, "take\0"s}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command + " " + c.key + " " + Json(bad).dump());
            Json args = c.args;
            args[c.key] = c.key == "laterVideoPaths" ? Json::array({bad}) : Json(bad);
            std::string log;
            EXPECT_THAT(home.invoke(line(c.command, args), &log),
                        ElementsAre("ERR invalid argument `" + c.key + "` for command `" + c.command +
                                    "`: expected a path without NUL characters or line breaks"));
            EXPECT_THAT(log, Not(HasSubstr("Executing FFmpeg")));
        }
    }
    EXPECT_FALSE(fs::exists(home.dir.path() / "Documents"));
    EXPECT_EQ(fake.requests().size(), 0u);
}
