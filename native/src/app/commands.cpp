/*
 * Fills the table that ties command names to their handlers. The shell commands are small
 * synchronous lambdas that read named arguments, pass them to the deep-link functions or to the
 * app handle, and return the reply. The other modules add theirs through the register functions
 * that build_command_table calls on the same table.
 */
#include "app/commands.hpp"

#include "app/deep_link.hpp"
#include "audio_recorder/commands.hpp"
#include "cloud/summary_commands.hpp"
#include "media_recorder/commands.hpp"
#include "video_recorder/commands.hpp"

namespace velmora {

void register_shell_commands(CommandTable& table) {
    table.add("greet", CommandMode::Sync, [](const Args& args, CommandContext&) -> Json {
        return "Hello, " + args.required<std::string>("name") + "! You've been greeted from native code!";
    });
    table.add("handle_auth_callback", CommandMode::Sync, [](const Args& args, CommandContext&) -> Json {
        return handle_auth_callback(args.required<std::string>("code"));
    });
    table.add("test_deep_link", CommandMode::Sync, [](const Args& args, CommandContext& context) -> Json {
        return test_deep_link(context.app, args.required<std::string>("url"));
    });
    // A true `close` decides the answer alone; `asking` is looked at only when `close` is false.
    // With both false the window stays open.
    table.add("answer_window_close", CommandMode::Sync, [](const Args& args, CommandContext& context) -> Json {
        // `asking` (with close false) says the question is up; the answer follows.
        CloseAnswer answer = args.required<bool>("close") ? CloseAnswer::close
                             : args.flag("asking")        ? CloseAnswer::asking
                                                          : CloseAnswer::keep_open;
        context.app.answer_close_request(answer);
        return nullptr;
    });
    table.add("recording_stop_under_way", CommandMode::Sync, [](const Args& args, CommandContext& context) -> Json {
        context.app.stop_under_way(args.required<bool>("underWay"));
        return nullptr;
    });
}

// Each register function adds to the same local table, which is then returned by value for the
// caller to own.
CommandTable build_command_table() {
    CommandTable table;
    register_shell_commands(table);
    register_audio_commands(table);
    register_audio_upload_commands(table);
    register_video_commands(table);
    register_media_commands(table);
    register_summary_commands(table);
    return table;
}

}  // namespace velmora
