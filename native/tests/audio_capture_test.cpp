// Capture from a real PulseAudio server through the commands: a known noise is played into the
// test null sink ("BlackHole_Test") while its monitor is recorded. scripts/with-test-services.sh
// starts the server; without one these tests are skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/json.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"
#include "support/wav_file.hpp"

namespace velmora {
namespace {

using ::testing::HasSubstr;
using testing::InvokeSession;
using ::testing::MatchesRegex;
using testing::run_capture;
using testing::TempDir;
using testing::WavFile;

constexpr const char* kNullSinkArgs = "sink_name=test_sink sink_properties=device.description=BlackHole_Test";

bool pulse_reachable() {
    int status = -1;
    run_capture("pactl info >/dev/null 2>&1", &status);
    return status == 0;
}

#define REQUIRE_PULSEAUDIO()                                                                                \
    if (!pulse_reachable())                                                                                 \
    GTEST_SKIP() << "No PulseAudio server is reachable; scripts/with-test-services.sh starts one with the " \
                    "null sink test_sink"

// Writes a 16-bit stereo 44.1 kHz WAV of seeded noise (about 0.3 of full scale), then silence.
std::vector<std::int16_t> write_noise(const std::filesystem::path& path, int noise_frames, int silent_frames) {
    std::vector<std::int16_t> samples;
    std::uint32_t state = 12345;
    for (int i = 0; i < noise_frames * 2; ++i) {
        state = state * 1664525u + 1013904223u;
        samples.push_back(static_cast<std::int16_t>(static_cast<int>(state >> 16) % 19661 - 9830));
    }
    samples.resize(samples.size() + silent_frames * 2, 0);
    std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
    out << "data";
    u32(data);
    out.write(reinterpret_cast<const char*>(samples.data()), data);
    samples.resize(noise_frames * 2);  // the part to look for
    return samples;
}

void play(const std::filesystem::path& file, const std::string& env_prefix = "") {
    int status = -1;
    run_capture(env_prefix + "paplay -d test_sink '" + file.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << "paplay failed";
}

// Where played[from] lies in the recording: the first stretch that matches the played samples
// from there, sample by sample within the rounding of the gain.
std::optional<std::size_t> find_signal(const std::vector<std::int16_t>& recorded,
                                       const std::vector<std::int16_t>& played, std::size_t from, double gain) {
    for (std::size_t at = 0; at + 64 <= recorded.size(); at += 2) {
        bool match = true;
        for (std::size_t i = 0; i < 64 && match; ++i)
            match = std::abs(recorded[at + i] - played[from + i] * gain) <= 1.5;
        if (match) return at;
    }
    return std::nullopt;
}

struct Capture {
    TempDir home;
    std::vector<std::string> env;
    std::filesystem::path log = home.path() / "driver.log";

    Capture() {
        std::filesystem::create_directories(home.path() / ".config");
        std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
        env = {"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home.path() / ".config").string()};
    }
    std::string log_text() const {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// stop_system_audio_recording's answer for the file at `path`, its length of sound read back from it.
std::string stop_answer(const std::string& path, bool ended_early) {
    WavFile wav = WavFile::read(path);
    double seconds = wav.valid ? double(wav.samples.size() / wav.channels) / wav.sample_rate : -1.0;
    return "OK " + to_compact(Json{{"localFilePath", path},
                                   {"isSummarizing", nullptr},
                                   {"captureEndedEarly", ended_early},
                                   {"recordedSeconds", seconds}});
}

std::string unquote(const std::string& answer) {
    // OK "<path>" without escapes in our temporary paths.
    return answer.substr(4, answer.size() - 5);
}

TEST(PulseCapture, DevicesIncludeTheMonitorAndItIsChosen) {
    REQUIRE_PULSEAUDIO();
    Capture c;
    InvokeSession driver(c.env, c.log);
    EXPECT_EQ(driver.call("clear_audio_device_cache {}"), "OK null");
    EXPECT_THAT(driver.call("get_audio_devices {}"), HasSubstr(R"({"name":"Monitor of BlackHole_Test","index":)"));
    EXPECT_THAT(driver.call("find_system_audio_device {}"),
                MatchesRegex(R"(OK \{"name":"Monitor of BlackHole_Test","index":[0-9]+\})"));
    EXPECT_THAT(
        driver.call("test_audio_device_detection {}"),
        MatchesRegex(
            R"(OK "Available audio devices:\\n.*\\n\\nSelected system device: \[[0-9]+\] Monitor of BlackHole_Test\\n")"));
}

TEST(PulseCapture, RecordsThePlayedSignalWithTheGain) {
    REQUIRE_PULSEAUDIO();
    Capture c;
    auto noise_file = c.home.path() / "noise.wav";
    const auto played = write_noise(noise_file, 44100 * 2, 44100 / 2);
    InvokeSession driver(c.env, c.log);
    EXPECT_EQ(driver.call("reset_recording_counters {}"), "OK null");
    std::string path_answer = driver.call(R"(get_default_recording_path {"format":"wav"})");
    ASSERT_THAT(path_answer, MatchesRegex(R"(OK ".*/Documents/VelmoraAI/Recordings/recording_[-_0-9]+\.wav")"));
    const std::string path = unquote(path_answer);
    ASSERT_EQ(driver.call(R"(start_system_audio_recording {"outputPath":")" + path +
                          R"(","settings":{"sample_rate":48000,"channels":1,"format":"wav","audio_gain":0.5}})"),
              path_answer)
        << c.log_text();
    EXPECT_EQ(driver.call("is_system_audio_recording {}"), "OK true");
    play(noise_file);
    std::string max = driver.call("get_max_audio_level {}");
    EXPECT_NEAR(std::stod(max.substr(3)), 9830.0 / 32767 * 0.5, 0.001) << max;
    EXPECT_NE(driver.call("get_samples_processed {}"), "OK 0");
    const std::string stopped = driver.call("stop_system_audio_recording {}");
    EXPECT_EQ(stopped, stop_answer(path, false));
    EXPECT_EQ(driver.call("is_system_audio_recording {}"), "OK false");

    // The source's own format, whatever the settings asked for.
    WavFile wav = WavFile::read(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sample_rate, 44100u);
    // A monitor may miss the first moments of a new stream (the sink had already rendered them
    // as silence), so the comparison covers the noise from its second quarter to its end.
    const std::size_t from = played.size() / 4 / 2 * 2;
    auto at = find_signal(wav.samples, played, from, 0.5);
    ASSERT_TRUE(at) << "the played noise is not in the recording (" << wav.samples.size() << " samples)";
    ASSERT_LE(*at + played.size() - from, wav.samples.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = from; i < played.size(); ++i) {
        double x = played[i], y = wav.samples[*at + i - from];
        sxy += x * y, sxx += x * x, syy += y * y;
    }
    EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.999);  // correlation
    EXPECT_NEAR(sxy / sxx, 0.5, 0.005);            // gain

    // START again under the name the page was given for the first (a START, STOP and START within
    // one second): the first file stays whole, the second takes the next free name.
    const std::vector<std::int16_t> first = wav.samples;
    const auto first_size = std::filesystem::file_size(path);
    const std::string second = path.substr(0, path.size() - 4) + "_2.wav";
    ASSERT_EQ(driver.call(R"(start_system_audio_recording {"outputPath":")" + path +
                          R"(","settings":{"sample_rate":48000,"channels":1,"format":"wav","audio_gain":0.5}})"),
              "OK \"" + second + "\"");
    play(noise_file);
    const std::string stopped_again = driver.call("stop_system_audio_recording {}");
    EXPECT_EQ(stopped_again, stop_answer(second, false));
    EXPECT_EQ(WavFile::read(path).samples, first);
    EXPECT_EQ(std::filesystem::file_size(path), first_size);
    EXPECT_TRUE(find_signal(WavFile::read(second).samples, played, from, 0.5));
}

// A PulseAudio server of the test's own, with the same null sink, so that pulling its sink away
// disturbs no other suite. It is stopped with the object.
class PrivatePulse {
public:
    PrivatePulse() {
        std::filesystem::path runtime = dir_.path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        env_ = {"XDG_RUNTIME_DIR=" + runtime.string(), "PULSE_RUNTIME_PATH=" + (runtime / "pulse").string()};
        prefix_ = "env '" + env_[0] + "' '" + env_[1] + "' ";
        run_capture(prefix_ +
                    "pulseaudio -n --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit "
                    "-L module-native-protocol-unix -L 'module-null-sink " +
                    kNullSinkArgs + "' >/dev/null 2>&1");
        for (int i = 0; i < 100 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~PrivatePulse() { run_capture(prefix_ + "pulseaudio --kill >/dev/null 2>&1"); }

    bool running() const {
        int status = -1;
        run_capture(prefix_ + "pactl info >/dev/null 2>&1", &status);
        return status == 0;
    }
    const std::vector<std::string>& env() const { return env_; }
    const std::string& prefix() const { return prefix_; }

    void unload_sink() const {
        std::string modules = run_capture(prefix_ + "pactl list short modules");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(modules, m, std::regex(R"((\d+)\s+module-null-sink\s+sink_name=test_sink)")))
            << modules;
        int status = -1;
        run_capture(prefix_ + "pactl unload-module " + m[1].str(), &status);
        ASSERT_EQ(status, 0);
    }

private:
    TempDir dir_;
    std::vector<std::string> env_;
    std::string prefix_;
};

TEST(PulseCapture, SourceRemovedMidRecordingLeavesAValidFileAndAWorkingStop) {
    REQUIRE_PULSEAUDIO();
    PrivatePulse server;
    if (!server.running()) GTEST_SKIP() << "A private PulseAudio server could not be started";
    Capture c;
    c.env.insert(c.env.end(), server.env().begin(), server.env().end());
    auto noise_file = c.home.path() / "noise.wav";
    write_noise(noise_file, 44100 * 30, 0);  // still playing when the source goes
    const std::string path = (c.home.path() / "removed.wav").string();
    InvokeSession driver(c.env, c.log);
    ASSERT_EQ(driver.call(R"(start_system_audio_recording {"outputPath":")" + path +
                          R"(","settings":{"sample_rate":44100,"channels":2,"format":"wav"}})"),
              "OK \"" + path + "\"")
        << c.log_text();
    run_capture(server.prefix() + "paplay -d test_sink '" + noise_file.string() + "' >/dev/null 2>&1 &");
    // Waits on progress only, for a minute at most.
    auto eventually = [](auto condition) {
        for (int i = 0; i < 600 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return condition();
    };
    auto number = [&](const std::string& command) { return std::stod(driver.call(command).substr(3)); };
    ASSERT_TRUE(eventually([&] {
        return number("get_samples_processed {}") >= 44100 && number("get_audio_level {}") > 0.5;
    })) << c.log_text();
    server.unload_sink();
    ASSERT_TRUE(eventually([&] { return c.log_text().find("Audio stream error: ") != std::string::npos; }));
    // The page hears of it while the recording still runs, with the sound the file holds by then.
    ASSERT_TRUE(eventually([&] {
        driver.call("is_system_audio_recording {}");
        return !driver.events().empty();
    }));
    ASSERT_EQ(driver.events().size(), 1u);
    std::smatch told;
    ASSERT_TRUE(std::regex_match(driver.events()[0], told,
                                 std::regex(R"(EVENT audio-capture-ended \{"error":"The audio source is no longer )"
                                            R"(available: [^"]+","recordedSeconds":([0-9.]+)\})")))
        << driver.events()[0];
    const double told_seconds = std::stod(told[1].str());
    // The meter no longer shows sound, and the report says what happened.
    EXPECT_EQ(driver.call("get_audio_level {}"), "OK 0.0");
    EXPECT_THAT(driver.call("debug_audio_recording_status {}"), HasSubstr("\\nStream Error: "));
    EXPECT_EQ(driver.call("is_system_audio_recording {}"), "OK true");
    const std::string stopped = driver.call("stop_system_audio_recording {}");
    EXPECT_EQ(stopped, stop_answer(path, true));
    WavFile wav = WavFile::read(path);
    EXPECT_TRUE(wav.valid);
    EXPECT_GE(wav.samples.size(), 44100u);  // what was played before the removal
    EXPECT_EQ(told_seconds, double(wav.samples.size() / wav.channels) / wav.sample_rate);
    EXPECT_EQ(driver.events().size(), 1u);
    // Starting again without the source fails cleanly and leaves nothing behind.
    const std::string second = (c.home.path() / "second.wav").string();
    std::string answer = driver.call(R"(start_system_audio_recording {"outputPath":")" + second +
                                     R"(","settings":{"sample_rate":44100,"channels":2,"format":"wav"}})");
    EXPECT_EQ(answer, "ERR No audio devices found");
    EXPECT_FALSE(std::filesystem::exists(second));
}

}  // namespace
}  // namespace velmora
