#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

// A child process that could not be started.
class SpawnError : public std::runtime_error {
public:
    // `error_number` is the system's error number (ENOENT for a missing program), 0 when unknown.
    SpawnError(int error_number, const std::string& text) : std::runtime_error(text), error_number_(error_number) {}
    int error_number() const { return error_number_; }

private:
    int error_number_;
};

// What a child left behind when it ended.
struct ProcessResult {
    int wait_status = 0;  // the raw wait status
    std::string out;      // standard output, bytes as written
    std::string err;      // standard error, bytes as written

    bool exited() const;
    // The exit code, or -1 when the child was ended by a signal.
    int exit_code() const;
    // Exited normally with status 0.
    bool success() const { return exited() && exit_code() == 0; }
};

// Runs argv[0] (a path, or a bare name looked up on the search path) with an empty standard
// input, collects both outputs whole and waits for the end. Throws SpawnError when it cannot start.
ProcessResult run_to_completion(const std::vector<std::string>& argv);

}  // namespace velmora
