/*
 * Checks how a web page's calls are read, refused, run and answered, using a fake page that
 * records the scripts it is sent. A call's text enters through `receive` or `receive_request`, a
 * command body runs on the worker pool, and what the page must see is handed to
 * `BridgeConfig::post`, which puts it in the fake page's queue. The test thread plays the main
 * thread: nothing in that queue runs until `drain`, usually by way of `settle`, so a test decides
 * when answers arrive. Expected scripts are built with `answer_script` and `event_script`, and
 * whole scripts are compared, which also pins their order and number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "bridge/page_bridge.hpp"
#include "command/args.hpp"
#include "command/command_error.hpp"
#include "command/json_parse.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmora::testing::long_array;

namespace {

constexpr const char* kOrigin = "app://localhost";
constexpr const char* kPage = "app://localhost/index.html";
constexpr const char* kToken = "secret-token";

// Stands in for the application where a `CommandContext` needs a handle. `spawn` drops the work it
// is given, so a command tested here cannot rely on background work being run.
class NullHandle : public AppHandle {
public:
    Result<void> emit(std::string_view, const Json&) override { return {}; }
    bool bring_main_window_forward() override { return false; }
    std::filesystem::path resource_dir() const override { return "/"; }
    void spawn(std::function<void(std::stop_token)>) override {}
};

// Records what the bridge does to the page. Work for the main thread queues up until `drain`.
class FakePage : public PagePlatform {
public:
    // `mutex` guards the queue but not this list, so scripts must be recorded and read on the test
    // thread, where `drain` runs the posted work.
    void run_script(const std::string& script) override { scripts.push_back(script); }
    void show_message(const MessageRequest& request, std::function<void()> closed) override {
        dialogs.push_back(request);
        // The callback is kept instead of called, so a test can look at the page while the dialog
        // is still open. A second dialog would overwrite the first one's callback.
        close_dialog = std::move(closed);
    }
    Result<void> open_in_browser(const std::string& url) override {
        // The address is recorded before the failure is considered, so `opened` lists attempts,
        // including those answered with `browser_failure`.
        opened.push_back(url);
        if (browser_failure) return Failure{*browser_failure};
        return {};
    }

    // Pool threads and the test thread both add work here, hence the lock.
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(work));
    }
    // Runs queued main-thread work, including work queued while it runs.
    void drain() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) return;
                // The item is taken out under the lock but run after the lock is released. Work
                // may itself call `post`, which takes the same non-recursive mutex and would
                // deadlock if it were still held.
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }

    std::vector<std::string> scripts;
    std::vector<MessageRequest> dialogs;
    std::function<void()> close_dialog;
    std::vector<std::string> opened;
    std::optional<std::string> browser_failure;
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
};

// Declared ahead of its definition because `Fixture::call` uses it. The default token belongs
// here, since a default argument may not be repeated in the definition.
std::string message(std::int64_t id, const std::string& cmd, const std::string& token = kToken);

// A token store that answers when the test says so.
class FakeTokenStore : public TokenStore {
public:
    void read(std::function<void(std::optional<std::string>)> done) override {
        // `token` is looked up when the store answers, not when the read is requested, so a read
        // queued behind a write sees the written value.
        pending.push_back([this, done] { done(token); });
    }
    void write(const std::string& value, std::function<void(bool)> done) override {
        pending.push_back([this, value, done] {
            // With `keeps` false the earlier token stays as it was and the caller is told false,
            // like a store that could not save.
            if (keeps) token = value;
            done(keeps);
        });
    }
    void clear(std::function<void()> done) override {
        pending.push_back([this, done] {
            token.reset();
            done();
        });
    }
    void answer_all() {
        // The list is swapped for an empty one before the loop. A callback that asks the store for
        // something more then adds to the new list, which leaves this iteration valid and waits
        // for the next `answer_all`.
        for (auto& work : std::exchange(pending, {})) work();
    }

    // Empty while nothing is stored, which the read command reports to the page as `null`.
    std::optional<std::string> token;
    bool keeps = true;
    std::vector<std::function<void()>> pending;
};

// Wires a real `PageBridge`, command table and pool to the fakes. The bridge is built last from
// the other members and, being the last one declared, is destroyed first, while the page, commands
// and pool it was given still exist. Keep that order when adding members.
struct Fixture {
    // `token_store` is not owned. A test that passes one declares it before the fixture so that it
    // outlives the bridge; null stands for an application without a store.
    Fixture(std::vector<std::string> start_links = {}, TokenStore* token_store = nullptr) {
        commands.add("greet", CommandMode::Sync,
                     [](const Args& a, CommandContext&) { return Json("Hello, " + a.required<std::string>("name")); });
        // Throws to show that a `CommandError` raised on a worker thread comes back to the page as
        // the call's error text.
        commands.add("fails", CommandMode::Async,
                     [](const Args&, CommandContext&) -> Json { throw CommandError("It failed"); });
        // Compares the thread running the body with the one that built the fixture, so an answer
        // of `false` means the body ran elsewhere, even though the command is added as `Sync`.
        commands.add("main_thread", CommandMode::Sync,
                     [this](const Args&, CommandContext&) { return Json(std::this_thread::get_id() == main_thread); });
        BridgeConfig config;
        config.origin = kOrigin;
        config.token = kToken;
        config.window_label = "main";
        // Denies one command name and any window but `main`. Other names pass, so an unknown
        // command gets past this check and must be answered as not found.
        config.check_command = [](std::string_view wire, std::string_view window) -> Result<void> {
            if (window == "main" && wire != "plugin:http|fetch") return {};
            return Failure{"Command " + std::string(wire) + " not allowed by ACL"};
        };
        config.check_open_url = [](std::string_view url) -> Result<void> {
            if (url.starts_with("https://")) return {};
            return Failure{"Not allowed to open url " + std::string(url)};
        };
        config.start_links = std::move(start_links);
        config.identity = {"VelmoraAI", "0.1.0", "com.example.velmora"};
        config.token_store = token_store;
        // Queues the work instead of running it, whichever thread calls. Without this, scripts
        // could reach `page.scripts` from pool threads.
        config.post = [this](std::function<void()> work) { page.post(std::move(work)); };
        bridge = std::make_unique<PageBridge>(page, std::move(config), commands, context, pool);
    }

    // Posts one call as the page would and returns the scripts the page received after it, once
    // `expected` of them have come.
    std::vector<std::string> call(std::int64_t id, const std::string& cmd, const Json& args, std::size_t expected = 1,
                                  const std::string& token = kToken, const std::string& page_uri = kPage) {
        // The arguments are appended as text after the head line, the same form `post` takes.
        // `args` is a `Json` value here, so malformed arguments have to go through `post`
        // directly.
        return post(message(id, cmd, token) + args.dump(), expected, page_uri);
    }

    // Posts a message as it stands and returns the scripts the page received after it.
    std::vector<std::string> post(const std::string& text, std::size_t expected = 1,
                                  const std::string& page_uri = kPage) {
        // `scripts` grows for the whole test, so the count from before the call marks where the
        // returned slice starts. Scripts beyond `expected` that have arrived by then are returned
        // too, and an exact match on the result catches them.
        std::size_t before = page.scripts.size();
        bridge->receive(text, page_uri);
        // With `expected` at 0 the goal is already met and `settle` does not wait. Silence at this
        // point does not rule out a later answer, so tests of refusals follow up with another call
        // or join the pool.
        settle(before + expected);
        return {page.scripts.begin() + static_cast<std::ptrdiff_t>(before), page.scripts.end()};
    }

    // Sends a call as a request whose body `read` reads, and returns how the request was answered:
    // how often, and with what refusal.
    std::pair<int, std::optional<CallRefusal>> request(std::string_view head, const BodyReader& read,
                                                       std::string_view page_uri = kPage,
                                                       std::string_view sender = kPage) {
        // Counting the answers, instead of noting that one came, lets a test notice a request that
        // is answered twice. An empty refusal with a count of 1 means the request was accepted.
        std::pair<int, std::optional<CallRefusal>> answered{0, std::nullopt};
        bridge->receive_request(head, page_uri, sender, read, [&answered](std::optional<CallRefusal> refusal) {
            ++answered.first;
            answered.second = std::move(refusal);
        });
        return answered;
    }

    // Runs main-thread work until the page holds `scripts` scripts (or a generous time passed).
    void settle(std::size_t scripts = 0) {
        // Running out of time is not reported here. The function just returns, and the caller's
        // check on the scripts fails. `scripts` is the page's total, not a number of new ones:
        // after two answers, waiting for a third takes `settle(3)`.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The queue is drained at least once even when the total is already reached, so `settle()`
        // alone runs whatever is waiting.
        do {
            page.drain();
            if (page.scripts.size() >= scripts) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < give_up);
        // Runs work that was queued after the last count, which gives a surplus script a chance to
        // show up.
        page.drain();
    }

    // Taken when the fixture is built, so the fixture must be created on the thread that later
    // calls `settle`.
    std::thread::id main_thread = std::this_thread::get_id();
    FakePage page;
    NullHandle handle;
    CommandContext context{handle, nullptr, nullptr};
    CommandTable commands;
    WorkerPool pool{4};
    std::unique_ptr<PageBridge> bridge;
};

// The first line of a call as the channel script posts it; the argument text follows.
std::string message(std::int64_t id, const std::string& cmd, const std::string& token) {
    // The arguments stay outside this JSON head, after the newline. That lets a test append text
    // that is not JSON at all and still have a readable id to be answered under.
    return Json({{"id", id}, {"cmd", cmd}, {"token", token}}).dump() + "\n";
}

// A request body that reads as `body`.
BodyReader body_of(Result<std::string> body) {
    // Calls `done` before returning, so the body is delivered on the calling thread without any
    // wait. The captured copy lets a case in a table be read more than once.
    return [body](std::function<void(Result<std::string>)> done) { done(body); };
}
// The body of a request that is refused before it is read.
BodyReader unread_body() {
    // Never calls `done`. Being asked for the body at all fails the test, which proves the refusal
    // was decided from the head and the addresses.
    return [](std::function<void(Result<std::string>)>) { ADD_FAILURE() << "a refused request's body was read"; };
}

// `ok` takes JSON text, so a string result brings its own quotes, as in `"Ada"`, while `err` takes
// plain text that `answer_script` quotes.
std::string ok(std::int64_t id, const std::string& json) { return answer_script(id, {true, json}); }
std::string err(std::int64_t id, const std::string& text) { return answer_script(id, {false, text}); }

}  // namespace

TEST(PageBridge, ReadsOnlyWellFormedCalls) {
    struct Case {
        const char* message;
        const char* refusal;  // null when the message is a call
    };
    // The head decides whether a message is a call. A missing token and unreadable argument text
    // still pass, because those are judged later, but the newline after the head is required even
    // when no arguments follow. The largest id accepted is 9007199254740991, which is 2^53 - 1,
    // the last integer up to which JavaScript numbers are exact; one more counts as having no id.
    const Case cases[] = {
        {"{\"id\":1,\"cmd\":\"greet\",\"token\":\"t\"}\n{\"name\":\"A\"}", nullptr},
        {"{\"id\":2,\"cmd\":\"greet\"}\n", nullptr},
        {"{\"id\":3,\"cmd\":\"greet\"}\n[1] not even JSON", nullptr},
        {"{\"id\":9007199254740991,\"cmd\":\"x\"}\n", nullptr},
        {"{\"id\":9007199254740992,\"cmd\":\"x\"}\n", "no call id"},
        {"{\"id\":-1,\"cmd\":\"x\"}\n", "no call id"},
        {"{\"id\":1.5,\"cmd\":\"x\"}\n", "no call id"},
        {"{\"id\":\"1\",\"cmd\":\"x\"}\n", "no call id"},
        {"{\"cmd\":\"x\"}\n", "no call id"},
        {"{\"id\":1,\"cmd\":7}\n", "no command name"},
        {"{\"id\":1,\"cmd\":\"x\",\"args\":{}}", "not a call"},
        {"[1,2]\n{}", "not a call"},
        {"not json\n{}", "not a call"},
        {"", "not a call"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_call(c.message);
        if (c.refusal) {
            // Must stop the test on failure, since `std::get` on the other alternative would throw
            // in the next check.
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
            EXPECT_EQ(std::get<std::string>(parsed), c.refusal) << c.message;
        } else {
            EXPECT_TRUE(std::holds_alternative<BridgeCall>(parsed)) << c.message;
        }
    }
    auto call = std::get<BridgeCall>(parse_call("{\"id\":7,\"cmd\":\"greet\",\"token\":\"t\"}\n{\"a\":[1]}"));
    EXPECT_EQ(call.id, 7);
    // The argument text is handed on exactly as it came, without being parsed and written out
    // again.
    EXPECT_EQ(call.args_text, R"({"a":[1]})");
    EXPECT_EQ(call.token, "t");
}

TEST(PageBridge, AnswersCallsWhoseArgumentsCannotBeRead) {
    Fixture f;
    // 50,000 nested lists against a limit of 1024 levels. The text is valid JSON, so depth is the
    // sole reason to refuse it.
    const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
    // Lists that each start like a byte list, nested far past the limit.
    std::string deep_numbers;
    // Two million levels of three characters each, then the closing brackets, give about 8 MB of
    // text. A reader that used a stack frame per level could run out of stack before reporting
    // anything.
    for (int i = 0; i < 2'000'000; ++i) deep_numbers += "[1,";
    deep_numbers += "1" + std::string(2'000'000, ']');
    struct Case {
        // An empty `answer` marks the case that succeeds and greets Ada.
        std::string args;
        std::string answer;
    };
    const std::string refusal = "invalid arguments for command `greet`: ";
    const std::string no_name = "invalid argument `name` for command `greet`: missing required key";
    // Empty text and `null` count as an empty object, so the complaint is about the missing key.
    // The `s` suffix keeps the characters after the `\0`; without it the literal would end there
    // and be a valid call. In the case with `1e999999`, the depth is reported although an
    // out-of-range number follows it.
    const Case cases[] = {
        {"", no_name},
        {" null ", no_name},
        {R"({"name":"Ada"})", ""},
        {"[1]", refusal + "not a JSON object"},
        {"\"Ada\"", refusal + "not a JSON object"},
        {"5", refusal + "not a JSON object"},
        {"{\"name\":", refusal + "not valid JSON"},
        {"{\"name\":\"Ada\"}\0 zzz"s, refusal + "not valid JSON"},
        {"{\"name\":" + deep + "}", refusal + "nested more than 1024 levels deep"},
        {"{\"name\":[" + deep + ",1e999999]}", refusal + "nested more than 1024 levels deep"},
        {"{\"name\":" + deep_numbers + "}", refusal + "nested more than 1024 levels deep"},
    };
    std::int64_t id = 1;
    for (const Case& c : cases) {
        // Uses `post` because these arguments must arrive as raw text.
        auto scripts = f.post(message(id, "greet") + c.args);
        // Shows the first 40 characters of the arguments, as some cases are megabytes long.
        ASSERT_EQ(scripts.size(), 1u) << c.args.substr(0, 40);
        EXPECT_EQ(scripts[0], c.answer.empty() ? ok(id, R"("Hello, Ada")") : err(id, c.answer)) << c.args.substr(0, 40);
        ++id;
    }
    // Shell services read their arguments the same way.
    EXPECT_THAT(f.post(message(id, "plugin:event|listen") + "[]"),
                ElementsAre(err(id, "invalid arguments for command `plugin:event|listen`: not a JSON object")));
}

TEST(PageBridge, KeepsTheWindowOnItsOwnOrigin) {
    struct Case {
        const char* uri;
        NavigationTarget target;
    };
    const Case cases[] = {
        {"app://localhost", NavigationTarget::Own},
        {"app://localhost/index.html#/dashboard", NavigationTarget::Own},
        {"app://localhost.evil.example/index.html", NavigationTarget::Blocked},
        {"app://other/index.html", NavigationTarget::Blocked},
        {"https://example.com/privacy", NavigationTarget::Browser},
        {"HTTP://example.com/", NavigationTarget::Browser},
        {"mailto:help@example.com", NavigationTarget::Browser},
        {"tel:+1555", NavigationTarget::Browser},
        {"http:example.com", NavigationTarget::Blocked},
        {"file:///etc/passwd", NavigationTarget::Blocked},
        {"javascript:alert(1)", NavigationTarget::Blocked},
        {"about:blank", NavigationTarget::Blocked},
        {"", NavigationTarget::Blocked},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_navigation(c.uri, kOrigin), c.target) << c.uri;
}

TEST(PageBridge, AnswersEveryCallOnceAndRunsBodiesOffTheMainThread) {
    Fixture f;
    // Keys the command does not ask for, such as `extra`, are ignored.
    EXPECT_THAT(f.call(1, "greet", {{"name", "Ada"}, {"extra", 1}}), ElementsAre(ok(1, R"("Hello, Ada")")));
    EXPECT_THAT(f.call(2, "greet", Json::object()),
                ElementsAre(err(2, "invalid argument `name` for command `greet`: missing required key")));
    EXPECT_THAT(f.call(3, "fails", Json::object()), ElementsAre(err(3, "It failed")));
    // Command names are case-sensitive, and an unknown one is answered instead of leaving the page
    // waiting.
    EXPECT_THAT(f.call(4, "Greet", Json::object()), ElementsAre(err(4, "Command Greet not found")));
    EXPECT_THAT(f.call(5, "main_thread", Json::object()), ElementsAre(ok(5, "false")));
}

TEST(PageBridge, RefusesCallsFromOutsideTheOwnPageWithoutAnswering) {
    Fixture f;
    // The first four calls differ from a good one in a single respect: a wrong token, an empty
    // token, a foreign page, and a host that merely starts like the own one. They expect no
    // scripts and so do not wait; call 5 does the waiting for them.
    EXPECT_THAT(f.call(1, "greet", {{"name", "A"}}, 0, "wrong-token"), IsEmpty());
    EXPECT_THAT(f.call(2, "greet", {{"name", "A"}}, 0, ""), IsEmpty());
    EXPECT_THAT(f.call(3, "greet", {{"name", "A"}}, 0, kToken, "https://evil.example/"), IsEmpty());
    EXPECT_THAT(f.call(4, "greet", {{"name", "A"}}, 0, kToken, "app://localhost.evil.example/"), IsEmpty());
    f.bridge->receive("garbage", kPage);
    // Had anything been accepted, the pool would have answered by now.
    EXPECT_THAT(f.call(5, "greet", {{"name", "A"}}), ElementsAre(ok(5, R"("Hello, A")")));
}

TEST(PageBridge, TakesACallSentAsARequestBodyLikeAPostedOne) {
    Fixture f;
    // Added after the bridge was built, so the bridge has to consult the table when a call comes
    // in. Answering with the count and the sum checks the large input while keeping the expected
    // script short.
    f.commands.add("sum_bytes", CommandMode::Sync, [](const Args& a, CommandContext&) {
        auto bytes = a.required<std::vector<std::uint8_t>>("bytes");
        std::uint64_t sum = 0;
        for (std::uint8_t b : bytes) sum += b;
        return Json({bytes.size(), sum});
    });
    const std::string list = long_array("x", "", 300'000);
    std::uint64_t sum = 0;
    // The expected sum comes from the plain JSON parser, independent of how the command's byte
    // list was read.
    for (const Json& b : Json::parse(list)) sum += b.get<std::uint64_t>();
    const std::string args = R"({"bytes":)" + list + "}";
    // A request's head carries the byte length of the arguments, which travel separately as the
    // body. There is no newline here.
    const std::string head = Json({{"id", 1}, {"cmd", "sum_bytes"}, {"token", kToken}, {"length", args.size()}}).dump();
    // The request itself reports just acceptance or refusal. The command's result reaches the page
    // as a script, as it does for a posted call.
    auto [answers, refusal] = f.request(head, body_of(args));
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(refusal.has_value());
    f.settle(1);
    // Once the pool has finished, a further `settle` would bring out a second answer to the same
    // call.
    f.pool.join();
    f.settle();
    EXPECT_THAT(f.page.scripts, ElementsAre(ok(1, "[300000," + std::to_string(sum) + "]")));
}

TEST(PageBridge, RefusesRequestBodiesThatAreNotWholeCallsOfTheOwnPage) {
    Fixture f;
    const std::string args = R"({"name":"Ada"})";
    // Builds a valid head and then applies changes: a null value removes the key and another value
    // replaces it. `head({})` leaves it valid, and `head({{"length", nullptr}})` drops the length.
    auto head = [&](Json fields) {
        Json line = {{"id", 1}, {"cmd", "greet"}, {"token", kToken}, {"length", args.size()}};
        for (auto& [key, value] : fields.items()) {
            if (value.is_null())
                line.erase(key);
            else
                line[key] = value;
        }
        return line.dump();
    };
    const std::string refused = "Refused";
    const std::string invalid = "invalid arguments for command `greet`: ";
    struct Case {
        std::string head;
        BodyReader body;  // unread_body() where the request is refused before its body is read
        std::string page;
        std::string sender;
        int status;
        std::string text;
    };
    // Token and addresses are judged first: a wrong token together with a wrong length yields 403,
    // and its text does not say which check failed. A missing or negative length is refused before
    // the body is read. The arguments are 14 bytes, so 5 bytes are cut short, and one trailing
    // space is too long even though the text would still parse.
    const Case cases[] = {
        {head({{"token", "wrong"}}), unread_body(), kPage, kPage, 403, refused},
        {head({{"token", nullptr}}), unread_body(), kPage, kPage, 403, refused},
        {head({}), unread_body(), kPage, "", 403, refused},
        {head({}), unread_body(), kPage, "https://evil.example/", 403, refused},
        {head({}), unread_body(), kPage, "app://localhost.evil.example/", 403, refused},
        {head({}), unread_body(), "https://evil.example/", kPage, 403, refused},
        {head({{"token", "wrong"}, {"length", 99}}), unread_body(), kPage, kPage, 403, refused},
        {head({{"length", nullptr}}), unread_body(), kPage, kPage, 400, invalid + "no length stated"},
        {head({{"length", -14}}), unread_body(), kPage, kPage, 400, invalid + "no length stated"},
        {head({{"id", nullptr}}), unread_body(), kPage, kPage, 400, "Not a call: no call id"},
        {"", unread_body(), kPage, kPage, 400, "Not a call: not a call"},
        {head({}), body_of(args.substr(0, 5)), kPage, kPage, 400, invalid + "cut short (5 of 14 bytes arrived)"},
        {head({}), body_of(args + " "), kPage, kPage, 400, invalid + "longer than the stated 14 bytes"},
        {head({}), body_of(Failure{"the stream broke"}), kPage, kPage, 400,
         "The call could not be read: the stream broke"},
    };
    for (const Case& c : cases) {
        auto [answers, refusal] = f.request(c.head, c.body, c.page, c.sender);
        EXPECT_EQ(answers, 1) << c.head << " " << c.sender;
        ASSERT_TRUE(refusal.has_value()) << c.head << " " << c.sender;
        EXPECT_EQ(refusal->status, c.status) << c.head << " " << c.sender;
        EXPECT_EQ(refusal->text, c.text) << c.head << " " << c.sender;
    }
    // None of them ran.
    f.pool.join();
    f.settle();
    EXPECT_THAT(f.page.scripts, IsEmpty());
}

TEST(PageBridge, GatesShellCommandsAndAnswersUnknownOnes) {
    Fixture f;
    // The first name is turned down by the fixture's `check_command`. The second passes that check
    // and gets a different answer because nothing handles it.
    EXPECT_THAT(f.call(1, "plugin:http|fetch", Json::object()),
                ElementsAre(err(1, "Command plugin:http|fetch not allowed by ACL")));
    EXPECT_THAT(f.call(2, "plugin:window|title", Json::object()),
                ElementsAre(err(2, "Command plugin:window|title not found")));
    // The app service answers from the application's identity.
    EXPECT_THAT(f.call(3, "plugin:app|name", Json::object()), ElementsAre(ok(3, R"("VelmoraAI")")));
    EXPECT_THAT(f.call(4, "plugin:app|version", Json::object()), ElementsAre(ok(4, R"("0.1.0")")));
    EXPECT_THAT(f.call(5, "plugin:app|identifier", Json::object()), ElementsAre(ok(5, R"("com.example.velmora")")));
}

TEST(PageBridge, DeliversEventsToTheirListenersFromAnyThread) {
    Fixture f;
    // The answer is the listener's id, counted from 1, whereas `handler` is the page's own number
    // for its callback. Event scripts carry both, so the two series use different values here.
    EXPECT_THAT(f.call(1, "plugin:event|listen",
                       {{"event", "summarize-status"}, {"target", {{"kind", "Any"}}}, {"handler", 11}}),
                ElementsAre(ok(1, "1")));
    EXPECT_THAT(f.call(2, "plugin:event|listen", {{"event", "summarize-status"}, {"handler", 12}}),
                ElementsAre(ok(2, "2")));
    // Takes id 3 for another event. Were it wrongly included, its script would displace one of the
    // two compared below.
    f.call(3, "plugin:event|listen", {{"event", "other"}, {"handler", 13}});

    std::size_t before = f.page.scripts.size();
    // The event is raised off the main thread and the thread is joined at once, so its scripts
    // have to come through the queue that `settle` drains.
    std::thread worker([&] { f.bridge->emit("summarize-status", Json{{"status", "SUMMARIZING"}}); });
    worker.join();
    f.settle(before + 2);
    const Json payload = {{"status", "SUMMARIZING"}};
    EXPECT_THAT(std::vector<std::string>(f.page.scripts.end() - 2, f.page.scripts.end()),
                ElementsAre(event_script(11, "summarize-status", 1, payload),
                            event_script(12, "summarize-status", 2, payload)));

    // Emitted by the page, after one listener left.
    f.call(4, "plugin:event|unlisten", {{"event", "summarize-status"}, {"eventId", 1}});
    // Two scripts are expected: the event for the one remaining listener, then the answer to the
    // emit call itself.
    EXPECT_THAT(f.call(5, "plugin:event|emit", {{"event", "summarize-status"}, {"payload", 3}}, 2),
                ElementsAre(event_script(12, "summarize-status", 2, 3), ok(5, "null")));

    const char* bad_names[] = {"", "a b", "a.b", "ünï"};
    for (const char* name : bad_names) {
        auto scripts = f.call(6, "plugin:event|listen", {{"event", name}, {"handler", 1}});
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_THAT(scripts[0], ::testing::HasSubstr("invalid argument `event`")) << name;
    }
}

TEST(PageBridge, ANewPageDropsOldListenersAndLateAnswers) {
    Fixture f;
    f.call(1, "plugin:event|listen", {{"event", "e"}, {"handler", 1}});
    // A call of the old page whose answer is still on its way.
    f.bridge->receive(message(2, "greet") + R"({"name":"A"})", kPage);
    // Waiting for the pool before changing the page means the answer has been produced for the old
    // page but not run, since nothing has drained the queue yet. It must then be dropped at
    // delivery.
    f.pool.join();
    f.bridge->page_changed();
    f.bridge->emit("e", 1);
    std::size_t before = f.page.scripts.size();
    f.settle();  // the pool is done: everything left is queued for the main thread
    EXPECT_EQ(f.page.scripts.size(), before);
}

// A call sent as a request belongs to the page that sent it: when that page is replaced while
// the call's body is read, or while its command runs, the new page never gets its answer.
TEST(PageBridge, ARequestCallOfAReplacedPageIsAnsweredToNoOne) {
    enum class Change { None, WhileTheBodyIsRead, WhileTheCommandRuns };
    struct Case {
        Change change;
        bool runs;                   // the command ran
        std::optional<int> refusal;  // the request's refusal
        const char* log;             // what the log says; "" for nothing
    };
    // A change before the body arrives means the command never starts, and the request is refused
    // with 409. Once the command runs, the request has already been accepted, so there is no
    // refusal and the finished answer is discarded. Both drops are logged.
    const Case cases[] = {
        {Change::None, true, std::nullopt, ""},
        {Change::WhileTheBodyIsRead, false, 409, "Dropped call 1: its page was replaced while the call was read\n"},
        {Change::WhileTheCommandRuns, true, std::nullopt, "Dropped the answer to call 1: its page was replaced\n"},
    };
    const std::string args = R"({"name":"Ada"})";
    const std::string head = Json({{"id", 1}, {"cmd", "held"}, {"token", kToken}, {"length", args.size()}}).dump();
    for (const Case& c : cases) {
        // These objects are declared before the fixture because the command captures them by
        // reference and runs on the fixture's pool.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> ran = false;
        Fixture f;
        // Reports that it has started and then blocks until `release` is set, which holds the call
        // in the running state for as long as the test needs.
        f.commands.add("held", CommandMode::Sync, [&](const Args& a, CommandContext&) {
            ran = true;
            released.wait();
            return Json(a.required<std::string>("name"));
        });
        // Keeps the bridge's callback so the body can be delivered later, leaving a gap in which
        // the page can be replaced.
        std::function<void(Result<std::string>)> body_read;
        ::testing::internal::CaptureStderr();
        auto [answers, refusal] =
            f.request(head, [&](std::function<void(Result<std::string>)> done) { body_read = std::move(done); });
        if (c.change == Change::WhileTheBodyIsRead) f.bridge->page_changed();
        body_read(args);
        if (c.change == Change::WhileTheCommandRuns) {
            // The page may be replaced only after the command has started. Changing it earlier
            // would not exercise the case where a running command loses its page.
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!ran && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
            f.bridge->page_changed();
        }
        // Has to come before `join`, which would otherwise wait on a command that is still held.
        release.set_value();
        f.pool.join();
        f.settle();
        // Collected after the queue is drained, so that messages written while delivering an
        // answer are included.
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(ran, c.runs);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(refusal ? std::optional(refusal->status) : std::nullopt, c.refusal);
        EXPECT_EQ(log, c.log);
        if (c.change == Change::None)
            EXPECT_THAT(f.page.scripts, ElementsAre(ok(1, R"("Ada")")));
        else
            EXPECT_THAT(f.page.scripts, IsEmpty());
    }
}

TEST(PageBridge, DeliversTheStartLinksOnceToTheFirstListener) {
    const std::string link = "velmora://velmora.desktop/auth/result?code=S&provider=google";
    Fixture f({link});
    // The listener's id is answered first and the waiting link follows as an event, so two scripts
    // are expected.
    EXPECT_THAT(f.call(1, "plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 5}}, 2),
                ElementsAre(ok(1, "1"), event_script(5, "deep-link://new-url", 1, Json::array({link}))));
    EXPECT_THAT(f.call(2, "plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 6}}),
                ElementsAre(ok(2, "2")));
    // A new page does not make the start links due again, and listener ids carry on at 3 instead
    // of restarting.
    f.bridge->page_changed();
    EXPECT_THAT(f.call(3, "plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 7}}),
                ElementsAre(ok(3, "3")));
    // Asking for the current link still works after the links were delivered as an event; delivery
    // does not use them up here.
    EXPECT_THAT(f.call(4, "plugin:deep-link|get_current", Json::object()),
                ElementsAre(ok(4, to_compact(Json::array({link})))));

    // Without start links the answer is `null`, not an empty list.
    Fixture none;
    EXPECT_THAT(none.call(1, "plugin:deep-link|get_current", Json::object()), ElementsAre(ok(1, "null")));
}

TEST(PageBridge, OpensOnlyAddressesInTheOpenerScope) {
    Fixture f;
    EXPECT_THAT(f.call(1, "plugin:opener|open_url", {{"url", "https://example.com/a?b=c"}}),
                ElementsAre(ok(1, "null")));
    EXPECT_THAT(f.call(2, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
                ElementsAre(err(2, "Not allowed to open url file:///etc/passwd")));
    // The text of a browser failure is passed to the page unchanged as the call's error.
    f.page.browser_failure = "no browser";
    EXPECT_THAT(f.call(3, "plugin:opener|open_url", {{"url", "https://example.com/"}}),
                ElementsAre(err(3, "no browser")));
    // The refused `file:` address never reached the browser, while the failed attempt did.
    EXPECT_THAT(f.page.opened, ElementsAre("https://example.com/a?b=c", "https://example.com/"));
}

TEST(PageBridge, AnswersTheMessageDialogWhenItCloses) {
    Fixture f;
    EXPECT_THAT(
        f.call(1, "plugin:dialog|message", {{"message", "Saved"}, {"title", "VelmoraAI"}, {"kind", "error"}}, 0),
        IsEmpty());
    // Stops the test when no dialog was shown, since the next lines index the list.
    ASSERT_EQ(f.page.dialogs.size(), 1u);
    EXPECT_EQ(f.page.dialogs[0].message, "Saved");
    EXPECT_EQ(f.page.dialogs[0].kind, MessageRequest::Kind::Error);
    // Closing the dialog is what releases the answer, which then still has to pass through the
    // main-thread queue.
    f.page.close_dialog();
    f.settle(1);
    EXPECT_THAT(f.page.scripts, ElementsAre(ok(1, "null")));

    // An unknown `kind` is answered straight away, without a dialog having to close.
    EXPECT_THAT(f.call(2, "plugin:dialog|message", {{"message", "x"}, {"kind", "fatal"}}),
                ElementsAre(err(2,
                                "invalid argument `kind` for command `plugin:dialog|message`: expected one of "
                                "info, warning, error")));
}

TEST(PageBridge, ScriptsCarryTextsAsJavaScriptLiterals) {
    // Quotes and the newline are escaped; `</script>` and U+2028 go through as they are. The
    // leading `window.__VELMORA_ANSWER__ &&` makes the script do nothing on a page that lacks the
    // function.
    EXPECT_EQ(answer_script(3, {false, "a \"quoted\"\nline </script>\u2028"}),
              "window.__VELMORA_ANSWER__ && window.__VELMORA_ANSWER__(3, false, "
              "\"a \\\"quoted\\\"\\nline </script>\u2028\");");
    // The token contains a quote to show that it is written as an escaped literal and cannot end
    // the string early.
    std::string channel = channel_script("velmora", "to\"ken", "app://localhost/__velmora__/call");
    EXPECT_THAT(channel, ::testing::HasSubstr(R"(const token = "to\"ken";)"));
    EXPECT_THAT(channel, ::testing::HasSubstr(R"(handlers["velmora"])"));
}

TEST(PageBridge, TokenStoreCommandsAnswerWhenTheStoreDoes) {
    FakeTokenStore store;
    Fixture f({}, &store);
    // Nothing is answered while the store has not answered: the call does not wait on it.
    EXPECT_THAT(f.call(1, "plugin:token-store|read", Json::object(), 0), IsEmpty());
    // Runs the stored callbacks on the test thread; `settle` then waits for the script. An empty
    // store reads as `null`.
    store.answer_all();
    f.settle(1);
    EXPECT_THAT(f.page.scripts, ElementsAre(ok(1, "null")));

    // The quote inside the token checks that it survives being stored and is escaped again when
    // read back.
    EXPECT_THAT(f.call(2, "plugin:token-store|write", {{"token", "tok\"en"}}, 0), IsEmpty());
    store.answer_all();
    f.settle(2);
    f.call(3, "plugin:token-store|read", Json::object(), 0);
    store.answer_all();
    f.settle(3);
    f.call(4, "plugin:token-store|clear", Json::object(), 0);
    store.answer_all();
    f.settle(4);
    // A store that fails to save gives a normal answer of `false`, not an error.
    store.keeps = false;
    f.call(5, "plugin:token-store|write", {{"token", "t"}}, 0);
    store.answer_all();
    f.settle(5);
    EXPECT_THAT(f.page.scripts,
                ElementsAre(ok(1, "null"), ok(2, "true"), ok(3, "\"tok\\\"en\""), ok(4, "null"), ok(5, "false")));
}

TEST(PageBridge, TokenStoreCommandsRefuseBadCalls) {
    FakeTokenStore store;
    Fixture f({}, &store);
    EXPECT_THAT(f.call(1, "plugin:token-store|write", Json::object()),
                ElementsAre(err(1,
                                "invalid argument `token` for command `plugin:token-store|write`: missing "
                                "required key")));
    // An empty token is refused before it gets to the store, so it cannot be confused with a
    // missing one.
    EXPECT_THAT(f.call(2, "plugin:token-store|write", {{"token", ""}}),
                ElementsAre(::testing::HasSubstr("expected a non-empty text")));
    EXPECT_THAT(f.call(3, "plugin:token-store|list", Json::object()),
                ElementsAre(err(3, "Command plugin:token-store|list not found")));
    // None of the three bad calls was passed to the store, where it would have left pending work.
    EXPECT_TRUE(store.pending.empty());

    // With no store configured, a read is answered with an error at once instead of being left
    // open.
    Fixture without;
    EXPECT_THAT(without.call(1, "plugin:token-store|read", Json::object()),
                ElementsAre(err(1, "No token store is available")));
}
