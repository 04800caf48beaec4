#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"

namespace velmora {

inline constexpr std::string_view kSchemePrefix = "velmora://";

// Runs in the running instance when the program is launched again.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

std::string handle_auth_callback(std::string_view code);
// Throws CommandError with the texts the page may see.
std::string test_deep_link(AppHandle& app, std::string_view url);

// A launch argument as it may appear in a log: an address loses its query and fragment.
std::string redact_argument(std::string_view arg);
// The first value of `name` in an application/x-www-form-urlencoded query.
std::optional<std::string> form_value(std::string_view query, std::string_view name);

}  // namespace velmora
