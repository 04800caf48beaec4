#pragma once
#include <cstdio>
#include <string>

namespace velmora::audio_log {

// One line on standard output.
inline void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One line on standard error.
inline void warn(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

// A float with a fixed number of decimals: fixed(0.25f, 3) is "0.250".
inline std::string fixed(float value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
    return buf;
}

}  // namespace velmora::audio_log
