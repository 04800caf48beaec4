#pragma once
#include <functional>
#include <memory>

namespace velmora {

// The runtime for command tasks and background uploads. Tasks may block (recorder waits,
// ffmpeg runs), so the pool is larger than the core count.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads = 16);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);
    // Waits until every task posted so far, and every task they post, has run; then ends the
    // pool's threads for good. Only the owner's final shutdown calls it.
    void join();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
