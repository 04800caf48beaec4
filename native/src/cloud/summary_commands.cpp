/*
 * Answers the page's upload command by handing its three arguments to the summary service and
 * returning the service's reply as JSON.
 */
#include "cloud/summary_commands.hpp"

#include "cloud/summary_service.hpp"
#include "command/command_error.hpp"

namespace velmora {

void register_summary_commands(CommandTable& table) {
    table.add("upload_to_summarize_api", CommandMode::Async, [](const Args& args, CommandContext&) -> Json {
        auto base_url = args.required<std::string>("summarizeApiBaseUrl");
        auto access_token = args.required<std::string>("accessToken");
        auto local_path = args.required<PathArg>("localFilePath").text;
        auto answer = summary_service::upload_file_to_summarize_api(base_url, access_token, local_path);
        // The failure's text leaves as a CommandError, so the reply below is read only on success.
        if (!answer) throw CommandError(answer.error());
        return summary_service::to_json(*answer);
    });
}

}  // namespace velmora
