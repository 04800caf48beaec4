#pragma once
#include <cstdio>
#include <string>

namespace velmora::audio_log {

// A float with a fixed number of decimals: fixed(0.25f, 3) is "0.250".
inline std::string fixed(float value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
    return buf;
}

}  // namespace velmora::audio_log
