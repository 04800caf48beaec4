#include "command/worker_pool.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <exception>

namespace velmora {

struct WorkerPool::Impl {
    explicit Impl(unsigned threads) : pool(threads) {}
    asio::thread_pool pool;
};

WorkerPool::WorkerPool(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {}

WorkerPool::~WorkerPool() {
    impl_->pool.join();
}

void WorkerPool::post(std::function<void()> task) {
    asio::post(impl_->pool, [task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Background task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Background task failed\n");
        }
    });
}

void WorkerPool::join() {
    impl_->pool.join();
}

}  // namespace velmora
