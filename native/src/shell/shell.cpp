#include "shell/shell.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_recorder/recorder.hpp"
#include "bridge/page_bridge.hpp"
#include "cloud/upload_pool.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "secrets/token_store.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_window.hpp"

namespace velmora::shell {
namespace {

// Sent to the page when the window is to close while a recording runs; the page answers with the
// command "answer_window_close".
constexpr std::string_view kCloseRequestedEvent = "window-close-requested";

std::vector<std::string> argument_texts(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc && argv[i]; ++i) out.push_back(lossy_utf8(argv[i]));
    return out;
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

std::string random_token() {
    std::string token;
    for (int i = 0; i < 2; ++i) {
        GCharPtr uuid(g_uuid_string_random());
        token += uuid.get();
    }
    return token;
}

class Application;

// What command bodies and the second-instance handler reach of the running shell.
class ShellHandle : public AppHandle {
public:
    ShellHandle(Application& app, UploadPool& uploads) : app_(app), uploads_(uploads) {}

    Result<void> emit(std::string_view event, const Json& payload) override;
    bool bring_main_window_forward() override;
    void answer_close_request(CloseAnswer answer) override;
    void stop_under_way(bool under_way) override;
    std::filesystem::path resource_dir() const override {
        return std::filesystem::read_symlink("/proc/self/exe").parent_path();
    }
    void spawn(std::function<void(std::stop_token)> work) override { uploads_.post(std::move(work)); }

private:
    Application& app_;
    UploadPool& uploads_;
};

class Application {
public:
    explicit Application(Startup& startup)
        : startup_(startup),
          automation_(has_switch(startup, kAutomationSwitch)),
          mock_capture_(has_switch(startup, kMockCaptureSwitch)),
          handle_(*this, uploads_),
          context_{handle_, startup.audio, startup.video},
          token_store_(make_secret_token_store(startup.context.identifier)) {}

    ~Application() {
        // Quitting does not wait long for uploads: the ones still running after a short while
        // are cancelled and their files stay.
        if (!uploads_.wait_idle_for(std::chrono::seconds(2))) uploads_.stop(std::chrono::seconds(3));
        // Command tasks may still use the context, emit and post answers: let them finish first,
        // then let the work they posted find the page gone. Uploads may emit too.
        pool_.join();
        // A recording still running ends here, while its capture can still tell the page.
        if (auto audio = startup_.audio->lock(); audio->is_recording()) audio->force_cleanup_streams();
        uploads_.wait_idle();
        bridge_ptr_.store(nullptr);
        bridge_.reset();
        window_.reset();
        for (int round = 0; round < 1000 && g_main_context_pending(nullptr); ++round)
            g_main_context_iteration(nullptr, FALSE);
    }

    int run() {
        const std::string& id = startup_.context.identifier;
        app_.ptr = gtk_application_new(g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr,
                                       G_APPLICATION_HANDLES_COMMAND_LINE);
        g_signal_connect(app_.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                             static_cast<Application*>(self)->startup_.setup_hook();
                         }),
                         this);
        g_signal_connect(app_.get(), "command-line", G_CALLBACK(&Application::on_command_line), this);
        return g_application_run(G_APPLICATION(app_.get()), startup_.argc, startup_.argv);
    }

    void emit(std::string_view event, const Json& payload) {
        if (PageBridge* bridge = bridge_ptr_.load()) bridge->emit(event, payload);
    }

    bool bring_forward() {
        if (on_main_thread()) return window_ && window_->bring_forward();
        if (!bridge_ptr_.load()) return false;
        post_to_main([this] {
            if (window_) window_->bring_forward();
        });
        return true;
    }

    // Set before the page's stop ends the native sound, so that no close request falls between.
    void stop_under_way(bool under_way) { stop_under_way_.store(under_way); }

    // The page's answer to the close question: close, go on and ask again next time, or the
    // question is up and the answer follows.
    void answer_close(CloseAnswer answer) {
        post_to_main([this, answer] {
            close_question_ = answer == CloseAnswer::asking ? CloseQuestion::shown : CloseQuestion::none;
            if (answer == CloseAnswer::close && window_) window_->close();
        });
    }

private:
    // A close request while a recording runs or its stop is under way is put to the page first, and
    // the window stays open until the page answers. While the page shows the question (and while it
    // stops the recording from there) further requests put the question forward again. A page that
    // does not take the question up, or whose web process hangs, cannot keep the window: the next
    // request closes it.
    bool hold_close() {
        switch (close_question_) {
            case CloseQuestion::asked: return false;
            case CloseQuestion::shown:
                if (!window_->page_responsive()) {
                    log_out("The page does not answer; the window closes");
                    return false;
                }
                window_->bring_forward();
                emit(kCloseRequestedEvent, Json::object());
                return true;
            case CloseQuestion::none:
                if (!stop_under_way_.load() && (!startup_.recording_runs || !startup_.recording_runs())) return false;
                close_question_ = CloseQuestion::asked;
                log_out("A recording runs or is being saved; asking the page before the window closes");
                emit(kCloseRequestedEvent, Json::object());
                return true;
        }
        return false;
    }

    static bool has_switch(const Startup& startup, const char* name) {
        for (int i = 1; i < startup.argc; ++i)
            if (std::strcmp(startup.argv[i], name) == 0) return true;
        return false;
    }

    static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer raw) {
        auto* self = static_cast<Application*>(raw);
        int argc = 0;
        GStrvPtr argv(g_application_command_line_get_arguments(line, &argc));
        std::vector<std::string> args = argument_texts(argc, argv.get());
        if (g_application_command_line_get_is_remote(line) || self->window_) {
            const gchar* cwd = g_application_command_line_get_cwd(line);
            self->startup_.on_second_instance(self->handle_, args, cwd ? lossy_utf8(cwd) : std::string());
            return 0;
        }
        self->open_window(args);
        return 0;
    }

    void open_window(const std::vector<std::string>& args) {
        BridgeConfig config;
        config.origin = kPageOrigin;
        config.token = random_token();
        config.window_label = startup_.context.main_window.label;
        const ApplicationContext& context = startup_.context;
        // The bridge accepts calls only from the program's own page, so every caller is local.
        config.check_command = [&context](std::string_view wire, std::string_view window) {
            return context.permissions.check_command(wire, window, true);
        };
        config.check_open_url = [&context](std::string_view url) { return context.permissions.check_open_url(url); };
        for (std::size_t i = 1; i < args.size(); ++i)
            if (std::string_view(args[i]).starts_with(startup_.link_prefix)) config.start_links.push_back(args[i]);
        config.token_store = token_store_.get();
        config.post = post_to_main;
        config.identity = {context.product_name, context.version, context.identifier};

        window_ = std::make_unique<PageWindow>(app_.get(), context, WindowSwitches{automation_, mock_capture_},
                                               config.token, [this] { return hold_close(); });
        bridge_ = std::make_unique<PageBridge>(*window_, std::move(config), startup_.commands, context_, pool_);
        bridge_ptr_.store(bridge_.get());
        window_->open(*bridge_);
    }

    Startup& startup_;
    const bool automation_;
    const bool mock_capture_;
    GObjectPtr<GtkApplication> app_;
    WorkerPool pool_;
    ShellHandle handle_;
    CommandContext context_;
    std::unique_ptr<TokenStore> token_store_;
    std::unique_ptr<PageWindow> window_;
    std::unique_ptr<PageBridge> bridge_;
    std::atomic<PageBridge*> bridge_ptr_{nullptr};
    // Where the page is with a close request: the event went out (asked), or the page said it shows
    // the question, which holds until its answer (shown). Main thread only.
    enum class CloseQuestion { none, asked, shown };
    CloseQuestion close_question_ = CloseQuestion::none;
    // The page's stop of a recording is under way (see AppHandle::stop_under_way).
    std::atomic<bool> stop_under_way_{false};
    // Last, so it goes first: uploads still running end (cancelled) before the handle they emit
    // through. The handle only keeps a reference to it.
    UploadPool uploads_;
};

Result<void> ShellHandle::emit(std::string_view event, const Json& payload) {
    app_.emit(event, payload);
    return {};
}

bool ShellHandle::bring_main_window_forward() { return app_.bring_forward(); }

void ShellHandle::answer_close_request(CloseAnswer answer) { app_.answer_close(answer); }

void ShellHandle::stop_under_way(bool under_way) { app_.stop_under_way(under_way); }

}  // namespace

namespace {

// The web view's media recorder needs the element in the GStreamer plugin beside the program; the
// web process inherits the search path, so it is set before anything starts.
void add_own_gstreamer_plugins() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "gstreamer-1.0";
    if (ec || !std::filesystem::is_directory(folder, ec)) return;
    std::string value = folder.string();
    if (const char* before = g_getenv("GST_PLUGIN_PATH"); before && *before) value += std::string(":") + before;
    g_setenv("GST_PLUGIN_PATH", value.c_str(), TRUE);
}

}  // namespace

void run(Startup startup) {
    add_own_gstreamer_plugins();
    if (!gtk_init_check(&startup.argc, &startup.argv)) throw std::runtime_error("cannot open the display");
    Application app(startup);
    app.run();
}

}  // namespace velmora::shell
