#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>

#include "media_recorder/timing.hpp"

using namespace velmora::media_recorder;

namespace {

struct PlaceCase {
    const char* name;
    JoinTiming timing;
    double audio_seconds;
    std::vector<AudioPiece> pieces;
};

}  // namespace

TEST(JoinTiming, TheAudioLandsWhereTheVideoHeardTheSameInstant) {
    const double t = 1'700'000'000'000.0;  // a wall-clock time in ms
    const PlaceCase cases[] = {
        {"no timeline: all of it from the start", {}, 5.0, {{0, 5.0, 0}}},
        {"only the video's", {{{t, t + 5000}}, {}}, 5.0, {{0, 5.0, 0}}},
        {"audio started 0.6 s after the video", {{{t, t + 5000}}, {{0, t + 600}}}, 5.0, {{0, 4.4, 0.6}}},
        {"audio started before the video", {{{t, t + 5000}}, {{0, t - 250}}}, 6.0, {{0.25, 5.25, 0}}},
        {"a pause and a resume, each later on the audio side",
         {{{t, t + 2000}, {t + 5000, t + 8000}}, {{0, t + 500}, {1.6, t + 5200}}},
         4.0,
         {{0, 1.5, 0.5}, {1.6, 4.0, 2.2}}},
        {"audio that ends early leaves the rest silent", {{{t, t + 4000}}, {{0, t + 100}}}, 0.5, {{0, 0.5, 0.1}}},
        {"no common time", {{{t, t + 1000}}, {{0, t + 2000}}}, 1.0, {}},
    };
    for (const auto& c : cases) {
        auto pieces = place_audio(c.timing, c.audio_seconds);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_NEAR(pieces[i].from, c.pieces[i].from, 1e-9) << c.name << " piece " << i;
            EXPECT_NEAR(pieces[i].to, c.pieces[i].to, 1e-9) << c.name << " piece " << i;
            EXPECT_NEAR(pieces[i].at, c.pieces[i].at, 1e-9) << c.name << " piece " << i;
        }
    }
}

TEST(JoinTiming, OnlyAVideoThatRunsShortIsStretched) {
    struct Case {
        double measured, expected;
        std::optional<double> factor;
    };
    const Case cases[] = {
        {58.6, 60.0, 60.0 / 58.6},                               // frames counted at 1/30 s
        {60.0, 60.0, std::nullopt}, {59.9, 60.0, std::nullopt},  // within 0.5 %
        {61.0, 60.0, std::nullopt},                              // longer: never shrunk
        {4.0, 0.5, std::nullopt},                                // a short sound says nothing about the video
        {10.0, 60.0, std::nullopt},                              // far too short to be a frame count
        {0.0, 60.0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto factor = video_stretch(c.measured, c.expected);
        ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.measured << " of " << c.expected;
        if (factor) {
            EXPECT_NEAR(*factor, *c.factor, 1e-9);
        }
    }
    JoinTiming paused{{{0, 2000}, {5000, 8500}}, {}};
    EXPECT_NEAR(*expected_video_seconds(paused), 5.5, 1e-9);
    EXPECT_FALSE(expected_video_seconds({}).has_value());
}

TEST(JoinTiming, EachStretchFillsItsOwnSpan) {
    struct Case {
        const char* name;
        double measured, span;
        std::optional<double> scale, seconds;
    };
    const Case cases[] = {
        {"whole", 3.0, 3.0, std::nullopt, 3.0},
        {"a frame short: held", 2.96, 3.0, std::nullopt, 3.0},
        {"short by a frame count: stretched", 2.6, 3.0, 3.0 / 2.6, 3.0},
        {"short by a late start: held", 1.8, 3.0, std::nullopt, 3.0},
        {"longer: keeps its length", 3.2, 3.0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        StretchFit fit = fit_stretch(c.measured, c.span);
        ASSERT_EQ(fit.scale.has_value(), c.scale.has_value()) << c.name;
        if (fit.scale) EXPECT_NEAR(*fit.scale, *c.scale, 1e-9) << c.name;
        EXPECT_EQ(fit.seconds, c.seconds) << c.name;
    }
    // The laid sound ends where its last piece does, whatever the audio file holds beyond it.
    EXPECT_NEAR(laid_seconds({{0, 1.5, 0.5}, {1.6, 4.0, 2.2}}), 4.6, 1e-9);
    EXPECT_EQ(laid_seconds({}), 0.0);
}

TEST(JoinTiming, ChunkArrivalsBoundAStretchsRate) {
    const double t = 1'700'000'000'000.0;
    // A chunk a second of parts of half a second: each holds what was taken before it came, and
    // lacks the part whose closing frame was taken after.
    auto chunks = [&](double rate, int count) {
        std::vector<MediaArrival> arrivals;
        for (int i = 1; i <= count; ++i) {
            const double delivered = std::floor(2 * i / rate) / 2;
            arrivals.push_back({delivered, delivered + 0.5, t + 1000 * i});
        }
        return arrivals;
    };
    struct Case {
        const char* name;
        std::vector<MediaArrival> arrivals;
        std::optional<double> rate;
    };
    const Case cases[] = {
        {"a clock 2.5 % slow: between the bounds", chunks(1.025, 12), (12 / 12.0 + 12 / 11.5) / 2},
        {"too short a time", chunks(1.025, 2), std::nullopt},
        {"arrivals that contradict each other",
         {{1, 1.5, t + 2000}, {2, 2.5, t + 2000}, {3, 3.5, t + 2500}},
         std::nullopt},
        {"a rate no recorder runs at", chunks(3, 12), std::nullopt},
    };
    for (const auto& c : cases) {
        auto rate = measured_rate(c.arrivals, t);
        ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.name;
        if (rate) EXPECT_NEAR(*rate, *c.rate, 1e-9) << c.name;
    }
    // The lost end is held, never taken for a slow clock: the stretch runs at the measured rate and
    // fills its span; a rate that would run past the span ends with it.
    auto fit = fit_measured_stretch(11.4, {t, t + 12'000}, chunks(1.025, 12));
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(*fit->scale, (12 / 12.0 + 12 / 11.5) / 2, 1e-9);
    EXPECT_EQ(fit->seconds, 12.0);
    fit = fit_measured_stretch(11.9, {t, t + 12'000}, chunks(1.025, 12));
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(*fit->scale, 12 / 11.9, 1e-9);
    EXPECT_FALSE(fit_measured_stretch(11.4, {t, t + 12'000}, {}).has_value());
}

TEST(JoinTiming, FramesCountedMeasureAStretchsRate) {
    const double t = 1'700'000'000'000.0;
    // Counted every half second from `from` ms for `seconds`, at `fps` frames a second, the count
    // taken at a whole frame; `first` frames seen before.
    auto counts = [&](double fps, double from, double seconds, double first = 0) {
        std::vector<FrameCount> counted;
        for (double s = 0; s <= seconds + 1e-9; s += 0.5)
            counted.push_back({first + std::floor(fps * s), t + from + 1000 * s});
        return counted;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<FrameCount>> stretches;
        std::optional<double> period;
        double within;
    };
    const Case cases[] = {
        {"a screen at 27.4 frames a second", {counts(27.4, 0, 15)}, 1 / 27.4, 2e-5},
        {"stretches after pauses, counted on: one rate",
         {counts(29.1, 0, 15), counts(29.1, 19'000, 15, 700), counts(29.1, 38'000, 1, 1300)},
         1 / 29.1,
         2e-5},
        {"too short a time", {counts(27.4, 0, 1.5)}, std::nullopt, 0},
        {"a still count", {{{40, t}, {40, t + 1000}, {40, t + 3000}}}, std::nullopt, 0},
        {"no screen's rate", {counts(0.5, 0, 15)}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto period = frame_period(c.stretches);
        ASSERT_EQ(period.has_value(), c.period.has_value()) << c.name;
        if (period) EXPECT_NEAR(*period, *c.period, c.within) << c.name;
    }
    // A stretch too short to measure takes the recording's rate.
    const std::vector<std::vector<FrameCount>> paused = {counts(29.1, 0, 15), counts(29.1, 19'000, 1, 700)};
    EXPECT_FALSE(frame_period(std::span(paused).subspan(1, 1)).has_value());
    EXPECT_NEAR(*frame_period(paused), 1 / 29.1, 2e-5);

    // Frames stamped 1/30 s apart but taken 1/27.4 s apart run 30/27.4 of the wall clock; the
    // lost end is held, and a rate that would run past the span ends with it.
    auto fit = fit_counted_stretch(13.5, {t, t + 15'000}, 1 / 27.4, 1 / 30.0);
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(*fit->scale, 30 / 27.4, 1e-9);
    EXPECT_EQ(fit->seconds, 15.0);
    fit = fit_counted_stretch(14.0, {t, t + 15'000}, 1 / 27.4, 1 / 30.0);
    EXPECT_NEAR(*fit->scale, 15 / 14.0, 1e-9);
    EXPECT_FALSE(fit_counted_stretch(13.5, {t, t + 15'000}, 1 / 10.0, 1 / 30.0).has_value());
    // Its first frame comes as late as its counts say, as far as the held end leaves room.
    EXPECT_NEAR(fit_counted_stretch(13.5, {t, t + 15'000}, 1 / 27.4, 1 / 30.0, 0.1)->lead, 0.1, 1e-9);
    EXPECT_NEAR(fit_counted_stretch(13.5, {t, t + 15'000}, 1 / 27.4, 1 / 30.0, 0.5)->lead, 15 - 13.5 * 30 / 27.4, 1e-9);

    // The first frame after the start, by the counts: the first count is taken at the start.
    auto held_back = [&](double seconds) {
        std::vector<FrameCount> counted = {{0, t}};
        for (double s = 0.5; s <= 15; s += 0.5) counted.push_back({std::floor(29.3 * (s - seconds)), t + 1000 * s});
        return counted;
    };
    auto early = counts(29.3, 0, 15, 10);
    early.front().wall_ms += 300;
    struct Lead {
        const char* name;
        std::vector<FrameCount> counts;
        std::optional<double> lead;
    };
    const Lead leads[] = {
        {"frames on their line from the start: the next one", counts(29.3, 0, 15), 1 / 29.3},
        {"frames held back 0.2 s as the recorder starts", held_back(0.2), 0.2 + 1 / 29.3},
        {"a start noted after its frames came", early, 0.0},
        {"too few counts", counts(29.3, 0, 1), std::nullopt},
    };
    for (const auto& c : leads) {
        auto lead = first_frame_lead(c.counts, 1 / 29.3);
        ASSERT_EQ(lead.has_value(), c.lead.has_value()) << c.name;
        if (lead) EXPECT_NEAR(*lead, *c.lead, 0.004) << c.name;
    }
}
