#include "media_recorder/commands.hpp"

#include <cmath>
#include <utility>

#include "audio_recorder/recorder_call.hpp"
#include "command/command_error.hpp"
#include "media_recorder/combine.hpp"
#include "media_recorder/combine_upload.hpp"
#include "media_recorder/video_save.hpp"
#include "platform/log.hpp"

namespace velmora {

namespace {

// Two finite numbers [a, b] for which `valid(a, b)` holds; else the argument error `expected`.
template <class Valid>
std::pair<double, double> read_pair(const Json& v, const char* expected, Valid valid) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) throw ArgReadError{expected};
    const double a = v[0].get<double>();
    const double b = v[1].get<double>();
    if (!std::isfinite(a) || !std::isfinite(b) || !valid(a, b)) throw ArgReadError{expected};
    return {a, b};
}

}  // namespace

// A stretch of the page recorder's time: [start, end] in milliseconds since the Unix epoch.
template <>
struct ArgReader<media_recorder::TimeSpan> {
    static media_recorder::TimeSpan read(const Json& v) {
        auto [start, end] =
            read_pair(v, "expected [start, end] in milliseconds", [](double a, double b) { return b >= a; });
        return {start, end};
    }
};

// A chunk of a stretch's video: [bytes of the stretch's file up to its end, wall-clock ms of its arrival].
template <>
struct ArgReader<media_recorder::ChunkArrival> {
    static media_recorder::ChunkArrival read(const Json& v) {
        auto [bytes, at] = read_pair(v, "expected [bytes, arrival] in bytes and milliseconds",
                                     [](double a, double) { return a >= 0; });
        return {bytes, at};
    }
};

// The frames of a stretch's screen capture counted by a time: [frames, wall-clock ms].
template <>
struct ArgReader<media_recorder::FrameCount> {
    static media_recorder::FrameCount read(const Json& v) {
        auto [frames, at] =
            read_pair(v, "expected [frames, time] in frames and milliseconds", [](double a, double) { return a >= 0; });
        return {frames, at};
    }
};

namespace {

// The most timed entries of one stretch (its chunks' arrivals, its frame counts): one a second
// for more than a day.
constexpr std::size_t kMostChunkArrivals = 100'000;

// Per video file, a list of timed entries of its stretch (`name`), for `files` files; none when
// not given.
template <class Entry>
std::optional<std::vector<std::vector<Entry>>> per_stretch(const Args& args, const char* name, std::size_t files) {
    auto lists = args.optional<std::vector<std::vector<Entry>>>(name);
    if (lists && lists->size() != files)
        throw args.error(name, "expected one list per video file, got " + std::to_string(lists->size()) +
                                   " lists for " + std::to_string(files) + " files");
    if (lists)
        for (const auto& stretch : *lists)
            if (stretch.size() > kMostChunkArrivals)
                throw args.error(name, "expected at most " + std::to_string(kMostChunkArrivals) +
                                           " entries a stretch, got " + std::to_string(stretch.size()));
    return lists;
}

// The audio recorder's stretch starts of the WAV file at `audio_path`, when it recorded that file.
std::vector<media_recorder::AudioStart> audio_starts(CommandContext& context, const std::string& audio_path) {
    auto timeline = with_recorder(context, [&](AudioRecorder& recorder) { return recorder.timeline_of(audio_path); });
    std::vector<media_recorder::AudioStart> starts;
    if (!timeline || timeline->sample_rate == 0) return starts;
    for (const CaptureSegment& segment : timeline->segments)
        starts.push_back({double(segment.frame) / timeline->sample_rate, segment.wall_ms});
    return starts;
}

// The arguments of `combine_audio_video_and_upload`.
media_recorder::CombineUploadRequest combine_upload_request(const Args& args, CommandContext& context) {
    using namespace media_recorder;
    CombineUploadRequest request;
    request.video_path = args.required<PathArg>("videoPath").text;
    request.audio_path = args.required<PathArg>("audioPath").text;
    request.output_filename = args.required<PathArg>("outputFilename").text;
    request.storage_base_url = args.required<std::string>("storageApiBaseUrl");
    request.access_token = args.required<std::string>("accessToken");
    request.summarize_base_url = args.optional<std::string>("summarizeApiBaseUrl");
    // A paused recording's video: the first stretch's file, then these.
    if (auto later = args.optional<std::vector<PathArg>>("laterVideoPaths"))
        for (PathArg& path : *later) request.later_video_paths.push_back(std::move(path.text));
    const std::size_t files = 1 + request.later_video_paths.size();
    // When each stretch's chunks arrived, and how many frames the page had counted when, on the
    // same clock: one list per video file, in order.
    auto chunks = per_stretch<ChunkArrival>(args, "videoChunkTimes", files);
    auto frames = per_stretch<FrameCount>(args, "videoFrameTimes", files);
    // When the page's recorder ran, on the clock the audio recorder's times are taken on: one span
    // per video file, in the same order. Spans are never paired with files by guess.
    auto spans = args.optional<std::vector<TimeSpan>>("videoSegments");
    if (!spans || spans->empty()) return request;
    if (spans->size() != files)
        throw args.error("videoSegments", "expected one span per video file, got " + std::to_string(spans->size()) +
                                              " spans for " + std::to_string(files) + " files");
    std::string listed;
    for (const TimeSpan& span : *spans)
        listed += (listed.empty() ? "" : ", ") + std::to_string(std::int64_t(span.start_ms)) + "-" +
                  std::to_string(std::int64_t(span.end_ms));
    log_out("The page's recorder ran (ms since the epoch): " + listed);
    request.timing.video = std::move(*spans);
    request.timing.audio = audio_starts(context, request.audio_path);
    if (chunks) request.timing.chunks = std::move(*chunks);
    if (frames) request.timing.frames = std::move(*frames);
    return request;
}

}  // namespace

void register_media_commands(CommandTable& table) {
    using namespace media_recorder;
    table.add("init_video_recording_save", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        auto filename = args.required<PathArg>("filename").text;
        return page_errors<MediaError>([&] { return init_video_recording_save(filename).to_json(); });
    });
    table.add("append_video_chunks", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        // Every argument, every byte included, is read before anything is written.
        auto filename = args.required<PathArg>("filename").text;
        auto chunks = args.required<std::vector<Chunk>>("chunks");
        auto batch_index = args.required<std::uint32_t>("batchIndex");
        auto total_batches = args.required<std::uint32_t>("totalBatches");
        page_errors<MediaError>([&] { append_video_chunks(filename, chunks, batch_index, total_batches); });
        return nullptr;
    });
    table.add("finalize_video_recording_save", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        auto filename = args.required<PathArg>("filename").text;
        return page_errors<MediaError>([&] { return finalize_video_recording_save(filename); });
    });
    table.add("save_video_recording", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        auto bytes = args.required<Chunk>("chunks");
        auto filename = args.required<PathArg>("filename").text;
        return page_errors<MediaError>([&] { return save_video_recording(bytes, filename); });
    });
    table.add("combine_audio_video", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        auto video_path = args.required<PathArg>("videoPath").text;
        auto audio_path = args.required<PathArg>("audioPath").text;
        auto output_filename = args.required<PathArg>("outputFilename").text;
        return page_errors<MediaError>([&] { return combine_audio_video(video_path, audio_path, output_filename); });
    });
    table.add("combine_audio_video_and_upload", CommandMode::Async,
              [](const Args& args, CommandContext& context) -> Json {
                  CombineUploadRequest request = combine_upload_request(args, context);
                  return page_errors<MediaError>([&] { return combine_audio_video_and_upload(context.app, request); });
              });
    table.add("withhold_join_uploads", CommandMode::Sync, [](const Args& args, CommandContext&) -> Json {
        withhold_join_uploads(args.required<PathArg>("outputFilename").text);
        return nullptr;
    });
}

}  // namespace velmora
