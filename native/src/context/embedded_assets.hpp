#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One page file as generated at build time: its key ("/index.html"), where its Brotli stream
// lies in the blob, and the file's own size.
struct AssetRecord {
    std::string_view key;
    std::size_t offset;
    std::size_t size;
    std::size_t original_size;
};

// The generated table, constant data of the program. `records` is indexed by slot.
struct AssetTableData {
    const AssetRecord* records;
    std::size_t count;
    const std::uint32_t* displacements;
    std::size_t bucket_count;
    const std::uint8_t* blob;
    const std::string_view* global_csp_hashes;
    std::size_t global_csp_hash_count;
};

// An entry as iteration yields it: the key and the compressed bytes.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
    std::size_t original_size;
};

// A page file answered for a request of the web view.
struct ServedAsset {
    std::string key;         // the table key that answered, e.g. "/index.html"
    std::string bytes;       // decompressed
    std::string media_type;  // e.g. "text/html"
};

// Read-only view of the embedded page files. Cheap to copy; safe to use from any thread.
class AssetTable {
public:
    AssetTable() = default;  // empty
    explicit AssetTable(const AssetTableData& data) : data_(&data) {}

    // The table compiled into the program; empty when the program was built without one.
    static AssetTable embedded();

    std::size_t size() const { return data_ ? data_->count : 0; }
    bool empty() const { return size() == 0; }

    // The compressed stream of an exact key (letter case counts). Constant time, no allocation.
    std::optional<std::span<const std::uint8_t>> find(std::string_view key) const;
    // The file's bytes, decompressed anew on every call; none when the key is missing or its
    // stream does not decode.
    std::optional<std::string> get(std::string_view key) const;

    // The content-security hashes for a page: the global list, then the page's own (none).
    std::vector<std::string> csp_hashes(std::string_view page_path) const;

    // The answer for a request path of the web view, after the fallbacks; none means not found.
    std::optional<ServedAsset> resolve_request(std::string_view request_path) const;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = AssetEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = AssetEntry;
        Iterator() = default;
        Iterator(const AssetTableData* data, std::size_t index) : data_(data), index_(index) {}
        AssetEntry operator*() const;
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const AssetTableData* data_ = nullptr;
        std::size_t index_ = 0;
    };
    // Every entry as (key, compressed bytes), in the table's order.
    Iterator begin() const { return Iterator(data_, 0); }
    Iterator end() const { return Iterator(data_, size()); }

private:
    const AssetRecord* record(std::string_view key) const;

    const AssetTableData* data_ = nullptr;
};

// The table key that a request path of the web view asks for first ("" and "/" ask for
// "/index.html"); the path is percent-decoded.
std::string asset_key_for_request(std::string_view request_path);

// The media type for a page file, from its extension, else from its bytes.
std::string media_type_for(std::string_view path, std::string_view bytes);

// Decodes one Brotli stream; none when it is not a complete, valid stream. `expected_size`,
// when given, is the size the result must have (the buffer is allocated once).
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream,
                                             std::optional<std::size_t> expected_size = std::nullopt);

}  // namespace velmora
