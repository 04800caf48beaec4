// The audio commands that need no sound server: recordings folder and names, the idle recorder,
// argument errors, and the fixed reports. Each road goes through the headless driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/test_support.hpp"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;
using testing::run_capture;
using testing::run_invoke;
using testing::TempDir;

// A home folder whose XDG user-dirs file names the given folders ("DOCUMENTS", "DOWNLOAD").
std::vector<std::string> home_with(const TempDir& home, const std::vector<std::string>& dirs) {
    // ofstream creates no folders, so .config has to exist before the file is opened.
    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream file(home.path() / ".config" / "user-dirs.dirs");
    // $HOME is written literally, as the user-dirs format has it, and is left for the reader of
    // the file to expand. "DOWNLOAD" gives XDG_DOWNLOAD_DIR="$HOME/DOWNLOAD".
    for (const std::string& d : dirs) file << "XDG_" << d << "_DIR=\"$HOME/" << d << "\"\n";
    return {"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home.path() / ".config").string()};
}

// Serves both as a JSON argument and as the expected answer. Nothing is escaped, so the path must
// hold no quote or backslash.
std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

TEST(RecordingsFolder, LiesInTheDocumentsFolderAndPathsStayInIt) {
    TempDir home;
    auto env = home_with(home, {"DOCUMENTS", "DOWNLOAD"});
    // The upper-case folder name comes from the settings file, so a fallback to "Documents" would
    // not match.
    const auto folder = home.path() / "DOCUMENTS" / "VelmoraAI" / "Recordings";
    const auto elsewhere = home.path() / "elsewhere" / "x.wav";
    // A regular file where a folder is needed, for the two failing paths below it.
    std::ofstream(home.path() / "plain") << "x";
    // One run answers all nine commands in order, so out[i] belongs to the command at position i,
    // counted from zero.
    auto out = run_invoke(
        "get_default_recordings_directory {}\n"
        "generate_recording_filename {\"format\":\"WAV\"}\n"
        "get_default_recording_path {\"format\":\"\"}\n"
        "prepare_recording_path {\"path\":\"sub/take1.wav\"}\n"
        "prepare_recording_path {\"path\":" +
            quoted(elsewhere) +
            "}\n"
            "prepare_recording_path {\"path\":\"a/../../out.wav\"}\n"
            "prepare_recording_path {\"path\":" +
            quoted(home.path() / "plain" / "x.wav") +
            "}\n"
            "generate_recording_filename {}\n"
            "prepare_recording_path {\"path\":" +
            quoted(home.path() / "plain" / "sub" / "x.wav") + "}\n",
        env);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], "OK " + quoted(folder));
    // The format was given as "WAV", but the extension comes out in lower case.
    EXPECT_THAT(out[1], MatchesRegex(R"(OK "recording_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.wav")"));
    // An empty format is accepted and leaves the name ending in a bare dot, unlike a missing one,
    // which out[7] shows to be an error.
    EXPECT_THAT(out[2], MatchesRegex("OK \"" + folder.string() + R"(/recording_[-_0-9]+\.")"));
    // A relative path is taken from the recordings folder, and its missing subfolder is created at
    // once, before anything is recorded.
    EXPECT_EQ(out[3], "OK " + quoted(folder / "sub" / "take1.wav"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "sub"));
    // The check that the folder is writable must not leave its probe file behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".write_test")) << entry.path();
    // An absolute path may lie outside the recordings folder. It is returned as given, and its
    // parent folder is created.
    EXPECT_EQ(out[4], "OK " + quoted(elsewhere));
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere.parent_path()));
    // "a" goes one level down, the first ".." returns to the recordings folder and the second
    // leaves it, so the path is refused.
    EXPECT_EQ(out[5], "ERR Invalid path: Path leaves the recordings folder: a/../../out.wav");
    // Here the parent is the plain file itself, so the path exists but is no folder. For out[8]
    // the parent would have to be created beneath that file, which the system refuses with error
    // 20, and the message names the folder that failed.
    EXPECT_EQ(out[6], "ERR Invalid path: Path is not a directory: " + (home.path() / "plain").string());
    EXPECT_EQ(out[7], "ERR invalid argument `format` for command `generate_recording_filename`: missing required key");
    EXPECT_EQ(out[8], "ERR Failed to create directory: Failed to create directory " +
                          (home.path() / "plain" / "sub").string() + ": Not a directory (os error 20)");
}

TEST(RecordingsFolder, WithoutADocumentsSettingAudioAndVideoShareDocumentsInTheHomeFolder) {
    // Folder settings that name only Downloads, and no settings file at all: never the working
    // directory, and the page's video lands beside the audio.
    for (bool settings_file : {true, false}) {
        // The working directory is kept apart from the home folder, so anything written relative
        // to it shows up in the last check.
        TempDir home, cwd;
        auto env = home_with(home, {"DOWNLOAD"});
        if (!settings_file) std::filesystem::remove(home.path() / ".config" / "user-dirs.dirs");
        const auto folder = home.path() / "Documents" / "VelmoraAI" / "Recordings";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before the shell reads it.
        std::ofstream(cwd.path() / "script.txt") << "get_default_recordings_directory {}\n"
                                                    "get_default_recording_path {\"format\":\"wav\"}\n"
                                                    "init_video_recording_save {\"filename\":\"screen\"}\n";
        // The shell changes directory first, because the driver must start in cwd for this test to
        // mean anything.
        std::string out = run_capture("cd '" + cwd.path().string() + "' && env '" + env[0] + "' '" + env[1] + "' '" +
                                      VELMORA_INVOKE + "' < script.txt 2>/dev/null");
        // The time in the name varies from run to run. Replacing it with a fixed T lets the whole
        // output be compared at once.
        const std::string shown = std::regex_replace(out, std::regex("recording_[-_0-9]+\\.wav"), "recording_T.wav");
        EXPECT_EQ(shown, "OK " + quoted(folder) + "\nOK " + quoted(folder / "recording_T.wav") +
                             "\nOK {\"chunk_size\":1048576,\"path\":" + quoted(folder / "screen.webm") + "}\n")
            << settings_file;
        EXPECT_FALSE(std::filesystem::exists(cwd.path() / "recordings")) << settings_file;
    }
}

TEST(RecordingsFolder, UnwritableFolderIsReported) {
    TempDir home;
    auto env = home_with(home, {"DOCUMENTS"});
    const auto folder = home.path() / "DOCUMENTS" / "VelmoraAI" / "Recordings";
    // A file-size limit of nothing makes the write probe fail, whoever runs the test.
    std::filesystem::create_directories(folder);
    // The script lies outside the home folder and is written by the test process, which the limit
    // set below does not touch.
    TempDir work;
    std::ofstream(work.path() / "script.txt") << "get_default_recording_path {\"format\":\"wav\"}\n"
                                                 "prepare_recording_path {\"path\":\"x.wav\"}\n";
    // The limit holds for this shell and the driver it starts. A write beyond it raises SIGXFSZ,
    // which ends a process by default, so the expected answers also require that the driver
    // survives the signal and sees error 27 from the write.
    std::string command = "ulimit -f 0; env";
    for (const auto& e : env) command += " '" + e + "'";
    command += std::string(" '") + VELMORA_INVOKE + "' < '" + (work.path() / "script.txt").string() + "' 2>/dev/null";
    // Both commands must report the same text, naming the folder and not the file asked for.
    const std::string text =
        "ERR Path not writable: Directory is not writable: " + folder.string() + " - File too large (os error 27)";
    EXPECT_EQ(run_capture(command), text + "\n" + text + "\n");
}

// Sends all calls through one driver process, so the order counts: the second
// "is_system_audio_recording" comes after the refused starts and shows that none of them left the
// recorder running.
TEST(IdleRecorder, AnswersAndRefusesWithTheSpecifiedTexts) {
    TempDir home;
    const char* not_recording = "ERR Failed to stop recording: Not currently recording";
    const char* start = "start_system_audio_recording ";
    // 1e39 is a valid double but beyond the largest f32, about 3.4e38, hence the refusal. In the
    // gain report the I16 figure is 16384 / 32767 = 0.50001526 and the U16 figure 49152 / 65535 *
    // 2 - 1 = 0.5000229. Times 3 both exceed 1 and are clamped to 1.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"is_system_audio_recording {}", "OK false"},
        {"get_audio_level {}", "OK 0.0"},
        {"get_max_audio_level {}", "OK 0.0"},
        {"get_samples_processed {}", "OK 0"},
        {"reset_recording_counters {}", "OK null"},
        {"pause_system_audio_recording {}", not_recording},
        {"resume_system_audio_recording {}", not_recording},
        {"stop_system_audio_recording {}", not_recording},
        {"force_cleanup_audio_streams {}", "OK null"},
        {"complete_reset_audio_recorder {}", "OK null"},
        {"debug_audio_recording_status {}",
         R"(OK "Recording Status: INACTIVE\nCurrent Audio Level: 0.000\nMax Audio Level: 0.000\nSamples Processed: 0\n")"},
        {std::string(start) + "{}",
         "ERR invalid argument `outputPath` for command `start_system_audio_recording`: missing required key"},
        {std::string(start) + R"({"outputPath":"x.wav"})",
         "ERR invalid argument `settings` for command `start_system_audio_recording`: missing required key"},
        {std::string(start) + R"({"outputPath":"x.wav","settings":{"sample_rate":44100,"format":"wav"}})",
         "ERR invalid argument `settings` for command `start_system_audio_recording`: missing field `channels`"},
        {std::string(start) +
             R"({"outputPath":"x.wav","settings":{"sample_rate":1,"channels":2,"format":"wav","audio_gain":1e39}})",
         "ERR invalid argument `settings` for command `start_system_audio_recording`: invalid value: floating point "
         "`1e+39`, expected a finite f32"},
        {"is_system_audio_recording {}", "OK false"},
        {"test_audio_gain_implementation {}",
         R"(OK "=== TESTING AUDIO GAIN IMPLEMENTATION ===\n1. Default audio gain: 3\n\n2. Gain Calculation Tests:\n)"
         R"(   F32: 0.5 * 3 = 1.5 (clamped: 1)\n   I16: 16384 -> 0.50001526 * 3 = 1.5000458 (clamped: 1)\n)"
         R"(   U16: 49152 -> 0.5000229 * 3 = 1.5000687 (clamped: 1)\n\n3. Clipping Detection Tests:\n)"
         R"(   High gain test: 0.8 * 5 = 4 -> 1 (clipped: true)\n\n=== GAIN IMPLEMENTATION TEST COMPLETE ===\n)"
         R"(✅ Audio gain is now properly applied to all sample formats\n✅ Clipping detection is working correctly\n)"
         R"(✅ Monitoring uses gained sample levels\n")"},
    };
    // Script and expected answers grow from the same pairs, so a new call needs only one new entry
    // above.
    std::string script;
    std::vector<std::string> expected;
    for (const auto& [line, answer] : calls) {
        script += line + "\n";
        expected.push_back(answer);
    }
    // ElementsAreArray also compares the number of lines, so a missing or additional answer fails
    // too.
    EXPECT_THAT(run_invoke(script, {"HOME=" + home.path().string()}), ElementsAreArray(expected));
    // Neither the refused starts nor the resets may create a recordings folder or any other file
    // in the home folder.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace velmora
