#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace velmora {

// The page's answers to the event "window-close-requested".
enum class CloseAnswer {
    close,      // close the window `main` now
    keep_open,  // keep it open; the next close request asks again
    asking,     // the question is up: later close requests put it forward until the page answers
};

// What command bodies may ask of the shell. The window shell and the headless driver implement it.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends a named event to every listener of the page, from any thread.
    // Fails when the event cannot be delivered.
    virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

    // Shows the window `main`, focuses it and takes it out of the minimised state.
    // Returns false when there is no such window.
    virtual bool bring_main_window_forward() = 0;

    // The page's answer to the event "window-close-requested". A shell without a window ignores it.
    virtual void answer_close_request(CloseAnswer answer) { (void)answer; }

    // The page says whether a stop of its recording is under way (its video still handed over or
    // joined): a close request then asks the page as while a recording runs.
    virtual void stop_under_way(bool under_way) { (void)under_way; }

    // The application's resource folder (on Linux the executable's folder).
    virtual std::filesystem::path resource_dir() const = 0;

    // Runs a background upload apart from the command workers; nothing waits for it. The token
    // asks it to end early (the upload pool's stop).
    virtual void spawn(std::function<void(std::stop_token)> work) = 0;
};

}  // namespace velmora
