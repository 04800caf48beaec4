/*
 * Keeps the access token in the system keyring through libsecret's asynchronous calls.
 * SecretTokenStore starts an operation and moves the caller's function, with a share of
 * StoreState, into a heap-allocated Call; the matching callback takes that Call back, finishes the
 * operation, reports a failure and runs the function. Since the callbacks reach only StoreState, a
 * call under way can outlive the store that began it.
 */
#include "secrets/token_store.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "platform/log.hpp"

namespace velmora {
namespace {

// Static, so the pointer stays valid for operations that finish later. "application" is the sole
// attribute that tells items apart.
const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        "ai.velmora.desktop.AccessToken",
        SECRET_SCHEMA_NONE,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// What the store shares with the calls still under way.
struct StoreState {
    explicit StoreState(std::string application) : application(std::move(application)) {}

    // One log line per run, and never the token.
    void unavailable(const GError* error) {
        // exchange returns the old value, so only the first failure gets past this line, whichever
        // operation meets it.
        if (reported.exchange(true)) return;
        log_err(std::string("No secret store answered (") + (error ? error->message : "unknown failure") +
                "); the sign-in lasts for this run only");
    }

    const std::string application;
    std::atomic<bool> reported{false};
};

// One asynchronous call: handed to libsecret as its user data, taken back by the callback.
template <class Done>
struct Call {
    std::shared_ptr<StoreState> state;
    Done done;

    // Ownership becomes a bare pointer here. It must reach take() exactly once, with the same Call
    // type, or the Call leaks or is freed twice.
    gpointer release_to_callback() && { return std::make_unique<Call>(std::move(*this)).release(); }
    static std::unique_ptr<Call> take(gpointer data) { return std::unique_ptr<Call>(static_cast<Call*>(data)); }
};

using ReadCall = Call<std::function<void(std::optional<std::string>)>>;
using WriteCall = Call<std::function<void(bool)>>;
using ClearCall = Call<std::function<void()>>;

void on_read(GObject*, GAsyncResult* result, gpointer data) {
    auto call = ReadCall::take(data);
    GError* raw_error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &raw_error);
    GErrorPtr failure(raw_error);
    std::optional<std::string> token;
    // No secret and no error means that nothing is stored: `done` gets an empty optional and
    // nothing is logged.
    if (secret) {
        token = secret;
        secret_password_free(secret);
    }
    if (failure) call->state->unavailable(failure.get());
    call->done(std::move(token));
}

void on_write(GObject*, GAsyncResult* result, gpointer data) {
    auto call = WriteCall::take(data);
    GError* raw_error = nullptr;
    const bool stored = secret_password_store_finish(result, &raw_error);
    GErrorPtr failure(raw_error);
    if (!stored) call->state->unavailable(failure.get());
    call->done(stored);
}

void on_clear(GObject*, GAsyncResult* result, gpointer data) {
    auto call = ClearCall::take(data);
    GError* raw_error = nullptr;
    // The returned flag is ignored: having had nothing to remove is no failure, so only an error
    // is reported.
    secret_password_clear_finish(result, &raw_error);
    GErrorPtr failure(raw_error);
    if (failure) call->state->unavailable(failure.get());
    call->done();
}

class SecretTokenStore final : public TokenStore {
public:
    explicit SecretTokenStore(std::string application_id)
        : state_(std::make_shared<StoreState>(std::move(application_id))) {}

    void read(std::function<void(std::optional<std::string>)> done) override {
        // The Call gets a copy of state_, not a move, since state_->application is read in the
        // same argument list. The final nullptr ends the list of attributes.
        secret_password_lookup(token_schema(), nullptr, &on_read,
                               ReadCall{state_, std::move(done)}.release_to_callback(), "application",
                               state_->application.c_str(), nullptr);
    }

    void write(const std::string& token, std::function<void(bool)> done) override {
        secret_password_store(token_schema(), SECRET_COLLECTION_DEFAULT, "VelmoraAI access token", token.c_str(),
                              nullptr, &on_write, WriteCall{state_, std::move(done)}.release_to_callback(),
                              "application", state_->application.c_str(), nullptr);
    }

    void clear(std::function<void()> done) override {
        secret_password_clear(token_schema(), nullptr, &on_clear,
                              ClearCall{state_, std::move(done)}.release_to_callback(), "application",
                              state_->application.c_str(), nullptr);
    }

private:
    std::shared_ptr<StoreState> state_;
};

}  // namespace

std::unique_ptr<TokenStore> make_secret_token_store(std::string application_id) {
    return std::make_unique<SecretTokenStore>(std::move(application_id));
}

}  // namespace velmora
