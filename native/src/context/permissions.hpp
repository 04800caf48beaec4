#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace velmora {

// Where the calling page came from: the program's own page, or a remote address.
enum class ExecutionContext { Local, Remote };

// One grant of a shell or service command.
struct CommandGrant {
    std::vector<std::string> windows;   // window label patterns ("*" matches any run of characters)
    std::vector<std::string> webviews;  // web view label patterns
    ExecutionContext context = ExecutionContext::Local;
};

// A service's scope: the JSON objects it may act on, and those it must refuse.
struct ServiceScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// The resolved permission tables of the page. Only the shell's and its services' commands
// ("plugin:<area>|<command>") are gated; the program's own commands never are.
class PermissionAuthority {
public:
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
    std::map<std::string, ServiceScope, std::less<>> global_scopes;  // by service, e.g. "opener"

    // Success when the call may go ahead, else the refusal "Command <wire name> not allowed by ACL".
    [[nodiscard]] Result<void> check_command(std::string_view wire_name, std::string_view window_label,
                                             bool is_local_page) const;

    // Whether the opener's scope lets it open this address.
    bool opener_allows(std::string_view url) const;
    // Success when the opener may open the address, else "Not allowed to open url <url>".
    [[nodiscard]] Result<void> check_open_url(std::string_view url) const;
};

// The page's tables: the granted shell commands for the window "main" and the opener's scope.
PermissionAuthority build_permission_authority();

// Whether `text` matches `pattern`, where "*" stands for any run of characters.
bool matches_pattern(std::string_view pattern, std::string_view text);

}  // namespace velmora
