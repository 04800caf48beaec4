#pragma once
// Owning pointers for values that GLib hands over; each is freed with its own GLib call.
#include <gio/gio.h>
#include <glib.h>

#include <memory>

namespace velmora {

template <class T, auto Free>
struct GlibFree {
    void operator()(T* p) const { Free(p); }
};

using GCharPtr = std::unique_ptr<gchar, GlibFree<gchar, g_free>>;
using GErrorPtr = std::unique_ptr<GError, GlibFree<GError, g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GlibFree<GBytes, g_bytes_unref>>;
using GUriPtr = std::unique_ptr<GUri, GlibFree<GUri, g_uri_unref>>;
using GStrvPtr = std::unique_ptr<gchar*, GlibFree<gchar*, g_strfreev>>;
using GChecksumPtr = std::unique_ptr<GChecksum, GlibFree<GChecksum, g_checksum_free>>;
// Any GObject, released with g_object_unref.
template <class T>
using GObjectPtr = std::unique_ptr<T, GlibFree<T, g_object_unref>>;

}  // namespace velmora
