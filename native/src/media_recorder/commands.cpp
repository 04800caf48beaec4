#include "app/commands.hpp"

#include "media_recorder/combine.hpp"
#include "media_recorder/combine_upload.hpp"
#include "media_recorder/video_save.hpp"

namespace velmora {

void register_media_commands(CommandTable& table) {
    using namespace media_recorder;
    table.add("init_video_recording_save", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        return init_video_recording_save(args.required<std::string>("filename")).to_json();
    });
    table.add("append_video_chunks", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        // Every argument, every byte included, is read before anything is written.
        auto filename = args.required<std::string>("filename");
        auto chunks = args.required<std::vector<Chunk>>("chunks");
        auto batch_index = args.required<std::uint32_t>("batchIndex");
        auto total_batches = args.required<std::uint32_t>("totalBatches");
        append_video_chunks(filename, chunks, batch_index, total_batches);
        return nullptr;
    });
    table.add("finalize_video_recording_save", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        return finalize_video_recording_save(args.required<std::string>("filename"));
    });
    table.add("save_video_recording", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        auto bytes = args.required<Chunk>("chunks");
        return save_video_recording(bytes, args.required<std::string>("filename"));
    });
    table.add("combine_audio_video", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        auto video_path = args.required<std::string>("videoPath");
        auto audio_path = args.required<std::string>("audioPath");
        auto output_filename = args.required<std::string>("outputFilename");
        return combine_audio_video(video_path, audio_path, output_filename);
    });
    table.add("combine_audio_video_and_upload", CommandMode::Async,
              [](const Args& args, CommandContext& context) -> Json {
                  CombineUploadRequest request;
                  request.video_path = args.required<std::string>("videoPath");
                  request.audio_path = args.required<std::string>("audioPath");
                  request.output_filename = args.required<std::string>("outputFilename");
                  request.storage_base_url = args.required<std::string>("storageApiBaseUrl");
                  request.access_token = args.required<std::string>("accessToken");
                  request.summarize_base_url = args.optional<std::string>("summarizeApiBaseUrl");
                  return combine_audio_video_and_upload(context.app, request);
              });
}

}  // namespace velmora
