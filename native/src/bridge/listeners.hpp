#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One subscription of the page: the event's name and the page-side handler that receives it.
struct Listener {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
};

// The page's event subscriptions. Used on the main thread only.
class ListenerRegistry {
public:
    // Adds a listener and returns its id (never 0, never reused).
    std::uint64_t add(std::string event, std::uint64_t handler);
    // Removes the listener `id` of `event`; false when there is none.
    bool remove(std::string_view event, std::uint64_t id);
    // The listeners of `event`, oldest first.
    std::vector<Listener> of(std::string_view event) const;
    void clear() { listeners_.clear(); }
    std::size_t size() const { return listeners_.size(); }

private:
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

// Whether `name` is a valid event name: not empty; letters, digits, "-", "/", ":" and "_" only.
bool is_event_name(std::string_view name);

}  // namespace velmora
