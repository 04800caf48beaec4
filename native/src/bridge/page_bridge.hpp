#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/listeners.hpp"
#include "command/command_table.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"
#include "secrets/token_store.hpp"

namespace velmora {

// The event through which a link that started the program reaches the page.
inline constexpr std::string_view kStartLinkEvent = "deep-link://new-url";

// One call posted by the page: a line of JSON {id, cmd, token}, then the arguments as JSON text.
// A call sent as a request body also states the length in bytes of its argument text.
struct BridgeCall {
    std::int64_t id = 0;
    std::string cmd;
    std::string args_text;
    std::string token;
    std::optional<std::uint64_t> length;
};

// Reads a posted message's first line; the reason as text when it is no call. The arguments are
// read later, by `call_args`, so that a call whose arguments cannot be read is still answered.
std::variant<BridgeCall, std::string> parse_call(std::string_view message);
// Reads that line alone (of a call whose arguments come apart from it).
std::variant<BridgeCall, std::string> parse_call_head(std::string_view line);
// The arguments of a call: a JSON object (no text or null count as no arguments), else the
// argument error that answers the call.
Result<Json> call_args(const BridgeCall& call);

// Whether `uri` is a document of `origin` ("app://localhost"): the origin itself or a path under it.
bool is_own_origin(std::string_view uri, std::string_view origin);

enum class NavigationTarget { Own, Browser, Blocked };
// Where a navigation to `uri` belongs: the program's own pages, the default browser (http, https,
// mailto, tel), or nowhere.
NavigationTarget classify_navigation(std::string_view uri, std::string_view origin);

// The script that the window runs at the start of every top-level document: it gives the page
// `window.__VELMORA_IPC__.post(message)`, which adds the per-run token to the call. Arguments given
// as text go to the message handler `handler_name`; arguments given as bytes (a large call's JSON
// text) go as the body of a POST request to `call_url`, the call's first line (percent-encoded)
// in its header `Velmora-Call`. A request the shell does not take answers the call with the
// response's text as its error.
std::string channel_script(std::string_view handler_name, std::string_view token, std::string_view call_url);
// Scripts that hand one answer, or one event delivery, to the page's bridge module.
std::string answer_script(std::int64_t id, const Answer& answer);
std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t listener, const Json& payload);

// A message dialog the page asked for.
struct MessageRequest {
    std::string message;
    std::string title;
    enum class Kind { Info, Warning, Error } kind = Kind::Info;
};

// Why the shell did not take a call sent as a request body: the response's status and text.
struct CallRefusal {
    int status = 400;
    std::string text;
};

// Reads the body of a call sent as a request and hands the bytes, or why they could not be read,
// to `done` on the main thread. A reader that lets `done` go answers the request itself.
using BodyReader = std::function<void(std::function<void(Result<std::string>)> done)>;
// Answers such a request: nothing when its call was taken, else the refusal.
using RequestFinish = std::function<void(std::optional<CallRefusal>)>;

// The window's side of the page channel; called on the main thread only.
class PagePlatform {
public:
    virtual ~PagePlatform() = default;
    // Runs a script in the page's top-level document.
    virtual void run_script(const std::string& script) = 0;
    // Shows a message dialog; `closed` runs once when the user has closed it.
    virtual void show_message(const MessageRequest& request, std::function<void()> closed) = 0;
    // Opens an address with the default browser.
    virtual Result<void> open_in_browser(const std::string& url) = 0;
};

// Hands work to the main thread from any thread (at once when already there).
using MainThreadPost = std::function<void(std::function<void()>)>;

struct BridgeConfig {
    std::string origin;        // the program's own origin, "app://localhost"
    std::string token;         // the per-run secret of the channel script
    std::string window_label;  // the window the bridge serves, "main"
    // The permission check of a shell command: fails when it is refused.
    std::function<Result<void>(std::string_view wire_name, std::string_view window)> check_command;
    // The opener's scope: fails when the address may not be opened.
    std::function<Result<void>(std::string_view url)> check_open_url;
    // Links with the application's scheme among the program's own launch arguments.
    std::vector<std::string> start_links;
    // Where the page keeps the access token between runs (the commands "plugin:token-store|...");
    // not owned; none answers those commands with an error.
    TokenStore* token_store = nullptr;
    MainThreadPost post;
    // What the app service answers.
    struct Identity {
        std::string name;
        std::string version;
        std::string identifier;
    } identity;
};

// Receives the page's calls and answers each exactly once: shell services on the main thread,
// program commands on the worker pool. Delivers events to the page's listeners.
class PageBridge {
public:
    PageBridge(PagePlatform& platform, BridgeConfig config, const CommandTable& commands, CommandContext& context,
               WorkerPool& pool);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Main thread: a message posted by the page while `page_uri` was the top-level document.
    void receive(std::string_view message, std::string_view page_uri);
    // Main thread: a call sent as a request by the document at `sender_uri` while `page_uri` was
    // the top-level document: `head` as the first line of a posted message, with the arguments'
    // length; the argument text is the request's body, which `read_body` reads only once the
    // head, the token, the sender and the page have passed. `finish` runs once, on the main
    // thread: with nothing when the call is taken (it is answered like a posted one), else with
    // the refusal the request is answered with; a refused call is never run. A call whose page was
    // replaced while its body was read is refused (409) and logged.
    void receive_request(std::string_view head, std::string_view page_uri, std::string_view sender_uri,
                         const BodyReader& read_body, RequestFinish finish);
    // Any thread: delivers an event to every listener, on the main thread.
    void emit(std::string_view event, const Json& payload);
    // Main thread: a new top-level document replaced the old one, whose listeners are gone and
    // whose calls still under way are answered to no one (each dropped answer is logged).
    void page_changed();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmora
