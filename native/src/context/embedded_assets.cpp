/*
 * Answers the web view's page requests from Brotli streams linked into the program. A request path
 * becomes a table key, a perfect-hash lookup turns the key into a record, the record's range of
 * the blob is decompressed, and the media type comes from the key's extension or else the bytes.
 * AssetTable holds no more than a pointer to constant data, so copies share one table and lookups
 * change nothing. For a caller of get, a missing key and a stream that does not decode look the
 * same: no value.
 */
#include "context/embedded_assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "context/perfect_hash.hpp"
#include "platform/text.hpp"

// Defined by the generated table that the program links; absent from the core and its tests.
extern "C" const velmora::AssetTableData velmora_embedded_assets __attribute__((weak));

namespace velmora {
namespace {

constexpr std::string_view kEntryDocument = "index.html";

// Looks in the last path segment alone, so "/v1.2/readme" has no extension, while "/app.min.js"
// gives "js".
std::string_view extension_of(std::string_view path) {
    std::size_t name = path.rfind('/');
    std::string_view file = name == std::string_view::npos ? path : path.substr(name + 1);
    std::size_t dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : file.substr(dot + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string key_for(std::string_view path) {
    return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

}  // namespace

AssetTable AssetTable::embedded() {
    // A weak symbol that nothing defines has a null address, so the address is tested before a
    // reference to the table is used.
    if (&velmora_embedded_assets == nullptr) return AssetTable();
    return AssetTable(velmora_embedded_assets);
}

const AssetRecord* AssetTable::record(std::string_view key) const {
    // An empty table must stop here: both hash steps below take a remainder by a count, which
    // would be zero.
    if (empty()) return nullptr;
    std::size_t bucket = perfect_hash::bucket_of(key, data_->bucket_count);
    const AssetRecord& record = data_->records[perfect_hash::slot_of(key, data_->displacements[bucket], data_->count)];
    // An unknown key hashes to some slot too, so this comparison is what tells a hit from a miss.
    return record.key == key ? &record : nullptr;
}

std::optional<std::span<const std::uint8_t>> AssetTable::find(std::string_view key) const {
    const AssetRecord* found = record(key);
    if (!found) return std::nullopt;
    return std::span<const std::uint8_t>(data_->blob + found->offset, found->size);
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const AssetRecord* found = record(key);
    if (!found) return std::nullopt;
    return brotli_decompress(std::span<const std::uint8_t>(data_->blob + found->offset, found->size),
                             found->original_size);
}

// The page path is not used: every page gets the global list.
std::vector<std::string> AssetTable::csp_hashes(std::string_view) const {
    std::vector<std::string> hashes;
    if (data_) hashes.assign(data_->global_csp_hashes, data_->global_csp_hashes + data_->global_csp_hash_count);
    return hashes;
}

std::optional<ServedAsset> AssetTable::resolve_request(std::string_view request_path) const {
    const std::string first = asset_key_for_request(request_path);
    const std::string path = first.substr(1);
    // Tries the path as it stands, then as a page name, then as a folder, then the entry page:
    // "/settings" asks for "/settings", "/settings.html", "/settings/index.html" and
    // "/index.html". The last step also answers paths that name no file, so not found means the
    // entry page itself is absent or does not decode.
    for (const std::string& key :
         {first, key_for(path + ".html"), key_for(path + "/index.html"), key_for(kEntryDocument)}) {
        if (auto bytes = get(key)) {
            // Must run before the bytes are moved into the result, since it may have to look at
            // them.
            std::string media_type = media_type_for(key, *bytes);
            return ServedAsset{key, std::move(*bytes), std::move(media_type)};
        }
    }
    return std::nullopt;
}

AssetEntry AssetTable::Iterator::operator*() const {
    const AssetRecord& record = data_->records[index_];
    return {record.key, std::span<const std::uint8_t>(data_->blob + record.offset, record.size), record.original_size};
}

std::string asset_key_for_request(std::string_view request_path) {
    // One trailing slash goes before decoding, so "/docs/" and "/docs" ask for the same key, while
    // an encoded "%2F" at the end is not stripped here.
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = lossy_utf8(percent_decode(request_path));
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = kEntryDocument;
    return key_for(path);
}

std::string media_type_for(std::string_view path, std::string_view bytes) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kByExtension{{
        {"html", "text/html"},        {"htm", "text/html"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},          {"svg", "image/svg+xml"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},
        {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"txt", "text/plain"},        {"json", "application/json"},
        {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
        {"wasm", "application/wasm"}, {"xml", "application/xml"},
    }};
    std::string_view extension = extension_of(path);
    for (auto [ext, type] : kByExtension)
        if (equals_ignoring_case(extension, ext)) return std::string(type);

    std::string_view head = bytes.substr(0, 512);
    std::size_t start = head.find_first_not_of(" \t\r\n");
    std::string_view text = start == std::string_view::npos ? std::string_view{} : head.substr(start);
    // Markup is tested before plain text, because an HTML or SVG page in UTF-8 would otherwise end
    // as "text/plain".
    if (starts_with_ignoring_case(text, "<!doctype html") || starts_with_ignoring_case(text, "<html"))
        return "text/html";
    if (text.starts_with("<svg")) return "image/svg+xml";
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (head.find('\0') == std::string_view::npos && g_utf8_validate_len(head.data(), head.size(), nullptr))
        return "text/plain";
    return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream,
                                             std::optional<std::size_t> expected_size) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::string out;
    if (expected_size) out.reserve(*expected_size);
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    for (;;) {
        std::size_t written = out.size();
        // Grows to the largest of double the size, the capacity already held and 4096: with an
        // expected size of 10000 the first pass opens the whole reserved buffer, without one the
        // sizes run 4096, 8192 and so on. The output pointer is taken afterwards, as a resize may
        // move the buffer.
        out.resize(std::max<std::size_t>({out.size() * 2, out.capacity(), 4096}));
        std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        std::size_t available_out = out.size() - written;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.resize(out.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
            if (expected_size && out.size() != *expected_size) return std::nullopt;
            return out;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // corrupt or cut short
    }
}

}  // namespace velmora
