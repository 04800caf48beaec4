/*
 * Keeps a value and its mutex together, so that the value is reached through a `Lock`, which holds
 * the mutex as long as it lives.
 */
#pragma once
#include <memory>
#include <mutex>

namespace velmora {

// A long-lived object behind its own mutex, shared by reference count.
template <class T>
class Guarded {
public:
    template <class... A>
    explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}

    class Lock {
    public:
        explicit Lock(Guarded& g) : lock_(g.mutex_), value_(g.value_) {}
        T& operator*() const { return value_; }
        T* operator->() const { return &value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    // The mutex is not recursive: a thread must drop its `Lock` before taking another.
    Lock lock() { return Lock(*this); }

private:
    std::mutex mutex_;
    T value_;
};

template <class T>
using Shared = std::shared_ptr<Guarded<T>>;

}  // namespace velmora
