// The token store against the session's real Secret Service (an unlocked keyring started by
// scripts/with-test-services.sh). Skipped where no Secret Service answers.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "secrets/token_store.hpp"

using namespace velmora;

namespace {

bool secret_service_running() {
    // Asks the bus itself whether the name has an owner, which does not start the service. No bus,
    // an error or no reply within 5000 ms counts as not running.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // The format "b" writes a gboolean, which is wider than a bool, so the variable needs that
    // type.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

// Runs the default main context until `done` holds (or a generous time passed).
template <class Check>
bool run_until(Check done) {
    // Callbacks of the default main context run only while somebody iterates it; TRUE sleeps until
    // a source is ready instead of spinning.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, TRUE);
    return done();
}

std::optional<std::string> read_back(TokenStore& store) {
    // Turns the callback into a plain return value. The lambda writes to these locals by
    // reference, so the callback has to come before this function returns.
    bool answered = false;
    std::optional<std::string> token;
    store.read([&](std::optional<std::string> t) {
        token = std::move(t);
        answered = true;
    });
    EXPECT_TRUE(run_until([&] { return answered; }));
    return token;
}

}  // namespace

TEST(TokenStore, WritesReadsAndClearsTheTokenInTheSecretService) {
    if (!secret_service_running()) GTEST_SKIP() << "no Secret Service on the session bus";
    auto store = make_secret_token_store("ai.velmora.desktop.test");
    auto other = make_secret_token_store("ai.velmora.desktop.other");

    bool stored = false, answered = false;
    // The wait ends on answered and not on stored, so a write that reports false fails at the
    // check below instead of using up the time limit.
    store->write("token-1", [&](bool s) { stored = s, answered = true; });
    ASSERT_TRUE(run_until([&] { return answered; }));
    EXPECT_TRUE(stored);
    // A later write replaces the token; another application's item is apart.
    answered = false;
    // answered has to be false again by now, or run_until would return at once on the first
    // write's answer.
    store->write("token-2", [&](bool s) { stored = s, answered = true; });
    ASSERT_TRUE(run_until([&] { return answered; }));
    EXPECT_EQ(read_back(*store), "token-2");
    // A store made afresh under the same name finds the token, so it is kept outside the store
    // object.
    EXPECT_EQ(read_back(*make_secret_token_store("ai.velmora.desktop.test")), "token-2");
    EXPECT_EQ(read_back(*other), std::nullopt);

    bool cleared = false;
    store->clear([&] { cleared = true; });
    ASSERT_TRUE(run_until([&] { return cleared; }));
    EXPECT_EQ(read_back(*store), std::nullopt);
}
