#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/embedded_assets.hpp"
#include "context/permissions.hpp"
#include "platform/json.hpp"

namespace velmora {

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release and build parts.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    // Throws std::invalid_argument when the text is not a semantic version.
    static SemanticVersion parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };

// The window record; every setting that is not given has the shell's stock value.
struct WindowConfig {
    std::string label;
    std::string url;  // the page, a key of the embedded page files without its leading "/"
    std::string title;
    double width = 800;
    double height = 600;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool drag_drop_enabled = true;
    bool allow_link_preview = true;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool disable_input_accessory_view = false;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    // Not set unless given: the system places the window, no size limits, the system theme,
    // the shell's own choice for developer tools.
    std::optional<double> x, y;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<bool> prevent_overflow;
    std::optional<std::string> theme;
    std::optional<std::string> background_color;
    std::optional<bool> background_throttling;
    std::optional<bool> devtools;
    std::optional<std::string> user_agent;
    std::optional<std::string> window_classname;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;      // none
    std::optional<std::string> dev_content_security_policy;  // none
    bool freeze_prototype = false;
    bool disable_csp_rewriting = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;
    bool isolation_frame = false;  // the plain pattern: no frame between page and shell
    std::map<std::string, std::string> headers;
};

struct BuildSettings {
    std::string dev_url;                  // development builds only
    std::filesystem::path frontend_dist;  // relative to the shell's configuration
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::vector<std::string> resources;
    std::vector<std::string> external_programs;
    std::vector<std::string> file_associations;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string build_package_name;
};

// An RGBA image held by reference to constant data of the program.
struct IconImage {
    std::span<const std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// The read-only record the shell opens the application from; fixed at build time.
struct ApplicationContext {
    // Identity.
    std::string product_name;
    std::string version;
    std::string identifier;

    // Application settings: the one window, no tray, no page-global shell object.
    WindowConfig main_window;
    bool tray_icon = false;
    bool private_window_api = false;
    bool page_global_api = false;
    bool gtk_application_id = false;

    SecuritySettings security;
    BuildSettings build;
    BundleSettings bundle;
    // Settings of the shell's services by service name ("deep-link", "opener"); a service
    // without an entry runs with its stock settings.
    std::map<std::string, Json> services;
    // The URL schemes of the deep-link service ("velmora").
    std::vector<std::string> schemes;

    PackageInfo package;
    std::optional<IconImage> app_icon;  // none
    IconImage window_icon;
    PermissionAuthority permissions;
    AssetTable assets;
};

// Builds the context from constants. Called once, on the context thread.
ApplicationContext build_application_context();

}  // namespace velmora
