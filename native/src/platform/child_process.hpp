#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

// How a child that ran to completion ended, with everything it wrote.
struct ChildOutcome {
    std::optional<int> exit_code;  // none when a signal ended it
    std::string out;               // standard output, raw bytes
    std::string err;               // standard error, raw bytes

    bool succeeded() const { return exit_code == 0; }
};

// The child could not be started or waited for; what() is the operating-system error text,
// "<description> (os error <n>)" where the cause is an error number.
class ChildStartError : public std::runtime_error {
public:
    explicit ChildStartError(const std::string& text, int error_number = 0)
        : std::runtime_error(text), error_number_(error_number) {}
    // The system's error number (ENOENT for a missing program), 0 when there is none.
    int error_number() const { return error_number_; }

private:
    int error_number_;
};

// Runs `program` with `args` (one item per argument, no shell) to completion: standard input
// reads end of file, both outputs are drained while it runs and collected whole.
// `program` is an absolute path, or a bare name looked up on the search path.
// Blocks the calling thread, with no time limit; safe on any thread.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args);

}  // namespace velmora
