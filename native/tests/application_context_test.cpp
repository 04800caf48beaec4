/*
 * Checks the values that build_application_context puts together and the strict parsing of
 * SemanticVersion. Each context test builds its own context, so no state passes between them. They
 * follow the window's settings through to their use: its page is looked up in the embedded assets,
 * its label is checked against the permissions, and its icon is read pixel by pixel.
 */
#include <gtest/gtest.h>

#include "context/application_context.hpp"

namespace {

using namespace velmora;

TEST(ApplicationContext, IdentityWindowAndServices) {
    const ApplicationContext context = build_application_context();
    EXPECT_EQ(context.product_name, "VelmoraAI");
    EXPECT_EQ(context.version, "0.1.0");
    EXPECT_EQ(context.identifier, "ai.velmora.desktop");

    const WindowConfig& window = context.main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "VelmoraAI");
    EXPECT_EQ(window.width, 1280.0);
    EXPECT_EQ(window.height, 720.0);
    EXPECT_TRUE(window.create && window.visible && window.focus && window.resizable && window.decorations);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.always_on_top ||
                 window.zoom_hotkeys_enabled || window.javascript_disabled || window.incognito);
    // These are optional settings, and the test expects them to be left unset rather than given a
    // value.
    EXPECT_FALSE(window.x || window.min_width || window.theme || window.devtools || window.user_agent);

    EXPECT_FALSE(context.security.content_security_policy);
    EXPECT_FALSE(context.security.dev_content_security_policy);
    EXPECT_EQ(context.build.dev_url, "http://localhost:1420/");
    EXPECT_EQ(context.build.frontend_dist, "../dist");
    EXPECT_EQ(context.bundle.icons.size(), 5u);

    // An assertion that ends the test, because the lookups below need both entries to be there.
    ASSERT_EQ(context.services.size(), 2u);
    EXPECT_EQ(to_compact(context.services.at("deep-link")), R"({"desktop":{"schemes":["velmora"]}})");
    EXPECT_EQ(to_compact(context.services.at("opener")), R"({"requireLiteralLeadingDot":true})");
    EXPECT_FALSE(context.services.contains("dialog"));
    EXPECT_EQ(context.schemes, std::vector<std::string>{"velmora"});

    EXPECT_EQ(context.package.name, "VelmoraAI");
    EXPECT_EQ(context.package.version, (SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(context.package.authors, "you");
    EXPECT_EQ(context.package.description, "A VelmoraAI App");
    EXPECT_FALSE(context.app_icon);
}

TEST(ApplicationContext, WindowPageIsServedFromTheEmbeddedFiles) {
    // This suite links the fixture page as the program's table.
    const ApplicationContext context = build_application_context();
    // The window's relative "index.html" is expected to be found under the key "/index.html", with
    // a leading slash.
    auto served = context.assets.resolve_request(context.main_window.url);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->media_type, "text/html");
    EXPECT_TRUE(context.permissions.check_command("plugin:dialog|message", context.main_window.label, true).ok());
}

TEST(ApplicationContext, WindowIconIsARoundedPurpleSquareWithAWhiteRing) {
    const IconImage& icon = build_application_context().window_icon;
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 × 32 pixels of four bytes each. The test stops here on a mismatch, so the lambda below
    // can't read past the data.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto pixel = [&](int x, int y) {
        // Rows lie one after another from the top: pixel (16, 3) starts at byte (3 * 32 + 16) * 4
        // = 448.
        const std::uint8_t* p = icon.rgba.data() + (y * 32 + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "corners are transparent";
    EXPECT_EQ(pixel(31, 31)[3], 0);
    EXPECT_EQ(pixel(16, 3), (std::array<int, 4>{124, 58, 237, 255})) << "purple body";
    EXPECT_EQ(pixel(16, 16), (std::array<int, 4>{124, 58, 237, 255})) << "purple centre";
    // Eight pixels straight above the centre at (16, 16), so the ring passes between the purple
    // centre and the purple body at (16, 3).
    EXPECT_EQ(pixel(16, 8), (std::array<int, 4>{255, 255, 255, 255})) << "white ring";
}

TEST(ApplicationContext, SemanticVersionsParseStrictly) {
    EXPECT_EQ(SemanticVersion::parse("1.22.333-rc.1+build.5"), (SemanticVersion{1, 22, 333, "rc.1", "build.5"}));
    EXPECT_EQ(SemanticVersion::parse("1.2.3-rc.1+b").to_string(), "1.2.3-rc.1+b");
    // Covers too few and too many parts, leading zeros (also in a numeric pre-release), letters
    // and signs, empty suffixes or identifiers, and a leading space.
    for (std::string_view bad :
         {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "0.1.0-", "0.1.0+", "0.1.0-01", "-1.0.0", "0.1.0-a..b", " 0.1.0"})
        EXPECT_THROW(SemanticVersion::parse(bad), std::invalid_argument) << bad;
}

}  // namespace
