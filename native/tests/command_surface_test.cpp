/*
 * Sends single driver lines through run_invoke and compares the complete output with one expected
 * answer line. The rows cover good calls, surplus, missing and mistyped arguments, unknown command
 * names and malformed driver input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

using ::testing::ElementsAre;
using velmora::testing::run_invoke;

// Each row: one driver line and the one answer line it must give.
struct CallCase {
    const char* line;
    const char* answer;
};

TEST(CommandSurface, ConventionsAtTheBoundary) {
    const CallCase cases[] = {
        {R"(greet {"name":"Ada"})", R"(OK "Hello, Ada! You've been greeted from native code!")"},
        {R"(greet {"name":"Ada","extra":[1,2]})", R"(OK "Hello, Ada! You've been greeted from native code!")"},
        {R"(greet {})", "ERR invalid argument `name` for command `greet`: missing required key"},
        {R"(greet {"name":5})", "ERR invalid argument `name` for command `greet`: expected a string"},
        {R"(greet {"name":null})", "ERR invalid argument `name` for command `greet`: expected a string"},
        {R"(Greet {"name":"Ada"})", "ERR Command Greet not found"},
        {R"(gree {"name":"Ada"})", "ERR Command gree not found"},
        {R"(handle_auth_callback {"code":"a b+c"})", R"(OK "Authorization code received: a b+c")"},
        // The driver's own bad input.
        {"Gr\x1b[2J\reet {}", R"(ERR Command Gr\u{1b}[2J\reet not found)"},
        {"sleep soon", R"(ERR sleep takes a whole number of milliseconds up to 3600000, not "soon")"},
        {"sleep 99999999999999999999",
         R"(ERR sleep takes a whole number of milliseconds up to 3600000, not "99999999999999999999")"},
    };
    for (const auto& c : cases) {
        // ElementsAre matches the whole list, so an extra event or a second answer fails the row
        // too.
        EXPECT_THAT(run_invoke(std::string(c.line) + "\n"), ElementsAre(c.answer)) << c.line;
    }
}
