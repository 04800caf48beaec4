/*
 * Checks read_to_end on in-memory streams around its byte limit, and on a folder whose reads fail.
 * Both tests look at ok() first and then at the bytes or the error text.
 */
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/glib_ptr.hpp"
#include "platform/streams.hpp"

using namespace velmora;

namespace {

GObjectPtr<GInputStream> memory_stream(const std::string& bytes) {
    // The stream takes a reference of its own on the bytes, so held may drop its one on return.
    GBytesPtr held(g_bytes_new(bytes.data(), bytes.size()));
    return GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(held.get()));
}

}  // namespace

TEST(Streams, ReadsAStreamToItsEndWithinTheLimit) {
    struct Case {
        std::size_t size;
        std::size_t limit;
        bool fits;
    };
    // The limit is inclusive: 10 bytes fit in 10, 11 do not.
    const Case cases[] = {
        {0, 10, true},
        {10, 10, true},
        {11, 10, false},
        {(std::size_t{3} << 20) + 5, std::size_t{4} << 20, true},  // more than one read
        {(std::size_t{3} << 20) + 5, std::size_t{3} << 20, false},
    };
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        // The pattern repeats every 251 bytes, so chunks of a power-of-two size that are lost or
        // swapped show up in the comparison.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
        auto read = read_to_end(memory_stream(bytes).get(), c.limit);
        ASSERT_EQ(read.ok(), c.fits) << c.size << " in " << c.limit;
        if (c.fits)
            EXPECT_EQ(*read, bytes);
        else
            EXPECT_EQ(read.error(), "longer than " + std::to_string(c.limit) + " bytes");
    }
}

TEST(Streams, AStreamThatCannotBeReadFailsWithItsError) {
    // Opening a folder for reading succeeds; the read is what fails. TRUE below makes the stream
    // close the descriptor.
    int folder = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    GObjectPtr<GInputStream> stream(g_unix_input_stream_new(folder, TRUE));
    auto read = read_to_end(stream.get(), 1024);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("Is a directory"), std::string::npos) << read.error();
}
