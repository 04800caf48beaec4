// Both background uploads of one file at once (storage PUT and summary multipart), as the
// stop-and-upload commands start them. Prints elapsed seconds, bytes sent and memory growth.
// Usage: upload_bench <storage-base> <summary-base> <file>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "cloud/summary_service.hpp"
#include "cloud/upload_service.hpp"

namespace {

long rss_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: upload_bench <storage-base> <summary-base> <file>\n");
        return 2;
    }
    std::freopen("/dev/null", "w", stdout);  // the uploads' own log lines
    // Warm up the client library so that its one-time set-up is not counted as growth.
    (void)velmora::summary_service::upload_file_to_summarize_api(argv[2], "t", "/nonexistent");
    const long before = rss_kib("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    std::string storage_error, summary_error;
    std::thread storage([&] {
        auto r = velmora::upload_service::upload_recording_via_signed_url(std::nullopt, argv[1], "t", argv[3]);
        if (!r) storage_error = r.error();
    });
    std::thread summary([&] {
        auto r = velmora::summary_service::upload_file_to_summarize_api(argv[2], "t", argv[3]);
        if (!r) summary_error = r.error();
    });
    storage.join();
    summary.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = rss_kib("VmHWM:");
    if (!storage_error.empty() || !summary_error.empty()) {
        std::fprintf(stderr, "storage: %s\nsummary: %s\n", storage_error.c_str(), summary_error.c_str());
        return 1;
    }
    std::fprintf(stderr, "seconds=%.3f rss_before_kib=%ld peak_kib=%ld growth_kib=%ld\n", seconds, before, peak,
                 peak - before);
    return 0;
}
