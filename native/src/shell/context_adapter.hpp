/*
 * Answers three questions for the shell: which bytes belong to a page path, whether a command may
 * run, and whether an address may be opened outside. Each function takes the context but does not
 * read it: files come from disk, and lists in the code decide the rest.
 */
#pragma once
// Temporary: what the shell needs of the application context until the context carries the
// embedded page files and the permission tables.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "context/application_context.hpp"

namespace velmora::shell {

struct ServedFile {
    std::string bytes;
    std::string media_type;
};

inline std::optional<ServedFile> serve_request(const ApplicationContext&, std::string_view path) {
    std::filesystem::path dist = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "dist";
    std::string key = path == "/" || path.empty() ? std::string("/index.html") : std::string(path);
    std::ifstream in(dist / key.substr(1), std::ios::binary);
    // A path without a dot is taken for a route of the page, so "/settings" gets index.html, while
    // a missing "/app.js" gives nullopt.
    if (!in && key.find('.') == std::string::npos) in.open(dist / "index.html", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string media = key.ends_with(".js") ? "text/javascript" : key.ends_with(".css") ? "text/css" : "text/html";
    return ServedFile{bytes.str(), media};
}

// nullopt means allowed; a text is the reason for refusal. Names must match in full.
inline std::optional<std::string> check_command(const ApplicationContext&, std::string_view wire, std::string_view) {
    for (std::string_view granted : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                     "plugin:event|emit_to", "plugin:dialog|message", "plugin:opener|open_url",
                                     "plugin:deep-link|get_current"})
        if (wire == granted) return std::nullopt;
    return "Command " + std::string(wire) + " not allowed by ACL";
}

inline bool opener_allows(const ApplicationContext&, std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:") ||
           url.starts_with("tel:");
}

}  // namespace velmora::shell
