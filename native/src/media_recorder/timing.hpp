#pragma once
#include <optional>
#include <span>
#include <vector>

namespace velmora::media_recorder {

// A stretch of wall-clock time, in milliseconds since the Unix epoch.
struct TimeSpan {
    double start_ms = 0;
    double end_ms = 0;
};

// Where a stretch of the audio file (the first, or one after a resume) begins: its position in
// the file and the wall-clock time at which it was captured.
struct AudioStart {
    double file_seconds = 0;
    double wall_ms = 0;
};

// A chunk of one stretch's video as the page received it: the size of the stretch's file up to
// the end of that chunk, and the wall-clock time of its arrival in milliseconds.
struct ChunkArrival {
    double bytes = 0;
    double wall_ms = 0;
};

// How many frames of its screen capture the page had seen by a wall-clock time, in milliseconds.
// The page's recorder stamps each frame it takes a fixed time after the one before, so frames
// counted against the wall clock tell the rate its timestamps run at.
struct FrameCount {
    double frames = 0;
    double wall_ms = 0;
};

// When the two recorders ran, on one clock: the page recorder's stretches between its pauses
// and the audio recorder's stretch starts. Either may be empty when it is not known. `chunks`
// holds, per video file, when its chunks arrived, and `frames` the frames counted while it
// recorded; each empty when not known.
struct JoinTiming {
    std::vector<TimeSpan> video;
    std::vector<AudioStart> audio;
    std::vector<std::vector<ChunkArrival>> chunks;
    std::vector<std::vector<FrameCount>> frames;
};

// A stretch of the audio file, [from, to) in seconds, laid at second `at` of the video.
struct AudioPiece {
    double from = 0;
    double to = 0;
    double at = 0;
};

// Where the audio file's sound lands in the video, so that what both recorders heard at one
// instant plays at one instant: each stretch of the audio file is matched with the video's
// stretch of the same number, and only what both recorded is kept. Without both timelines the
// whole file starts with the video.
std::vector<AudioPiece> place_audio(const JoinTiming& timing, double audio_seconds);

// Where the last of the laid sound ends in the video, in seconds; 0 when nothing is laid.
double laid_seconds(const std::vector<AudioPiece>& pieces);

// The length of one span in seconds (none below 0).
double span_seconds(const TimeSpan& span);

// The length the video should have: the sum of the page recorder's stretches; none when unknown.
std::optional<double> expected_video_seconds(const JoinTiming& timing);

// The factor that stretches the video's timestamps to the expected length when the video runs
// short of it (the web view's recorder counts frames, not time); none when it needs none.
std::optional<double> video_stretch(double measured_seconds, double expected_seconds);

// How one stretch of video fills its span of the page's timeline, so that each stretch's picture
// starts where its span does, as its sound does.
struct StretchFit {
    std::optional<double> scale;    // stretch its timestamps by this factor (a frame count's shortfall)
    std::optional<double> seconds;  // the time it fills, its last frame held over what it lacks;
                                    // none for a stretch longer than its span, which keeps its length
    double lead = 0;                // how long after the span's start its first frame comes
};
StretchFit fit_stretch(double measured_seconds, double span_seconds);

// What one chunk of a stretch's video says of its timestamps: those up to `delivered` (seconds
// from the first frame) were in the file when it arrived at `wall_ms`, and the part that the frame
// at `lacking` closes was not; none for a chunk after which nothing more came.
struct MediaArrival {
    double delivered = 0;
    std::optional<double> lacking;
    double wall_ms = 0;
};

// The wall seconds that each second of a stretch's timestamps took, its first frame taken at
// `start_ms`: halfway between the least rate at which every lacking frame was still to be taken
// when its chunk arrived and the greatest at which every delivered one had been taken. None with
// too few arrivals over too short a time, bounds that contradict each other, or a rate no
// recorder runs at.
std::optional<double> measured_rate(const std::vector<MediaArrival>& arrivals, double start_ms);

// The fit of a stretch whose chunks were timed: its timestamps run at the measured rate (never
// past its span's end) and its last frame is held over what its end lost. None when the arrivals
// measure no rate.
std::optional<StretchFit> fit_measured_stretch(double measured_seconds, const TimeSpan& span,
                                               const std::vector<MediaArrival>& arrivals);

// Each stretch's frame counts from its span's start on. One taken before it, while its recorder's
// start was awaited, tells nothing of the frames that recorder took.
std::vector<std::vector<FrameCount>> counts_from_start(const JoinTiming& timing);

// The wall seconds from one frame to the next over the counts of `stretches`: one slope fitted by
// least squares through every stretch's counts, each stretch on a line of its own. None when the
// counts span too short a time, or the frames do not come at a rate a screen is captured at.
std::optional<double> frame_period(std::span<const std::vector<FrameCount>> stretches);

// The fit of a stretch whose frames were counted, `period` wall seconds apart, its file stamping
// them `frame_seconds` apart over `measured_seconds`: its timestamps run at their ratio (never past
// its span's end), its first frame comes `lead` seconds after the span's start as far as its span
// leaves room, and its last frame is held over what its end lost. None for a rate no recorder runs
// at.
std::optional<StretchFit> fit_counted_stretch(double measured_seconds, const TimeSpan& span, double period,
                                              double frame_seconds, double lead = 0);

// How long after a stretch's start its recorder took its first frame, by its counts (the first
// taken at the start): when the line through the later counts, `period` wall seconds a frame,
// reaches the frame after the first count. The recorder's first frame is the first to come after
// its start, and while its pipeline starts the screen's frames come late: the frames after them
// keep their line. 0 for a line that reaches it before the start; none for too few counts.
std::optional<double> first_frame_lead(const std::vector<FrameCount>& counts, double period);

}  // namespace velmora::media_recorder
