#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "bridge/page_bridge.hpp"
#include "context/application_context.hpp"
#include "shell/main_thread.hpp"

namespace velmora::shell {

// The scheme and origin under which the embedded page is served to the web view.
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageOrigin = "app://localhost";
// The name of the script message handler that receives the page's calls.
inline constexpr const char* kMessageHandler = "velmora";
// The page sends large calls as the body of a POST request to this path of its own origin.
inline constexpr const char* kCallPath = "/__velmora__/call";
// The largest call body taken: far above a batch of video chunks as JSON text.
inline constexpr std::size_t kMaxCallBytes = std::size_t{256} << 20;

// Test-only switches of the window.
struct WindowSwitches {
    bool automation = false;    // a WebDriver session may drive the web view
    bool mock_capture = false;  // the web view's mock screen and microphones stand in for the real ones
};

// The window `main` with its web view on the embedded page. Main thread only.
class PageWindow : public PagePlatform {
public:
    // `hold_close` is asked at each close request of the window; true keeps the window open.
    PageWindow(GtkApplication* app, const ApplicationContext& context, WindowSwitches switches,
               const std::string& token, std::function<bool()> hold_close);
    ~PageWindow() override;
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    // Page messages go to `bridge` from now on; then the entry page loads.
    void open(PageBridge& bridge);
    bool alive() const { return window_ != nullptr; }
    // Shows the window, gives it the focus and takes it out of the minimised state.
    bool bring_forward();
    // Closes the window without asking.
    void close();
    // False once the web process has stopped answering the shell.
    bool page_responsive() const;

    void run_script(const std::string& script) override;
    void show_message(const MessageRequest& request, std::function<void()> closed) override;
    Result<void> open_in_browser(const std::string& url) override;

private:
    static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
    void on_call_request(WebKitURISchemeRequest* request);
    static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* window, gpointer self);

    const ApplicationContext& context_;
    std::function<bool()> hold_close_;
    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitUserContentManager> content_;
    GtkWidget* window_ = nullptr;  // owned by GTK; null once destroyed
    WebKitWebView* view_ = nullptr;
    PageBridge* bridge_ = nullptr;
    // Work that ends after the window may be gone (a call body read on a worker) checks this first.
    std::shared_ptr<PageWindow*> self_ = std::make_shared<PageWindow*>(this);
};

}  // namespace velmora::shell
