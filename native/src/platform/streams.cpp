#include "platform/streams.hpp"

#include <algorithm>

#include "platform/glib_ptr.hpp"

namespace velmora {

Result<std::string> read_to_end(GInputStream* stream, std::size_t limit) {
    constexpr std::size_t kStep = std::size_t{1} << 20;
    std::string bytes;
    std::size_t length = 0;
    for (;;) {
        // Room for one byte past the limit tells a stream of exactly `limit` bytes from a longer one.
        std::size_t room = std::min(kStep, limit + 1 - length);
        if (bytes.size() < length + room) bytes.resize(std::max(length + room, std::min(bytes.size() * 2, limit + 1)));
        GError* error = nullptr;
        gssize got = g_input_stream_read(stream, bytes.data() + length, room, nullptr, &error);
        if (got < 0) {
            GErrorPtr owned(error);
            return Failure{owned->message};
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
        if (length > limit) return Failure{"longer than " + std::to_string(limit) + " bytes"};
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace velmora
