/*
 * Builds the ApplicationContext from values fixed in the code. The version and the development URL
 * are parsed on the way, so a malformed one throws std::invalid_argument and no context is
 * returned. SemanticVersion::parse cuts the suffixes off from the right, has is_identifier_list
 * check them, and leaves the three numbers to version_number.
 */
#include "context/application_context.hpp"

#include <glib.h>

#include <charconv>
#include <memory>
#include <stdexcept>

#include "context/window_icon.hpp"
#include "platform/glib_ptr.hpp"

namespace velmora {
namespace {

constexpr std::string_view kProductName = "VelmoraAI";
constexpr std::string_view kVersion = "0.1.0";

// Checks dot-separated identifiers of ASCII letters, digits and hyphens. "rc.1" passes and "rc..1"
// fails on its empty part. With the flag set "rc.01" fails too, while "rc.0a" passes because that
// part is not purely numeric.
bool is_identifier_list(std::string_view text, bool numeric_without_leading_zero) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // The bound includes the text's size so that a trailing dot is noticed: for "rc." the start
    // reaches 3, and the empty part found there fails the list.
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('.', start), text.size());
        std::string_view part = text.substr(start, end - start);
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            if (!g_ascii_isalnum(c) && c != '-') return false;
            numeric = numeric && g_ascii_isdigit(c);
        }
        if (numeric_without_leading_zero && numeric && part.size() > 1 && part[0] == '0') return false;
        start = end + 1;
    }
    return true;
}

// The whole piece must be digits: a sign, a stray character, a value beyond 64 bits or a leading
// zero throws, though "0" alone is taken. `whole` is only for the error, which quotes the full
// version.
std::uint64_t version_number(std::string_view text, std::string_view whole) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || (text.size() > 1 && text[0] == '0'))
        throw std::invalid_argument("not a semantic version: \"" + std::string(whole) + "\"");
    return value;
}

// Returns the URL as GLib writes it after parsing, not the text as given.
std::string parsed_url(std::string_view text) {
    GError* error = nullptr;
    GUriPtr uri(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, &error));
    if (!uri) {
        // The message is copied before g_clear_error frees it.
        std::string message = error ? error->message : "invalid URL";
        g_clear_error(&error);
        throw std::invalid_argument(message);
    }
    GCharPtr written(g_uri_to_string(uri.get()));
    return written.get();
}

WindowConfig main_window() {
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = "VelmoraAI";
    window.width = 1280.0;
    window.height = 720.0;
    return window;
}

}  // namespace

SemanticVersion SemanticVersion::parse(std::string_view text) {
    SemanticVersion version;
    std::string_view rest = text;
    // The build part goes first because it may hold hyphens: in "1.2.3+a-b" a search for the dash
    // would otherwise take "b" as the pre-release.
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        if (!is_identifier_list(version.build, false))
            throw std::invalid_argument("not a semantic version: \"" + std::string(text) + "\"");
        rest = rest.substr(0, plus);
    }
    // Only the first hyphen separates; later ones belong to the pre-release, so "1.0.0-a-b" gives
    // "a-b".
    if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = rest.substr(dash + 1);
        if (!is_identifier_list(version.pre_release, true))
            throw std::invalid_argument("not a semantic version: \"" + std::string(text) + "\"");
        rest = rest.substr(0, dash);
    }
    std::size_t first = rest.find('.');
    std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos)
        throw std::invalid_argument("not a semantic version: \"" + std::string(text) + "\"");
    version.major = version_number(rest.substr(0, first), text);
    version.minor = version_number(rest.substr(first + 1, second - first - 1), text);
    version.patch = version_number(rest.substr(second + 1), text);
    return version;
}

// An empty suffix is left out with its sign. Parsing refuses empty suffixes such as "1.2.3-", so a
// parsed version is written back as it was read.
std::string SemanticVersion::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) text += "-" + pre_release;
    if (!build.empty()) text += "+" + build;
    return text;
}

ApplicationContext build_application_context() {
    ApplicationContext context;
    context.product_name = kProductName;
    context.version = kVersion;
    context.identifier = "ai.velmora.desktop";

    context.main_window = main_window();

    // No content security policy; the page is served as built.
    context.security = SecuritySettings{};

    context.build.dev_url = parsed_url("http://localhost:1420/");
    context.build.frontend_dist = "../dist";

    context.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};

    context.services["deep-link"] = Json{{"desktop", {{"schemes", Json::array({"velmora"})}}}};
    context.services["opener"] = Json{{"requireLiteralLeadingDot", true}};
    // The schemes are read back from the "deep-link" entry, so this loop has to come after it is
    // set.
    for (const auto& scheme : context.services["deep-link"]["desktop"]["schemes"])
        context.schemes.push_back(scheme.get<std::string>());

    context.assets = AssetTable::embedded();

    context.package = PackageInfo{std::string(kProductName), SemanticVersion::parse(kVersion), "you", "A VelmoraAI App",
                                  std::string(kProductName)};
    context.window_icon = IconImage{kDefaultWindowIcon, kWindowIconSize, kWindowIconSize};
    context.permissions = build_permission_authority();
    return context;
}

}  // namespace velmora
