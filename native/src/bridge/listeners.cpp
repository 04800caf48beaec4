/*
 * Keeps the page's event subscriptions in a map keyed by a rising id. A removal must name both the
 * id and its event, so a mismatched pair leaves the listener in place.
 */
#include "bridge/listeners.hpp"

#include <algorithm>

namespace velmora {

std::uint64_t ListenerRegistry::add(std::string event, std::uint64_t handler) {
    std::uint64_t id = next_id_++;
    listeners_.emplace(id, Listener{id, std::move(event), handler});
    return id;
}

bool ListenerRegistry::remove(std::string_view event, std::uint64_t id) {
    auto it = listeners_.find(id);
    if (it == listeners_.end() || it->second.event != event) return false;
    listeners_.erase(it);
    return true;
}

std::vector<Listener> ListenerRegistry::of(std::string_view event) const {
    std::vector<Listener> out;
    // Ids only grow and the map is sorted by them, which gives the oldest-first order.
    for (const auto& [id, listener] : listeners_)
        if (listener.event == event) out.push_back(listener);
    return out;
}

bool is_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

}  // namespace velmora
