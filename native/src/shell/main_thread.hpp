#pragma once
#include <glib.h>

#include <functional>
#include <memory>

namespace velmora::shell {

// Runs `work` on the main thread: at once when called there while the loop runs, otherwise as
// soon as the loop gets to it.
inline void post_to_main(std::function<void()> work) {
    auto boxed = std::make_unique<std::function<void()>>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Owns one GObject reference.
template <class T>
struct GObjectPtr {
    GObjectPtr() = default;
    explicit GObjectPtr(T* object) : ptr(object) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() {
        if (ptr) g_object_unref(ptr);
    }
    T* get() const { return ptr; }
    T* ptr = nullptr;
};

}  // namespace velmora::shell
