#include "app/lib.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "app/deep_link.hpp"
#include "audio_recorder/recorder.hpp"
#include "context/application_context.hpp"
#include "media_recorder/combine.hpp"
#include "media_recorder/recordings_dir.hpp"
#include "platform/log.hpp"
#include "shell/shell.hpp"
#include "video_recorder/recorder.hpp"

namespace velmora {
namespace {

[[noreturn]] void fatal(const std::string& message) {
    log_err(message);
    std::fflush(stdout);
    std::exit(101);
}

void print_setup_lines() {
    log_out("Deep-link plugin initialized");
    log_out("Deep link scheme 'velmora' is registered with the OS");
    log_out("Audio recorder initialized");
    log_out("Video recorder initialized");
}

// Runs once in the running instance, before the window opens: no join of the program runs yet, so
// the folders of joins that a crash or a kill cut short can go.
void set_up() {
    for (const auto& folder : media_recorder::recordings_folders())
        media_recorder::remove_unfinished_join_folders(folder);
    print_setup_lines();
}

// Builds the context on its own thread with an 8 MiB stack and waits for it.
ApplicationContext build_context_on_thread() {
    struct Job {
        std::optional<ApplicationContext> context;
        std::string failure;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* raw) -> void* {
            auto* job = static_cast<Job*>(raw);
            pthread_setname_np(pthread_self(), "app-context");
            try {
                job->context = build_application_context();
            } catch (const std::exception& e) {
                job->failure = e.what();
            } catch (...) {
                job->failure = "unknown error";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
    pthread_join(thread, nullptr);
    if (!job.context) fatal("The generated application context failed during creation: " + job.failure);
    return std::move(*job.context);
}

}  // namespace

void run(int argc, char** argv) {
    std::shared_ptr<Guarded<AudioRecorder>> audio;
    try {
        audio = std::make_shared<Guarded<AudioRecorder>>();
    } catch (const std::exception& e) {
        fatal(std::string("Failed to initialize audio recorder: ") + e.what());
    }
    auto video = std::make_shared<Guarded<VideoRecorder>>();
    const CommandTable commands = build_command_table();
    const ApplicationContext context = build_context_on_thread();
    try {
        // Both recording modes record the computer's sound natively, paused or not. Read without
        // the recorder's lock, on the main thread.
        auto recording_runs = [audio, &flag = audio->lock()->recording_flag()] { return flag.load(); };
        shell::run(
            {context, commands, audio, video, set_up, on_second_instance, kSchemePrefix, recording_runs, argc, argv});
    } catch (const std::exception& e) {
        fatal(std::string("error while running the application shell: ") + e.what());
    }
}

}  // namespace velmora
