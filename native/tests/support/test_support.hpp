#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command/json_parse.hpp"

namespace velmora::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs the headless command driver on a script; returns its standard output lines.
// `env` entries ("NAME=value") are added to the driver's environment (HOME, for example);
// `log`, when given, receives the program's log lines (standard output and error).
// `program`, when given, is a copy of the driver to run instead (its folder is its resource folder).
std::vector<std::string> run_invoke(const std::string& script, const std::vector<std::string>& env = {},
                                    std::string* log = nullptr, const std::filesystem::path& program = {});

// A long JSON array of byte values; `odd_one`, when given, stands in its middle.
std::string long_array(std::string_view item, std::string_view odd_one = "", std::size_t n = kByteArrayMinLength);

// Runs a command line through /bin/sh and returns its standard output.
std::string run_capture(const std::string& command, int* status = nullptr);

// Waits for a condition that does not depend on speed, only on progress; gives up after a minute.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace velmora::testing
