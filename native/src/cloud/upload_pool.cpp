/*
 * Runs each task on a detached thread and counts the running ones, so that waiting means waiting
 * for the count to reach zero, not joining threads. The shared state holds the count, its mutex
 * and condition, and one stop source for all tasks.
 */
#include "cloud/upload_pool.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/log.hpp"

namespace velmora {

struct UploadPool::State {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    std::stop_source stop;
};

UploadPool::UploadPool() : state_(std::make_shared<State>()) {}

UploadPool::~UploadPool() {
    state_->stop.request_stop();
    wait_idle();
}

void UploadPool::post(Task task) {
    {
        // Counted before the thread starts, so a wait that follows post() cannot miss the new
        // task.
        std::lock_guard lock(state_->mutex);
        ++state_->running;
    }
    // The thread owns a share of the state, which therefore outlives the pool object if need be.
    // An exception leaving the thread would end the program, hence the catch-all.
    std::thread([state = state_, task = std::move(task)] {
        try {
            task(state->stop.get_token());
        } catch (const std::exception& e) {
            log_err(std::string("Background upload failed: ") + e.what());
        } catch (...) {
            log_err("Background upload failed");
        }
        std::lock_guard lock(state->mutex);
        --state->running;
        state->ended.notify_all();
    }).detach();
}

bool UploadPool::stop(std::chrono::milliseconds bound) {
    state_->stop.request_stop();
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, bound, [this] { return state_->running == 0; });
}

bool UploadPool::wait_idle_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, bound, [this] { return state_->running == 0; });
}

void UploadPool::wait_idle() {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait(lock, [this] { return state_->running == 0; });
}

}  // namespace velmora
