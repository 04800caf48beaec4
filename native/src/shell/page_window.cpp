/*
 * Shows the page in a GTK window and carries its traffic to the bridge. Page files are served
 * through a custom URI scheme and looked up on a worker thread; calls arrive either as script
 * messages or as POST requests to kCallPath, and both end at bridge_. The constructor connects
 * everything but loads nothing: open() must follow, handing over the bridge before the first load.
 * When GTK destroys the window, window_ and view_ become null together, so code that can run later
 * tests them first.
 */
#include "shell/page_window.hpp"

#include <glib/gstdio.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/glib_ptr.hpp"
#include "platform/log.hpp"
#include "platform/streams.hpp"
#include "platform/text.hpp"

namespace velmora::shell {
namespace {

// A folder that only the user may enter: created when missing, tightened when it exists.
std::string private_folder(const gchar* base, const std::string& name) {
    GCharPtr path(g_build_filename(base, name.c_str(), nullptr));
    // The chmod is needed as well as the mkdir: g_mkdir_with_parents succeeds on a folder that
    // already exists and leaves its mode alone. Either failure throws, which ends the window's
    // construction.
    if (g_mkdir_with_parents(path.get(), 0700) != 0 || g_chmod(path.get(), 0700) != 0)
        throw std::runtime_error(std::string("cannot prepare the web view's data folder ") + path.get());
    return path.get();
}

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, std::string bytes,
                 const std::string& media_type, const std::map<std::string, std::string>& extra_headers) {
    // The GBytes below borrows the characters instead of copying them, so the string moves to the
    // heap first. `data` must come from the boxed string: a short string keeps its characters
    // inside the object, and their address changes with the move.
    auto body = std::make_unique<std::string>(std::move(bytes));
    gsize size = body->size();
    const char* data = body->data();
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(g_bytes_new_with_free_func(
        data, size, [](gpointer b) { delete static_cast<std::string*>(b); }, body.release())));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), media_type.c_str());
    // The page's own requests (fetch) read the type from the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of `headers`, so they are not freed here and must not be used
    // afterwards.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The reason phrase comes from libsoup's table, so 405 is sent as "Method Not Allowed" while
// `text` becomes the body.
void finish_with_text(WebKitURISchemeRequest* request, guint status, std::string text,
                      const std::map<std::string, std::string>& extra_headers) {
    finish_with(request, status, soup_status_get_phrase(status), std::move(text), "text/plain; charset=utf-8",
                extra_headers);
}

// The body of a call the page sent as a request, read on a worker thread.
struct CallBody {
    // Locked on the main thread before the window is used; an expired pointer there means the
    // window object is gone.
    std::weak_ptr<PageWindow*> window;
    // The velmora pointer is named in full because this namespace has its own GObjectPtr, which
    // cannot be moved, and the job is moved into its task.
    velmora::GObjectPtr<GInputStream> body;  // let go on the main thread
    std::function<void(Result<std::string>)> done;
    std::map<std::string, std::string> headers;
    // Empty until the worker has run; the main-thread half dereferences it and relies on that
    // order.
    std::optional<Result<std::string>> read;
};

// One request of the web view for a page file, answered from the embedded table.
struct PageRequest {
    // Filled on the main thread before the worker starts, so the lookup need not reach through
    // PageWindow.
    AssetTable assets;
    std::string path;
    std::map<std::string, std::string> headers;
    std::optional<ServedAsset> file;
};

// Runs `work` on a GIO worker thread, then `done` with the request on the main thread, which
// answers it. The job holds what both need, so it outlives the window.
template <typename Job>
void answer_after_work(WebKitURISchemeRequest* request, Job job, void (*work)(Job&),
                       void (*done)(Job&, WebKitURISchemeRequest*)) {
    struct Task {
        Job job;
        void (*work)(Job&);
        void (*done)(Job&, WebKitURISchemeRequest*);
    };
    // The task holds a reference to the request, its source object, which keeps the request alive
    // until the answer is given. The callback runs in the main context that was the thread's
    // default when the task was created, so this function has to be called on the main thread.
    GTask* task = g_task_new(
        request, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            auto* finished = static_cast<Task*>(g_task_get_task_data(G_TASK(result)));
            finished->done(finished->job, WEBKIT_URI_SCHEME_REQUEST(source));
        },
        nullptr);
    auto owned = std::make_unique<Task>(Task{std::move(job), work, done});
    // The job is freed with the task's last reference, and either thread may drop that one.
    // Whatever must be released on the main thread has to be let go inside `done`, as the body
    // stream of a CallBody is.
    g_task_set_task_data(task, owned.release(), [](gpointer data) { delete static_cast<Task*>(data); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* task_data = static_cast<Task*>(data);
        task_data->work(task_data->job);
        // The boolean is only a signal that the work has ended and is never read; the outcome
        // travels inside the job.
        g_task_return_boolean(running, TRUE);
    });
    // GTask keeps its own reference while the thread runs, so the creator's can go at once.
    g_object_unref(task);
}

}  // namespace

PageWindow::PageWindow(GtkApplication* app, const ApplicationContext& context, WindowSwitches switches,
                       const std::string& token, std::function<bool()> hold_close)
    : context_(context), hold_close_(std::move(hold_close)) {
    const bool automation = switches.automation;
    // The temporary strings live until the whole call ends, by which time the manager has its own
    // copies of the properties.
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", private_folder(g_get_user_data_dir(), context.identifier).c_str(),
        "base-cache-directory", private_folder(g_get_user_cache_dir(), context.identifier).c_str(), nullptr));
    web_context_.ptr = webkit_web_context_new_with_website_data_manager(data.get());

    webkit_web_context_register_uri_scheme(web_context_.get(), kPageScheme, &PageWindow::on_page_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    // A custom scheme is not a secure context by itself, and web views offer screen and microphone
    // capture to secure contexts only. The CORS registration lets fetch requests go to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    if (automation) {
        webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
        g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&PageWindow::on_automation_started),
                         this);
    }

    content_.ptr = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver. The part after "::" limits the signal to this handler's name.
    g_signal_connect(content_.get(), (std::string("script-message-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(&PageWindow::on_message), this);
    webkit_user_content_manager_register_script_message_handler(content_.get(), kMessageHandler);
    // The channel script carries the token, so it is injected only into the top frame of documents
    // under the program's own origin, and at document start, so that the channel exists before the
    // page's scripts run.
    const std::string own_pages = std::string(kPageOrigin) + "/*";
    const gchar* allow[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* channel = webkit_user_script_new(
        channel_script(kMessageHandler, token, std::string(kPageOrigin) + kCallPath).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_.get(), channel);
    // The content manager holds its own reference to the script.
    webkit_user_script_unref(channel);

    // These three properties can be set only during construction, hence g_object_new instead of a
    // later setter.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_.get(), "is-controlled-by-automation",
                                         automation ? TRUE : FALSE, nullptr));
    // The page records the screen and the microphone itself: media capture and the recorder on.
    // Without hardware acceleration the web process does not crash while it records.
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    g_object_set(settings, "enable-media-stream", TRUE, "enable-mediasource", TRUE, "enable-media-capabilities", TRUE,
                 "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    if (switches.mock_capture) g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&PageWindow::on_permission_request), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageWindow::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&PageWindow::on_load_changed), this);
    // The page (or a WebDriver session) closing itself closes the window, which ends the application.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* self = static_cast<PageWindow*>(data);
                         if (self->window_) gtk_widget_destroy(self->window_);
                     }),
                     this);
    // A driven window writes the page's console to standard output, where its tests read it.
    if (automation)
        g_object_set(webkit_web_view_get_settings(view_), "enable-write-console-messages-to-stdout", TRUE, nullptr);

    const WindowConfig& config = context.main_window;
    window_ = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config.width), static_cast<int>(config.height));
    const IconImage& icon = context.window_icon;
    if (!icon.rgba.empty()) {
        // The pixbuf borrows the pixels without copying them, so the context's icon must stay
        // alive and unchanged for as long as GTK uses it. A row is width * 4 bytes, one byte each
        // for red, green, blue and alpha: 128 for a width of 32.
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                              icon.height, icon.width * 4, nullptr, nullptr));
        gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
    }
    // The container takes over the view's floating reference, so destroying the window destroys
    // the view too. view_ itself owns nothing.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&PageWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&PageWindow::on_destroy), this);
}

PageWindow::~PageWindow() {
    // The handlers go before the widget does; otherwise destroying it would call on_destroy on an
    // object that is being torn down. After an earlier destroy both pointers are null and there is
    // nothing left to disconnect.
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(window_);
    }
    // These two objects are held by reference and so still exist even when the window is gone.
    // WebKit may keep them longer than this object, so no handler may go on pointing at it.
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    g_signal_handlers_disconnect_by_data(web_context_.get(), this);
}

void PageWindow::open(PageBridge& bridge) {
    // Set before the load starts, because calls are refused and messages dropped while bridge_ is
    // null. Only the address is kept: the bridge must outlive its use here.
    bridge_ = &bridge;
    gtk_widget_show_all(window_);
    std::string entry = std::string(kPageOrigin) + "/" + context_.main_window.url;
    webkit_web_view_load_uri(view_, entry.c_str());
}

bool PageWindow::bring_forward() {
    // The window has already been destroyed, and the caller learns that there is nothing to show.
    if (!window_) return false;
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_window_deiconify(GTK_WINDOW(window_));
    return true;
}

void PageWindow::close() {
    // Destroying directly sends no delete-event, so hold_close_ is not asked; on_destroy then
    // clears the pointers.
    if (window_) gtk_widget_destroy(window_);
}

bool PageWindow::page_responsive() const { return view_ && webkit_web_view_get_is_web_process_responsive(view_); }

void PageWindow::run_script(const std::string& script) {
    if (!view_) return;
    // No callback is passed, so the script's result and any error it throws go unreported.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void PageWindow::show_message(const MessageRequest& request, std::function<void()> closed) {
    GtkMessageType type = request.kind == MessageRequest::Kind::Error     ? GTK_MESSAGE_ERROR
                          : request.kind == MessageRequest::Kind::Warning ? GTK_MESSAGE_WARNING
                                                                          : GTK_MESSAGE_INFO;
    // The message passes through "%s" because the parameter is a printf format; a percent sign in
    // the text would otherwise be read as a directive.
    GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr,
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               GTK_BUTTONS_OK, "%s", request.message.c_str());
    const std::string& title = request.title.empty() ? context_.main_window.title : request.title;
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto on_closed = std::make_unique<std::function<void()>>(std::move(closed));
    // Returns without waiting. Any response runs `closed`, including closing the dialog without
    // pressing the button. If the parent window is destroyed first, the dialog goes without a
    // response and `closed` is freed without having run.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        on_closed.release(), [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

Result<void> PageWindow::open_in_browser(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    // The message is copied into `text` before the error that owns it is freed.
    std::string text = std::string("Failed to open the address in the browser: ") + error->message;
    g_error_free(error);
    return Failure{text};
}

void PageWindow::on_page_request(WebKitURISchemeRequest* request, gpointer raw) {
    auto* self = static_cast<PageWindow*>(raw);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Calls share the scheme with page files and are told apart by path alone, before any file
    // lookup. g_strcmp0 accepts a null path.
    if (g_strcmp0(path, kCallPath) == 0) {
        self->on_call_request(request);
        return;
    }
    // Decompressing a large file (a font) takes long: it happens off the main thread.
    answer_after_work(
        request, PageRequest{self->context_.assets, path ? path : "/", self->context_.security.headers, std::nullopt},
        +[](PageRequest& job) { job.file = job.assets.resolve_request(job.path); },
        +[](PageRequest& job, WebKitURISchemeRequest* answered) {
            if (job.file)
                finish_with(answered, 200, "OK", std::move(job.file->bytes), job.file->media_type, job.headers);
            else
                finish_with(answered, 404, "Not Found", "Not Found", "text/plain", job.headers);
        });
}

void PageWindow::on_call_request(WebKitURISchemeRequest* request) {
    const auto& headers = context_.security.headers;
    if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
        finish_with_text(request, 405, "Calls are sent with POST", headers);
        return;
    }
    // Refused before open() has supplied a bridge, after the window is destroyed, and when a web
    // view other than this one sent the request.
    if (!bridge_ || !view_ || webkit_uri_scheme_request_get_web_view(request) != view_) {
        finish_with_text(request, 403, "Refused", headers);
        return;
    }
    // The web view names the document that sent the request in its Referer (the channel asks for
    // it); no other origin's document can make it name one of the program's own.
    SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
    // A missing header gives null, which reaches the bridge as an empty text; judging it is left
    // to the bridge.
    const char* sender = sent ? soup_message_headers_get_one(sent, "Referer") : nullptr;
    const char* head = sent ? soup_message_headers_get_one(sent, "Velmora-Call") : nullptr;
    const char* page = webkit_web_view_get_uri(view_);
    // Both run while WebKit holds the request: `finish` at once or from the read's end, which
    // holds it too.
    auto finish = [request, headers](std::optional<CallRefusal> refusal) {
        // No refusal means that the call was accepted: the page gets an empty 204 and nothing else
        // in this response.
        if (refusal)
            finish_with_text(request, static_cast<guint>(refusal->status), std::move(refusal->text), headers);
        else
            finish_with(request, 204, "No Content", "", "text/plain", headers);
    };
    auto read_body = [request, window = std::weak_ptr<PageWindow*>(self_),
                      headers](std::function<void(Result<std::string>)> done) {
        // The body is taken last, only for a call whose token, sender and page have passed:
        // WebKitGTK (2.50) crashes inside webkit_uri_scheme_request_get_http_body when the body is
        // a Blob, and any document may post one here.
        velmora::GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
        if (!body) {
            // Reported through `done`, as a read that failed would be, but at once and without a
            // worker.
            done(Failure{"it has no body"});
            return;
        }
        // The body (megabytes for a batch of video) is read off the main thread; the call is
        // taken on the main thread, like a posted one.
        answer_after_work(
            request, CallBody{window, std::move(body), std::move(done), headers, std::nullopt},
            +[](CallBody& job) { job.read = read_to_end(job.body.get(), kMaxCallBytes); },
            +[](CallBody& job, WebKitURISchemeRequest* answered) {
                job.body.reset();  // WebKit's stream is let go on the main thread
                // The window may have closed while the worker was reading. The request is then
                // answered here with 503, and `done`, which belongs to the bridge's side, is not
                // run.
                auto alive = job.window.lock();
                PageWindow* self = alive ? *alive : nullptr;
                if (!self || !self->bridge_ || !self->view_) {
                    finish_with_text(answered, 503, "The window is closing", job.headers);
                    return;
                }
                job.done(std::move(*job.read));
            });
    };
    // The call's header is percent-decoded because a header value cannot carry every character.
    // The bridge gets `read_body` as a function, so that it decides if and when the body is
    // touched.
    bridge_->receive_request(percent_decode(head ? head : ""), page ? page : "", sender ? sender : "", read_body,
                             finish);
}

void PageWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer raw) {
    auto* self = static_cast<PageWindow*>(raw);
    // A message can still arrive after the window is destroyed, or before open(); it is dropped.
    if (!self->bridge_ || !self->view_) return;
    // The channel posts each call as one text, which the bridge parses itself. It is taken with its
    // length: a NUL in it is no end.
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A value that is not a string leaves `text` null, and the bridge is then called with an empty
    // view.
    GBytesPtr text(jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr);
    gsize size = 0;
    const char* data = text ? static_cast<const char*>(g_bytes_get_data(text.get(), &size)) : nullptr;
    const char* page = webkit_web_view_get_uri(self->view_);
    // The view points into `text`, which lives until this function returns; the bridge must copy
    // what it wants to keep longer.
    self->bridge_->receive(data ? std::string_view(data, size) : std::string_view(), page ? page : "");
}

gboolean PageWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer raw) {
    // FALSE leaves the decision on responses to WebKit's default; the cast below holds only for
    // the two navigation types.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<PageWindow*>(raw);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (classify_navigation(uri ? uri : "", kPageOrigin)) {
        case NavigationTarget::Own:
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            break;  // the page opens no second window of its own
        case NavigationTarget::Browser:
            // The navigation is ignored whether or not the browser could be started, so a foreign
            // address does not replace the page.
            if (!self->open_in_browser(uri)) log_err("Could not open a link in the browser");
            break;
        case NavigationTarget::Blocked: break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean PageWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // Capture (screen, microphone) and the device list are for the program's own page only.
    const char* uri = webkit_web_view_get_uri(view);
    // The address is that of the view's top-level document; a view that has no address yet counts
    // as foreign.
    const bool own_page = uri && classify_navigation(uri, kPageOrigin) == NavigationTarget::Own;
    const bool capture =
        WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
    if (own_page && capture)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    // The request has been settled in either branch, so WebKit's default handler must not run.
    return TRUE;
}

void PageWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer raw) {
    auto* self = static_cast<PageWindow*>(raw);
    // At the commit the new document has replaced the old one; earlier events still belong to the
    // old page. The first load reports a change too, since open() sets the bridge before loading.
    if (event == WEBKIT_LOAD_COMMITTED && self->bridge_) self->bridge_->page_changed();
}

void PageWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer raw) {
    auto* self = static_cast<PageWindow*>(raw);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session is given the existing view instead of a new one. It qualifies because the
    // constructor marked it as controlled by automation.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                         return static_cast<PageWindow*>(data)->view_;
                     }),
                     self);
}

gboolean PageWindow::on_delete(GtkWidget*, GdkEvent*, gpointer raw) {
    auto* self = static_cast<PageWindow*>(raw);
    // TRUE stops the close and keeps the window; FALSE, also the answer when no function was
    // given, lets GTK destroy it.
    return self->hold_close_ && self->hold_close_() ? TRUE : FALSE;
}

void PageWindow::on_destroy(GtkWidget*, gpointer raw) {
    auto* self = static_cast<PageWindow*>(raw);
    // The view goes down with the window that contains it, so both pointers are cleared together;
    // later calls then find null instead of a dead widget.
    self->window_ = nullptr;
    self->view_ = nullptr;
}

}  // namespace velmora::shell
