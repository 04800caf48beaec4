/*
 * Checks how deep links are redacted for logs, relayed from a second instance to the running one,
 * and parsed into an authorization code. The relay is called directly with an AppHandle that
 * records its events, while the callback command goes through run_invoke and is judged by its
 * output lines. Relayed events keep the full link, but the log must not show its query.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/deep_link.hpp"
#include "platform/text.hpp"
#include "support/test_support.hpp"

namespace {

using namespace velmora;
using ::testing::ElementsAre;
using velmora::testing::run_invoke;

class RecordingHandle : public AppHandle {
public:
    // Event name and payload in order of emission; the payload is kept as compact JSON text so
    // tests can compare plain strings.
    std::vector<std::pair<std::string, std::string>> events;
    int forward_calls = 0;
    Result<void> emit(std::string_view event, const Json& payload) override {
        events.emplace_back(std::string(event), to_compact(payload));
        return {};
    }
    bool bring_main_window_forward() override {
        ++forward_calls;
        return true;
    }
    std::filesystem::path resource_dir() const override { return "/"; }
    // Runs the work before returning, with a token that has no stop state: work that loops until a
    // stop is requested would hang here.
    void spawn(std::function<void(std::stop_token)> work) override { work(std::stop_token{}); }
};

TEST(DeepLink, LogsNeverCarryQueriesOrFragments) {
    // The last two rows are not URLs and come back whole, even with a `?` inside. Scheme case is
    // kept as typed.
    const std::pair<const char*, const char*> cases[] = {
        {"velmora://velmora.desktop/auth/result?code=SECRET&provider=apple", "velmora://velmora.desktop/auth/result"},
        {"https://example.test/cb#access_token=SECRET", "https://example.test/cb"},
        {"Velmora://x/y?code=SECRET", "Velmora://x/y"},
        {"/usr/bin/velmora", "/usr/bin/velmora"},
        {"--flag=a?b", "--flag=a?b"},
    };
    for (auto [arg, shown] : cases) EXPECT_EQ(redact_argument(arg), shown) << arg;
    EXPECT_EQ(debug_quote("a\"b\\c\n\x01"), R"("a\"b\\c\n\u{1}")");
}

TEST(DeepLink, SecondInstanceRelaysEachSchemeLinkOnce) {
    RecordingHandle app;
    const std::string link = "velmora://velmora.desktop/auth/result?code=SECRET&provider=google";
    ::testing::internal::CaptureStdout();
    on_second_instance(app, {"/usr/bin/velmora", link, "Velmora://other?code=SECRET", "velmora://second"},
                       "/home/u/velmora://cwd?code=SECRET");
    // Ends the capture, so failure messages from the checks below reach the real stdout.
    std::string log = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(app.forward_calls, 1);
    ASSERT_EQ(app.events.size(), 2u);
    // The payload is a one-element JSON array holding the link with its query intact.
    EXPECT_EQ(app.events[0], std::make_pair(std::string("deep-link-received"), "[\"" + link + "\"]"));
    EXPECT_EQ(app.events[1].second, R"(["velmora://second"])");
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_NE(log.find("Args: [\"/usr/bin/velmora\", \"velmora://velmora.desktop/auth/result\""), std::string::npos)
        << log;
}

TEST(DeepLink, FormValueTakesTheFirstPair) {
    EXPECT_EQ(form_value("code=1&code=2", "code"), "1");
    // A pair without `=` counts as present with an empty value, and the empty pair between the two
    // `&` is passed over.
    EXPECT_EQ(form_value("a=1&&code", "code"), "");
    // Names are compared after decoding: `code%3D` becomes `code=`, a different name, while
    // `c%6Fde` becomes `code`.
    EXPECT_EQ(form_value("code%3D=x&c%6Fde=%E2%9C%93", "code"), "\u2713");
    // Malformed escapes stay as literal text instead of failing the lookup.
    EXPECT_EQ(form_value("code=%zz%4", "code"), "%zz%4");
    // An absent name gives nullopt, which callers can tell apart from an empty value.
    EXPECT_EQ(form_value("", "code"), std::nullopt);
}

TEST(DeepLink, TestDeepLinkReadsTheCallback) {
    // The code is the first `code` pair, form-decoded; the event precedes the answer.
    EXPECT_THAT(run_invoke(R"(test_deep_link {"url":"VELMORA://velmora.desktop/auth/result?x=1&code=a%2Fb+c&code=2"})"
                           "\n"),
                ElementsAre(R"(EVENT auth-code-received "a/b c")",
                            R"(OK "Successfully processed deep link with code: a/b c")"));
    struct Case {
        const char* url;
        const char* answer;
    };
    // Each failure must give the error line alone, so no event may go out before the link has
    // passed its checks.
    const Case failures[] = {
        {"not a url", "ERR Failed to parse deep link URL"},
        {"https://velmora.desktop/auth/result?code=x", "ERR Deep link does not match expected format"},
        {"velmora://velmora.desktop/other?code=x", "ERR Deep link does not match expected format"},
        {"velmora://velmora.desktop/auth/result?provider=apple", "ERR No authorization code found in deep link"},
    };
    for (const auto& c : failures) {
        std::string script = R"(test_deep_link {"url":")" + std::string(c.url) + "\"}\n";
        EXPECT_THAT(run_invoke(script), ElementsAre(c.answer)) << c.url;
    }
    // An empty code still counts as found and is emitted; the error is kept for links with no
    // `code` pair.
    EXPECT_THAT(run_invoke(R"(test_deep_link {"url":"velmora://velmora.desktop/auth/result?code="})"
                           "\n"),
                ElementsAre(R"(EVENT auth-code-received "")", R"(OK "Successfully processed deep link with code: ")"));
}

}  // namespace
