// Times serving the largest embedded page file (lookup + decompression) next to reading the same
// file from the built page folder, measured in the same run.
//
//   velmora-asset-bench [page-folder] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context/embedded_assets.hpp"

namespace {

// Sorts the wall times of all runs and takes the middle one, so a few slow outliers barely move
// the result. `runs` must be at least 1, or the index falls outside the empty vector. 21 runs give
// index 10, the exact middle; an even count takes the upper of the two middle values, index 2 for
// 4 runs.
template <typename Work>
double median_ms(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "dist";
    // atoi yields 0 for text that is no number; the clamp turns that and negatives into 1, as
    // median_ms needs.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    const velmora::AssetTable table = velmora::AssetTable::embedded();
    if (table.empty()) {
        std::fprintf(stderr, "the program was built without page files\n");
        return 1;
    }
    velmora::AssetEntry largest{};
    std::size_t largest_size = 0;
    for (velmora::AssetEntry entry : table) {
        std::size_t size = table.get(entry.key).value_or("").size();
        // The comma keeps both assignments under the `if`; on equal sizes the earlier entry stays.
        if (size > largest_size) largest = entry, largest_size = size;
    }
    const std::string key(largest.key);
    // The leading slash has to go: joining an absolute path would replace `folder`. "/index.html"
    // becomes "dist/index.html".
    const std::filesystem::path file = folder / key.substr(1);

    // Adds up the sizes from both workloads and feeds the exit status, so their results count as
    // used.
    std::size_t sink = 0;
    double serve = median_ms(runs, [&] { sink += table.resolve_request(key)->bytes.size(); });
    double read = median_ms(runs, [&] {
        // Opening at the end lets tellg give the size for a single allocation.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        sink += bytes.size();
    });
    std::printf("largest page file: %s, %zu bytes (%zu compressed)\n", key.c_str(), largest_size,
                largest.compressed.size());
    std::printf("serve from the embedded table: %.3f ms (median of %d)\n", serve, runs);
    std::printf("read from %s (reference):      %.3f ms\n", file.c_str(), read);
    std::printf("ratio: %.2f\n", read > 0 ? serve / read : 0.0);
    std::printf("RESULT|page file from the embedded table|%.3f ms|read from dist/ %.3f ms|%.2f|-\n", serve, read,
                read > 0 ? serve / read : 0.0);
    return sink == 0;
}
