/*
 * Records audio through PulseAudio's threaded main loop. Listing opens a short-lived connection
 * and copies what the server tells about its sources; a stream opens a connection of its own and
 * stays corked until play(). Samples travel on the event thread from on_read() through take(),
 * which keeps frames whole, to deliver(), which calls the data callback with the loop's lock held.
 * Calling threads take the same lock, send a request and sleep in Connection::wait() until a
 * callback signals the loop or the limit passes. Play, pause and destruction therefore must not
 * come from the data or error callback.
 */
#include "platform/pulse_audio_host.hpp"

#include <glib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace velmora {
namespace {

// The longest any single request to the server may take.
constexpr pa_usec_t kCallLimit = 5 * PA_USEC_PER_SEC;
// How much audio one delivery holds.
constexpr pa_usec_t kFragment = 50 * PA_USEC_PER_MSEC;

// Wakes the threads that sleep in pa_threaded_mainloop_wait(). The 0 means that the event thread
// does not stop to have the wake-up acknowledged.
void signal_loop(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// One connection to the server with its own event thread.
class Connection {
public:
    Connection() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) throw AudioHostError("Failed to create the PulseAudio event loop");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "VelmoraAI");
        if (context_ == nullptr) {
            // Only the loop exists at this point, so it is freed directly; release() would also
            // disconnect and unref the null context.
            pa_threaded_mainloop_free(loop_);
            throw AudioHostError("Failed to create a PulseAudio context");
        }
        pa_context_set_state_callback(
            context_, [](pa_context*, void* loop) { signal_loop(loop); }, loop_);
        // The state callback is set before connecting so that no state change goes unsignalled.
        // NOAUTOSPAWN makes the connection fail when no server runs, instead of starting one.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            // The text comes from the context's last error, so it must be read before release()
            // frees the context.
            std::string text = error_text();
            release();
            throw AudioHostError("Failed to connect to the PulseAudio server: " + text);
        }
        // Carries the failure out of the locked block: release() stops the event thread, and that
        // must not be done while holding the loop's lock, or both threads would wait for each
        // other.
        std::string failure;
        {
            Lock lock(*this);
            wait([this] {
                pa_context_state_t s = pa_context_get_state(context_);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            });
            // The wait ends on success, on failure or on the time limit. A state that is still
            // good but not ready means the limit passed; then the context holds no error worth
            // showing.
            if (pa_context_get_state(context_) != PA_CONTEXT_READY)
                failure = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ? "the server did not answer in time"
                                                                             : error_text();
        }
        if (!failure.empty()) {
            // A constructor that throws gets no destructor call, so the thread, the context and
            // the loop are released by hand.
            release();
            throw AudioHostError("Failed to connect to the PulseAudio server: " + failure);
        }
    }
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Holds the event loop's lock: callbacks do not run meanwhile.
    class Lock {
    public:
        explicit Lock(Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }

    private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    std::string error_text() const { return pa_strerror(pa_context_errno(context_)); }

    // With the lock held: waits until `done` holds, at most the call limit. Every callback that
    // changes what `done` looks at signals the loop.
    template <class Done>
    bool wait(Done done) {
        if (done()) return true;
        struct Timer {
            pa_threaded_mainloop* loop;
            bool expired = false;
        } timer{loop_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval deadline;
        pa_timeval_add(pa_gettimeofday(&deadline), kCallLimit);
        // The timer runs on the event thread and only sets a flag and signals, so the sleeping
        // caller wakes even when the server stays silent. It points at a struct on this stack
        // frame.
        pa_time_event* event = api->time_new(
            api, &deadline,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* raw) {
                auto* t = static_cast<Timer*>(raw);
                t->expired = true;
                signal_loop(t->loop);
            },
            &timer);
        while (!done() && !timer.expired) pa_threaded_mainloop_wait(loop_);
        // Freed with the lock still held, so the timer cannot fire later into a stack frame that
        // is gone.
        api->time_free(event);
        // Asks once more instead of looking at the timer: a request that finished just as the time
        // ran out counts as done.
        return done();
    }

    // With the lock held: waits for an operation to finish; false when it failed or took too long.
    bool finish(pa_operation* op) {
        // Request functions return null when they could not send anything; the context's error
        // then tells why.
        if (op == nullptr) return false;
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* loop) { signal_loop(loop); }, loop_);
        bool done = wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // Cancelling keeps the operation's own callback from running later. Callers depend on
        // this, because they pass pointers to structs on their stack.
        if (!done) pa_operation_cancel(op);
        // A cancelled operation is not DONE and gives false. DONE only says that the exchange
        // ended, so callers also check the result their callback stored.
        bool ok = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return ok;
    }

private:
    // Call without the lock. The thread stops first so that no callback runs during the teardown,
    // and the context goes before the loop whose API it uses. Clearing the loop pointer makes a
    // second call do nothing.
    void release() {
        if (loop_ == nullptr) return;
        pa_threaded_mainloop_stop(loop_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

struct SourceInfo {
    std::string name;  // the server's name, which streams connect to
    std::optional<std::string> description;
    pa_sample_spec spec{};
};

// The lock is declared after the connection, so it is given back before the connection's
// destructor stops the event thread.
std::vector<SourceInfo> list_sources() {
    Connection connection;
    Connection::Lock lock(connection);
    struct Query {
        pa_threaded_mainloop* loop;
        std::vector<SourceInfo> sources;
        bool complete = false;
    } query{connection.loop()};
    pa_operation* op = pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* raw) {
            auto* q = static_cast<Query*>(raw);
            // A nonzero eol closes the list and comes without a source: positive at the regular
            // end, negative on an error. Only the first marks the query complete.
            if (eol != 0) {
                q->complete = eol > 0;
                signal_loop(q->loop);
                return;
            }
            // The server's data is valid only during this callback, so the strings are copied
            // here.
            SourceInfo s{info->name, std::nullopt, info->sample_spec};
            // A description that is missing or not valid UTF-8 leaves the device without a name;
            // the source is still listed and can be opened.
            if (info->description != nullptr && g_utf8_validate(info->description, -1, nullptr))
                s.description = info->description;
            q->sources.push_back(std::move(s));
        },
        &query);
    if (!connection.finish(op) || !query.complete)
        throw AudioHostError("Failed to list the PulseAudio sources: " + connection.error_text());
    // The server answers in its own order (by index); keep it.
    return std::move(query.sources);
}

// NE means the machine's own byte order, so samples can be handed on without swapping. The
// constructor of PulseStream turns INVALID into an error.
pa_sample_format_t pulse_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        default: return PA_SAMPLE_INVALID;
    }
}

// A record stream on one source, with its own connection.
class PulseStream : public InputStream {
public:
    PulseStream(const std::string& source, const InputConfig& config, DataCallback data, ErrorCallback error)
        : format_(config.format), data_(std::move(data)), error_(std::move(error)) {
        pa_sample_spec spec{pulse_format(config.format), config.sample_rate,
                            static_cast<std::uint8_t>(config.channels)};
        if (spec.format == PA_SAMPLE_INVALID)
            throw AudioHostError("PulseAudio does not deliver " + std::string(sample_format_name(config.format)) +
                                 " samples");
        if (!pa_sample_spec_valid(&spec)) throw AudioHostError("The stream configuration is not supported");
        sample_bytes_ = pa_sample_size(&spec);
        frame_bytes_ = pa_frame_size(&spec);
        scratch_.resize(16384);

        Connection::Lock lock(connection_);
        pa_channel_map map;
        // The extending variant also covers channel counts without a standard layout, by filling
        // up with auxiliary channels.
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(connection_.context(), "VelmoraAI recording", &spec, &map);
        if (stream_ == nullptr)
            throw AudioHostError("Failed to create a PulseAudio stream: " + connection_.error_text());
        pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
        pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // the server's defaults, but for the fragment size
        // For example, 50 ms of 48000 Hz stereo float is 2400 frames of 8 bytes, so 19200 bytes.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
        // Corked means no audio arrives before play(). DONT_MOVE ties the stream to its source,
        // and ADJUST_LATENCY lets the server tune the source's latency towards the fragment size.
        auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        bool ready = pa_stream_connect_record(stream_, source.c_str(), &attr, flags) == 0 && connection_.wait([this] {
            pa_stream_state_t s = pa_stream_get_state(stream_);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        }) && pa_stream_get_state(stream_) == PA_STREAM_READY;
        if (!ready) {
            std::string text = PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) ? "the server did not answer in time"
                                                                               : connection_.error_text();
            // The lock is still held here, as close() needs; unwinding gives it back before the
            // connection member is destroyed.
            close();
            throw AudioHostError("Failed to open the PulseAudio source " + source + ": " + text);
        }
    }

    ~PulseStream() override {
        Connection::Lock lock(connection_);
        close();
    }

    void play() override { cork(false); }
    void pause() override { cork(true); }

private:
    void close() {
        if (stream_ == nullptr) return;
        // The flag and the removed callbacks come before the disconnect, whose change of state
        // would otherwise look like a lost source.
        closing_ = true;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    void cork(bool paused) {
        Connection::Lock lock(connection_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            throw AudioHostError("The audio stream is no longer connected to its source");
        struct Result {
            pa_threaded_mainloop* loop;
            bool ok = false;
        } result{connection_.loop()};
        pa_operation* op = pa_stream_cork(
            stream_, paused ? 1 : 0,
            [](pa_stream*, int success, void* raw) {
                auto* r = static_cast<Result*>(raw);
                r->ok = success != 0;
                signal_loop(r->loop);
            },
            &result);
        if (!connection_.finish(op) || !result.ok)
            throw AudioHostError(std::string(paused ? "Failed to pause" : "Failed to start") +
                                 " the PulseAudio stream: " + connection_.error_text());
    }

    // Event thread, lock held. A stream that fails (its source is gone, the server quit) has
    // stopped delivering; the error callback says so once.
    static void on_state(pa_stream* stream, void* raw) {
        auto* self = static_cast<PulseStream*>(raw);
        // Signals on every change, good or bad, because the constructor may be waiting for this
        // stream to become ready.
        signal_loop(self->connection_.loop());
        pa_stream_state_t s = pa_stream_get_state(stream);
        if (PA_STREAM_IS_GOOD(s) || self->closing_ || self->reported_) return;
        self->reported_ = true;
        std::snprintf(self->message_, sizeof self->message_, "The audio source is no longer available: %s",
                      pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        self->error_(self->message_);
    }

    // Event thread, lock held: hands every complete frame to the data callback.
    static void on_read(pa_stream* stream, std::size_t, void* raw) {
        auto* self = static_cast<PulseStream*>(raw);
        for (;;) {
            const void* data = nullptr;
            std::size_t size = 0;
            // Size 0 means the buffer is empty, and then nothing may be dropped. Null data with a
            // size is a hole in the recording: it is skipped but must be dropped, or the loop
            // would meet it again.
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) return;
            if (data != nullptr) self->take(static_cast<const unsigned char*>(data), size);
            pa_stream_drop(stream);
        }
    }

    void take(const unsigned char* bytes, std::size_t size) {
        // With 8-byte frames, a delivery of 20 bytes passes on 16 and keeps 4; the next one first
        // gives 4 bytes to complete that frame. If it is too short even for that, its bytes just
        // join the carry.
        if (carry_size_ > 0) {  // complete a frame split across two deliveries
            std::size_t n = std::min(frame_bytes_ - carry_size_, size);
            std::memcpy(carry_ + carry_size_, bytes, n);
            carry_size_ += n;
            bytes += n;
            size -= n;
            if (carry_size_ < frame_bytes_) return;
            deliver(carry_, frame_bytes_);
            carry_size_ = 0;
        }
        std::size_t whole = size / frame_bytes_ * frame_bytes_;
        deliver(bytes, whole);
        std::memcpy(carry_, bytes + whole, size - whole);
        carry_size_ = size - whole;
    }

    void deliver(const unsigned char* bytes, std::size_t size) {
        while (size > 0) {
            std::size_t n = size;
            const void* at = bytes;
            // Aligned bytes go out in one call without a copy. Others pass through the scratch
            // buffer in whole frames: it holds 65536 bytes, so with 12-byte frames one round takes
            // 65532.
            if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(float) != 0) {  // copy into aligned room
                n = std::min(size, scratch_.size() * sizeof(float) / frame_bytes_ * frame_bytes_);
                std::memcpy(scratch_.data(), bytes, n);
                at = scratch_.data();
            }
            if (format_ == SampleFormat::I16)
                data_(std::span<const std::int16_t>(static_cast<const std::int16_t*>(at), n / sample_bytes_));
            else
                data_(std::span<const float>(static_cast<const float*>(at), n / sample_bytes_));
            bytes += n;
            size -= n;
        }
    }

    // Declared first and so destroyed last: the stream has been closed by then, and its callbacks
    // are removed before the members they use go away.
    Connection connection_;
    pa_stream* stream_ = nullptr;
    SampleFormat format_;
    DataCallback data_;
    ErrorCallback error_;
    std::size_t sample_bytes_ = 2;
    std::size_t frame_bytes_ = 2;
    // Holds less than one frame between deliveries. The samples used here have at most 4 bytes and
    // a valid specification at most 32 channels, so 128 bytes would do. The alignment spares a
    // completed frame the scratch copy.
    alignas(8) unsigned char carry_[32 * 8]{};
    std::size_t carry_size_ = 0;
    // Sized once in the constructor, so deliver() does not allocate on the event thread.
    std::vector<float> scratch_;
    bool closing_ = false;
    bool reported_ = false;
    char message_[256]{};
};

class PulseDevice : public InputDevice {
public:
    explicit PulseDevice(SourceInfo info) : info_(std::move(info)) {}

    std::optional<std::string> name() const override { return info_.description; }

    // The source's own rate and channels; 16-bit sources are read as such, anything else as
    // 32-bit float, which the server converts to without loss for our purpose.
    InputConfig default_input_config() const override {
        if (!pa_sample_spec_valid(&info_.spec)) throw AudioHostError("The source reports no valid sample format");
        // A 24-bit source at 44100 Hz is thus offered as 44100 Hz float, and so is a 16-bit source
        // in the other byte order.
        return {info_.spec.channels, info_.spec.rate,
                info_.spec.format == PA_SAMPLE_S16NE ? SampleFormat::I16 : SampleFormat::F32};
    }

    std::unique_ptr<InputStream> build_input_stream(const InputConfig& config, DataCallback data,
                                                    ErrorCallback error) override {
        return std::make_unique<PulseStream>(info_.name, config, std::move(data), std::move(error));
    }

private:
    SourceInfo info_;
};

class PulseHost : public AudioHost {
public:
    std::vector<std::unique_ptr<InputDevice>> input_devices() override {
        std::vector<std::unique_ptr<InputDevice>> devices;
        for (SourceInfo& s : list_sources()) devices.push_back(std::make_unique<PulseDevice>(std::move(s)));
        return devices;
    }
};

}  // namespace

AudioHostFactory pulse_audio_host_factory() {
    // Nothing connects here or in the host's constructor; a missing server shows up only when the
    // devices are listed.
    return [] { return std::make_unique<PulseHost>(); };
}

}  // namespace velmora
