/*
 * Plays the application's part for background tasks: work goes to an UploadPool, and what it emits
 * is kept as lines of the form "<event> <payload>". A test spawns its work first and calls finish
 * last.
 */
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "cloud/upload_pool.hpp"
#include "command/app_handle.hpp"

namespace velmora::testing {

// Events of the background tasks, caught instead of sent to a page.
class RecordingHandle : public AppHandle {
public:
    Result<void> emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(event) + " " + to_compact(payload));
        return {};
    }
    bool bring_main_window_forward() override { return false; }
    std::filesystem::path resource_dir() const override { return {}; }
    void spawn(std::function<void(std::stop_token)> work) override { uploads_.post(std::move(work)); }

    // Reads events_ without the lock, relying on wait_idle having seen the posted work end;
    // nothing else may emit meanwhile.
    std::vector<std::string> finish() {
        uploads_.wait_idle();
        return events_;
    }

private:
    UploadPool uploads_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace velmora::testing
