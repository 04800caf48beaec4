/*
 * Checks the permission rules through their public results: which commands a window may call,
 * which URLs may be opened, and how wildcard patterns match. The first three tests each build a
 * fresh authority, so they share no state and can run in any order; the last calls the pattern
 * matcher directly. Most checks are tables of inputs with expected verdicts, and each failure
 * prints its input so the row can be found.
 */
#include <gtest/gtest.h>

#include "context/permissions.hpp"

namespace {

using namespace velmora;

TEST(Permissions, CommandsAreJudgedByWindowAndOrigin) {
    const PermissionAuthority acl = build_permission_authority();
    struct Case {
        std::string_view command;
        std::string_view window;
        bool local;
        bool allowed;
    };
    // Near misses pin down exact matching: "main-2" must not pass as "main", and a capital letter
    // or trailing space in a command is enough for refusal.
    const Case cases[] = {
        {"plugin:dialog|message", "main", true, true},
        {"plugin:dialog|message", "other", true, false},
        {"plugin:dialog|message", "main-2", true, false},
        {"plugin:dialog|message", "", true, false},
        {"plugin:dialog|message", "main", false, false},  // a remote page
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|unlisten", "main", true, true},
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:deep-link|get_current", "main", true, true},
        {"plugin:app|version", "main", true, true},
        {"plugin:window|title", "main", true, true},
        {"plugin:window|set_title", "main", true, false},
        {"plugin:http|fetch", "main", true, false},
        {"plugin:http|fetch_send", "main", true, false},
        {"plugin:Dialog|message", "main", true, false},
        {"plugin:dialog|message ", "main", true, false},
        {"greet", "other", false, true},  // the program's own commands are never gated
        {"start_system_audio_recording", "main", true, true},
    };
    for (const Case& c : cases) {
        auto checked = acl.check_command(c.command, c.window, c.local);
        EXPECT_EQ(checked.ok(), c.allowed) << c.command << " " << c.window;
        // The error text is read only after a refusal, since an allowed result carries none to
        // compare.
        if (!checked) {
            EXPECT_EQ(checked.error(), "Command " + std::string(c.command) + " not allowed by ACL")
                << c.command << " " << c.window;
        }
    }
}

TEST(Permissions, GrantsAreTheDefaultSetsForMainOnly) {
    const PermissionAuthority acl = build_permission_authority();
    // An exact total, so granting or dropping a command means updating this number too.
    EXPECT_EQ(acl.allowed_commands.size(), 97u);
    for (const char* command : {"plugin:token-store|read", "plugin:token-store|write", "plugin:token-store|clear"})
        EXPECT_TRUE(acl.allowed_commands.contains(command)) << command;
    EXPECT_TRUE(acl.denied_commands.empty());
    for (const auto& [command, grants] : acl.allowed_commands) {
        EXPECT_TRUE(command.starts_with("plugin:")) << command;
        EXPECT_EQ(command.find("plugin:http|"), std::string::npos) << command;
        // ASSERT rather than EXPECT, because it leaves the test at once; with an empty list, the
        // grants[0] reads below would be undefined behaviour.
        ASSERT_EQ(grants.size(), 1u) << command;
        EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
        EXPECT_TRUE(grants[0].webviews.empty());
        EXPECT_EQ(grants[0].context, ExecutionContext::Local);
    }
}

TEST(Permissions, OpenerScopeCoversMailTelAndWebAddresses) {
    const PermissionAuthority acl = build_permission_authority();
    // The scheme is accepted in capitals, but "https:example.com" fails without its slashes, and a
    // leading space is not trimmed away.
    const std::pair<std::string_view, bool> cases[] = {
        {"https://accounts.example.com/o/oauth2/v2/auth?scope=openid%20profile", true},
        {"http://localhost:3000/terms", true},
        {"HTTPS://example.com/", true},
        {"mailto:support@example.com", true},
        {"tel:+15551234", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"velmora://velmora.desktop/auth/result?code=x", false},
        {"https:example.com", false},
        {"ftp://example.com/", false},
        {"", false},
        {" https://example.com/", false},
    };
    for (auto [url, allowed] : cases) {
        EXPECT_EQ(acl.opener_allows(url), allowed) << url;
        // Both entry points must agree on each URL; this one also supplies the message.
        auto checked = acl.check_open_url(url);
        EXPECT_EQ(checked.ok(), allowed) << url;
        if (!checked) {
            EXPECT_EQ(checked.error(), "Not allowed to open url " + std::string(url));
        }
    }
}

TEST(Permissions, PatternsMatchAnyRunOfCharacters) {
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a*c", "abbbc", true},
        {"a*c", "abcd", false},
        {"a*b*c", "aXbYbZc", true},
        {"http://*", "http://", true},
        {"*.txt", "a.txt.md", false},
        {"", "", true},
        {"", "a", false},
    };
    for (auto [pattern, text, match] : cases)
        EXPECT_EQ(matches_pattern(pattern, text), match) << pattern << " " << text;
}

}  // namespace
