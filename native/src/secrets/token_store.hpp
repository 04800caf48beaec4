#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// Where the signed-in user's access token is kept between runs. Every call returns at once;
// `done` runs later, once, on the thread whose GLib main context was the thread-default one at
// the call (the window's main thread), so the window never waits on a keyring prompt.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    // The stored token, or none when nothing is stored or the store does not answer.
    virtual void read(std::function<void(std::optional<std::string>)> done) = 0;
    // Whether the store kept the token.
    virtual void write(const std::string& token, std::function<void(bool)> done) = 0;
    virtual void clear(std::function<void()> done) = 0;
};

// The system's secret store (Secret Service, through libsecret), under the program's own schema
// with one item per application identifier. Where no secret store answers, the calls fail softly
// (nothing read, nothing kept) and one log line per run says that the sign-in lasts for the run.
std::unique_ptr<TokenStore> make_secret_token_store(std::string application_id);

}  // namespace velmora
