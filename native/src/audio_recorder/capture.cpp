/*
 * Records an input stream into a WAV file using two threads. The audio system calls
 * CaptureCallback, which converts samples to 16 bits, updates the shared meters and passes
 * samples, log notes and segment starts through rings. The stream thread builds and plays the
 * stream, then wakes every 50 ms so that Drainer can empty the rings into the log, the timeline
 * and the writer. A cleanup message, or the closing of its channel, ends that loop; the stream is
 * then paused and destroyed before a last drain. StreamThread lets its owner wait for the start
 * and collect the outcome.
 */
#include "audio_recorder/capture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio_recorder/errors.hpp"
#include "audio_recorder/files.hpp"
#include "audio_recorder/log.hpp"
#include "audio_recorder/records.hpp"
#include "platform/log.hpp"

namespace velmora {

using audio_log::fixed;
using Kind = AudioRecorderError::Kind;

// Resets the counters and levels only. should_record, stream_failure and capture_ended keep their
// values, so a caller that needs those cleared must do it separately.
void CaptureMeters::zero() {
    callback_count.store(0);
    post_stop_callback_count.store(0);
    current_level.store(0.0f);
    max_level.store(0.0f);
    samples_processed.store(0);
}

namespace {

// Serves two tests: a raw float sample above it counts as non-zero before gain is applied, and a
// buffer whose peak after gain is below it can raise the low-level warning.
constexpr float kRawNonZero = 0.001f;
// How often the stream thread moves captured samples into the file while it waits for a stop.
constexpr auto kDrainPeriod = std::chrono::milliseconds(50);
// After a pause, a delivery already under way finishes before the stream is dropped.
constexpr auto kPauseSettle = std::chrono::milliseconds(50);

// These map each format to about -1 to 1. The signed divisor is 32767, so -32768 comes out
// slightly below -1, and at gain 1 convert clamps it and counts it as clipped. For unsigned
// samples 0 maps to -1 and 65535 to 1.
float normalised(float s) { return s; }
float normalised(std::int16_t s) { return static_cast<float>(s) / 32767.0f; }
float normalised(std::uint16_t s) { return (static_cast<float>(s) / 65535.0f) * 2.0f - 1.0f; }

// Applies gain, clamps, and writes one output sample per input sample while adding to `stats`. The
// level is the peak magnitude after clamping, not an average. At gain 3 a sample of 0.5 becomes
// 1.5, is clamped to 1, counts as clipped and is stored as 32767; at gain 1 it is stored as 16383.
template <class S>
void convert(std::span<const S> in, float gain, std::int16_t* out, BufferStats& stats) {
    for (S s : in) {
        float x = normalised(s) * gain;
        float c = x;
        if (c < -1.0f) c = -1.0f;
        if (c > 1.0f) c = 1.0f;
        if (x != c) ++stats.clipped;  // a NaN never equals itself, so it counts
        float level = std::fabs(c);
        // A NaN fails this comparison, so it cannot become the level; it is later stored as 0.
        if (level > stats.level) stats.level = level;
        if constexpr (std::is_same_v<S, float>) {
            // Tests the sample before gain, so the count tells whether the device delivered sound
            // at all, however low the gain is set.
            if (std::fabs(s) > kRawNonZero) ++stats.non_zero;
        }
        float v = c * 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        *out++ = std::isnan(v) ? 0 : static_cast<std::int16_t>(v);  // truncates toward zero
        ++stats.written;
    }
}

std::size_t sample_count(const SampleBuffer& buffer) {
    return std::visit([](auto span) { return span.size(); }, buffer);
}

SampleBuffer part(const SampleBuffer& buffer, std::size_t offset, std::size_t count) {
    return std::visit([&](auto span) -> SampleBuffer { return span.subspan(offset, count); }, buffer);
}

// Joins the figures of two adjoining parts of one buffer: the peak is the larger of the two, the
// counts add up.
void merge(BufferStats& into, const BufferStats& more) {
    into.level = std::max(into.level, more.level);
    into.written += more.written;
    into.clipped += more.clipped;
    into.non_zero += more.non_zero;
}

using SampleRing = SpscRing<std::int16_t>;
using NoteRing = SpscRing<CaptureNote>;
using SegmentRing = SpscRing<CaptureSegment>;

// The capture callback: runs on the audio system's thread; converts, meters and hands samples
// and log notes over through the rings. No locks, no allocation, no I/O.
class CaptureCallback {
public:
    // The channel count is raised to at least 1 because it divides the published sample count when
    // a segment starts.
    CaptureCallback(std::shared_ptr<CaptureMeters> meters, std::shared_ptr<SampleRing> samples,
                    std::shared_ptr<NoteRing> notes, std::shared_ptr<SegmentRing> segments, float gain,
                    std::uint64_t samples_per_second, std::uint16_t channels)
        : meters_(std::move(meters)),
          samples_(std::move(samples)),
          notes_(std::move(notes)),
          segments_(std::move(segments)),
          gain_(gain),
          per_second_(samples_per_second),
          channels_(std::max<std::uint16_t>(channels, 1)) {}

    // Runs once per delivered buffer. While should_record is false it only notes the stop and
    // returns; otherwise it may open a segment, stores the samples, updates the meters and now and
    // then queues statistics.
    void operator()(const SampleBuffer& buffer) const {
        CaptureMeters& m = *meters_;
        const std::size_t length = sample_count(buffer);
        const bool f32 = std::holds_alternative<std::span<const float>>(buffer);
        if (f32) {
            if (m.should_record.load(std::memory_order_relaxed)) {
                // fetch_add gives the count before this call, so notes go out at 0, 100, 200 and
                // so on, and only the one at 0 carries sample values.
                std::uint64_t previous = m.callback_count.fetch_add(1);
                if (previous % 100 == 0) {
                    CaptureNote note{.kind = CaptureNote::Kind::F32Callback, .count = previous, .length = length};
                    if (previous == 0) {
                        auto samples = std::get<std::span<const float>>(buffer);
                        note.first_count = std::min<std::size_t>(samples.size(), note.first.size());
                        std::copy_n(samples.begin(), note.first_count, note.first.begin());
                    }
                    notes_->push(note);
                }
            } else if (m.post_stop_callback_count.fetch_add(1) == 0) {
                notes_->push({.kind = CaptureNote::Kind::FirstAfterStop});
            }
        }
        if (!m.should_record.load(std::memory_order_relaxed)) {
            // Clearing the flag makes the next recorded buffer start a new segment, so a pause and
            // resume leaves two entries in the timeline.
            recording_->store(false, std::memory_order_relaxed);
            return;
        }
        // exchange returns the old value, so this branch is taken only for the first buffer after
        // a start or a pause.
        if (!recording_->exchange(true, std::memory_order_relaxed) && per_second_ > 0) {
            // The buffer's first sample was captured one buffer's length before it arrived.
            double now_ms =
                std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
            // Must come before this buffer is added to published_, so that the position is that of
            // its first frame. With 2 channels at 48000 Hz, 96000 published samples give frame
            // 48000, and a 960-sample buffer dates the start 10 ms before now.
            segments_->push({published_->load(std::memory_order_relaxed) / channels_,
                             now_ms - 1000.0 * double(length) / double(per_second_)});
        }

        BufferStats stats;
        if (length > 0) {
            // A buffer is stored whole or not at all. A dropped one leaves published_ unchanged,
            // so segment positions keep counting only samples that were handed over, and its empty
            // stats show as level 0.
            if (samples_->free_space() >= length) {
                // The free space may wrap round the end of the ring, hence two spans; the second
                // one takes the buffer from where the first one stopped.
                auto [first, second] = samples_->free_slots(length);
                BufferStats a = convert_samples(part(buffer, 0, first.size()), gain_, first);
                BufferStats b = convert_samples(part(buffer, first.size(), second.size()), gain_, second);
                merge(a, b);
                stats = a;
                // Published only after both parts are converted, so the stream thread never reads
                // slots that are still being filled.
                samples_->publish(length);
                published_->fetch_add(length, std::memory_order_relaxed);
            } else {
                notes_->push({.kind = CaptureNote::Kind::Dropped, .length = length});
            }
        }

        m.current_level.store(stats.level);
        std::uint64_t total = m.samples_processed.fetch_add(stats.written) + stats.written;
        if (stats.level > m.max_level.load()) m.max_level.store(stats.level);
        const float max = m.max_level.load();
        // Zero is a multiple of everything, so without this return a total of 0 would pass the
        // modulo tests below and queue a statistics note.
        if (total == 0) return;
        if (!f32) {
            if (total % 1000 == 0) {
                SampleFormat format = std::holds_alternative<std::span<const std::int16_t>>(buffer) ? SampleFormat::I16
                                                                                                    : SampleFormat::U16;
                notes_->push({.kind = CaptureNote::Kind::IntStats,
                              .format = format,
                              .level = stats.level,
                              .max = max,
                              .total = total,
                              .stats = stats});
            }
            return;
        }
        // The test needs the running total to land exactly on a multiple: buffers of 441 samples
        // reach it every 100 callbacks. The total counts samples of all channels, not frames.
        if (total % 44100 == 0) {
            notes_->push({.kind = CaptureNote::Kind::F32Stats,
                          .level = stats.level,
                          .max = max,
                          .total = total,
                          .stats = stats});
            // The first statistics note, at exactly 44100 samples, never brings this warning;
            // later ones do if the current buffer is nearly silent.
            if (stats.level < kRawNonZero && total > 44100)
                notes_->push({.kind = CaptureNote::Kind::LowLevel, .max = max, .total = total, .stats = stats});
        }
    }

private:
    std::shared_ptr<CaptureMeters> meters_;
    std::shared_ptr<SampleRing> samples_;
    std::shared_ptr<NoteRing> notes_;
    std::shared_ptr<SegmentRing> segments_;
    float gain_;
    std::uint64_t per_second_;
    std::uint16_t channels_;
    // Only the capture thread touches these; shared so that copies of the callback agree.
    std::shared_ptr<std::atomic<bool>> recording_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> published_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Turns a note into log text on the stream thread, which keeps string building and output away
// from the capture callback.
void print_note(const CaptureNote& n) {
    using K = CaptureNote::Kind;
    switch (n.kind) {
        case K::F32Callback:
            log_out("F32 Audio callback called " + std::to_string(n.count) +
                    " times, data len: " + std::to_string(n.length) + ", recording: YES");
            // Later callback notes carry no sample values, so they end after the one line above.
            if (n.count != 0) break;
            log_out("🎵 FIRST AUDIO CALLBACK - Recording session started");
            log_out("   Data length: " + std::to_string(n.length) + ", Sample format: F32");
            if (n.first_count > 0) {
                std::string list = "[";
                for (std::size_t i = 0; i < n.first_count; ++i)
                    list += (i ? ", " : "") + shortest_float_text(n.first[i]);
                log_out("   First 10 samples: " + list + "]");
            }
            break;
        case K::FirstAfterStop: log_out("🔇 FIRST CALLBACK AFTER STOP - Recording session ended"); break;
        case K::IntStats:
            log_out(std::string(sample_format_name(n.format)) + " Audio level: " + fixed(n.level, 3) +
                    ", Max: " + fixed(n.max, 3) + ", Samples: " + std::to_string(n.total) +
                    ", Clipped: " + std::to_string(n.stats.clipped));
            break;
        case K::F32Stats:
            log_out("🔊 F32 Audio Stats - Level: " + fixed(n.level, 3) + ", Max: " + fixed(n.max, 3) +
                    ", Samples: " + std::to_string(n.total) + ", Non-zero: " + std::to_string(n.stats.non_zero) +
                    ", Written: " + std::to_string(n.stats.written) + ", Clipped: " + std::to_string(n.stats.clipped));
            break;
        case K::LowLevel:
            log_out(
                "⚠️  WARNING: Very low audio levels detected! Check microphone permissions and device selection.");
            log_out("   Total samples: " + std::to_string(n.total) +
                    ", Non-zero samples: " + std::to_string(n.stats.non_zero) + ", Max level: " + fixed(n.max, 6));
            break;
        case K::Dropped:
            log_err("⚠️  WARNING: " + std::to_string(n.length) + " samples lost: the file writer fell behind");
            break;
        case K::StreamError: log_err("Audio stream error: " + std::string(n.text.data())); break;
    }
}

constexpr const char* kLimitReached = "The WAV file reached its 4 GiB size limit; later audio is not saved";

// The stream thread's side of the rings: prints the notes and writes the samples to the file,
// bringing the header up to date about once a second. It also notices when the capture ends
// before the stop (a stream error, the file full).
class Drainer {
public:
    Drainer(const StreamJob& job, std::shared_ptr<SampleRing> samples, std::shared_ptr<NoteRing> notes,
            std::shared_ptr<NoteRing> errors, std::shared_ptr<SegmentRing> segments, std::uint64_t samples_per_second)
        : writer_(job.writer),
          meters_(job.meters),
          on_capture_ended_(job.on_capture_ended),
          samples_(std::move(samples)),
          notes_(std::move(notes)),
          errors_(std::move(errors)),
          segments_(std::move(segments)),
          timeline_(job.timeline),
          per_second_(samples_per_second) {}

    // `running`: the stop has not been asked for, so a capture that ended is told to the sink.
    void drain(bool running) {
        // Notes are printed and segments kept before the samples are written, whether or not a
        // writer is present.
        print_all(*notes_);
        print_all(*errors_);
        keep_segments();
        std::optional<StreamFailure> stream_error;
        // Copied out under a short lock, and no longer read once the end has been recorded.
        if (!ended_) stream_error = *meters_->stream_failure.lock();
        auto [first, second] = samples_->filled();
        std::size_t count = first.size() + second.size();
        std::optional<CaptureEnded> ended;
        {
            auto slot = writer_->lock();
            // With no writer in the slot the samples are discarded: they are still released below,
            // so the capture callback does not run out of room.
            if (*slot) {
                WavWriter& w = **slot;
                if (count > 0) write(w, first, second);
                if (!ended_ && (stream_error || w.limit_reached())) {
                    flush(w);  // the file on disk holds all that was captured
                    // A stream error takes precedence over the size limit when both hold. The
                    // length is read after this round's samples were written, so it includes them.
                    ended = CaptureEnded{stream_error ? stream_error->error : kLimitReached, w.seconds()};
                }
            }
        }
        // Released only now because both spans point into the ring; an earlier release would let
        // the callback overwrite samples still being written.
        samples_->release(count);
        // Called after the writer's lock is gone, so the sink does not run with it held.
        if (ended) end_capture(std::move(*ended), running);
    }

private:
    static void print_all(NoteRing& ring) {
        auto [first, second] = ring.filled();
        for (const CaptureNote& n : first) print_note(n);
        for (const CaptureNote& n : second) print_note(n);
        ring.release(first.size() + second.size());
    }

    void keep_segments() {
        auto [first, second] = segments_->filled();
        if (first.empty()) return;
        // Without a timeline the segments are dropped, but they must still be released to free the
        // ring.
        if (timeline_) {
            auto kept = timeline_->lock();
            kept->insert(kept->end(), first.begin(), first.end());
            kept->insert(kept->end(), second.begin(), second.end());
        }
        segments_->release(first.size() + second.size());
    }

    void write(WavWriter& w, std::span<const std::int16_t> first, std::span<const std::int16_t> second) {
        // The second part is not tried when the first one fails, so the file gets no samples from
        // after a gap.
        bool kept = w.write(first) && w.write(second);
        since_flush_ += first.size() + second.size();
        // per_second_ counts samples across channels, as since_flush_ does: 48000 Hz stereo
        // flushes after 96000. A failed write skips the flush.
        if (kept && since_flush_ >= per_second_) {
            since_flush_ = 0;
            flush(w);
        }
        report(w);
    }

    static void flush(WavWriter& w) {
        try {
            w.flush();
        } catch (const std::exception& e) {
            // When the writer has recorded a failure, report tells it once; logging here as well
            // would repeat it.
            if (!w.failure()) log_err("⚠️  WARNING: Failed to flush audio writer: " + std::string(e.what()));
        }
    }

    // Kept for the stop; told once, and only while the stream is meant to run.
    void end_capture(CaptureEnded ended, bool running) {
        // Set before the sink is called, so a sink that throws is not called again on the next
        // drain.
        ended_ = true;
        *meters_->capture_ended.lock() = ended;
        // During a stop the end is stored but not announced, since the owner is already ending the
        // recording.
        if (!running || !on_capture_ended_) return;
        try {
            on_capture_ended_(ended);
        } catch (const std::exception& e) {
            log_err(std::string("❌ Failed to report the end of the audio capture: ") + e.what());
        }
    }

    // Called after each write. The two flags keep a lasting failure or a full file from being
    // logged again every 50 ms.
    void report(const WavWriter& w) {
        if (w.failure() && !failure_reported_) {
            failure_reported_ = true;
            log_err("❌ Audio data is no longer saved: " + *w.failure());
        }
        if (w.limit_reached() && !limit_reported_) {
            limit_reported_ = true;
            log_err(std::string("⚠️  WARNING: ") + kLimitReached);
        }
    }

    SharedWriter writer_;
    std::shared_ptr<CaptureMeters> meters_;
    CaptureEndedSink on_capture_ended_;
    std::shared_ptr<SampleRing> samples_;
    std::shared_ptr<NoteRing> notes_;
    std::shared_ptr<NoteRing> errors_;
    std::shared_ptr<SegmentRing> segments_;
    SharedTimeline timeline_;
    std::uint64_t per_second_;
    std::uint64_t since_flush_ = 0;
    bool failure_reported_ = false;
    bool limit_reported_ = false;
    bool ended_ = false;
};

}  // namespace

// `out` must hold at least as many samples as `buffer`; the conversion writes through a bare
// pointer and does not check its size.
BufferStats convert_samples(const SampleBuffer& buffer, float gain, std::span<std::int16_t> out) {
    BufferStats stats;
    std::visit([&](auto span) { convert(span, gain, out.data(), stats); }, buffer);
    return stats;
}

// Closing the channel wakes the stream thread even if no stop was sent, so a recording whose
// sender goes away still ends.
CleanupChannel::Sender::~Sender() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex_);
    channel_->closed_ = true;
    channel_->changed_.notify_all();
}

void CleanupChannel::Sender::send() {
    std::lock_guard lock(channel_->mutex_);
    channel_->message_ = true;
    channel_->changed_.notify_all();
}

// A message wins over a closed channel, so sending and then destroying the sender reads as
// Message. The message is used up here, and several sends before one wait count as one.
CleanupChannel::Wait CleanupChannel::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return message_ || closed_; });
    if (message_) {
        message_ = false;
        return Wait::Message;
    }
    return closed_ ? Wait::Closed : Wait::Timeout;
}

// Shared by the StreamThread object and its thread. The mutex guards both phase and outcome; the
// phase moves from Starting to Playing to Ended, or straight to Ended if the start fails.
struct StreamThread::State {
    enum class Phase { Starting, Playing, Ended };
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Starting;
    StreamOutcome outcome;

    void enter(Phase p) {
        std::lock_guard lock(mutex);
        phase = p;
        changed.notify_all();
    }
};

namespace {

const char* format_line(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return "Creating I16 audio stream";
        case SampleFormat::U16: return "Creating U16 audio stream";
        default: return "Creating F32 audio stream";
    }
}

// Runs the whole life of the stream on the calling thread. Failures to build or play are thrown as
// AudioRecorderError, which the thread's wrapper stores as the outcome; a failed pause is only
// logged so that the last samples still get saved.
void run_stream(StreamJob& job, StreamThread::State& state) {
    const SampleFormat format = job.config.format;
    if (format != SampleFormat::I16 && format != SampleFormat::U16 && format != SampleFormat::F32)
        throw AudioRecorderError(Kind::StreamCreationFailed, "Unsupported sample format");
    log_out(format_line(format));

    // Four seconds of samples: the writer may stall that long before anything is lost.
    const std::uint64_t per_second = std::uint64_t(job.config.sample_rate) * job.config.channels;
    // 48000 Hz stereo asks for 384000 slots; the lower bound of 65536 applies to low rates, such
    // as 8000 Hz mono, which would ask for 32000.
    auto samples = std::make_shared<SampleRing>(std::max<std::uint64_t>(per_second * 4, 65536));
    auto notes = std::make_shared<NoteRing>(256);
    // Errors get a ring of their own, so the error callback and the capture callback never push
    // into the same one.
    auto errors = std::make_shared<NoteRing>(16);
    auto segments = std::make_shared<SegmentRing>(64);
    CaptureCallback on_data(job.meters, samples, notes, segments, job.gain, per_second, job.config.channels);
    auto on_error = [errors, meters = job.meters](std::string_view text) {
        // Nothing is being recorded any more: the meter must not keep showing sound.
        meters->current_level.store(0.0f);
        *meters->stream_failure.lock() = StreamFailure{std::string(text), audio_files::timestamp_text()};
        CaptureNote note{.kind = CaptureNote::Kind::StreamError};
        // The copy is cut to leave a closing zero, because print_note reads the array as a C
        // string. stream_failure above keeps the full text.
        std::size_t n = std::min(text.size(), note.text.size() - 1);
        std::memcpy(note.text.data(), text.data(), n);
        errors->push(note);
    };

    std::unique_ptr<InputStream> stream;
    try {
        stream = job.device->build_input_stream(job.config, on_data, on_error);
    } catch (const AudioHostError& e) {
        throw AudioRecorderError(Kind::StreamCreationFailed, e.what());
    }
    log_out("=== STARTING AUDIO STREAM ===");
    try {
        stream->play();
    } catch (const AudioHostError& e) {
        stream.reset();
        throw AudioRecorderError(Kind::RecordingStartFailed, e.what());
    }
    log_out("Audio stream started successfully");
    log_out("Stream monitoring for cleanup signal...");
    // Only now can wait_until_playing report Playing; an exception before this point leads
    // straight to Ended.
    state.enter(StreamThread::State::Phase::Playing);

    Drainer drainer(job, samples, notes, errors, segments, per_second);
    CleanupChannel::Wait wait;
    do {
        wait = job.cleanup->wait_for(kDrainPeriod);
        // Only a timeout means the stream should still be running. The drain after a stop request
        // passes false, so an end found then is not announced.
        drainer.drain(wait == CleanupChannel::Wait::Timeout);
    } while (wait == CleanupChannel::Wait::Timeout);
    log_out(wait == CleanupChannel::Wait::Message ? "Cleanup signal received - stopping stream properly"
                                                  : "Cleanup channel closed - stopping stream properly");
    try {
        stream->pause();
    } catch (const AudioHostError& e) {
        log_err("Warning: Failed to pause stream during cleanup: " + std::string(e.what()));
    }
    std::this_thread::sleep_for(kPauseSettle);
    // The stream must be destroyed before the last drain; a callback still running could add
    // samples that nobody would read.
    stream.reset();
    // No callback runs any more: what is left in the ring is the end of the recording.
    drainer.drain(false);
    if (wait == CleanupChannel::Wait::Message) log_out("Stream stopped and dropped successfully");
}

}  // namespace

// The thread holds its own reference to the state and owns the job. Exceptions are caught inside
// it and turned into an outcome, since one leaving the thread function would terminate the
// process.
StreamThread::StreamThread(StreamJob job) : state_(std::make_shared<State>()) {
    thread_ = std::thread([job = std::move(job), state = state_]() mutable {
        StreamOutcome outcome;
        try {
            run_stream(job, *state);
        } catch (const AudioRecorderError& e) {
            outcome = {StreamOutcome::Kind::Error, e};
        } catch (...) {
            outcome = {StreamOutcome::Kind::Panicked, std::nullopt};
        }
        // The device and its host go before the thread says it has ended.
        job.device.reset();
        // Outcome and phase change under one lock, so a waiter that sees Ended also finds the
        // final outcome.
        std::lock_guard lock(state->mutex);
        state->outcome = std::move(outcome);
        state->phase = State::Phase::Ended;
        state->changed.notify_all();
    });
}

// Joins but does not ask for a stop. The cleanup message must have been sent or its sender
// destroyed first, or this waits for as long as the stream plays.
StreamThread::~StreamThread() {
    if (thread_.joinable()) thread_.join();
}

// Ended means the thread finished, for instance because the stream could not be built; join then
// gives the reason. TimedOut leaves the thread running, so it still has to be stopped and joined.
StreamThread::Start StreamThread::wait_until_playing(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout, [this] { return state_->phase != State::Phase::Starting; });
    switch (state_->phase) {
        case State::Phase::Playing: return Start::Playing;
        case State::Phase::Ended: return Start::Ended;
        default: return Start::TimedOut;
    }
}

// May be called again: later calls skip the join and return the same stored outcome.
StreamOutcome StreamThread::join() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(state_->mutex);
    return state_->outcome;
}

}  // namespace velmora
