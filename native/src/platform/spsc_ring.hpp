#pragma once
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>

namespace velmora {

// Single-producer single-consumer ring: one thread fills it, another empties it. Neither side
// blocks or allocates (the audio capture callback is the producer).
template <class T>
class SpscRing {
public:
    explicit SpscRing(std::size_t min_capacity)
        : mask_(std::bit_ceil(std::max<std::size_t>(min_capacity, 2)) - 1), slots_(new T[mask_ + 1]) {}

    std::size_t capacity() const { return mask_ + 1; }
    std::size_t free_space() const {
        return capacity() - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
    }
    // Producer: the two stretches of free slots, in order, and their publication.
    std::pair<std::span<T>, std::span<T>> free_slots(std::size_t count) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        std::size_t at = tail & mask_;
        std::size_t first = std::min(count, capacity() - at);
        return {std::span<T>(slots_.get() + at, first), std::span<T>(slots_.get(), count - first)};
    }
    void publish(std::size_t count) {
        tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    bool push(const T& item) {
        if (free_space() == 0) return false;
        free_slots(1).first[0] = item;
        publish(1);
        return true;
    }
    // Consumer: the filled slots in up to two stretches, then their release.
    std::pair<std::span<const T>, std::span<const T>> filled() const {
        std::size_t head = head_.load(std::memory_order_relaxed);
        std::size_t count = tail_.load(std::memory_order_acquire) - head;
        std::size_t at = head & mask_;
        std::size_t first = std::min(count, capacity() - at);
        return {std::span<const T>(slots_.get() + at, first), std::span<const T>(slots_.get(), count - first)};
    }
    void release(std::size_t count) {
        head_.store(head_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

private:
    std::size_t mask_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace velmora
