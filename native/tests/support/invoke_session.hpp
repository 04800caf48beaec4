#pragma once
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// The headless command driver kept running, so a test can act between two commands (play a
// sound, pull a device away). Event lines are collected apart from the answers.
class InvokeSession {
public:
    // `env` entries ("NAME=value") are added to the driver's environment; its log goes to `log_file`.
    InvokeSession(const std::vector<std::string>& env, const std::filesystem::path& log_file);
    ~InvokeSession();  // closes the driver's input and waits for it
    InvokeSession(const InvokeSession&) = delete;
    InvokeSession& operator=(const InvokeSession&) = delete;

    // Sends one line ("<command> <json>") and answers the driver's "OK ..." or "ERR ..." line.
    std::string call(const std::string& line);
    const std::vector<std::string>& events() const { return events_; }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    std::vector<std::string> events_;
};

}  // namespace velmora::testing
