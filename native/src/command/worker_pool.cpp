/*
 * Runs posted tasks on an asio thread pool and logs what they throw.
 */
#include "command/worker_pool.hpp"
#include "platform/log.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>

namespace velmora {

struct WorkerPool::Impl {
    explicit Impl(unsigned threads) : pool(threads) {}
    asio::thread_pool pool;
};

WorkerPool::WorkerPool(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {}

// asio's own destructor would stop the pool and drop queued tasks; joining first lets them run.
WorkerPool::~WorkerPool() { impl_->pool.join(); }

void WorkerPool::post(std::function<void()> task) {
    asio::post(impl_->pool, [task = std::move(task)] {
        // An exception that escaped a pool thread would terminate the program.
        try {
            task();
        } catch (const std::exception& e) {
            log_err(std::string("Background task failed: ") + e.what());
        } catch (...) {
            log_err("Background task failed");
        }
    });
}

void WorkerPool::join() { impl_->pool.join(); }

}  // namespace velmora
