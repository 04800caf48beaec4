// Benchmark: an hour of page video saved as the page sends it, one message per batch of ten
// one-second chunks as JSON byte arrays, through the same parse and command table as the window,
// next to writing the same bytes with plain writes. Prints MB/s for both.
// Usage: velmora-media-bench <scratch folder> [seconds=3600] [chunk bytes=250000]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <variant>

#include "app/commands.hpp"
#include "audio_recorder/recorder.hpp"
#include "bridge/page_bridge.hpp"
#include "video_recorder/recorder.hpp"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

class QuietHandle : public AppHandle {
public:
    Result<void> emit(std::string_view, const Json&) override { return {}; }
    bool bring_main_window_forward() override { return false; }
    std::filesystem::path resource_dir() const override { return {}; }
    void spawn(std::function<void(std::stop_token)> work) override { work(std::stop_token{}); }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <scratch folder> [seconds] [chunk bytes]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path scratch = std::filesystem::absolute(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3600;
    const std::size_t chunk_bytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 250000;
    const int batches = seconds / 10;
    setenv("HOME", scratch.c_str(), 1);

    // One batch of ten chunks of random bytes, sent for every batch.
    std::mt19937 random(7);
    Json chunks = Json::array();
    std::string raw;
    for (int i = 0; i < 10; ++i) {
        Json chunk = Json::array();
        for (std::size_t b = 0; b < chunk_bytes; ++b) {
            auto byte = static_cast<std::uint8_t>(random());
            chunk.push_back(byte);
            raw.push_back(static_cast<char>(byte));
        }
        chunks.push_back(std::move(chunk));
    }
    // A call as the page's channel posts it: a line {id, cmd, token}, then the arguments.
    auto posted = [](int id, const std::string& cmd, const Json& args) {
        return to_compact(Json{{"id", id}, {"cmd", cmd}, {"token", "t"}}) + "\n" + to_compact(args);
    };
    auto message = [&](int index) {
        return posted(index + 1, "append_video_chunks",
                      {{"filename", "bench"}, {"chunks", chunks}, {"batchIndex", index}, {"totalBatches", batches}});
    };
    const std::string first = message(0);

    std::fflush(stdout);
    int log_fd = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);  // the commands' log lines

    WorkerPool pool;
    QuietHandle handle;
    CommandContext context{handle, std::make_shared<Guarded<AudioRecorder>>(),
                           std::make_shared<Guarded<VideoRecorder>>()};
    const CommandTable table = build_command_table();
    auto call = [&](const std::string& text) {
        auto parsed = parse_call(text);
        auto& call = std::get<BridgeCall>(parsed);
        Result<Json> args = call_args(call);
        if (!args) {
            std::fprintf(stderr, "%s\n", args.error().c_str());
            std::exit(1);
        }
        std::promise<Answer> answered;
        auto answer = answered.get_future();
        table.dispatch(
            call.cmd, std::move(*args), [&](Answer a) { answered.set_value(std::move(a)); }, context, pool);
        Answer a = answer.get();
        if (!a.ok) {
            std::fprintf(stderr, "%s failed: %s\n", call.cmd.c_str(), a.text.c_str());
            std::exit(1);
        }
    };

    call(posted(0, "init_video_recording_save", {{"filename", "bench"}}));
    std::uint64_t json_bytes = 0;
    double elapsed = 0;
    for (int b = 0; b < batches; ++b) {
        // The message text differs only in its batch number; making it is not timed.
        std::string text = b == 0 ? first : message(b);
        json_bytes += text.size();
        auto start = Clock::now();
        call(text);
        elapsed += seconds_since(start);
    }
    call(posted(0, "finalize_video_recording_save", {{"filename", "bench"}}));

    std::filesystem::path reference = scratch / "reference.bin";
    auto start = Clock::now();
    int fd = open(reference.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int b = 0; b < batches; ++b) {
        if (write(fd, raw.data(), raw.size()) != static_cast<ssize_t>(raw.size())) return 1;
    }
    close(fd);
    double plain = seconds_since(start);

    std::fflush(stdout);
    dup2(log_fd, STDOUT_FILENO);
    double saved = double(raw.size()) * batches;
    std::printf("batches: %d of 10 chunks of %zu bytes; JSON: %.0f MB; video bytes: %.0f MB\n", batches, chunk_bytes,
                json_bytes / 1e6, saved / 1e6);
    std::printf("saving through the command surface: %.1f s, %.1f MB/s of JSON, %.1f MB/s of video bytes\n", elapsed,
                json_bytes / 1e6 / elapsed, saved / 1e6 / elapsed);
    std::printf("reference, plain writes of the same bytes: %.1f s, %.1f MB/s\n", plain, saved / 1e6 / plain);
    std::printf("RESULT|chunk save, command surface|%.1f MB/s|plain writes %.1f MB/s|%.2f|-\n", saved / 1e6 / elapsed,
                saved / 1e6 / plain, plain / elapsed);
    return 0;
}
