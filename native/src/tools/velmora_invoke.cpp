// Headless command driver for tests: runs the real command table without a window.
// Reads lines "<command> <json-arguments>" or "sleep <ms>" from standard input and prints
// "OK <json>", "ERR <text>" (newlines as \n) and "EVENT <name> <json>" on standard output;
// the program's own log lines go to standard error.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "audio_recorder/recorder.hpp"
#include "cloud/upload_pool.hpp"
#include "command/json_parse.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "video_recorder/recorder.hpp"

namespace {

using namespace velmora;

std::mutex out_mutex;
int protocol = STDOUT_FILENO;

// One answer line, written whole: a reader never sees half of it before the rest.
void print_line(std::string line) {
    line += '\n';
    std::lock_guard lock(out_mutex);
    for (std::string_view rest = line; !rest.empty();) {
        ssize_t written = ::write(protocol, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the reader is gone
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t from = 0; from < text.size();) {
        std::size_t newline = text.find('\n', from);
        out.append(text.substr(from, newline - from));
        if (newline == std::string_view::npos) break;
        out += "\\n";
        from = newline + 1;
    }
    return out;
}

// The longest pause a script may ask for: one hour.
constexpr unsigned long kLongestSleepMs = 60UL * 60 * 1000;

// "sleep <ms>": the milliseconds, or none when the text is not a whole number in range.
std::optional<unsigned long> sleep_ms(std::string_view text) {
    unsigned long ms = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms > kLongestSleepMs) return std::nullopt;
    return ms;
}

class DriverHandle : public AppHandle {
public:
    explicit DriverHandle(UploadPool& uploads) : uploads_(uploads) {}

    Result<void> emit(std::string_view event, const Json& payload) override {
        print_line("EVENT " + std::string(event) + " " + to_compact(payload));
        return {};
    }
    bool bring_main_window_forward() override { return false; }
    std::filesystem::path resource_dir() const override {
        return std::filesystem::read_symlink("/proc/self/exe").parent_path();
    }
    void spawn(std::function<void(std::stop_token)> work) override { uploads_.post(std::move(work)); }

private:
    UploadPool& uploads_;
};

}  // namespace

int main() {
    ignore_write_signals();
    // Answers keep standard output to themselves; the program's log lines go to standard error.
    protocol = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    WorkerPool pool;
    UploadPool uploads;
    DriverHandle handle(uploads);
    CommandContext context{handle, std::make_shared<Guarded<AudioRecorder>>(),
                           std::make_shared<Guarded<VideoRecorder>>()};
    const CommandTable table = build_command_table();

    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t space = line.find(' ');
        std::string name = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "sleep") {
            if (auto ms = sleep_ms(rest)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
            } else {
                print_line("ERR sleep takes a whole number of milliseconds up to " + std::to_string(kLongestSleepMs) +
                           ", not " + debug_quote(lossy_utf8(rest)));
            }
            continue;
        }
        Json args = Json::object();
        if (!rest.empty()) {
            try {
                // The page's parse; nlohmann's again only to word the refusal.
                std::optional<Json> parsed = parse_json_message(rest);
                args = parsed ? std::move(*parsed) : Json::parse(rest);
            } catch (const std::exception& e) {
                print_line("ERR " + one_line(std::string("unreadable arguments: ") + e.what()));
                continue;
            }
        }
        std::promise<Answer> answered;
        auto answer = answered.get_future();
        bool handled = table.dispatch(
            name, std::move(args), [&answered](Answer a) { answered.set_value(std::move(a)); }, context, pool);
        if (!handled) {
            std::string shown = debug_quote(lossy_utf8(name));
            print_line("ERR " + one_line(command_not_found(std::string_view(shown).substr(1, shown.size() - 2))));
            continue;
        }
        Answer a = answer.get();
        print_line((a.ok ? "OK " : "ERR ") + one_line(a.text));
    }
    // Let background work (uploads and their events) finish before leaving.
    pool.join();
    uploads.wait_idle();
    return 0;
}
