/*
 * Supplies temporary folders, shell commands with captured output, one-shot runs of the command
 * driver and long JSON arrays. run_invoke builds on the first two: it writes the script into a
 * TempDir, redirects input and log to files there, and splits what run_capture returns into lines.
 */
#include "support/test_support.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace velmora::testing {

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so the string has to be writable and holds the real
    // name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string run_capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    int rc = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::vector<std::string> run_invoke(const std::string& script, const std::vector<std::string>& env, std::string* log,
                                    const std::filesystem::path& program) {
    TempDir dir;
    std::filesystem::path input = dir.path() / "script.txt";
    // The unnamed stream closes at the end of this statement, so the script is on disk before the
    // driver reads it.
    std::ofstream(input) << script;
    std::string command = "env";
    // The single quotes keep the shell from expanding a value; an entry must not contain one
    // itself.
    for (const auto& e : env) command += " '" + e + "'";
    std::filesystem::path log_file = dir.path() / "log.txt";
    command += " '" + (program.empty() ? std::string(VELMORA_INVOKE) : program.string()) + "' < '" + input.string() +
               "' 2>'" + log_file.string() + "'";
    std::istringstream out(run_capture(command));
    // The log has to be read before the return, when dir is removed with it.
    if (log != nullptr) {
        std::ifstream in(log_file);
        *log = std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

std::string long_array(std::string_view item, std::string_view odd_one, std::size_t n) {
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        // For a one-character item and n = 4 the values are 1, 38, 75 and 112; an odd one would
        // replace the 75 at index 2.
        text += i == n / 2 && !odd_one.empty() ? std::string(odd_one) : std::to_string((i * 37 + item.size()) % 256);
    }
    return text + "]";
}

}  // namespace velmora::testing
