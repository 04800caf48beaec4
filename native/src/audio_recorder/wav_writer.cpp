/*
 * Streams 16-bit samples into a WAV file through a 64 KiB buffer. The constructor writes a header
 * with zero sizes, write fills the buffer, drain empties it behind the bytes already on disk, and
 * write_sizes then patches the two size fields. Two counters split the work: accepted_bytes_
 * enforces the size limit, disk_bytes_ sets the next file offset and the sizes in the header.
 * After a failed drain, failure_ makes later writes refuse samples, while flush still brings the
 * header up to date.
 */
#include "audio_recorder/wav_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::size_t kBufferBytes = 64 * 1024;

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = v & 0xff;
    p[1] = v >> 8;
}

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}

// Writes all bytes at the offset; returns the errno of a failure, or 0.
int write_all_at(int fd, const unsigned char* data, std::size_t size, off_t offset, std::size_t* done) {
    *done = 0;
    // pwrite may store fewer bytes than asked, so the loop goes on from where it stopped. The
    // count in done stays correct on failure too, and drain relies on that.
    while (*done < size) {
        ssize_t n = pwrite(fd, data + *done, size - *done, offset + static_cast<off_t>(*done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this, a write that makes no progress would repeat forever.
        if (n == 0) return EIO;
        *done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, WavSpec spec, std::uint64_t max_data_bytes)
    : block_align_(static_cast<std::uint16_t>(spec.channels * 2)), sample_rate_(spec.sample_rate) {
    // This must come before the division below: with no channels, block_align_ is 0.
    if (spec.channels == 0 || spec.sample_rate == 0)
        throw std::runtime_error("invalid WAV format: no channels or no sample rate");
    // The limit is rounded down to whole frames, so that reaching it cannot cut a frame. In stereo
    // a frame is 4 bytes, so a limit of 10 becomes 8.
    max_data_bytes_ = std::min(max_data_bytes, kMaxDataBytes) / block_align_ * block_align_;
    buffer_.reserve(kBufferBytes);
    auto created = create_at_free_name(path);
    if (!created) throw std::runtime_error("Failed to create " + path_text(path) + ": " + created.error());
    fd_ = created->fd;
    path_ = std::move(created->path);

    unsigned char h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 while there are no samples.
    put32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // integer PCM
    put16(h + 22, spec.channels);
    put32(h + 24, spec.sample_rate);
    put32(h + 28, spec.sample_rate * block_align_);
    put16(h + 32, block_align_);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, 0);
    std::size_t done;
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    if (int err = write_all_at(fd_, h, sizeof h, 0, &done)) {
        ::close(fd_);
        ::unlink(path_.c_str());  // a file without its header is no recording
        throw std::runtime_error("Failed to write " + path_text(path_) + ": " + os_error_text(err));
    }
}

WavWriter::~WavWriter() {
    try {
        if (fd_ >= 0) finalize();
    } catch (...) {
    }
}

bool WavWriter::write(std::span<const std::int16_t> samples) {
    if (failure_ || fd_ < 0) return false;
    // Room is counted in samples of 2 bytes. With a limit of 8 and 4 bytes accepted, 2 samples
    // fit; of 3 offered, 2 are kept and the call returns false.
    std::uint64_t room = (max_data_bytes_ - accepted_bytes_) / 2;
    bool all = samples.size() <= room;
    if (!all) {
        samples = samples.first(room);
        limit_reached_ = true;
    }
    // The file is little-endian, like the machines this runs on: samples are copied as they are.
    static_assert(std::endian::native == std::endian::little);
    auto bytes = std::as_bytes(samples);
    while (!bytes.empty()) {
        if (buffer_.size() == kBufferBytes && !drain()) return false;
        std::size_t n = std::min(bytes.size(), kBufferBytes - buffer_.size());
        auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
        buffer_.insert(buffer_.end(), from, from + n);
        bytes = bytes.subspan(n);
    }
    accepted_bytes_ += samples.size() * 2;
    return all;
}

bool WavWriter::drain() {
    if (buffer_.empty()) return true;
    std::size_t done;
    int err = write_all_at(fd_, buffer_.data(), buffer_.size(), kHeaderBytes + disk_bytes_, &done);
    // Counted even when the write failed, so the header can still describe the samples that did
    // arrive.
    disk_bytes_ += done;
    buffer_.clear();
    if (err != 0) {
        failure_ = "Failed to write " + path_text(path_) + ": " + os_error_text(err);
        return false;
    }
    return true;
}

void WavWriter::write_sizes() {
    // Only whole frames count, so a partly written frame never shows in the header.
    auto data = static_cast<std::uint32_t>(disk_bytes_ / block_align_ * block_align_);
    unsigned char riff[4], size[4];
    // With 10 bytes on disk in stereo, data is 8 and the RIFF size 44.
    put32(riff, 36 + data);
    put32(size, data);
    std::size_t done;
    int err = write_all_at(fd_, riff, 4, 4, &done);
    if (err == 0) err = write_all_at(fd_, size, 4, 40, &done);
    if (err != 0)
        throw std::runtime_error("Failed to update the header of " + path_text(path_) + ": " + os_error_text(err));
}

void WavWriter::flush() {
    if (fd_ < 0) throw std::runtime_error("the file " + path_text(path_) + " is already closed");
    // After an earlier failure nothing more is written as sample data, but the header is still
    // updated before the throw.
    bool drained = failure_ ? (buffer_.clear(), false) : drain();
    write_sizes();
    if (!drained) throw std::runtime_error(*failure_);
}

void WavWriter::finalize() {
    if (fd_ < 0) return;
    std::optional<std::string> problem;
    try {
        flush();
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (::close(fd_) != 0 && !problem) problem = "Failed to close " + path_text(path_) + ": " + os_error_text(errno);
    // Cleared before the throw, so the destructor does not close the descriptor a second time.
    fd_ = -1;
    if (problem) throw std::runtime_error(*problem);
}

}  // namespace velmora
