/*
 * Runs a program to its end and hands back its raw wait status with both outputs.
 * `run_to_completion` starts the child through `spawn_child`, lets GLib feed and drain the pipes,
 * and copies the collected bytes into a `ProcessResult`. A failed start or a failed exchange
 * throws `SpawnError`, whereas a child that exits with a failure code is an ordinary result for
 * the caller to judge.
 */
#include "platform/process.hpp"

#include <gio/gio.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>

#include "platform/glib_ptr.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace {

int spawn_error_number(const GError* error) {
    // Codes from other GLib domains may have the same values with other meanings, so they get no
    // error number.
    if (error->domain != G_SPAWN_ERROR) return 0;
    switch (error->code) {
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
        case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
        case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_NOMEM: return ENOMEM;
        case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
        case G_SPAWN_ERROR_LOOP: return ELOOP;
        case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
        case G_SPAWN_ERROR_IO: return EIO;
        case G_SPAWN_ERROR_NFILE: return ENFILE;
        case G_SPAWN_ERROR_MFILE: return EMFILE;
        case G_SPAWN_ERROR_INVAL: return EINVAL;
        case G_SPAWN_ERROR_ISDIR: return EISDIR;
        case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
        default: return 0;
    }
}

std::string bytes_of(GBytes* bytes) {
    if (bytes == nullptr) return {};
    gsize size = 0;
    // The pointer may be null when there are no bytes, hence the empty text in its place below.
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data == nullptr ? "" : data, size);
}

SpawnError spawn_error(const GError* error) {
    int number = spawn_error_number(error);
    // A known number gives the system's text; otherwise GLib's message is used, passed through
    // `lossy_utf8`.
    return SpawnError(number, number != 0 ? os_error_text(number) : lossy_utf8(error->message));
}

GObjectPtr<GSubprocess> spawn_child(const std::vector<std::string>& argv, GSubprocessFlags flags) {
    std::vector<const gchar*> raw;
    // One extra place for the null that ends the array. The pointers borrow from `argv`, which
    // outlives the call.
    raw.reserve(argv.size() + 1);
    for (const auto& arg : argv) raw.push_back(arg.c_str());
    raw.push_back(nullptr);
    GErrorPtr error;
    GObjectPtr<GSubprocess> child(g_subprocess_newv(raw.data(), flags, error.out()));
    if (!child) throw spawn_error(error.get());
    return child;
}

}  // namespace

bool ProcessResult::exited() const { return WIFEXITED(wait_status); }

// A real exit code lies between 0 and 255, so -1 cannot be mistaken for one. A child killed by a
// signal gives -1.
int ProcessResult::exit_code() const { return exited() ? WEXITSTATUS(wait_status) : -1; }

ProcessResult run_to_completion(const std::vector<std::string>& argv) {
    auto child = spawn_child(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                    G_SUBPROCESS_FLAGS_STDERR_PIPE));
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    GErrorPtr error;
    // No input: standard input is closed at once.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> no_input(g_bytes_new(nullptr, 0), &g_bytes_unref);
    bool ok = g_subprocess_communicate(child.get(), no_input.get(), nullptr, &out, &err, error.out());
    // Taken over before the result is tested, so the buffers are released on the throwing path
    // too.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> out_owner(out, &g_bytes_unref);
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> err_owner(err, &g_bytes_unref);
    if (!ok) {
        // Reading the pipes failed: end the child so that it is not left behind, then report.
        g_subprocess_force_exit(child.get());
        // Reaps the killed child, which would otherwise not be waited for here.
        g_subprocess_wait(child.get(), nullptr, nullptr);
        throw SpawnError(0, lossy_utf8(error->message));
    }
    // `bytes_of` copies, so the result stays valid after the owners above release GLib's buffers.
    return ProcessResult{g_subprocess_get_status(child.get()), bytes_of(out), bytes_of(err)};
}

}  // namespace velmora
