#include "platform/child_process.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/text.hpp"

namespace velmora {
namespace {

template <class T, void (*Free)(T*)>
struct GDeleter {
    void operator()(T* p) const { Free(p); }
};
using ErrorPtr = std::unique_ptr<GError, GDeleter<GError, g_error_free>>;
using BytesPtr = std::unique_ptr<GBytes, GDeleter<GBytes, g_bytes_unref>>;

void unref_object(GSubprocess* p) { g_object_unref(p); }
using ProcessPtr = std::unique_ptr<GSubprocess, GDeleter<GSubprocess, unref_object>>;

// GLib reports spawn failures in its own codes; give them back their error numbers.
int spawn_errno(int code) {
    switch (code) {
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
        case G_SPAWN_ERROR_2BIG: return E2BIG;
        case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
        case G_SPAWN_ERROR_LOOP: return ELOOP;
        case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
        case G_SPAWN_ERROR_IO: return EIO;
        case G_SPAWN_ERROR_NFILE: return ENFILE;
        case G_SPAWN_ERROR_MFILE: return EMFILE;
        case G_SPAWN_ERROR_INVAL: return EINVAL;
        case G_SPAWN_ERROR_ISDIR: return EISDIR;
        case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
        case G_SPAWN_ERROR_NOMEM: return ENOMEM;
        default: return 0;
    }
}

ChildStartError start_error(const GError* error) {
    if (error->domain == G_SPAWN_ERROR) {
        if (int number = spawn_errno(error->code); number != 0) return ChildStartError(os_error_text(number), number);
    }
    return ChildStartError(error->message);
}

std::string take(GBytes* bytes) {
    if (bytes == nullptr) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data == nullptr ? "" : data, size);
}

}  // namespace

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args) {
    std::vector<const gchar*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(program.c_str());
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    GError* raw_error = nullptr;
    // Without a stdin flag the child's standard input is /dev/null.
    ProcessPtr process(g_subprocess_newv(argv.data(),
                                         GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                          G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                         &raw_error));
    if (!process) {
        ErrorPtr error(raw_error);
        throw start_error(error.get());
    }

    GBytes* raw_out = nullptr;
    GBytes* raw_err = nullptr;
    // Reads both pipes together until they close, then reaps the child.
    gboolean ok = g_subprocess_communicate(process.get(), nullptr, nullptr, &raw_out, &raw_err, &raw_error);
    BytesPtr out(raw_out);
    BytesPtr err(raw_err);
    if (!ok) {
        ErrorPtr error(raw_error);
        g_subprocess_force_exit(process.get());
        g_subprocess_wait(process.get(), nullptr, nullptr);
        throw start_error(error.get());
    }

    ChildOutcome outcome;
    if (g_subprocess_get_if_exited(process.get())) outcome.exit_code = g_subprocess_get_exit_status(process.get());
    outcome.out = take(out.get());
    outcome.err = take(err.get());
    return outcome;
}

}  // namespace velmora
