#include "media_recorder/combine.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>

#include "media_recorder/ffmpeg_path.hpp"
#include "media_recorder/mp4_boxes.hpp"
#include "media_recorder/recordings_dir.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora::media_recorder {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMix = "amix=inputs=2:duration=longest:dropout_transition=0:normalize=0";

std::string seconds_text(double seconds, int decimals = 6) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    return text;
}

// The filter graph of the join's sound, ending in [sound]: the audio file's pieces at their places
// (stereo, so a mono microphone lands in both channels and the system sound keeps its two),
// mixed with the video's own sound, padded or cut to the video's length.
std::string sound_filter(const JoinPlan& plan) {
    std::string graph;
    const std::size_t n = plan.pieces.size();
    if (n == 0) {
        graph += "[1:a:0]aformat=channel_layouts=stereo[system];";
    } else {
        if (n > 1) {
            graph += "[1:a:0]asplit=" + std::to_string(n);
            for (std::size_t i = 0; i < n; ++i) graph += "[s" + std::to_string(i) + "]";
            graph += ";";
        }
        for (std::size_t i = 0; i < n; ++i) {
            const AudioPiece& piece = plan.pieces[i];
            graph += n > 1 ? "[s" + std::to_string(i) + "]" : std::string("[1:a:0]");
            graph += "atrim=start=" + seconds_text(piece.from) + ":end=" + seconds_text(piece.to) +
                     ",asetpts=PTS-STARTPTS,adelay=delays=" + seconds_text(1000 * piece.at) +
                     ":all=1,aformat=channel_layouts=stereo";
            graph += n > 1 ? "[p" + std::to_string(i) + "];" : std::string("[system];");
        }
        if (n > 1) {
            for (std::size_t i = 0; i < n; ++i) graph += "[p" + std::to_string(i) + "]";
            graph += "amix=inputs=" + std::to_string(n) + ":duration=longest:dropout_transition=0:normalize=0[system];";
        }
    }
    if (plan.video_has_audio) {
        // The video's sound may begin after its picture: padded from the start, it keeps its place
        // and the mix (which takes its clock from its first input) starts with the picture.
        graph += "[0:a:0]aresample=async=1:first_pts=0,aformat=channel_layouts=stereo[mic];[mic][system]" +
                 std::string(kMix) + "[mixed];";
    } else {
        graph += "[system]anull[mixed];";
    }
    if (plan.length) {
        std::string length = seconds_text(*plan.length);
        graph += "[mixed]apad=whole_dur=" + length + ",atrim=end=" + length + "[sound]";
    } else {
        graph += "[mixed]anull[sound]";
    }
    return graph;
}

// How the name of a join's own folder ends; mkdtemp puts letters or digits for the Xs.
constexpr std::string_view kScratchEnd = ".join-XXXXXX";
constexpr std::size_t kScratchUnique = 6;

// A folder of the join's own beside the output, made afresh under a name of its own (mode 0700),
// "." + the output's name + kScratchEnd: its files cannot be forestalled by a link planted in the
// recordings folder. Removed with what it holds.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& output) {
        std::string name =
            (output.parent_path() / ("." + output.filename().string() + std::string(kScratchEnd))).string();
        if (::mkdtemp(name.data()) == nullptr)
            throw MediaError("Failed to create a folder for the join: " + os_error_text(errno));
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Whether a ScratchFolder could have taken `name`.
bool is_scratch_name(std::string_view name) {
    if (name.size() < 2 + kScratchEnd.size() || name.front() != '.') return false;
    const std::size_t mark = kScratchEnd.size() - kScratchUnique;
    std::string_view end = name.substr(name.size() - kScratchEnd.size());
    if (end.substr(0, mark) != kScratchEnd.substr(0, mark)) return false;
    return std::all_of(end.begin() + mark, end.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Moves the checked draft to `output`, or where a file has that name already, to the first free
// one of "<stem>_2<ext>", "<stem>_3<ext>" and so on: a file the join did not make is never
// replaced. Answers the path taken.
Result<fs::path> move_to_free_name(const fs::path& draft, const fs::path& output) {
    for (int n = 1; n <= kFreeNames; ++n) {
        fs::path name = numbered_name(output, n);
        int error = rename_without_replacing(draft, name);
        if (error == 0) return name;
        if (error != EEXIST) return Failure{os_error_text(error)};
    }
    return Failure{"the name and the next " + std::to_string(kFreeNames - 1) + " after it are taken"};
}

// Less than half a frame of any recorder, in seconds.
constexpr double kHalfFrame = 0.005;

// The longest a stretch's last frame is held over a short stretch of any length.
constexpr double kLongestHold = 30;

// How much shorter or longer than `seconds` a joined file may be (frame and packet rounding).
double allowed_difference(double seconds) { return std::max(1.0, 0.02 * seconds); }

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

// A join copies or re-encodes a whole recording: hours of video still end well within this.
constexpr std::chrono::hours join_time_limit{4};

ChildOutcome run_ffmpeg(const fs::path& ffmpeg, const std::vector<std::string>& args) {
    log_out("Executing FFmpeg command with args: " + debug_list(args));
    try {
        return run_child(ffmpeg.string(), args, join_time_limit);
    } catch (const ChildStartError& e) {
        throw MediaError(std::string("Failed to execute FFmpeg: ") + e.what());
    }
}

std::string exit_code_text(const ChildOutcome& outcome) { return std::to_string(outcome.exit_code.value_or(-1)); }

std::optional<double> number_in(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    try {
        std::size_t used = 0;
        double value = std::stod(it->get<std::string>(), &used);
        if (used > 0 && std::isfinite(value)) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A video packet as ffprobe reads it: its time and length in seconds, where its bytes end in the
// file (none when ffprobe does not say) and whether it is a key frame.
struct Packet {
    double pts = 0;
    double duration = 0;
    std::optional<double> end_byte;
    bool key = false;
};

// The packets of the file's first video stream; with `placed`, where each ends and which are key
// frames too.
std::optional<std::vector<Packet>> video_packets(const fs::path& ffprobe, const fs::path& file, bool placed) {
    ChildOutcome outcome;
    try {
        outcome = run_child(ffprobe.string(),
                            {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             placed ? "packet=pts_time,duration_time,pos,size,flags" : "packet=pts_time,duration_time",
                             "-of", "compact=p=0", file.string()});
    } catch (const ChildStartError&) {
        return std::nullopt;
    }
    if (!outcome.succeeded()) return std::nullopt;
    std::vector<Packet> packets;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
        std::optional<double> pts, duration, pos, size;
        bool key = false;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            const auto equals = field.find('=');
            if (equals == std::string::npos) continue;
            if (field.starts_with("flags=")) key = field.find('K', equals) != std::string::npos;
            double value = 0;
            if (std::sscanf(field.c_str() + equals + 1, "%lf", &value) != 1 || !std::isfinite(value)) continue;
            const std::string_view name(field.data(), equals);
            if (name == "pts_time") pts = value;
            if (name == "duration_time") duration = value;
            if (name == "pos") pos = value;
            if (name == "size") size = value;
        }
        if (!pts) continue;
        packets.push_back({*pts, duration.value_or(0), pos && size ? std::optional(*pos + *size) : std::nullopt, key});
    }
    return packets;
}

// The span of a video's packets, for files that state no duration.
std::optional<double> packets_span(const std::vector<Packet>& packets) {
    if (packets.empty()) return std::nullopt;
    double first = packets.front().pts;
    double end = 0;
    for (const Packet& packet : packets) {
        first = std::min(first, packet.pts);
        end = std::max(end, packet.pts + packet.duration);
    }
    return end - first;
}

// What each chunk of a stretch says of its timestamps: the end of the last whole packet that its
// bytes completed, and the key frame that would have completed the part after it (the recorder
// writes its video in parts that each key frame closes), from the stretch's first frame. `packets`
// are those of the stretch as the page wrote it, chunk after chunk, placed.
std::vector<MediaArrival> media_arrivals(const std::vector<Packet>& packets, const std::vector<ChunkArrival>& chunks) {
    if (chunks.empty() || packets.empty()) return {};
    double first = packets.front().pts;
    std::vector<std::pair<double, double>> reached;  // (end byte, media end), by end byte
    std::vector<double> keys;
    for (const Packet& packet : packets) {
        first = std::min(first, packet.pts);
        if (!packet.end_byte) return {};
        reached.emplace_back(*packet.end_byte, packet.pts + packet.duration);
        if (packet.key) keys.push_back(packet.pts);
    }
    std::sort(reached.begin(), reached.end());
    for (std::size_t i = 1; i < reached.size(); ++i)
        reached[i].second = std::max(reached[i].second, reached[i - 1].second);
    std::sort(keys.begin(), keys.end());
    std::vector<MediaArrival> arrivals;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        auto after = std::upper_bound(reached.begin(), reached.end(), std::pair(chunks[i].bytes, HUGE_VAL));
        if (after == reached.begin()) continue;
        MediaArrival arrival{std::prev(after)->second - first, std::nullopt, chunks[i].wall_ms};
        // The key frame at the end of what came starts the next part; the one after it closes it.
        auto closing = std::upper_bound(keys.begin(), keys.end(), arrival.delivered + first + kHalfFrame);
        if (i + 1 < chunks.size() && closing != keys.end()) arrival.lacking = *closing - first;
        arrivals.push_back(arrival);
    }
    return arrivals;
}

}  // namespace

std::vector<std::string> build_ffmpeg_args(const fs::path& video, const fs::path& audio, const fs::path& output,
                                           const JoinPlan& plan) {
    std::vector<std::string> args;
    if (plan.video_scale) args.insert(args.end(), {"-itsscale:v:0", seconds_text(*plan.video_scale)});
    if (plan.video_lead > 0) args.insert(args.end(), {"-itsoffset", seconds_text(plan.video_lead)});
    args.insert(args.end(), {"-i", video.string(), "-i", audio.string(), "-filter_complex", sound_filter(plan), "-map",
                             "0:v:0", "-map", "[sound]"});
    if (plan.reencode_video) {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p"});
    } else {
        args.insert(args.end(), {"-c:v", "copy"});
    }
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", "-y", output.string()});
    return args;
}

std::optional<fs::path> find_ffprobe(const fs::path& ffmpeg) {
    std::error_code ec;
    for (const fs::path& beside : {ffmpeg.parent_path(), fs::canonical(ffmpeg, ec).parent_path()}) {
        fs::path ffprobe = beside / "ffprobe";
        if (!beside.empty() && fs::exists(ffprobe, ec)) return ffprobe;
    }
    return std::nullopt;
}

std::optional<MediaFacts> probe_media(const fs::path& ffprobe, const fs::path& file, bool measure) {
    ChildOutcome outcome;
    try {
        outcome = run_child(ffprobe.string(),
                            {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", file.string()});
    } catch (const ChildStartError&) {
        return std::nullopt;
    }
    if (!outcome.succeeded()) return std::nullopt;
    Json info = Json::parse(outcome.out, nullptr, false);
    if (!info.is_object()) return std::nullopt;
    MediaFacts facts;
    if (auto streams = info.find("streams"); streams != info.end() && streams->is_array()) {
        for (const auto& stream : *streams) {
            if (!stream.is_object()) continue;
            std::string type = stream.value("codec_type", "");
            if (type == "video" && ++facts.video_streams == 1) facts.video_start = number_in(stream, "start_time");
            if (type == "audio") ++facts.audio_streams;
        }
    }
    if (auto format = info.find("format"); format != info.end() && format->is_object()) {
        facts.duration = number_in(*format, "duration");
        facts.start = number_in(*format, "start_time");
    }
    if (!facts.duration && measure)
        if (auto packets = video_packets(ffprobe, file, false)) facts.duration = packets_span(*packets);
    return facts;
}

namespace {

// The failure of a join that leaves every file it was given where it was, naming them.
MediaError kept_error(const std::string& what, const std::vector<std::string>& video_paths,
                      std::string_view audio_path) {
    std::string message = what + "; nothing was deleted or uploaded. The recording is kept in ";
    for (const std::string& video : video_paths) message += lossy_utf8(video) + ", ";
    message += lossy_utf8(audio_path);
    log_out(message);
    return MediaError(message);
}

void run_ffmpeg_step(const fs::path& ffmpeg, const std::vector<std::string>& args) {
    ChildOutcome outcome = run_ffmpeg(ffmpeg, args);
    if (!outcome.succeeded())
        throw MediaError("FFmpeg failed with exit code " + exit_code_text(outcome) + ": " + lossy_utf8(outcome.err));
}

// A paused recording's stretches as one video.
struct JoinedStretches {
    fs::path file;
    double own_seconds = 0;                  // the stretch files' own lengths, added up
    double least_seconds = 0;                // the least the joined video lasts, its stretches fitted
    std::optional<double> timeline_seconds;  // the time they fill on the page's timeline
    double lead = 0;                         // the time before the first stretch's first frame
};

// What the frames the page counted say of stretch `k`: the wall time between its frames (by its own
// counts, else by the recording's) and the time its file stamps between them; none when its frames
// were not counted or measure nothing. `packets` are those of the stretch as the page wrote it,
// `frames` each stretch's counts from its start.
struct CountedRate {
    double period = 0;         // wall seconds between frames
    double frame_seconds = 0;  // the file's time between them
    bool own = true;           // by the stretch's own counts
    double covered = 0;        // the time its frames cover, the last one's own time ignored
    std::size_t file_frames = 0;
    double counted_frames = 0;  // counted while it recorded
    double lead = 0;            // how long after its start its first frame came, by its counts
};
std::optional<CountedRate> counted_rate(const std::optional<std::vector<Packet>>& packets,
                                        std::span<const std::vector<FrameCount>> frames, std::size_t k) {
    if (k >= frames.size() || !packets) return std::nullopt;
    CountedRate counted;
    auto period = frame_period(frames.subspan(k, 1));
    if (!period) {
        period = frame_period(frames);
        counted.own = false;
    }
    if (!period) return std::nullopt;
    // The file's frames are stamped a fixed time apart (a repeated one counts once), and the
    // recorder gives its last frame the time until its stop: that is held, not stretched.
    std::vector<double> stamps;
    for (const Packet& packet : *packets) stamps.push_back(packet.pts);
    std::sort(stamps.begin(), stamps.end());
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    if (stamps.size() < 2) return std::nullopt;
    counted.period = *period;
    counted.frame_seconds = (stamps.back() - stamps.front()) / double(stamps.size() - 1);
    counted.covered = stamps.back() - stamps.front() + counted.frame_seconds;
    counted.file_frames = stamps.size();
    if (!frames[k].empty()) counted.counted_frames = frames[k].back().frames - frames[k].front().frames;
    counted.lead = first_frame_lead(frames[k], *period).value_or(0);
    return counted;
}

// How stretch `number` fills its span, logged: at the rate its counted frames measured, else at the
// rate its chunks' arrivals measured, else by its length against its span.
StretchFit fit_logged(const std::string& number, double own, const TimeSpan& span,
                      const std::optional<CountedRate>& counted,
                      const std::function<std::vector<MediaArrival>()>& chunk_arrivals) {
    const double seconds = span_seconds(span);
    const std::string lasts = "Video stretch " + number + " lasts " + seconds_text(own, 3) + " s of its " +
                              seconds_text(seconds, 3) + " s span";
    const auto held = [&](const StretchFit& fit, double length) {
        const double scale = fit.scale.value_or(1.0);
        return " its timestamps run at " + seconds_text(scale) + " of the wall clock: stretching them by that, " +
               "its last frame held " + seconds_text(seconds - length * scale, 3) + " s";
    };
    if (counted) {
        if (auto fit =
                fit_counted_stretch(counted->covered, span, counted->period, counted->frame_seconds, counted->lead)) {
            log_out(lasts + "; by the frames counted " + (counted->own ? "in it" : "in the recording") +
                    held(*fit, counted->covered + fit->lead / fit->scale.value_or(1.0)) + ", its first frame " +
                    seconds_text(fit->lead, 3) + " s after its start (" + std::to_string(counted->file_frames) +
                    " frames in its file, " + seconds_text(counted->counted_frames, 0) + " counted while it recorded)");
            return *fit;
        }
    }
    const auto arrivals = chunk_arrivals();
    if (auto measured = fit_measured_stretch(own, span, arrivals)) {
        log_out(lasts + "; by its " + std::to_string(arrivals.size()) + " chunks' arrivals" + held(*measured, own));
        return *measured;
    }
    StretchFit fit = fit_stretch(own, seconds);
    log_out(lasts + (arrivals.empty() ? "" : " (its " + std::to_string(arrivals.size()) + " chunks measure no rate)") +
            (fit.scale       ? "; stretching its timestamps by " + seconds_text(*fit.scale)
             : !fit.seconds  ? "; it keeps its length"
             : own < seconds ? "; its last frame is held"
                             : std::string()));
    return fit;
}

// Writes the stretches one after the other, streams copied, into one Matroska file (which takes
// any codec) through a list for ffmpeg's concat reader. That reader takes every file in the time
// base of the first, so each stretch enters it rewritten into Matroska, scaled or not, whatever
// the page wrote. It stops at a file it cannot open and still succeeds, so every stretch is
// probed first and the joined file measured after against what they hold and fill.
// With the page's timeline each stretch fills its own span from its start. Where the page timed the
// stretch's chunks, its timestamps run at the rate their arrivals measured and its last frame is
// held over what its end lost; otherwise it is stretched when it runs short by a frame count's
// error, its last frame held over any other shortfall. Fails with why the join is not whole.
// `videos` are the files to read, `originals` the files as the page wrote them, `names` the
// page's paths of them.
Result<JoinedStretches> join_stretches(const fs::path& ffmpeg, const fs::path& ffprobe,
                                       const std::vector<fs::path>& videos, const std::vector<fs::path>& originals,
                                       const std::vector<std::string>& names, const JoinTiming& timing,
                                       const ScratchFolder& scratch) {
    JoinedStretches joined{scratch / "stretches.mkv"};
    if (!timing.video.empty()) joined.timeline_seconds = 0.0;
    const auto counts = counts_from_start(timing);
    std::string list;
    for (std::size_t k = 0; k < videos.size(); ++k) {
        const std::string number = std::to_string(k + 1);
        // A stretch whose chunks were timed or frames counted is read packet by packet once, as the
        // page wrote it: where the join reads that very file, its packets measure a length it does
        // not state.
        std::optional<std::vector<Packet>> packets;
        const bool timed = k < timing.chunks.size() && !timing.chunks[k].empty();
        if (joined.timeline_seconds && (timed || k < timing.frames.size()))
            packets = video_packets(ffprobe, originals[k], timed);
        const bool measured = packets && videos[k] == originals[k];
        auto facts = probe_media(ffprobe, videos[k], !measured);
        if (facts && !facts->duration && measured) facts->duration = packets_span(*packets);
        if (!facts || facts->video_streams == 0 || !facts->duration || !(*facts->duration > 0))
            return Failure{"video stretch " + number + " of " + std::to_string(videos.size()) +
                           " cannot be read: " + lossy_utf8(names[k])};
        const double own = *facts->duration;
        joined.own_seconds += own;
        std::optional<double> scale, fills;
        double lead = 0;
        if (joined.timeline_seconds) {
            const TimeSpan& span = timing.video[k];
            StretchFit fit = fit_logged(number, own, span, counted_rate(packets, counts, k), [&] {
                return packets && timed ? media_arrivals(*packets, timing.chunks[k]) : std::vector<MediaArrival>{};
            });
            scale = fit.scale;
            fills = fit.seconds;
            lead = fit.lead;
            if (k == 0) joined.lead = lead;
            // A last frame held far longer than the stretch ran is no late start: the span is not
            // this stretch's, and the join would pad the recording out to it.
            if (fills && *fills - own * scale.value_or(1.0) > std::max(kLongestHold, own))
                return Failure{"video stretch " + number + " of " + std::to_string(videos.size()) + " lasts " +
                               seconds_text(own, 1) + " s of its " + seconds_text(span_seconds(span), 1) +
                               " s span: " + lossy_utf8(names[k])};
            *joined.timeline_seconds += fills.value_or(own);
        }
        // A stretch before the last fills its span: the next is laid from its end. The last runs to
        // its own end. A scale below 1 shrinks the picture alone: the stretch's own sound keeps its length.
        joined.least_seconds += fills && k + 1 < videos.size() ? *fills : own * std::min(1.0, scale.value_or(1.0));
        // A single stretch, rewritten, is the joined video.
        const fs::path file = videos.size() == 1 ? joined.file : scratch / ("stretch-" + number + ".mkv");
        std::vector<std::string> args;
        if (lead > 0) {
            // The picture's lead is added before its scale; its own sound is read apart, as it was.
            args = {"-itsoffset", seconds_text(lead / scale.value_or(1.0))};
        }
        if (scale) args.insert(args.end(), {"-itsscale:v:0", seconds_text(*scale)});
        args.insert(args.end(), {"-i", videos[k].string()});
        if (lead > 0)
            args.insert(args.end(), {"-i", videos[k].string(), "-map", "0:v", "-map", "1:a?"});
        else
            args.insert(args.end(), {"-map", "0"});
        args.insert(args.end(), {"-c", "copy", "-f", "matroska", "-y", file.string()});
        run_ffmpeg_step(ffmpeg, args);
        // In the list, a quote ends a quoted name: it is written as quote, escaped quote, quote.
        // Nothing else can end an item: a path argument holds no NUL or line break.
        std::string name = file.string();
        if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
            return Failure{"a video file name holds a NUL or a line break: " + lossy_utf8(names[k])};
        list += "file '";
        for (char c : name) list += c == '\'' ? std::string("'\\''") : std::string(1, c);
        list += "'\n";
        // From its time 0, not its first frame: the time before that frame stays in the join.
        if (lead > 0) list += "inpoint 0\n";
        if (fills) list += "duration " + seconds_text(*fills) + "\n";
    }
    if (videos.size() > 1) {
        const fs::path list_file = scratch / "stretches.txt";
        {
            std::ofstream out(list_file, std::ios::binary | std::ios::trunc);
            out << list;
            if (!out.flush()) throw MediaError("Failed to write the list of video stretches: " + path_text(list_file));
        }
        log_out("Joining " + std::to_string(videos.size()) + " video stretches, one after the other");
        run_ffmpeg_step(ffmpeg, {"-f", "concat", "-safe", "0", "-i", list_file.string(), "-map", "0", "-c", "copy",
                                 "-f", "matroska", "-y", joined.file.string()});
    }
    // Copied, the stretches keep their timestamps: the joined video may lack a frame or so of each,
    // and runs no further than they fill.
    auto facts = probe_media(ffprobe, joined.file, true);
    const double slack = 1.0 + 0.1 * double(videos.size());
    if (!facts || !facts->duration || *facts->duration < joined.least_seconds - slack)
        return Failure{"the joined video lasts " +
                       (facts && facts->duration ? seconds_text(*facts->duration, 1) : "?") + " s of the " +
                       seconds_text(joined.least_seconds, 1) + " s its fitted stretches hold"};
    const double filled = joined.timeline_seconds.value_or(joined.own_seconds);
    if (*facts->duration > filled + slack)
        return Failure{"the joined video runs past its stretches: " + seconds_text(*facts->duration, 1) +
                       " s for the " + seconds_text(filled, 1) + " s they fill"};
    return joined;
}

// What the join does with the two files, as ffprobe reads them. `fitted`: the time that stretches
// fitted to the page's timeline fill; `lead`: how long after its start the first stretch's first frame came.
JoinPlan plan_join(const fs::path& ffprobe, const fs::path& video, const fs::path& audio, const JoinTiming& timing,
                   std::optional<double> fitted, double lead) {
    JoinPlan plan;
    auto video_facts = probe_media(ffprobe, video, true);
    auto audio_facts = probe_media(ffprobe, audio);
    plan.video_has_audio = video_facts && video_facts->audio_streams > 0;
    if (plan.video_has_audio) log_out("The video has its own sound; mixing it with the audio file");
    const double audio_seconds = audio_facts && audio_facts->duration ? *audio_facts->duration : 1e9;
    plan.pieces = place_audio(timing, audio_seconds);
    if (audio_facts && audio_facts->duration) plan.recorded = laid_seconds(plan.pieces);
    if (!timing.video.empty() && !timing.audio.empty()) {
        std::string spans;
        for (const TimeSpan& span : timing.video)
            spans += (spans.empty() ? "" : ", ") + seconds_text(span.start_ms, 0) + "-" + seconds_text(span.end_ms, 0);
        log_out("Laying the audio file's sound at " + seconds_text(plan.pieces.empty() ? 0 : plan.pieces[0].at) +
                " s of the video (" + std::to_string(plan.pieces.size()) + " stretches; the sound of " + spans +
                " ms since the epoch)");
    }

    if (!video_facts || !video_facts->duration) return plan;
    plan.length = *video_facts->duration;
    // Each stretch already fills its span; the last one's last frame is held to its end.
    if (fitted) {
        plan.length = std::max(*plan.length, *fitted);
        // The first stretch's first frame may come after its span's start. ffmpeg starts an input
        // at its earliest timestamp, the picture's or its own sound's: what that leaves of the time
        // before the first frame is made up.
        if (lead > 0) {
            const double kept = video_facts->video_start.value_or(0.0) - video_facts->start.value_or(0.0);
            plan.video_lead = std::max(0.0, lead - std::max(0.0, kept));
        }
        return plan;
    }
    // The recorder's video may run short of the time it recorded: stretched, without a timeline,
    // to the audio file when it falls short of that by more than 2 %.
    std::optional<double> expected = expected_video_seconds(timing);
    if (!expected && audio_seconds < 1e9 && *plan.length < 0.98 * audio_seconds) expected = audio_seconds;
    if (expected) plan.video_scale = video_stretch(*plan.length, *expected);
    if (plan.video_scale) {
        log_out("The video lasts " + seconds_text(*plan.length) + " s of " + seconds_text(*expected) +
                " s recorded; stretching its timestamps by " + seconds_text(*plan.video_scale));
        *plan.length *= *plan.video_scale;
    }
    return plan;
}

}  // namespace

Joined join_audio_video(const std::vector<std::string>& video_paths, std::string_view audio_path,
                        std::string_view output_filename, const JoinTiming& timing) {
    log_out("Combining audio and video files:");
    for (const std::string& video_path : video_paths) log_out("  Video: " + lossy_utf8(video_path));
    log_out("  Audio: " + lossy_utf8(audio_path));
    log_out("  Output: " + lossy_utf8(output_filename));

    Joined joined;
    try {
        joined.ffmpeg = ffmpeg_path::get_ffmpeg_path();
    } catch (const ffmpeg_path::FfmpegPathError& e) {
        throw MediaError(std::string("Failed to get FFmpeg path: ") + e.what());
    }
    fs::path folder;
    try {
        folder = ensure_recordings_dir();
    } catch (const MediaError& e) {
        throw MediaError(std::string("Failed to create recordings directory: ") + e.what());
    }
    joined.output = file_in_folder(folder, output_filename, "mp4");

    // ffmpeg takes names that look like options or addresses for such; absolute paths are files.
    std::error_code ec;
    std::vector<fs::path> videos;
    for (std::string_view path : video_paths) {
        videos.push_back(fs::absolute(fs::path(path), ec));
        if (ec || !fs::exists(videos.back(), ec)) throw MediaError("Video file does not exist: " + lossy_utf8(path));
    }
    fs::path audio = fs::absolute(fs::path(audio_path), ec);
    if (ec || !fs::exists(audio, ec)) throw MediaError("Audio file does not exist: " + lossy_utf8(audio_path));
    // A FIFO or a device would hold ffprobe and ffmpeg for ever.
    for (std::size_t i = 0; i < videos.size(); ++i)
        if (!fs::is_regular_file(videos[i], ec))
            throw MediaError("Video file is not a regular file: " + lossy_utf8(video_paths[i]));
    if (!fs::is_regular_file(audio, ec))
        throw MediaError("Audio file is not a regular file: " + lossy_utf8(audio_path));
    for (const fs::path& input : videos)
        if (same_file(joined.output, input))
            throw MediaError("The output file cannot be one of the inputs: " + path_text(joined.output));
    if (same_file(joined.output, audio))
        throw MediaError("The output file cannot be one of the inputs: " + path_text(joined.output));
    if (fs::is_symlink(fs::symlink_status(joined.output, ec)))
        throw MediaError("The output file is a symbolic link: " + path_text(joined.output));
    if (auto type = fs::symlink_status(joined.output, ec).type();
        type != fs::file_type::not_found && type != fs::file_type::regular)
        throw MediaError("The output file is not a regular file: " + path_text(joined.output));
    if (!timing.video.empty() && timing.video.size() != videos.size())
        throw MediaError("The page's timeline has " + std::to_string(timing.video.size()) + " spans for " +
                         std::to_string(videos.size()) + " video files");
    if (!timing.chunks.empty() && timing.chunks.size() != videos.size())
        throw MediaError("The page timed the chunks of " + std::to_string(timing.chunks.size()) + " stretches for " +
                         std::to_string(videos.size()) + " video files");
    const auto ffprobe = find_ffprobe(joined.ffmpeg);
    if (!ffprobe) throw MediaError("ffprobe not found beside " + path_text(joined.ffmpeg));
    log_out("Output will be saved to: " + path_text(joined.output));

    // Everything the join writes goes to a folder of its own beside the output, the joined file
    // too: it takes the output's name only once it is proven, so a failed join leaves an earlier
    // file of that name as it was.
    ScratchFolder scratch(joined.output);
    const std::vector<fs::path> originals = videos;
    // The web view's recorder writes MP4 with repeated boxes: the join reads cleaned copies.
    for (std::size_t i = 0; i < videos.size(); ++i) {
        fs::path copy = scratch / ("source-" + std::to_string(i + 1) + ".mp4");
        try {
            if (write_without_repeated_boxes(videos[i], copy)) {
                videos[i] = copy;
                log_out("Removed repeated MP4 boxes from the video before joining");
            }
        } catch (const std::exception& e) {
            log_out(std::string("Joining the video as it is: ") + e.what());
        }
    }
    // A recording paused and resumed comes in one video per stretch: one after the other, they
    // are the recording's video. One stretch on the page's timeline is fitted to its span as well.
    fs::path video_input = videos.front();
    std::optional<double> fitted;
    double lead = 0;
    if (videos.size() > 1 || !timing.video.empty()) {
        auto stretches = join_stretches(joined.ffmpeg, *ffprobe, videos, originals, video_paths, timing, scratch);
        if (!stretches)
            throw kept_error("The recording cannot be joined whole (" + stretches.error() + ")", video_paths,
                             audio_path);
        video_input = stretches->file;
        fitted = stretches->timeline_seconds;
        joined.stretches = stretches->least_seconds;
        joined.expected = fitted;
        lead = stretches->lead;
    }

    JoinPlan plan = plan_join(*ffprobe, video_input, audio, timing, fitted, lead);
    joined.recorded = plan.recorded;
    // Without a timeline, the length as planned: a video short of its sound is stretched to it.
    if (!joined.expected) joined.expected = plan.length ? plan.length : joined.stretches;

    const fs::path draft = scratch / joined.output.filename().string();
    ChildOutcome outcome = run_ffmpeg(joined.ffmpeg, build_ffmpeg_args(video_input, audio, draft, plan));
    if (!outcome.succeeded()) {
        // MP4 cannot carry every codec (VP8, for one): encode the video instead of copying it.
        log_out("Copying the video stream failed (exit code " + exit_code_text(outcome) +
                "); encoding the video instead. FFmpeg stderr: " + lossy_utf8(outcome.err));
        plan.reencode_video = true;
        outcome = run_ffmpeg(joined.ffmpeg, build_ffmpeg_args(video_input, audio, draft, plan));
    }
    if (!outcome.succeeded()) {
        std::string err = lossy_utf8(outcome.err);
        log_out("FFmpeg stderr: " + err);
        log_out("FFmpeg stdout: " + lossy_utf8(outcome.out));
        throw MediaError("FFmpeg failed with exit code " + exit_code_text(outcome) + ": " + err);
    }

    auto size = fs::file_size(draft, ec);
    if (ec) throw MediaError("Failed to get output file metadata: " + os_error_text(ec));
    if (size == 0) throw MediaError("Combined file was created but is empty");
    // ffmpeg may succeed over a file it could not finish (a full disk): only a file that holds the
    // whole recording takes the output's name.
    Joined draft_joined = joined;
    draft_joined.output = draft;
    if (auto checked = check_joined_file(draft_joined); !checked)
        throw kept_error("The combined file is incomplete (" + checked.error() + ")", video_paths, audio_path);
    auto placed = move_to_free_name(draft, joined.output);
    if (!placed)
        throw kept_error("The combined file could not be moved into place (" + placed.error() + ")", video_paths,
                         audio_path);
    if (*placed != joined.output) {
        log_out("A file named " + path_text(joined.output) + " is there already and stays; the combined file takes " +
                path_text(*placed));
        joined.output = *placed;
        joined.renamed = true;
    }
    log_out("Audio and video combined successfully: " + path_text(joined.output) + " (" + std::to_string(size) +
            " bytes)");
    return joined;
}

std::string combine_audio_video(std::string_view video_path, std::string_view audio_path,
                                std::string_view output_filename) {
    return path_text(join_audio_video({std::string(video_path)}, audio_path, output_filename).output);
}

Result<void> check_joined_file(const Joined& joined) {
    auto ffprobe = find_ffprobe(joined.ffmpeg);
    if (!ffprobe) return Failure{"ffprobe not found beside " + path_text(joined.ffmpeg)};
    auto result = probe_media(*ffprobe, joined.output);
    if (!result) return Failure{"ffprobe cannot read it"};
    if (result->video_streams != 1 || result->audio_streams != 1)
        return Failure{"expected one video and one audio stream, found " + std::to_string(result->video_streams) +
                       " and " + std::to_string(result->audio_streams)};
    if (!joined.recorded) return Failure{"the recorded length is unknown"};
    if (!result->duration) return Failure{"the combined file's duration is unknown"};
    // The video may begin a little before the sound, never end long before it.
    if (*result->duration < *joined.recorded - allowed_difference(*joined.recorded))
        return Failure{"it lasts " + seconds_text(*result->duration, 1) + " s of the " +
                       seconds_text(*joined.recorded, 1) + " s recorded"};
    if (joined.stretches && *result->duration < *joined.stretches - allowed_difference(*joined.stretches))
        return Failure{"it lasts " + seconds_text(*result->duration, 1) + " s of the " +
                       seconds_text(*joined.stretches, 1) + " s of video"};
    if (joined.expected && *result->duration > *joined.expected + allowed_difference(*joined.expected))
        return Failure{"it lasts " + seconds_text(*result->duration, 1) + " s, far past the " +
                       seconds_text(*joined.expected, 1) + " s the join laid out"};
    return {};
}

void remove_unfinished_join_folders(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code type_ec;
        if (!is_scratch_name(path.filename().string()) || !fs::is_directory(it->symlink_status(type_ec))) continue;
        std::error_code remove_ec;
        fs::remove_all(path, remove_ec);
        if (remove_ec)
            log_out("Failed to remove the folder of a join that did not finish: " + path_text(path) + ": " +
                    os_error_text(remove_ec));
        else
            log_out("Removed the folder of a join that did not finish: " + path_text(path));
    }
}

void remove_sources(const std::vector<std::string>& video_paths, std::string_view audio_path) {
    const auto folders = recordings_folders();
    std::vector<std::pair<const char*, std::string_view>> sources;
    for (const std::string& video : video_paths) sources.emplace_back("video", video);
    sources.emplace_back("audio", audio_path);
    for (const auto& [kind, source] : sources) {
        fs::path path(source);
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        if (!is_file_inside(path, folders)) {
            log_out(std::string("Keeping ") + kind + " file " + lossy_utf8(source) +
                    ": only files inside the recordings folders are deleted");
            continue;
        }
        fs::remove(path, ec);
        if (ec) {
            log_out(std::string("Warning: Failed to delete ") + kind + " file " + lossy_utf8(source) + ": " +
                    os_error_text(ec));
        } else {
            log_out(std::string("✓ Cleaned up ") + kind + " file: " + lossy_utf8(source));
        }
    }
}

}  // namespace velmora::media_recorder
