/*
 * Runs child processes through GLib's `GSubprocess` in two ways. `run_child` blocks until the
 * child is done and collects both outputs, while a watchdog thread enforces the time limit.
 * `RunningChild` keeps a child going in the background with three threads, one waiting for its end
 * and one reading each output pipe; they publish their results under one mutex and signal a shared
 * condition variable, on which `wait` and `error_output` sleep. Start failures in both go through
 * `start_error`.
 */
#include "platform/child_process.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace {

using ProcessPtr = GObjectPtr<GSubprocess>;
using CancellablePtr = GObjectPtr<GCancellable>;

// GLib reports spawn failures in its own codes; give them back their error numbers.
int spawn_errno(int code) {
    switch (code) {
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
        case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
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
        // 0 means no matching error number; `start_error` then falls back to GLib's own message.
        default: return 0;
    }
}

// The domain is checked first because GLib codes have a meaning only within their domain. A
// missing program gives G_SPAWN_ERROR_NOENT, hence ENOENT with the system's text for it.
ChildStartError start_error(const GError* error) {
    if (error->domain == G_SPAWN_ERROR) {
        if (int number = spawn_errno(error->code); number != 0) return ChildStartError(os_error_text(number), number);
    }
    return ChildStartError(error->message);
}

// Copies the bytes and leaves ownership with the caller. GLib may answer a null pointer for zero
// bytes, which must not reach the string constructor; the explicit size keeps NUL bytes in the
// output.
std::string take(GBytes* bytes) {
    if (bytes == nullptr) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data == nullptr ? "" : data, size);
}

}  // namespace

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::seconds time_limit) {
    std::vector<const gchar*> argv;
    // Two extra places: the program name in front and the null that ends the array. The entries
    // point into the caller's strings, which outlive the call.
    argv.reserve(args.size() + 2);
    argv.push_back(program.c_str());
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    GError* raw_error = nullptr;
    // Without a stdin flag the child's standard input is /dev/null.
    ProcessPtr process(g_subprocess_newv(
        argv.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &raw_error));
    if (!process) {
        GErrorPtr error(raw_error);
        throw start_error(error.get());
    }

    // Kills the child at its time limit; the pipes then close and the read below ends.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool killed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate also covers a child that finished before this thread began to wait: `done`
        // is already true and the wait returns at once.
        if (finished.wait_for(lock, time_limit, [&] { return done; })) return;
        killed = true;
        g_subprocess_force_exit(process.get());
    });
    GBytes* raw_out = nullptr;
    GBytes* raw_err = nullptr;
    // Reads both pipes together until they close, then reaps the child.
    gboolean ok = g_subprocess_communicate(process.get(), nullptr, nullptr, &raw_out, &raw_err, &raw_error);
    {
        // Set under the mutex so that the watchdog cannot miss the change between testing `done`
        // and going to sleep.
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    // The watchdog refers to locals of this function, so it must end before they go. After the
    // join, `killed` can be read without the lock.
    watchdog.join();
    GBytesPtr out(raw_out);
    GBytesPtr err(raw_err);
    if (!ok) {
        GErrorPtr error(raw_error);
        // After a failed read the child may still be running; it is killed and reaped before the
        // error is thrown.
        g_subprocess_force_exit(process.get());
        g_subprocess_wait(process.get(), nullptr, nullptr);
        throw start_error(error.get());
    }

    ChildOutcome outcome;
    // GLib allows the exit status to be asked for only after a normal exit; after a signal
    // `exit_code` stays empty.
    if (g_subprocess_get_if_exited(process.get())) outcome.exit_code = g_subprocess_get_exit_status(process.get());
    outcome.out = take(out.get());
    outcome.err = take(err.get());
    if (killed) {
        outcome.timed_out = true;
        // Cleared even if the child managed to exit by itself just as the limit passed, so a
        // timed-out outcome never counts as succeeded.
        outcome.exit_code.reset();
        outcome.err +=
            "\n" + program + " was killed: it did not end within " + std::to_string(time_limit.count()) + " seconds\n";
    }
    return outcome;
}

// Holds the state shared between the caller and the three threads. The threads capture `this`, so
// it lives at a fixed heap address and moving a `RunningChild` moves just the pointer.
struct RunningChild::Impl {
    ProcessPtr process;
    CancellablePtr cancel{g_cancellable_new()};
    mutable std::mutex mutex;  // the fields below but input_closed
    std::condition_variable changed;
    std::mutex input_mutex;  // writes to standard input and input_closed
    bool ended = false;
    int status = 0;
    int open_readers = 2;
    bool input_closed = false;
    std::string err;
    std::thread waiter;
    std::thread out_reader;
    std::thread err_reader;

    // The threads start in the body, when every member they use has been initialised.
    explicit Impl(ProcessPtr p) : process(std::move(p)) {
        waiter = std::thread([this] {
            // Returns once GLib has reaped the child.
            g_subprocess_wait(process.get(), nullptr, nullptr);
            std::lock_guard lock(mutex);
            ended = true;
            status = g_subprocess_get_status(process.get());
            changed.notify_all();
        });
        out_reader = std::thread([this] { read_to_end(g_subprocess_get_stdout_pipe(process.get()), false); });
        err_reader = std::thread([this] { read_to_end(g_subprocess_get_stderr_pipe(process.get()), true); });
    }

    ~Impl() {
        // The order matters: the kill lets the waiter finish, and the cancel releases readers
        // still blocked on a pipe. Joining before either step could block without end.
        g_subprocess_force_exit(process.get());
        waiter.join();
        // A grandchild may still hold the pipes open: stop reading rather than wait for it.
        g_cancellable_cancel(cancel.get());
        out_reader.join();
        err_reader.join();
    }

    void read_to_end(GInputStream* stream, bool keep) {
        char buffer[16384];
        for (;;) {
            gssize n = g_input_stream_read(stream, buffer, sizeof buffer, cancel.get(), nullptr);
            // 0 is end of file and a negative count an error or the cancel; each ends the reader.
            if (n <= 0) break;
            if (!keep) continue;
            std::lock_guard lock(mutex);
            err.append(buffer, static_cast<std::size_t>(n));
            // Drops the oldest bytes and keeps the tail: with the limit at 262144, a buffer grown
            // to 263000 loses its first 856.
            if (err.size() > stderr_limit) err.erase(0, err.size() - stderr_limit);
        }
        std::lock_guard lock(mutex);
        --open_readers;
        changed.notify_all();
    }
};

RunningChild::RunningChild(const std::vector<std::string>& argv) {
    std::vector<const gchar*> raw;
    raw.reserve(argv.size() + 1);
    for (const auto& a : argv) raw.push_back(a.c_str());
    raw.push_back(nullptr);
    GError* raw_error = nullptr;
    ProcessPtr process(
        g_subprocess_newv(raw.data(),
                          GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                           G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &raw_error));
    if (!process) {
        GErrorPtr error(raw_error);
        throw start_error(error.get());
    }
    impl_ = std::make_unique<Impl>(std::move(process));
}

// Defaulted here, where `Impl` is complete, as its deletion requires. Assigning over a running
// child destroys its `Impl` and so kills it. A moved-from object has no `Impl` and may only be
// destroyed or assigned to.
RunningChild::RunningChild(RunningChild&&) noexcept = default;
RunningChild& RunningChild::operator=(RunningChild&&) noexcept = default;
RunningChild::~RunningChild() = default;

bool RunningChild::write_input(std::string_view bytes) {
    // A write can block while the child does not read. The separate mutex keeps `has_ended`,
    // `wait` and the reader threads going meanwhile; `close_input` does have to wait for it.
    std::lock_guard lock(impl_->input_mutex);
    if (impl_->input_closed) return false;
    gsize written = 0;
    return g_output_stream_write_all(g_subprocess_get_stdin_pipe(impl_->process.get()), bytes.data(), bytes.size(),
                                     &written, nullptr, nullptr);
}

void RunningChild::close_input() {
    std::lock_guard lock(impl_->input_mutex);
    if (impl_->input_closed) return;
    impl_->input_closed = true;
    g_output_stream_close(g_subprocess_get_stdin_pipe(impl_->process.get()), nullptr, nullptr);
}

bool RunningChild::has_ended() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ended;
}

void RunningChild::kill() { g_subprocess_force_exit(impl_->process.get()); }

int RunningChild::wait() {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [this] { return impl_->ended; });
    return impl_->status;
}

std::string RunningChild::error_output(std::chrono::milliseconds settle) {
    std::unique_lock lock(impl_->mutex);
    // Returns early once both readers are done. If `settle` runs out first, the text read so far
    // is answered.
    impl_->changed.wait_for(lock, settle, [this] { return impl_->open_readers == 0; });
    return impl_->err;
}

}  // namespace velmora
