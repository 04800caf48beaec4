/*
 * Turns messages and requests from the page into command calls, and sends answers and events back
 * as scripts. Both entry points parse the head, compare the token and check the origin before
 * State::handle sees a call. Commands starting with "plugin:" run at once on the calling thread;
 * the others go to the worker pool. Answers return through a Resolver, which posts to the main
 * thread and compares the page counter with its value when the call was handled. Queued scripts,
 * answers and events hold only weak pointers to State, so they lapse once the bridge is gone.
 */
#include "bridge/page_bridge.hpp"

#include <exception>

#include "command/args.hpp"
#include "command/command_error.hpp"
#include "command/json_parse.hpp"
#include "platform/log.hpp"

namespace velmora {
namespace {

// 2^53 - 1 = 9007199254740991. Above it a JavaScript number can no longer tell neighbouring
// integers apart, so an answer could carry a different id from the call.
constexpr std::uint64_t kLargestExactInteger = (std::uint64_t{1} << 53) - 1;

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A JSON string literal, which is also a valid JavaScript string literal.
std::string js_string(std::string_view text) { return to_compact(Json(std::string(text))); }

}  // namespace

std::variant<BridgeCall, std::string> parse_call_head(std::string_view line) {
    std::optional<Json> parsed = parse_json_message(line);
    if (!parsed || !parsed->is_object()) return std::string("not a call");
    Json& value = *parsed;
    BridgeCall call;
    auto id = value.find("id");
    // The id is checked first because without a usable one no answer can be addressed to the call.
    if (id == value.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > kLargestExactInteger)
        return std::string("no call id");
    call.id = static_cast<std::int64_t>(id->get<std::uint64_t>());
    auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) return std::string("no command name");
    call.cmd = cmd->get<std::string>();
    auto token = value.find("token");
    // A missing or non-text token is no parse failure here; comparing it is left to the receiving
    // methods.
    if (token != value.end() && token->is_string()) call.token = token->get<std::string>();
    auto length = value.find("length");
    // A length of the wrong type stays unset, which receive_request refuses with 400.
    if (length != value.end() && length->is_number_unsigned()) call.length = length->get<std::uint64_t>();
    return call;
}

std::variant<BridgeCall, std::string> parse_call(std::string_view message) {
    std::size_t line_end = message.find('\n');
    if (line_end == std::string_view::npos) return std::string("not a call");
    auto parsed = parse_call_head(message.substr(0, line_end));
    // Only the first line break separates the head from the arguments; later ones belong to the
    // argument text.
    if (auto* call = std::get_if<BridgeCall>(&parsed)) call->args_text = message.substr(line_end + 1);
    return parsed;
}

Result<Json> call_args(const BridgeCall& call) {
    auto refuse = [&call](std::string_view reason) {
        return Failure{"invalid arguments for command `" + call.cmd + "`: " + std::string(reason)};
    };
    // Blank text is settled before parsing, since empty text is not valid JSON and would be
    // refused.
    if (call.args_text.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
    Result<Json> args = parse_json_text(call.args_text);
    if (!args) return refuse(args.error());
    if (args->is_null()) return Json::object();
    if (!args->is_object()) return refuse("not a JSON object");
    return args;
}

bool is_own_origin(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin)) return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/';
}

NavigationTarget classify_navigation(std::string_view uri, std::string_view origin) {
    if (is_own_origin(uri, origin)) return NavigationTarget::Own;
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos) return NavigationTarget::Blocked;
    std::string scheme = lower_ascii(uri.substr(0, colon));
    std::string_view rest = uri.substr(colon + 1);
    if ((scheme == "http" || scheme == "https") && rest.starts_with("//")) return NavigationTarget::Browser;
    if (scheme == "mailto" || scheme == "tel") return NavigationTarget::Browser;
    return NavigationTarget::Blocked;
}

// The inserted values pass through js_string, so quotes or backslashes in them cannot break the
// script. The token is a constant local to the function, and the page sees only a frozen object
// with post. The script does nothing when the handler is absent or the channel already exists.
// Missing arguments become empty text, which call_args reads as an empty object. For a Uint8Array
// the stated length is its byte count, which receive_request compares with the body.
std::string channel_script(std::string_view handler_name, std::string_view token, std::string_view call_url) {
    return "(() => {\n"
           "  const handlers = window.webkit && window.webkit.messageHandlers;\n"
           "  const handler = handlers && handlers[" +
           js_string(handler_name) +
           "];\n"
           "  if (!handler || window.__VELMORA_IPC__) return;\n"
           "  const token = " +
           js_string(token) +
           ";\n"
           "  const callUrl = " +
           js_string(call_url) + ";\n" +
           R"JS(  const head = (message, more) => JSON.stringify({ id: message.id, cmd: message.cmd, token, ...more });
  const refuse = (id, text) => window.__VELMORA_ANSWER__ && window.__VELMORA_ANSWER__(id, false, text);
  const send = async (message) => {
    const call = encodeURIComponent(head(message, { length: message.args.length }));
    const request = { method: "POST", body: message.args, headers: { "Velmora-Call": call } };
    let response;
    try {
      response = await fetch(callUrl, { ...request, referrerPolicy: "same-origin" });
    } catch {
      refuse(message.id, "The call did not reach the program");
      return;
    }
    if (!response.ok) refuse(message.id, await response.text().catch(() => "The program refused the call"));
  };
  const post = (message) => {
    if (message.args instanceof Uint8Array) send(message);
    else handler.postMessage(head(message) + "\n" + String(message.args ?? ""));
  };
  Object.defineProperty(window, "__VELMORA_IPC__", { value: Object.freeze({ post }) });
})();
)JS";
}

std::string answer_script(std::int64_t id, const Answer& answer) {
    // A successful answer already holds JSON and is inserted as it stands; an error is plain text
    // and has to be quoted. Call 7 answered with null gives the arguments (7, true, null). A
    // command that passes unquoted text as a success would produce a broken script.
    std::string value = answer.ok ? answer.text : js_string(answer.text);
    return "window.__VELMORA_ANSWER__ && window.__VELMORA_ANSWER__(" + std::to_string(id) +
           (answer.ok ? ", true, " : ", false, ") + value + ");";
}

std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t listener, const Json& payload) {
    // The handler number selects the page's function, while the id inside the message is the
    // registry's, the one that unlisten expects back.
    Json message = {{"event", std::string(event)}, {"id", listener}, {"payload", payload}};
    return "window.__VELMORA_EVENT__ && window.__VELMORA_EVENT__(" + std::to_string(handler) + ", " +
           to_compact(message) + ");";
}

// Shared ownership exists for the weak pointers that posted work takes. The platform, command
// table, context and pool are held by reference and must outlive this object; pool jobs use the
// last three even after State is gone.
struct PageBridge::State : std::enable_shared_from_this<PageBridge::State> {
    State(PagePlatform& platform, BridgeConfig config, const CommandTable& commands, CommandContext& context,
          WorkerPool& pool)
        : platform(platform), config(std::move(config)), commands(commands), context(context), pool(pool) {}

    PagePlatform& platform;
    BridgeConfig config;
    const CommandTable& commands;
    CommandContext& context;
    WorkerPool& pool;
    ListenerRegistry listeners;
    // Not reset by page_changed, so a reloaded page that listens again does not get the start
    // links a second time. It can still ask for them with get_current.
    bool start_links_delivered = false;
    // Counts top-level documents, so that a late answer never reaches a later page.
    std::uint64_t page = 0;

    // Runs a script in the page on the main thread, in the order the scripts were sent.
    void send_script(std::string script) {
        // The weak pointer lets a script still queued when the bridge is destroyed lapse, instead
        // of reaching a platform that may be gone.
        config.post([weak = weak_from_this(), script = std::move(script)] {
            if (auto self = weak.lock()) self->platform.run_script(script);
        });
    }

    // The one answer of a call; safe to call from any thread. It goes only to the page that made
    // the call: once that page is replaced, the id may be the new page's.
    Resolver resolver(std::int64_t id) {
        // The page number is copied now, on the main thread, and compared only inside the posted
        // task, so worker threads do not touch the counter. A call made on page 3 and answered on
        // page 4 is logged and dropped. The post function is copied too, because a resolver can
        // outlive State.
        return [weak = weak_from_this(), post = config.post, id, page = page](Answer answer) {
            post([weak, id, page, answer = std::move(answer)] {
                auto self = weak.lock();
                if (!self) return;
                if (self->page != page) {
                    log_err("Dropped the answer to call " + std::to_string(id) + ": its page was replaced");
                    return;
                }
                self->platform.run_script(answer_script(id, answer));
            });
        };
    }

    void deliver(std::string_view event, const Json& payload) {
        // The registry returns copies, so the loop stays valid even if a script that runs at once
        // changes the subscriptions.
        for (const Listener& l : listeners.of(event)) send_script(event_script(l.handler, event, l.id, payload));
    }

    void handle(BridgeCall call) {
        // Made before the call is moved into a pool job, and it fixes the page the answer belongs
        // to.
        Resolver answer = resolver(call.id);
        if (call.cmd.starts_with("plugin:")) {
            // Permission comes before the arguments are parsed, so a refused command gets the
            // refusal even if its arguments are malformed.
            if (auto allowed = config.check_command(call.cmd, config.window_label); !allowed) {
                answer({false, allowed.error()});
                return;
            }
            Result<Json> args = call_args(call);
            if (!args) {
                answer({false, args.error()});
                return;
            }
            try {
                shell_service(call.cmd, *args, answer);
            } catch (const std::exception& e) {
                // Services report bad input by throwing, for example an unknown dialog kind; here
                // that becomes the call's failed answer. A service must therefore not throw after
                // it has answered, or the call would be answered twice.
                answer({false, e.what()});
            }
            return;
        }
        // An unknown name is answered right away, without occupying a worker.
        if (!commands.contains(call.cmd)) {
            answer({false, command_not_found(call.cmd)});
            return;
        }
        // The arguments are read, and command bodies run, off the main thread (the synchronous
        // commands too).
        pool.post([&commands = commands, &context = context, &pool = pool, call = std::move(call),
                   answer = std::move(answer)]() mutable {
            Result<Json> args = call_args(call);
            if (!args) {
                answer({false, args.error()});
                return;
            }
            // The parsed arguments no longer need the text. Swapping with an empty string releases
            // its memory, which clear() need not do, so a large call is not held twice while the
            // command runs.
            std::string().swap(call.args_text);
            commands.dispatch(call.cmd, std::move(*args), std::move(answer), context, pool);
        });
    }

    // The shell's own services; each answers through `answer` exactly once or throws.
    void shell_service(const std::string& cmd, const Json& object, const Resolver& answer) {
        const Args args(cmd, object);
        if (cmd == "plugin:event|listen") {
            std::string event = event_name(args);
            auto handler = args.required<std::uint64_t>("handler");
            std::uint64_t id = listeners.add(event, handler);
            // The answer is posted before any start link event, so the script with the new id goes
            // out ahead of the first delivery.
            answer({true, std::to_string(id)});
            if (event == kStartLinkEvent && !start_links_delivered && !config.start_links.empty()) {
                start_links_delivered = true;
                send_script(event_script(handler, event, id, Json(config.start_links)));
            }
        } else if (cmd == "plugin:event|unlisten") {
            std::string event = event_name(args);
            // The result is ignored: removing a listener that is already gone also answers null.
            listeners.remove(event, args.required<std::uint64_t>("eventId"));
            answer({true, "null"});
        } else if (cmd == "plugin:event|emit" || cmd == "plugin:event|emit_to") {
            std::string event = event_name(args);
            auto payload = object.find("payload");
            // Both commands reach the listeners of the event in this page; emit_to reads no
            // target. A missing payload is delivered as null, and the event scripts are posted
            // before the answer.
            deliver(event, payload == object.end() ? Json() : *payload);
            answer({true, "null"});
        } else if (cmd == "plugin:dialog|message") {
            MessageRequest request;
            request.message = args.required<std::string>("message");
            request.title = args.optional<std::string>("title").value_or("");
            std::string kind = args.optional<std::string>("kind").value_or("info");
            if (kind == "warning")
                request.kind = MessageRequest::Kind::Warning;
            else if (kind == "error")
                request.kind = MessageRequest::Kind::Error;
            else if (kind != "info")
                throw args.error("kind", "expected one of info, warning, error");
            // The call stays open until the dialog is closed. The callback keeps its own copy of
            // the resolver, so if the page is replaced meanwhile the answer is dropped.
            platform.show_message(request, [answer] { answer({true, "null"}); });
        } else if (cmd == "plugin:opener|open_url") {
            std::string url = args.required<std::string>("url");
            // The scope check has to come before the platform call, which opens the address it is
            // given.
            if (auto allowed = config.check_open_url(url); !allowed) throw CommandError(allowed.error());
            if (auto opened = platform.open_in_browser(url); !opened) throw CommandError(opened.error());
            answer({true, "null"});
        } else if (cmd == "plugin:app|name") {
            answer({true, to_compact(Json(config.identity.name))});
        } else if (cmd == "plugin:app|version") {
            answer({true, to_compact(Json(config.identity.version))});
        } else if (cmd == "plugin:app|identifier") {
            answer({true, to_compact(Json(config.identity.identifier))});
        } else if (cmd.starts_with("plugin:token-store|")) {
            token_store_service(cmd, args, answer);
        } else if (cmd == "plugin:deep-link|get_current") {
            // Without start links the answer is null, not an empty list. Earlier delivery through
            // the event makes no difference here.
            answer({true, config.start_links.empty() ? "null" : to_compact(Json(config.start_links))});
        } else {
            answer({false, command_not_found(cmd)});
        }
    }

    // The access token's home; the token reaches only the page, never a log line.
    void token_store_service(const std::string& cmd, const Args& args, const Resolver& answer) {
        if (cmd == "plugin:token-store|read") {
            store().read([answer](std::optional<std::string> token) {
                // Null tells the page that no token was read; a token is encoded as a JSON string.
                answer({true, token ? to_compact(Json(*token)) : "null"});
            });
        } else if (cmd == "plugin:token-store|write") {
            std::string token = args.required<std::string>("token");
            // Refused before the store is touched. Removing a token is the job of the clear
            // command.
            if (token.empty()) throw args.error("token", "expected a non-empty text");
            // A failed save is still a successful call, with false as its value, so the page has
            // to look at the value.
            store().write(token, [answer](bool stored) { answer({true, stored ? "true" : "false"}); });
        } else if (cmd == "plugin:token-store|clear") {
            store().clear([answer] { answer({true, "null"}); });
        } else {
            answer({false, command_not_found(cmd)});
        }
    }

    TokenStore& store() const {
        // The throw is caught in handle and becomes the failed answer.
        if (!config.token_store) throw CommandError("No token store is available");
        return *config.token_store;
    }

    static std::string event_name(const Args& args) {
        std::string event = args.required<std::string>("event");
        if (!is_event_name(event))
            throw args.error("event", "an event name holds only letters, digits, \"-\", \"/\", \":\" and \"_\"");
        return event;
    }
};

PageBridge::PageBridge(PagePlatform& platform, BridgeConfig config, const CommandTable& commands,
                       CommandContext& context, WorkerPool& pool)
    : state_(std::make_shared<State>(platform, std::move(config), commands, context, pool)) {}

// State's one lasting owner goes away here; after that the weak pointers in queued tasks fail to
// lock.
PageBridge::~PageBridge() = default;

void PageBridge::receive(std::string_view message, std::string_view page_uri) {
    auto parsed = parse_call(message);
    // A message that cannot be parsed is only logged, as there may be no id to answer.
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        log_err("Ignored a page message: " + *reason);
        return;
    }
    auto& call = std::get<BridgeCall>(parsed);
    // Only the program's own top-level page holds the token; anything else gets no answer, since
    // an answer would go to the program's page under an id it may be using.
    if (call.token != state_->config.token || !is_own_origin(page_uri, state_->config.origin)) {
        log_err("Refused a call from outside the application's page");
        return;
    }
    state_->handle(std::move(call));
}

void PageBridge::receive_request(std::string_view head, std::string_view page_uri, std::string_view sender_uri,
                                 const BodyReader& read_body, RequestFinish finish) {
    auto parsed = parse_call_head(head);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        log_err("Ignored a page request: " + *reason);
        finish(CallRefusal{400, "Not a call: " + *reason});
        return;
    }
    // Both addresses must belong to the origin: the sender has to be the program's own document,
    // and so does the top-level page, because that is where the answer script runs.
    auto& call = std::get<BridgeCall>(parsed);
    // The request answers only the one who sent it, so a refusal is answered, without reasons.
    if (call.token != state_->config.token || !is_own_origin(sender_uri, state_->config.origin) ||
        !is_own_origin(page_uri, state_->config.origin)) {
        log_err("Refused a call from outside the application's page");
        finish(CallRefusal{403, "Refused"});
        return;
    }
    // Built now because the call is moved into the callback below.
    const std::string invalid = "invalid arguments for command `" + call.cmd + "`: ";
    // The stated length is what reveals an incomplete body later, so a call without one is refused
    // before any reading.
    if (!call.length) {
        finish(CallRefusal{400, invalid + "no length stated"});
        return;
    }
    // The callback may run after this method has returned, so it owns the call and finish. It
    // keeps the page number from before the read and only a weak pointer, so a slow read does not
    // keep State alive.
    read_body([weak = std::weak_ptr<State>(state_), page = state_->page, call = std::move(call), invalid,
               finish = std::move(finish)](Result<std::string> body) mutable {
        auto self = weak.lock();
        if (!self) {
            finish(CallRefusal{503, "The window is closing"});
            return;
        }
        // A reload while the body was read: the page that sent the call is gone, and the one now
        // shown may use its id.
        if (self->page != page) {
            log_err("Dropped call " + std::to_string(call.id) + ": its page was replaced while the call was read");
            finish(CallRefusal{409, "The page changed while the call was read"});
            return;
        }
        // Must precede the size check, which uses the body's contents.
        if (!body) {
            finish(CallRefusal{400, "The call could not be read: " + body.error()});
            return;
        }
        const std::uint64_t stated = *call.length;
        const std::size_t arrived = body->size();
        // With 100 bytes stated and 60 arrived, the refusal says "cut short (60 of 100 bytes
        // arrived)". A shortened text is thus reported as such and not as a JSON error.
        if (arrived != stated) {
            finish(CallRefusal{
                400, invalid + (arrived < stated ? "cut short (" + std::to_string(arrived) + " of " +
                                                       std::to_string(stated) + " bytes arrived)"
                                                 : "longer than the stated " + std::to_string(stated) + " bytes")});
            return;
        }
        call.args_text = std::move(*body);
        self->handle(std::move(call));
        // Finishing with nothing says only that the call was taken. Its result, including an
        // argument or command error, travels separately through the answer script.
        finish(std::nullopt);
    });
}

void PageBridge::emit(std::string_view event, const Json& payload) {
    // The name and payload are copied because the task may run after the caller's own values are
    // gone.
    state_->config.post([weak = std::weak_ptr<State>(state_), event = std::string(event), payload] {
        if (auto self = weak.lock()) self->deliver(event, payload);
    });
}

void PageBridge::page_changed() {
    // Old listeners name handlers of the page that is gone, so they must not receive events on the
    // new one. Raising the counter invalidates the resolvers and body reads begun before it.
    state_->listeners.clear();
    ++state_->page;
}

}  // namespace velmora
