#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_recorder/timing.hpp"
#include "platform/result.hpp"

namespace velmora::media_recorder {

// How the join treats the two files.
struct JoinPlan {
    bool video_has_audio = false;       // mix the video's own sound (the microphone) with the recorder's
    bool reencode_video = false;        // the video cannot be copied into MP4 as it is
    std::optional<double> video_scale;  // stretch the video's timestamps by this factor
    double video_lead = 0;              // the time before the video's first frame, kept
    std::vector<AudioPiece> pieces;     // where the audio file's sound goes; empty: all of it from 0
    std::optional<double> length;       // the video's length in seconds: the sound is cut or padded to it
    std::optional<double> recorded;     // where the laid sound ends: the time recorded that the join holds
};

// The ffmpeg arguments that join `video` and `audio` into `output` (all absolute paths): the
// video's first video stream, and the audio file's sound laid as the plan says and mixed with
// the video's own when it has some, encoded to AAC. The whole video is kept: sound that ends
// early is padded with silence.
std::vector<std::string> build_ffmpeg_args(const std::filesystem::path& video, const std::filesystem::path& audio,
                                           const std::filesystem::path& output, const JoinPlan& plan);

// A finished join: the MP4 file, the ffmpeg that made it, the time that was recorded and, for a
// video in stretches, the least they last once each is fitted to its span.
struct Joined {
    std::filesystem::path output;
    std::filesystem::path ffmpeg;
    std::optional<double> recorded;
    std::optional<double> stretches;
    bool renamed = false;  // the output's name held a file: the MP4 took a free name after it
    // The length the join laid the MP4 out to, set before the MP4 is made.
    std::optional<double> expected;
};

// Joins a video and an audio file into an MP4 file of the media recordings folder with ffmpeg.
// The video comes in one file, or in one file per stretch between pauses, joined in order. An MP4
// video is first cleaned of repeated boxes. With `timing`'s spans (one per file) each stretch is
// fitted to its own span; without them a video that runs short is stretched to the audio file's
// length. The audio is laid where `timing` says. Everything is written in a folder of the join's
// own; the MP4 takes the output's name only once check_joined_file passes it, and only where no
// file has that name: else the first free "<stem>_2<ext>", "<stem>_3<ext>"..., which `output` names.
// Throws MediaError with the page's text; then the output's name is left as it was. Deletes nothing.
Joined join_audio_video(const std::vector<std::string>& video_paths, std::string_view audio_path,
                        std::string_view output_filename, const JoinTiming& timing = {});

// The join as the page sees it: answers the output path as text.
std::string combine_audio_video(std::string_view video_path, std::string_view audio_path,
                                std::string_view output_filename);

// What ffprobe tells of a media file.
struct MediaFacts {
    int video_streams = 0;
    int audio_streams = 0;
    std::optional<double> duration;     // seconds; none when the file does not say
    std::optional<double> start;        // the earliest timestamp of its streams, in seconds
    std::optional<double> video_start;  // its first video stream's first timestamp, in seconds
};

// ffprobe beside the ffmpeg that the join uses, or none.
std::optional<std::filesystem::path> find_ffprobe(const std::filesystem::path& ffmpeg);

// Reads the streams and the duration of a file; none when ffprobe cannot read it.
// With `measure`, a file that states no duration (a recording streamed in chunks) is measured
// from the timestamps of its video packets.
std::optional<MediaFacts> probe_media(const std::filesystem::path& ffprobe, const std::filesystem::path& file,
                                      bool measure = false);

// Success when the joined file can be trusted to replace its sources: one video and one audio
// stream, not shorter than the sound laid into it or the video's stretches, and not far longer
// than the length expected; else why not.
Result<void> check_joined_file(const Joined& joined);

// Removes the folders of joins that did not finish (killed midway) from `folder`: only folders named
// as a join names its own, ".<output's name>.join-XXXXXX", never a link. Only where no join of
// this program can be running.
void remove_unfinished_join_folders(const std::filesystem::path& folder);

// Removes the join's sources, only regular files inside the recordings folders; logs each step.
void remove_sources(const std::vector<std::string>& video_paths, std::string_view audio_path);

}  // namespace velmora::media_recorder
