/*
 * Holds the embedded asset table to the fixture directory: same keys, same bytes after Brotli
 * decompression, and request paths that resolve to the expected entry. Media types, script hashes
 * for the content security policy and the perfect hash behind the lookup are checked as well.
 * Expected bytes are read from disk at run time, so a changed fixture needs a regenerated table.
 * Damaged streams and wrong sizes are tested on small tables built by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "context/csp_hash.hpp"
#include "context/embedded_assets.hpp"
#include "context/perfect_hash.hpp"

namespace {

using namespace velmora;

// This suite links the table generated from tests/fixtures/page.
const std::filesystem::path kPage = std::filesystem::path(VELMORA_SOURCE_DIR) / "native/tests/fixtures/page";

// Reads in binary mode so that no newline translation alters the bytes. A missing file records a
// failure but does not stop the test; the result is then an empty string.
std::string fixture(const std::string& relative) {
    std::ifstream in(kPage / relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedAssets, EveryFileIsOneEntryThatDecompressesToItsBytes) {
    const AssetTable table = AssetTable::embedded();
    std::set<std::string> expected;
    // Rebuilds the keys from the directory tree: path relative to the page root, forward slashes,
    // one leading `/`. Directories get no entry of their own.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kPage))
        if (entry.is_regular_file())
            expected.insert("/" + std::filesystem::relative(entry.path(), kPage).generic_string());

    std::set<std::string> keys;
    for (AssetEntry entry : table) {
        keys.insert(std::string(entry.key));
        // The leading `/` has to go before the path is joined, because an absolute right-hand side
        // would replace kPage.
        EXPECT_EQ(brotli_decompress(entry.compressed), fixture(std::string(entry.key.substr(1)))) << entry.key;
        EXPECT_EQ(table.get(entry.key), fixture(std::string(entry.key.substr(1)))) << entry.key;
    }
    EXPECT_EQ(keys, expected);
    // The set above would swallow a duplicate key; comparing the counts catches a table that lists
    // a file twice.
    EXPECT_EQ(table.size(), expected.size());
}

TEST(EmbeddedAssets, LookupIsExactByteForByte) {
    const AssetTable table = AssetTable::embedded();
    const std::string font = "/fonts/Fraunces/Fraunces-VariableFont_SOFT,WONK,opsz,wght.ttf";
    EXPECT_EQ(table.get(font), fixture(font.substr(1)));
    // find does no normalising: letter case, a missing leading slash, and a trailing blank or
    // slash each make a miss. Fallbacks belong to resolve_request.
    for (std::string_view missing : {"/INDEX.html", "/Index.html", "/fonts/fraunces/OFL.txt", "index.html",
                                     "/index.html ", "/index.htm", "", "/", "/fonts/Fraunces/OFL.txt/"})
        EXPECT_FALSE(table.find(missing)) << missing;
}

TEST(EmbeddedAssets, RequestsResolveWithFallbacks) {
    const AssetTable table = AssetTable::embedded();
    // Pairs each request with the key that must serve it. For example, `/docs/` loses its trailing
    // slash, has no file named `/docs`, and ends at `/docs/index.html`.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"/dashboard", "/index.html"},  // no file: the entry document
        {"/meeting/123", "/index.html"},
        {"/about", "/about.html"},      // ".html" fallback
        {"/docs", "/docs/index.html"},  // "/index.html" fallback
        {"/docs/", "/docs/index.html"},
        {"/vite.svg/", "/vite.svg"},  // one trailing "/" is dropped
        {"//vite.svg", "/vite.svg"},  // a path that still begins with "/" stays
        {"/notes/hello%20world.txt", "/notes/hello world.txt"},
        {"/notes/caf%C3%A9.txt", "/notes/café.txt"},
        {"/notes/caf%c3%a9.txt", "/notes/café.txt"},
        {"/fonts/Fraunces/Fraunces-VariableFont_SOFT%2CWONK%2Copsz%2Cwght.ttf",
         "/fonts/Fraunces/Fraunces-VariableFont_SOFT,WONK,opsz,wght.ttf"},
        {"/VITE.SVG", "/index.html"},               // letter case counts
        {"/notes/hello+world.txt", "/index.html"},  // "+" is no blank in a path
        {"/notes/caf%E9.txt", "/index.html"},       // invalid UTF-8 becomes U+FFFD
        {"/%zz", "/index.html"},
    };
    for (auto [request, key] : cases) {
        auto served = table.resolve_request(request);
        // Stops the test on a miss, since the next lines dereference the result.
        ASSERT_TRUE(served) << request;
        EXPECT_EQ(served->key, key) << request;
        EXPECT_EQ(served->bytes, fixture(std::string(key.substr(1)))) << request;
    }
    // The fallback to the entry document hides the decoded key in the row above, so it is checked
    // directly here: the lone byte E9 is not valid UTF-8 and turns into one U+FFFD.
    EXPECT_EQ(asset_key_for_request("/notes/caf%E9.txt"), "/notes/caf\uFFFD.txt");

    EXPECT_FALSE(AssetTable().resolve_request("/")) << "an empty table answers not found";
}

TEST(EmbeddedAssets, MediaTypesComeFromTheExtensionThenTheBytes) {
    const AssetTable table = AssetTable::embedded();
    // `/dashboard` takes its type from the entry document that serves it, as the requested path
    // has no extension.
    const std::pair<std::string_view, std::string_view> served[] = {
        {"/", "text/html"},
        {"/dashboard", "text/html"},
        {"/assets/index-Fx7Test.js", "text/javascript"},
        {"/assets/index-Fx7Test.css", "text/css"},
        {"/vite.svg", "image/svg+xml"},
        {"/fonts/Fraunces/Fraunces-VariableFont_SOFT,WONK,opsz,wght.ttf", "font/ttf"},
        {"/fonts/Fraunces/OFL.txt", "text/plain"},
    };
    for (auto [request, type] : served) EXPECT_EQ(table.resolve_request(request)->media_type, type) << request;

    // Rows with empty bytes leave the extension alone to decide, in either letter case; rows
    // without an extension are decided by content. The explicit length 3 is needed because the
    // leading NUL would otherwise end the string at once.
    const std::tuple<std::string_view, std::string_view, std::string_view> named[] = {
        {"/a.mjs", "", "text/javascript"},
        {"/a.WOFF2", "", "font/woff2"},
        {"/a.json", "", "application/json"},
        {"/a.png", "", "image/png"},
        {"/favicon.ico", "", "image/vnd.microsoft.icon"},
        {"/LICENSE", "  <!DOCTYPE html><p>", "text/html"},
        {"/LICENSE", "plain words", "text/plain"},
        {"/dir.d/blob", std::string_view("\0\1\2", 3), "application/octet-stream"},
        {"/image", "\x89PNG\r\n\x1a\n....", "image/png"},
    };
    for (auto [path, bytes, type] : named) EXPECT_EQ(media_type_for(path, bytes), type) << path;
}

TEST(EmbeddedAssets, GlobalCspHashIsTheScriptsSha256) {
    const AssetTable table = AssetTable::embedded();
    const std::string script = fixture("assets/index-Fx7Test.js");
    const std::vector<std::string> hashes = table.csp_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0], csp_script_hash(script));
    // The 53 characters are 8 for the opening quote and `sha256-`, 44 for the Base64 form of 32
    // bytes, and 1 for the closing quote.
    EXPECT_EQ(hashes[0].size(), 53u);
    // A path without a file of its own must get the same hashes as the entry document it falls
    // back to.
    EXPECT_EQ(table.csp_hashes("/dashboard"), hashes);
    // SHA-256 of "abc", a published test vector.
    EXPECT_EQ(csp_script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(EmbeddedAssets, CorruptOrIncompleteStreamsAnswerNone) {
    auto valid = AssetTable::embedded().find("/fonts/Fraunces/OFL.txt");
    ASSERT_TRUE(valid);
    std::vector<std::uint8_t> stream(valid->begin(), valid->end());
    // Shows that the undamaged copy decodes, so the refusals below come from the damage alone.
    ASSERT_TRUE(brotli_decompress(stream));

    std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 1);
    // Decoding must use up the input exactly: one byte too few or one zero byte too many is
    // refused, and so is an empty buffer.
    std::vector<std::uint8_t> trailing = stream;
    trailing.push_back(0);
    std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
    for (const auto& bad : {truncated, trailing, garbage, std::vector<std::uint8_t>{}})
        EXPECT_FALSE(brotli_decompress(bad));

    // A table whose one entry holds a broken stream: get answers none, so do the fallbacks.
    static const AssetRecord records[] = {{"/index.html", 0, garbage.size(), 10}};
    // With a single record the only slot is 0, so this table works without running the hash
    // builder.
    static const std::uint32_t displacements[] = {0};
    // The table data holds a bare pointer to the stream, so `garbage` must outlive `broken`.
    const AssetTableData data{records, 1, displacements, 1, garbage.data(), nullptr, 0};
    const AssetTable broken(data);
    // find hands out the stored bytes without decoding them, so it succeeds where get fails.
    EXPECT_TRUE(broken.find("/index.html"));
    EXPECT_FALSE(broken.get("/index.html"));
    EXPECT_FALSE(broken.resolve_request("/"));

    // A valid stream whose file size does not match the table is not trusted either.
    const std::size_t real_size = brotli_decompress(stream)->size();
    // Left non-const because the sizes are filled in below; `mismatched` points at this array and
    // sees each change.
    static AssetRecord sized[] = {{"/index.html", 0, 0, 0}};
    const AssetTableData mismatched{sized, 1, displacements, 1, stream.data(), nullptr, 0};
    sized[0].size = stream.size();
    sized[0].original_size = real_size;
    // The correct size passes first, so the refusal one byte later can only come from the size
    // comparison.
    EXPECT_TRUE(AssetTable(mismatched).get("/index.html"));
    sized[0].original_size = real_size + 1;
    EXPECT_FALSE(AssetTable(mismatched).get("/index.html"));
}

TEST(EmbeddedAssets, PerfectHashPlacesEveryKeyInItsOwnSlot) {
    for (std::size_t n : {1u, 2u, 7u, 185u, 2000u}) {
        std::vector<std::string> keys;
        // The keys share up to 13 directory names and differ in the file number: i = 14 gives
        // `/fonts/Family_1/File-14.ttf`.
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back("/fonts/Family_" + std::to_string(i % 13) + "/File-" + std::to_string(i) + ".ttf");
        const perfect_hash::Layout layout = perfect_hash::build(keys);
        std::vector<std::size_t> slots = layout.slot_of_key;
        std::sort(slots.begin(), slots.end());
        // Sorted slots that read 0 to n-1 prove there is neither a collision nor a gap, so n
        // records fill the table exactly.
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(slots[i], i) << "n=" << n;
        for (std::size_t i = 0; i < n; ++i) {
            // Repeats a lookup from the key alone: the bucket picks the displacement, and the
            // displacement gives the slot. This must agree with the slot that build recorded, or a
            // lookup would probe the wrong record.
            std::size_t bucket = perfect_hash::bucket_of(keys[i], layout.displacements.size());
            EXPECT_EQ(perfect_hash::slot_of(keys[i], layout.displacements[bucket], n), layout.slot_of_key[i]);
        }
    }
    // Equal keys share a slot under any displacement, so build has to reject them because no
    // layout can exist.
    EXPECT_THROW(perfect_hash::build({"/a", "/b", "/a"}), std::invalid_argument);
}

}  // namespace
