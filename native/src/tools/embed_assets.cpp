// Build-time generator of the embedded page files.
//
//   velmora-embed-assets <folder> <output-prefix> <symbol> [quality]
//
// Every regular file under <folder> becomes one Brotli-compressed entry keyed by its path
// ("/index.html"). Writes <prefix>.bin (the compressed streams, back to back), <prefix>.S (which
// pulls the blob into the program with .incbin) and <prefix>.cpp (the perfect-hash table that
// defines the AssetTableData <symbol>). Compressed files are cached by content under
// <prefix>.cache/, so a rebuild recompresses only what changed.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "context/csp_hash.hpp"
#include "context/perfect_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct PageFile {
    std::string key;
    fs::path source;
    std::string compressed;
    std::size_t original_size = 0;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string hex(const std::array<guint8, 32>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (guint8 byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

std::string compress(std::string_view bytes, int quality) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    if (out.empty()) out.resize(16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

// A C++ string literal that holds exactly the given bytes.
std::string literal(std::string_view bytes) {
    std::string out = "std::string_view(\"";
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || std::string_view("/._-, ").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\", " + std::to_string(bytes.size()) + ")";
}

std::string assembler_string(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::vector<PageFile> collect(const fs::path& folder) {
    std::vector<PageFile> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        files.push_back({"/" + fs::relative(entry.path(), folder).generic_string(), entry.path(), {}});
    }
    std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
    return files;
}

// Compresses every file, several at a time; reuses the cached stream of unchanged content.
std::vector<std::string> compress_all(std::vector<PageFile>& files, const fs::path& cache, int quality) {
    fs::create_directories(cache);
    std::vector<std::string> scripts_hashes(files.size());
    std::vector<std::string> cache_names(files.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            try {
                std::string bytes = read_file(files[i].source);
                files[i].original_size = bytes.size();
                cache_names[i] = hex(velmora::sha256_digest(bytes)) + "-q" + std::to_string(quality) + ".br";
                fs::path cached = cache / cache_names[i];
                if (fs::exists(cached)) {
                    files[i].compressed = read_file(cached);
                } else {
                    files[i].compressed = compress(bytes, quality);
                    write_file(cached.string() + ".tmp", files[i].compressed);
                    fs::rename(cached.string() + ".tmp", cached);
                }
                if (files[i].key.ends_with(".js") || files[i].key.ends_with(".mjs"))
                    scripts_hashes[i] = velmora::csp_script_hash(bytes);
            } catch (...) {
                std::lock_guard lock(failure_lock);
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned n = std::max(1u, std::thread::hardware_concurrency()); n > 0; --n) workers.emplace_back(work);
    for (auto& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);

    std::set<std::string> used(cache_names.begin(), cache_names.end());
    for (const auto& entry : fs::directory_iterator(cache))
        if (!used.contains(entry.path().filename().string())) fs::remove(entry.path());
    std::erase(scripts_hashes, std::string{});
    return scripts_hashes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s <folder> <output-prefix> <symbol> [quality]\n", argv[0]);
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        const std::string prefix = argv[2];
        const std::string symbol = argv[3];
        const int quality = argc == 5 ? std::stoi(argv[4]) : 9;

        std::vector<PageFile> files = collect(folder);
        if (files.empty()) std::fprintf(stderr, "warning: no page files under %s\n", folder.c_str());
        const std::vector<std::string> script_hashes = compress_all(files, prefix + ".cache", quality);

        std::vector<std::string> keys;
        for (const auto& file : files) keys.push_back(file.key);
        const velmora::perfect_hash::Layout layout = velmora::perfect_hash::build(keys);
        std::vector<const PageFile*> by_slot(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) by_slot[layout.slot_of_key[i]] = &files[i];

        std::string blob;
        std::ostringstream records;
        for (const PageFile* file : by_slot) {
            records << "    {" << literal(file->key) << ", " << blob.size() << "u, " << file->compressed.size() << "u, "
                    << file->original_size << "u},\n";
            blob += file->compressed;
        }
        write_file(prefix + ".bin", blob);

        const std::string blob_symbol = symbol + "_blob";
        std::ostringstream assembly;
        assembly << "    .section .rodata." << symbol << ",\"a\"\n"
                 << "    .balign 16\n"
                 << "    .globl " << blob_symbol << "\n"
                 << "    .type " << blob_symbol << ", @object\n"
                 << blob_symbol << ":\n"
                 << "    .incbin \"" << assembler_string(fs::absolute(prefix + ".bin").string()) << "\"\n"
                 << "    .byte 0\n"
                 << "    .size " << blob_symbol << ", . - " << blob_symbol << "\n"
                 << "    .section .note.GNU-stack,\"\",@progbits\n";
        write_file(prefix + ".S", assembly.str());

        std::ostringstream source;
        source << "// Generated from the page files; do not edit.\n"
               << "#include \"context/embedded_assets.hpp\"\n\n"
               << "extern \"C\" const std::uint8_t " << blob_symbol << "[];\n\n"
               << "namespace {\n\n";
        if (!files.empty()) {
            source << "constexpr velmora::AssetRecord kRecords[] = {\n"
                   << records.str() << "};\n\n"
                   << "constexpr std::uint32_t kDisplacements[] = {";
            for (std::uint32_t d : layout.displacements) source << d << "u, ";
            source << "};\n\n";
        }
        if (!script_hashes.empty()) {
            source << "constexpr std::string_view kGlobalCspHashes[] = {\n";
            for (const auto& hash : script_hashes) source << "    " << literal(hash) << ",\n";
            source << "};\n\n";
        }
        source << "}  // namespace\n\n"
               << "extern \"C\" const velmora::AssetTableData " << symbol << " = {\n"
               << "    " << (files.empty() ? "nullptr" : "kRecords") << ", " << files.size() << "u,\n"
               << "    " << (files.empty() ? "nullptr" : "kDisplacements") << ", " << layout.displacements.size()
               << "u,\n"
               << "    " << blob_symbol << ",\n"
               << "    " << (script_hashes.empty() ? "nullptr" : "kGlobalCspHashes") << ", " << script_hashes.size()
               << "u,\n"
               << "};\n";
        write_file(prefix + ".cpp", source.str());
        std::printf("embedded %zu page files, %zu bytes compressed\n", files.size(), blob.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora-embed-assets: %s\n", e.what());
        return 1;
    }
}
