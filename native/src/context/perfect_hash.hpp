#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Hash-and-displace perfect hashing: a key's bucket picks a displacement, and the key's hash
// under that displacement picks its slot. Built once for a fixed key set (at build time for the
// page files); a lookup is two hashes and one comparison, with no allocation.
namespace velmora::perfect_hash {

constexpr std::uint64_t hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

constexpr std::size_t bucket_of(std::string_view key, std::size_t bucket_count) {
    return static_cast<std::size_t>(hash(key, 0) % bucket_count);
}

constexpr std::size_t slot_of(std::string_view key, std::uint32_t displacement, std::size_t slot_count) {
    return static_cast<std::size_t>(hash(key, std::uint64_t{displacement} + 1) % slot_count);
}

constexpr std::size_t bucket_count_for(std::size_t key_count) { return key_count == 0 ? 0 : key_count / 4 + 1; }

struct Layout {
    std::vector<std::uint32_t> displacements;  // one per bucket
    std::vector<std::size_t> slot_of_key;      // a permutation of 0..n-1
};

// Lays out distinct keys with one key per slot and no empty slot.
inline Layout build(const std::vector<std::string>& keys) {
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw std::invalid_argument("duplicate key: " + std::string(*std::adjacent_find(sorted.begin(), sorted.end())));

    const std::size_t n = keys.size();
    const std::size_t buckets = bucket_count_for(n);
    Layout layout{std::vector<std::uint32_t>(buckets, 0), std::vector<std::size_t>(n, 0)};
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < n; ++i) members[bucket_of(keys[i], buckets)].push_back(i);
    std::vector<std::size_t> order(buckets);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

    std::vector<bool> taken(n, false);
    std::vector<std::size_t> slots;
    for (std::size_t bucket : order) {
        if (members[bucket].empty()) break;
        for (std::uint32_t d = 0;; ++d) {
            slots.clear();
            bool fits = true;
            for (std::size_t key : members[bucket]) {
                std::size_t slot = slot_of(keys[key], d, n);
                if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
                    fits = false;
                    break;
                }
                slots.push_back(slot);
            }
            if (!fits) continue;
            layout.displacements[bucket] = d;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                taken[slots[k]] = true;
                layout.slot_of_key[members[bucket][k]] = slots[k];
            }
            break;
        }
    }
    return layout;
}

}  // namespace velmora::perfect_hash
