#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

// The threads of the background uploads, apart from the command workers: a command is answered
// whatever the uploads do. Each upload runs on a thread of its own and is handed the pool's stop
// token, which its HTTP requests watch.
namespace velmora {

class UploadPool {
public:
    using Task = std::function<void(std::stop_token)>;

    UploadPool();
    // Cancels what still runs and waits for it: a cancelled request ends within about a second.
    ~UploadPool();
    UploadPool(const UploadPool&) = delete;
    UploadPool& operator=(const UploadPool&) = delete;

    // Starts the task at once. After stop() a task still runs, with its token already stopped,
    // so it fails at its first request and reports that as it reports any failure.
    void post(Task task);

    // Cancels every running upload and waits at most `bound` for them to end. Answers whether all
    // ended; the rest end by themselves shortly after (the destructor waits for them).
    bool stop(std::chrono::milliseconds bound);

    // Waits until every task posted so far has ended, without cancelling anything.
    void wait_idle();
    // The same, for at most `bound`. Answers whether all ended.
    bool wait_idle_for(std::chrono::milliseconds bound);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmora
