#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora {

struct WavSpec {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// Writes a 16-bit integer PCM WAV file through a buffer. The header on disk is rewritten by every
// flush, so the file is valid up to the last flush even if the program dies afterwards.
class WavWriter {
public:
    // The most sample data a WAV file can describe (its sizes are 32-bit).
    static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

    // Creates a new file at `path` or, where that name is taken, at the first free `_2`, `_3` name
    // after it (create_at_free_name: nothing that stands is opened or emptied), and writes its
    // header; path() answers the name taken. Throws std::runtime_error.
    WavWriter(const std::filesystem::path& path, WavSpec spec, std::uint64_t max_data_bytes = kMaxDataBytes);
    // Finalizes the file if that has not been done, ignoring failures.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends samples. Returns false when some were refused: after a failed write, or beyond the
    // size limit (the samples up to the limit are kept).
    bool write(std::span<const std::int16_t> samples);
    // Pushes buffered samples to the file and brings the header up to date. Throws on failure.
    void flush();
    // Flushes and closes the file. Throws on failure; the file is closed in every case.
    void finalize();

    // The first failed write, as a text naming the file.
    const std::optional<std::string>& failure() const { return failure_; }
    bool limit_reached() const { return limit_reached_; }
    // The length of sound that has reached the file, in seconds (whole frames).
    double seconds() const { return double(disk_bytes_ / block_align_) / sample_rate_; }
    // The file written, which may be a free name after the one asked for.
    const std::filesystem::path& path() const { return path_; }

private:
    bool drain();
    void write_sizes();

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint16_t block_align_;
    std::uint32_t sample_rate_;
    std::uint64_t max_data_bytes_;
    std::vector<unsigned char> buffer_;
    std::uint64_t accepted_bytes_ = 0;  // given to the writer and not refused
    std::uint64_t disk_bytes_ = 0;      // sample bytes that reached the file
    std::optional<std::string> failure_;
    bool limit_reached_ = false;
};

}  // namespace velmora
