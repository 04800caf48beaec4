/*
 * Decides which shell commands a page may call and which addresses the opener may open.
 * build_permission_authority turns the constant grant list into tables keyed by wire name, and the
 * checks later read them without changing them. A command needs a grant whose window pattern and
 * page origin both fit; an address needs an allow entry that fits its text. In both cases a
 * fitting deny entry wins, and having no entry at all means refusal. Window labels and addresses
 * go through the same "*" matcher.
 */
#include "context/permissions.hpp"

#include <glib.h>

#include <algorithm>
#include <array>

namespace velmora {
namespace {

constexpr std::string_view kWireCommandPrefix = "plugin:";

struct AreaGrants {
    std::string_view area;
    std::vector<std::string_view> commands;
};

// The stock default sets of the shell's areas and of the dialog, opener and deep-link services,
// and the program's token store.
// The HTTP service's set is not granted: the page does its own requests with fetch.
const std::vector<AreaGrants>& granted_commands() {
    // Built on the first call and kept for the life of the program; the views point at string
    // literals, so they stay valid. Command names are matched whole, so a command missing here
    // gets no grant even when its area is listed.
    static const std::vector<AreaGrants> grants{
        {"app", {"bundle_type", "identifier", "name", "version", "shell_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"available_monitors",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "theme",
          "title"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"deep-link", {"get_current"}},
        {"token-store", {"read", "write", "clear"}},
    };
    return grants;
}

// One fitting window pattern is enough, and a grant with an empty window list fits no window.
bool grant_matches(const CommandGrant& grant, std::string_view window_label, ExecutionContext context) {
    return grant.context == context &&
           std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](const std::string& pattern) { return matches_pattern(pattern, window_label); });
}

bool any_grant_matches(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& table,
                       std::string_view wire_name, std::string_view window_label, ExecutionContext context) {
    auto found = table.find(wire_name);
    return found != table.end() && std::any_of(found->second.begin(), found->second.end(), [&](const auto& grant) {
               return grant_matches(grant, window_label, context);
           });
}

// The address with its scheme in lower case, as a URL parser would write it.
std::string normalised_scheme(std::string_view url) {
    std::string out(url);
    std::size_t colon = out.find(':');
    if (colon == std::string::npos || colon == 0 || !g_ascii_isalpha(out[0])) return out;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = out[i];
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return out;
        out[i] = g_ascii_tolower(c);
    }
    return out;
}

// An entry that is not an object with a string "url" fits nothing; the tests run left to right, so
// the value is read as a string only once it is known to be one.
bool scope_entry_matches(const Json& entry, std::string_view url) {
    return entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
           matches_pattern(entry["url"].get<std::string>(), url);
}

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view text) {
    // Greedy matching with backtracking to the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Lets the star take nothing at first and notes where to come back to.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the rest of the pattern
            // starts over. With "a*bc" and "abbc" the first "b" fits, "c" fails on the second "b",
            // and the retry from there matches to the end.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up, so what is left of the pattern may be stars alone: "tel:*" fits "tel:".
    return p == pattern.size();
}

Result<void> PermissionAuthority::check_command(std::string_view wire_name, std::string_view window_label,
                                                bool is_local_page) const {
    if (!wire_name.starts_with(kWireCommandPrefix)) return {};
    const ExecutionContext context = is_local_page ? ExecutionContext::Local : ExecutionContext::Remote;
    if (!any_grant_matches(denied_commands, wire_name, window_label, context) &&
        any_grant_matches(allowed_commands, wire_name, window_label, context))
        return {};
    return Failure{"Command " + std::string(wire_name) + " not allowed by ACL"};
}

bool PermissionAuthority::opener_allows(std::string_view url) const {
    auto scope = global_scopes.find("opener");
    // A missing scope refuses every address instead of leaving the opener unrestricted.
    if (scope == global_scopes.end()) return false;
    const std::string address = normalised_scheme(url);
    auto matches = [&](const Json& entry) { return scope_entry_matches(entry, address); };
    return std::none_of(scope->second.deny.begin(), scope->second.deny.end(), matches) &&
           std::any_of(scope->second.allow.begin(), scope->second.allow.end(), matches);
}

Result<void> PermissionAuthority::check_open_url(std::string_view url) const {
    if (opener_allows(url)) return {};
    return Failure{"Not allowed to open url " + std::string(url)};
}

PermissionAuthority build_permission_authority() {
    PermissionAuthority authority;
    // The label has no star, so it fits "main" alone, and a remote page is given none of these
    // commands.
    const CommandGrant main_window{{"main"}, {}, ExecutionContext::Local};
    for (const AreaGrants& area : granted_commands())
        for (std::string_view command : area.commands)
            authority.allowed_commands["plugin:" + std::string(area.area) + "|" + std::string(command)] = {main_window};
    authority.global_scopes["opener"] = ServiceScope{
        {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}}, Json{{"url", "https://*"}}},
        {},
    };
    return authority;
}

}  // namespace velmora
