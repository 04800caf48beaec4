#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// How a child that ran to completion ended, with everything it wrote.
struct ChildOutcome {
    std::optional<int> exit_code;  // none when a signal ended it
    std::string out;               // standard output, raw bytes
    std::string err;               // standard error, raw bytes
    bool timed_out = false;        // killed at its time limit (a line saying so ends `err`)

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

// How long a child that is no recording may run (a probe, a version or device query).
inline constexpr std::chrono::seconds child_time_limit{60};

// Runs `program` with `args` (one item per argument, no shell) to completion: standard input
// reads end of file, both outputs are drained while it runs and collected whole.
// `program` is an absolute path, or a bare name looked up on the search path.
// Blocks the calling thread; a child still running at `time_limit` is killed and the outcome says
// so. Safe on any thread.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::seconds time_limit = child_time_limit);

// A long-running child with pipes on all three standard streams. Its standard output is read
// and dropped and its standard error kept in a bounded buffer while it runs, so the child never
// stalls on a full pipe. The child is killed (if still running) and reaped when this is dropped.
class RunningChild {
public:
    // Starts `argv` (argv[0] a path or a bare name on the search path); throws ChildStartError.
    explicit RunningChild(const std::vector<std::string>& argv);
    RunningChild(RunningChild&&) noexcept;
    RunningChild& operator=(RunningChild&&) noexcept;
    ~RunningChild();

    // Writes to the child's standard input; false when the pipe is closed or the write fails.
    bool write_input(std::string_view bytes);
    // Closes the child's standard input (the child reads end of file).
    void close_input();
    // Whether the child has ended; never blocks.
    bool has_ended() const;
    // Sends SIGKILL; nothing happens once the child has ended.
    void kill();
    // Blocks until the child has ended and been reaped; answers the raw wait status.
    int wait();
    // The last `stderr_limit` bytes of standard error read so far. `settle` gives the readers that
    // long to reach the end of an ended child's output first.
    std::string error_output(std::chrono::milliseconds settle = std::chrono::milliseconds(0));

    static constexpr std::size_t stderr_limit = 256 * 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
