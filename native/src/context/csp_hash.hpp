#pragma once
#include <glib.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/glib_ptr.hpp"

namespace velmora {

// SHA-256 of the bytes as lower-case hex, or as raw digest bytes.
inline std::array<guint8, 32> sha256_digest(std::string_view bytes) {
    GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    return digest;
}

// The content-security hash of a script: "'sha256-" + Base64(SHA-256(bytes)) + "'".
inline std::string csp_script_hash(std::string_view bytes) {
    std::array<guint8, 32> digest = sha256_digest(bytes);
    GCharPtr base64(g_base64_encode(digest.data(), digest.size()));
    return "'sha256-" + std::string(base64.get()) + "'";
}

}  // namespace velmora
