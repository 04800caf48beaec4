#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace velmora::summary_service {

// The summarization service's answer to an accepted upload:
// {"data":{"statusConvert":{"isConverting":bool,"trackingKey":text}}}.
struct StatusConvert {
    bool is_converting = false;
    std::string tracking_key;
};
struct SummaryData {
    StatusConvert status_convert;
};
struct SummaryResponse {
    SummaryData data;
};

// Written with exactly the record's keys, in table order.
Json to_json(const StatusConvert& status);
Json to_json(const SummaryData& data);
Json to_json(const SummaryResponse& response);

// Reads the service's answer; throws RecordError with a description naming the field and record.
SummaryResponse read_summary_response(std::string_view body);

// Sends one recording to "<base>/summary" as multipart/form-data and reads the service's answer.
// Failure: a text written for the user. Blocks until done; callers run it on a worker.
Result<SummaryResponse> upload_file_to_summarize_api(std::string_view summarize_base_url, std::string_view access_token,
                                                     const std::filesystem::path& local_path,
                                                     const http::Limits& limits = {});

}  // namespace velmora::summary_service
