#pragma once
#include <cstdio>
#include <string_view>

namespace velmora {

// One log line on standard output (steps) or standard error (failures), written in one piece.
inline void log_out(std::string_view line) {
    std::fprintf(stdout, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}
inline void log_err(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace velmora
