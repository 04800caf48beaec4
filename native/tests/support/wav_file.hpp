/*
 * Reads a whole file into memory, takes the fields from fixed offsets of a 44-byte header and
 * copies the samples out once the checks hold. Callers have to look at valid first: channels and
 * sample_rate are also filled in when a check fails.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::testing {

// A 16-bit PCM WAV file as read back from disk, with its header checked for consistency.
struct WavFile {
    bool valid = false;  // RIFF/WAVE, integer PCM, 16 bits, sizes agree with the file
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::vector<std::int16_t> samples;

    static WavFile read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        WavFile w;
        if (bytes.size() < 44) return w;
        // Puts the value together from single bytes, low byte first, so it does not depend on the
        // host's byte order.
        auto u16 = [&](std::size_t at) {
            return static_cast<std::uint16_t>((unsigned char)bytes[at] | ((unsigned char)bytes[at + 1] << 8));
        };
        auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(u16(at) | (std::uint32_t(u16(at + 2)) << 16));
        };
        w.channels = u16(22);
        w.sample_rate = u32(24);
        std::uint32_t data = u32(40);
        // For 2 channels at 48000 Hz, offset 32 must hold 4 and offset 28 must hold 192000. The
        // last check keeps the memcpy below inside bytes.
        w.valid = bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "WAVEfmt ") == 0 &&
                  bytes.compare(36, 4, "data") == 0 && u16(20) == 1 && u16(34) == 16 && u16(32) == w.channels * 2 &&
                  u32(28) == w.sample_rate * w.channels * 2 && u32(4) == 36 + data && data % (w.channels * 2u) == 0 &&
                  data <= bytes.size() - 44;
        if (!w.valid) return w;
        w.samples.resize(data / 2);
        std::memcpy(w.samples.data(), bytes.data() + 44, data);
        return w;
    }
};

}  // namespace velmora::testing
