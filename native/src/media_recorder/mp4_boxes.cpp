/*
 * Walks the top-level boxes of an MP4 file by their headers and can write a copy that leaves out
 * boxes repeated byte for byte. Opening accepts regular files only, and the walk gives up unless
 * the boxes fill the file exactly. The copy needs that list first: it decides which boxes to keep,
 * reading their bytes by offset, and creates the output only once a repeat is known. The kept
 * boxes are then copied in their original order.
 */
#include "media_recorder/mp4_boxes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/text.hpp"

namespace velmora::media_recorder {
namespace fs = std::filesystem;

namespace {

// Boxes larger than this are never compared: the repeats are small, and a large `mdat` that
// appeared twice would be no repeat of the recorder's.
constexpr std::uint64_t kLargestCompared = 64ull << 20;

// A file descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens a regular file for reading without waiting on a FIFO or a device; -1 otherwise.
int open_regular(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The check runs on the open descriptor, not on the path, so it describes the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Fills the whole buffer or answers false. pread may return fewer bytes than asked, so the loop
// goes on from where it stopped; end of file before `size` bytes is a failure. The descriptor's
// own position is neither used nor moved.
bool read_at(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* at = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The bytes 00 00 01 20 give 0x120, or 288. `count` may be at most 8, or the top bytes are shifted
// out.
std::uint64_t big_endian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

std::optional<std::vector<Mp4Box>> boxes_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    std::vector<Mp4Box> boxes;
    for (std::uint64_t offset = 0; offset < length;) {
        unsigned char header[16];
        if (length - offset < 8 || !read_at(fd, offset, header, 8)) return std::nullopt;
        Mp4Box box;
        box.offset = offset;
        box.size = big_endian(header, 4);
        std::memcpy(box.type, header + 4, 4);
        std::uint64_t header_size = 8;
        // A size field of 1 means that the real size is in the 8 bytes after the type, which makes
        // the header 16 bytes long.
        if (box.size == 1) {
            if (length - offset < 16 || !read_at(fd, offset + 8, header + 8, 8)) return std::nullopt;
            box.size = big_endian(header + 8, 8);
            header_size = 16;
        } else if (box.size == 0) {
            box.size = length - offset;  // the last box runs to the end of the file
        }
        // A size below the header's would put the next offset inside this header, and a 64-bit
        // size of 0 would never advance. Comparing with the bytes left, instead of adding to the
        // offset, cannot overflow and keeps `offset` within `length`, which the subtractions above
        // rely on.
        if (box.size < header_size || box.size > length - offset) return std::nullopt;
        if (boxes.empty() && std::string_view(box.type, 4) != "ftyp") return std::nullopt;
        boxes.push_back(box);
        offset += box.size;
    }
    if (boxes.empty()) return std::nullopt;
    return boxes;
}

// Holds the whole box in memory, so the caller checks the size against kLargestCompared first.
std::optional<std::string> contents(int fd, const Mp4Box& box) {
    std::string bytes(box.size, '\0');
    if (!read_at(fd, box.offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::vector<Mp4Box>> read_top_level_boxes(const fs::path& file) {
    Fd fd(open_regular(file));
    if (fd.get() < 0) return std::nullopt;
    return boxes_of(fd.get());
}

bool write_without_repeated_boxes(const fs::path& file, const fs::path& cleaned) {
    Fd in(open_regular(file));
    if (in.get() < 0) return false;
    auto boxes = boxes_of(in.get());
    if (!boxes) return false;

    // Boxes seen so far by (type, size, hash of the bytes); an exact repeat of one is dropped.
    // Only positions are kept: an earlier box is read again when one of the same key shows up.
    std::map<std::tuple<std::string, std::uint64_t, std::size_t>, std::vector<const Mp4Box*>> seen;
    // These pointers, like those in `seen`, point into `boxes`, which must not change while they
    // are in use.
    std::vector<const Mp4Box*> kept;
    bool dropped = false;
    for (const Mp4Box& box : *boxes) {
        // Such a box is kept unread and never entered in `seen`.
        if (box.size > kLargestCompared) {
            kept.push_back(&box);
            continue;
        }
        auto bytes = contents(in.get(), box);
        if (!bytes) return false;
        auto& same_key = seen[{std::string(box.type, 4), box.size, std::hash<std::string>{}(*bytes)}];
        bool repeat = false;
        // An equal hash only picks the candidates; the bytes decide. An earlier box that can no
        // longer be read compares unequal, so the current one is kept.
        for (const Mp4Box* earlier : same_key) repeat = repeat || contents(in.get(), *earlier) == bytes;
        if (repeat) {
            dropped = true;
            continue;
        }
        same_key.push_back(&box);
        kept.push_back(&box);
    }
    if (!dropped) return false;

    // O_EXCL makes an existing `cleaned` an error, so nothing is overwritten, not even when
    // `cleaned` names the input itself.
    Fd out(::open(cleaned.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) throw std::runtime_error("cannot create " + path_text(cleaned) + ": " + os_error_text(errno));
    std::string buffer(1 << 20, '\0');
    for (const Mp4Box* box : kept) {
        for (std::uint64_t done = 0; done < box->size;) {
            // A box of 2.5 MiB goes out in parts of 1, 1 and 0.5 MiB, so even a huge box needs
            // only the one buffer.
            std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), box->size - done));
            if (!read_at(in.get(), box->offset + done, buffer.data(), part))
                throw std::runtime_error("cannot read " + path_text(file));
            for (std::size_t written = 0; written < part;) {
                ssize_t n = ::write(out.get(), buffer.data() + written, part - written);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw std::runtime_error("cannot write " + path_text(cleaned) + ": " + os_error_text(errno));
                written += static_cast<std::size_t>(n);
            }
            done += part;
        }
    }
    return true;
}

}  // namespace velmora::media_recorder
