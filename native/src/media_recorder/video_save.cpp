/*
 * Stores a video received from the page as one webm file in the recordings folder, either step by
 * step (create the file, append batches, check the result) or in a single call. Each step works
 * out the path again from the name through `video_file` and leaves no descriptor open behind it,
 * so the caller must pass the same name to every step. Failures found here are thrown as
 * `MediaError`, with the step named at the front of the text.
 */
#include "media_recorder/video_save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "media_recorder/recordings_dir.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora::media_recorder {
namespace {

namespace fs = std::filesystem;

// The video file for a page-given name; `folder_prefix` opens the text of a folder failure.
fs::path video_file(std::string_view filename, std::string_view folder_prefix) {
    fs::path folder;
    try {
        // Only a `MediaError` from preparing the folder gets the prefix; `file_in_folder` is
        // called outside the try, so anything it throws passes through unchanged.
        folder = ensure_recordings_dir();
    } catch (const MediaError& e) {
        throw MediaError(std::string(folder_prefix) + e.what());
    }
    return file_in_folder(folder, filename, "webm");
}

// An open file descriptor, closed with the object.
class File {
public:
    // Opens without following a link at the last component, so nothing lands outside the folder;
    // a FIFO or anything else that is not a regular file is refused at once.
    File(const fs::path& path, int flags) {
        auto opened = open_for_writing(path, flags);
        if (opened)
            fd_ = *opened;
        else
            error_ = opened.error();
    }
    // Takes over a descriptor already open.
    explicit File(int fd) : fd_(fd) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor number a second time, perhaps after the system had
    // given it to another file.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Why the open failed.
    const std::string& error() const { return error_; }

    // Writes every byte; false with errno set on failure.
    bool write_all(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                // A signal came before any byte was written, so the same range is tried again.
                if (errno == EINTR) continue;
                return false;
            }
            // The system may accept fewer bytes than asked: of 1000 bytes with 600 taken, the next
            // round writes the 400 that start at offset 600.
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::string error_;
};

// Answers the path of a finished, non-empty video file.
std::string checked_video(const fs::path& path) {
    // With an error code passed in, `file_size` reports a missing file through `ec` rather than
    // its own exception, so the caller sees a `MediaError`.
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) throw MediaError("Failed to get file metadata: " + os_error_text(ec));
    if (size == 0) throw MediaError("Video file was created but is empty");
    log_out("Video saved successfully: " + path_text(path) + " (" + std::to_string(size) + " bytes)");
    return path_text(path);
}

}  // namespace

InitVideoRecordingSaveResponse init_video_recording_save(std::string_view filename) {
    log_out("Initializing video recording save: " + lossy_utf8(filename));
    fs::path path = video_file(filename, "Failed to create recordings directory: ");
    log_out("Will save to: " + path_text(path));
    // The descriptor is closed on return; what remains is an empty file, which holds the name
    // until the first batch is appended.
    File file(path, O_CREAT | O_EXCL);
    if (!file.is_open()) throw MediaError("Failed to create video file: " + file.error());
    return {path_text(path)};
}

void append_video_chunks(std::string_view filename, const std::vector<Chunk>& chunks, std::uint32_t batch_index,
                         std::uint32_t total_batches) {
    // Widened before adding 1, so that the highest index, 4294967295, is logged as 4294967296
    // rather than wrapping to 0.
    log_out("Appending video chunks - batch " + std::to_string(std::uint64_t(batch_index) + 1) + "/" +
            std::to_string(total_batches) + " (" + std::to_string(chunks.size()) + " chunks)");
    fs::path path = video_file(filename, "Failed to get recordings directory: ");
    // O_APPEND puts each write at the current end of the file, so batches land in the order of the
    // calls; the batch numbers are used for the log line alone.
    File file(path, O_CREAT | O_APPEND);
    if (!file.is_open()) throw MediaError("Failed to open file for appending: " + file.error());
    std::uint64_t written = 0;
    for (const Chunk& chunk : chunks) {
        // Chunks written before a failure stay in the file. The error text is built from errno
        // before unwinding closes the descriptor.
        if (!file.write_all(chunk.data(), chunk.size()))
            throw MediaError("Failed to write chunk: " + os_error_text(errno));
        written += chunk.size();
    }
    log_out("Wrote " + std::to_string(written) + " bytes to " + path_text(path));
}

std::string finalize_video_recording_save(std::string_view filename) {
    log_out("Finalizing video recording save: " + lossy_utf8(filename));
    return checked_video(video_file(filename, "Failed to create recordings directory: "));
}

std::string save_video_recording(const Chunk& bytes, std::string_view filename) {
    log_out("Saving video recording: " + lossy_utf8(filename) + " (" + std::to_string(bytes.size()) + " bytes)");
    fs::path path = video_file(filename, "Failed to create recordings directory: ");
    log_out("Saving to: " + path_text(path));
    auto created = create_at_free_name(path);
    if (!created) throw MediaError("Failed to write video file: " + created.error());
    // Ownership passes to `File` at once, so the throw below also closes the descriptor.
    File file(created->fd);
    if (!file.write_all(bytes.data(), bytes.size()))
        throw MediaError("Failed to write video file: " + os_error_text(errno));
    // Uses the name really taken, which may be a numbered one, not the name asked for. The bytes
    // went straight to `write` with no buffer in between, so the size is right although the file
    // is still open.
    return checked_video(created->path);
}

}  // namespace velmora::media_recorder
