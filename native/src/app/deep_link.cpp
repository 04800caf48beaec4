#include "app/deep_link.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "command/command_error.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"

namespace velmora {
namespace {

// Percent-decodes with "+" as a blank; malformed escapes stay as they are.
std::string form_decode(std::string_view text) {
    // Blanks must be restored before the percent escapes: "a+b%2Bc" becomes "a b%2Bc" and then "a
    // b+c". The other order would turn the escaped plus into a blank too.
    std::string plus_as_blank(text);
    std::replace(plus_as_blank.begin(), plus_as_blank.end(), '+', ' ');
    return lossy_utf8(percent_decode(plus_as_blank));
}

}  // namespace

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // Consumes the pair before it is examined, so the `continue` paths below still move on;
        // without a further "&" the query becomes empty and the loop ends.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        // Splitting comes before decoding, so an escaped "&" or "=" stays inside its key or value:
        // "code=a%3Db" gives "a=b".
        std::string key = form_decode(pair.substr(0, eq));
        if (key != name) continue;
        // A bare name with no "=" counts as found with an empty value, unlike a missing name,
        // which gives nullopt.
        return eq == std::string_view::npos ? std::string{} : form_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

std::string redact_argument(std::string_view arg) {
    if (arg.find("://") == std::string_view::npos) return std::string(arg);
    return std::string(arg.substr(0, arg.find_first_of("?#")));
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) {
    log_out("Single instance callback - another instance attempted to start");
    std::vector<std::string> shown;
    for (const std::string& arg : args) shown.push_back(redact_argument(arg));
    log_out("Args: " + debug_list(shown));
    log_out("CWD: " + debug_quote(redact_argument(cwd)));

    app.bring_main_window_forward();

    for (const std::string& arg : args) {
        // The match is case-sensitive and must be at the start of the argument; other arguments
        // are only logged.
        if (!std::string_view(arg).starts_with(kSchemePrefix)) continue;
        log_out("Processing deep link from second instance");
        app.emit("deep-link-received", Json::array({arg}));
    }
}

std::string handle_auth_callback(std::string_view code) {
    log_out("Received authorization code");
    return "Authorization code received: " + std::string(code);
}

std::string test_deep_link(AppHandle& app, std::string_view url) {
    log_out("Testing deep link");
    GError* raw_error = nullptr;
    // The encoded flag keeps the query's escapes in place, so form_value can split it first and
    // decode each part once.
    GUriPtr uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, &raw_error));
    if (!uri) {
        g_clear_error(&raw_error);
        throw CommandError("Failed to parse deep link URL");
    }
    GCharPtr scheme(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1));
    const char* host = g_uri_get_host(uri.get());
    std::string_view path = g_uri_get_path(uri.get());
    // The sign-in callback has velmora.desktop as its host; the older reading put it in the path.
    bool location = (host != nullptr && std::string_view(host) == "velmora.desktop" && path == "/auth/result") ||
                    ((host == nullptr || *host == '\0') && path == "/velmora.desktop/auth/result");
    if (std::string_view(scheme.get()) != "velmora" || !location)
        throw CommandError("Deep link does not match expected format");

    const char* query = g_uri_get_query(uri.get());
    std::optional<std::string> code = form_value(query ? query : "", "code");
    if (!code) throw CommandError("No authorization code found in deep link");
    log_out("Test: Extracted auth code");

    if (auto sent = app.emit("auth-code-received", Json(*code)); !sent) {
        log_err("Test: Failed to emit auth code: " + sent.error());
        throw CommandError("Failed to emit auth code: " + sent.error());
    }
    log_out("Test: Successfully emitted auth code to frontend");
    return "Successfully processed deep link with code: " + *code;
}

}  // namespace velmora
