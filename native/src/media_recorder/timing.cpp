#include "media_recorder/timing.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::media_recorder {

std::vector<AudioPiece> place_audio(const JoinTiming& timing, double audio_seconds) {
    if (timing.video.empty() || timing.audio.empty()) return {{0, audio_seconds, 0}};
    std::vector<AudioPiece> pieces;
    double video_at = 0;  // where the current video stretch begins in the video
    const std::size_t pairs = std::min(timing.video.size(), timing.audio.size());
    for (std::size_t k = 0; k < pairs; ++k) {
        const TimeSpan& video = timing.video[k];
        const AudioStart& audio = timing.audio[k];
        const double file_end = k + 1 < timing.audio.size() ? timing.audio[k + 1].file_seconds : audio_seconds;
        const double audio_end_ms = audio.wall_ms + 1000 * (file_end - audio.file_seconds);
        const double from_ms = std::max(video.start_ms, audio.wall_ms);
        const double to_ms = std::min(video.end_ms, audio_end_ms);
        if (to_ms > from_ms) {
            const double from = audio.file_seconds + (from_ms - audio.wall_ms) / 1000;
            pieces.push_back({from, from + (to_ms - from_ms) / 1000, video_at + (from_ms - video.start_ms) / 1000});
        }
        video_at += span_seconds(video);
    }
    return pieces;
}

double laid_seconds(const std::vector<AudioPiece>& pieces) {
    double end = 0;
    for (const AudioPiece& piece : pieces) end = std::max(end, piece.at + (piece.to - piece.from));
    return end;
}

double span_seconds(const TimeSpan& span) { return std::max(0.0, span.end_ms - span.start_ms) / 1000; }

std::optional<double> expected_video_seconds(const JoinTiming& timing) {
    if (timing.video.empty()) return std::nullopt;
    double total = 0;
    for (const TimeSpan& span : timing.video) total += span_seconds(span);
    return total;
}

std::optional<double> video_stretch(double measured_seconds, double expected_seconds) {
    // Short by more than 0.5 % (and a tenth of a second), and by less than a third: a video far
    // shorter than expected is not one that merely counted its frames wrong.
    if (!(measured_seconds > 0) || !std::isfinite(expected_seconds)) return std::nullopt;
    const double shortfall = expected_seconds - measured_seconds;
    if (shortfall <= std::max(0.1, 0.005 * expected_seconds)) return std::nullopt;
    const double factor = expected_seconds / measured_seconds;
    if (factor > 1.5) return std::nullopt;
    return factor;
}

StretchFit fit_stretch(double measured_seconds, double span_seconds) {
    StretchFit fit;
    fit.scale = video_stretch(measured_seconds, span_seconds);
    const double fitted = measured_seconds * fit.scale.value_or(1.0);
    // A stretch a little longer than its span (by rounding) still ends where its span does.
    if (fitted <= span_seconds * (1 + 1e-9)) fit.seconds = span_seconds;
    return fit;
}

namespace {

// The rates a recorder's timestamps may run at against the wall clock; beyond them the arrivals
// are not those of its frames.
constexpr double kSlowestRate = 1.5;
constexpr double kFastestRate = 1 / kSlowestRate;

// The least media time and number of bounding arrivals that measure a rate.
constexpr double kLeastMediaSeconds = 2;
constexpr std::size_t kLeastArrivals = 3;

bool plausible_rate(double rate) { return rate >= kFastestRate && rate <= kSlowestRate; }

// A stretch that runs `rate` wall seconds for each second of its timestamps, ended with its span.
std::optional<StretchFit> fit_at_rate(double rate, double measured_seconds, const TimeSpan& span) {
    if (!(measured_seconds > 0) || !plausible_rate(rate)) return std::nullopt;
    // A picture that would run past the span's end ends with it.
    const double scale = std::min(rate, span_seconds(span) / measured_seconds);
    if (!plausible_rate(scale)) return std::nullopt;
    StretchFit fit;
    if (std::abs(scale - 1) > 1e-6) fit.scale = scale;
    fit.seconds = span_seconds(span);
    return fit;
}

// The frame rates a screen is captured at: from a still screen's few frames a second to twice the
// usual 30.
constexpr double kLongestFramePeriod = 1;
constexpr double kShortestFramePeriod = 1.0 / 60;

}  // namespace

std::optional<double> measured_rate(const std::vector<MediaArrival>& arrivals, double start_ms) {
    std::optional<double> least;     // taken after the arrival: the clock ran at least this slow
    std::optional<double> greatest;  // taken before it: at most this slow
    std::size_t bounding = 0;
    double reached = 0;
    for (const MediaArrival& arrival : arrivals) {
        const double waited = (arrival.wall_ms - start_ms) / 1000;
        if (!std::isfinite(waited) || !std::isfinite(arrival.delivered)) continue;
        reached = std::max(reached, arrival.delivered);
        if (arrival.delivered > 0) greatest = std::min(greatest.value_or(HUGE_VAL), waited / arrival.delivered);
        if (arrival.lacking && *arrival.lacking > arrival.delivered && std::isfinite(*arrival.lacking)) {
            least = std::max(least.value_or(0.0), waited / *arrival.lacking);
            ++bounding;
        }
    }
    if (bounding < kLeastArrivals || reached < kLeastMediaSeconds || !least || !greatest || *least > *greatest)
        return std::nullopt;
    const double rate = (*least + *greatest) / 2;
    if (!plausible_rate(rate)) return std::nullopt;
    return rate;
}

std::optional<StretchFit> fit_measured_stretch(double measured_seconds, const TimeSpan& span,
                                               const std::vector<MediaArrival>& arrivals) {
    auto rate = measured_rate(arrivals, span.start_ms);
    if (!rate) return std::nullopt;
    return fit_at_rate(*rate, measured_seconds, span);
}

std::vector<std::vector<FrameCount>> counts_from_start(const JoinTiming& timing) {
    std::vector<std::vector<FrameCount>> counts = timing.frames;
    for (std::size_t k = 0; k < counts.size() && k < timing.video.size(); ++k)
        std::erase_if(counts[k], [&](const FrameCount& count) { return count.wall_ms < timing.video[k].start_ms; });
    return counts;
}

std::optional<double> frame_period(std::span<const std::vector<FrameCount>> stretches) {
    double spread = 0;  // the counts' squared distances from their stretch's mean
    double along = 0;   // the counts' and times' products of those distances
    double counted_seconds = 0;
    std::size_t counts = 0;
    for (const std::vector<FrameCount>& stretch : stretches) {
        if (stretch.size() < 2) continue;
        double frames = 0;
        double seconds = 0;
        for (const FrameCount& count : stretch) {
            frames += count.frames;
            seconds += count.wall_ms / 1000;
        }
        frames /= double(stretch.size());
        seconds /= double(stretch.size());
        for (const FrameCount& count : stretch) {
            spread += (count.frames - frames) * (count.frames - frames);
            along += (count.frames - frames) * (count.wall_ms / 1000 - seconds);
        }
        counted_seconds += (stretch.back().wall_ms - stretch.front().wall_ms) / 1000;
        counts += stretch.size();
    }
    if (counts < kLeastArrivals || counted_seconds < kLeastMediaSeconds || !(spread > 0)) return std::nullopt;
    const double period = along / spread;
    if (!(period >= kShortestFramePeriod && period <= kLongestFramePeriod)) return std::nullopt;
    return period;
}

std::optional<StretchFit> fit_counted_stretch(double measured_seconds, const TimeSpan& span, double period,
                                              double frame_seconds, double lead) {
    if (!(frame_seconds > 0)) return std::nullopt;
    auto fit = fit_at_rate(period / frame_seconds, measured_seconds, span);
    if (fit)
        fit->lead = std::max(0.0, std::min(lead, span_seconds(span) - measured_seconds * fit->scale.value_or(1.0)));
    return fit;
}

std::optional<double> first_frame_lead(const std::vector<FrameCount>& counts, double period) {
    if (counts.size() < kLeastArrivals + 1 || !(period > 0)) return std::nullopt;
    double line = 0;  // the later counts' mean wall time less their frames' time
    for (std::size_t i = 1; i < counts.size(); ++i) line += counts[i].wall_ms / 1000 - period * counts[i].frames;
    line /= double(counts.size() - 1);
    // A count is taken on average half a frame after its frame showed: the line runs that late.
    return std::max(0.0, line + period * (counts.front().frames + 0.5) - counts.front().wall_ms / 1000);
}

}  // namespace velmora::media_recorder
