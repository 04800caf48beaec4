/*
 * Creates, opens and renames files by letting the system call itself decide whether a name is
 * free. No separate look beforehand is made, so another process cannot slip in between test and
 * use. Errors come back as numbers or `Result` failures, not as exceptions thrown for a failed
 * system call.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora {

int probe_writable_folder(const std::filesystem::path& folder) {
    // Shared by all threads, so two probes in one process get different names; the process id
    // separates processes.
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path probe =
            folder / (".write_test-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;  // someone else's name
        if (fd < 0) return errno;
        int err = ::write(fd, "test", 4) == 4 ? 0 : (errno != 0 ? errno : EIO);
        // An earlier write error is kept, since it came first; a close error counts only after a
        // good write.
        if (::close(fd) != 0 && err == 0) err = errno;
        ::unlink(probe.c_str());
        return err;
    }
    return EEXIST;
}

Result<int> open_for_writing(const std::filesystem::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    // A FIFO with no reader refuses a non-blocking open with ENXIO.
    if (fd < 0) return Failure{errno == ENXIO ? "not a regular file" : os_error_text(errno)};
    struct stat info {};
    // Checks the open descriptor rather than the path, so the file tested is the very one that
    // will be written.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{"not a regular file"};
    }
    return fd;
}

std::filesystem::path numbered_name(const std::filesystem::path& path, int n) {
    if (n == 1) return path;
    // Only the last extension is split off: "a.tar.gz" with 2 becomes "a.tar_2.gz".
    return path.parent_path() / (path.stem().string() + "_" + std::to_string(n) + path.extension().string());
}

Result<NewFile> create_at_free_name(const std::filesystem::path& path) {
    for (int n = 1; n <= kFreeNames; ++n) {
        std::filesystem::path name = numbered_name(path, n);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return Failure{os_error_text(errno)};
        if (n > 1)
            log_out("A file named " + path_text(path) + " is there already and stays; the new file takes " +
                    path_text(name));
        return NewFile{fd, std::move(name)};
    }
    return Failure{"the name and the next " + std::to_string(kFreeNames - 1) + " after it are taken"};
}

int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS can mean that the no-replace rename is not supported here; other errors are
    // final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // `link` fails with EEXIST on a taken name, so the fallback does not replace anything either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace velmora
