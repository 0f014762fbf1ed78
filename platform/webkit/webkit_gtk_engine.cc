// The WebKitGTK 4.1 engine: one WebKitWebView in an offscreen GTK window per web view, its
// GLib main context pumped from the environment's run loop (the loop hands its sleeping
// to GLib: it polls GLib's file descriptors with the loop's own wait bound, and a post
// from any thread wakes it, so an idle app sleeps).
//
// What WebKitGTK lacks and this engine adds:
// - a per-request timeout: a timer on the run loop's clock fails a navigation that has
//   not finished in time with NSURLErrorTimedOut (and stops it);
// - reloadIgnoringLocalCacheData: the request goes out with "Cache-Control: no-cache" and
//   "Pragma: no-cache", so neither WebKit's cache nor one on the way answers it unchecked;
// - headers that stay with their origin: a main-frame redirect is put to the navigation
//   policy (isRedirect); one that leaves the request's origin while the request carried
//   headers of its own is stopped and loaded afresh without them, as WebKit would carry
//   them along;
// - a load that another load or stopLoading() ends, or that the policy cancelled, reports
//   nothing (WebKit reports those as failures).
// Website data (cookies, storage, caches) lives in the app container; cookies with an
// expiry are kept in a file there, so they outlast the web context, which the factory lets
// go a grace period after the last view has closed (webkit_gtk_engine.h).
//
// Built as a module of its own that platform_webkit opens on the first engine asked for
// (webkit_gtk_module.h).

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"
#include "platform/webkit/unavailable_web_engine.h"
#include "platform/webkit/web_view.h"
#include "platform/webkit/webkit_gtk_engine.h"
#include "platform/webkit/webkit_gtk_module.h"

namespace platform {
namespace {

// ---- the GLib pump ----------------------------------------------------------------------

// One pass over the default GLib context: waits at most `maxWaitSeconds` (infinity: no
// bound) for an event or a wake-up, then dispatches what is ready.
void pumpGlib(double maxWaitSeconds) {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return;
  int maxPriority = 0;
  g_main_context_prepare(context, &maxPriority);
  std::vector<GPollFD> fds(8);
  int timeoutMs = 0;
  int count;
  while ((count = g_main_context_query(context, maxPriority, &timeoutMs, fds.data(), static_cast<int>(fds.size()))) >
         static_cast<int>(fds.size()))
    fds.resize(static_cast<size_t>(count));
  int boundMs = std::isinf(maxWaitSeconds) ? -1 : static_cast<int>(std::ceil(std::max(0.0, maxWaitSeconds) * 1000));
  int waitMs = timeoutMs < 0 ? boundMs : boundMs < 0 ? timeoutMs : std::min(timeoutMs, boundMs);
  GPollFunc poll = g_main_context_get_poll_func(context);
  poll(fds.data(), static_cast<guint>(count), waitMs);
  if (g_main_context_check(context, maxPriority, fds.data(), count)) g_main_context_dispatch(context);
  g_main_context_release(context);
  // What the dispatch made ready (a burst of IPC) is handled in the same pass.
  if (maxWaitSeconds == 0) return;
  for (int i = 0; i < 64 && g_main_context_iteration(context, FALSE); ++i) {
  }
}

bool gtkStarted(std::string* reason) {
  static int state = -1;  // GTK starts once per process, on the main thread
  if (state < 0) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      *reason = "no display for the web engine (DISPLAY is not set)";
      return false;
    }
    state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  }
  if (!state) *reason = "the web engine could not open the display";
  return state == 1;
}

// ---- conversions ------------------------------------------------------------------------

Json jsonOf(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return Json(nullptr);
  char* text = jsc_value_to_json(value, 0);
  if (!text) return Json(nullptr);
  // Any JSON value: a page may post a bare string or number. JSON.stringify's output, so
  // nothing follows the value.
  Json parsed = Json::parse(text, nullptr, false);
  g_free(text);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

Error errorFromGlib(const GError* error, const std::string& url) {
  Json info{{url_error::kFailingUrlKey, url}};
  std::string message = error ? error->message : "the page could not be loaded";
  std::int64_t code = url_error::kUnknown;
  if (error && error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        code = url_error::kCancelled;
        break;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        code = url_error::kUnsupportedUrl;
        break;
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
        code = url_error::kResourceUnavailable;
        break;
      default:
        code = url_error::kCannotConnectToHost;
    }
  } else if (error && error->domain == WEBKIT_POLICY_ERROR) {
    return Error::make(web_error::kDomain, web_error::kFrameLoadInterrupted, message, info);
  } else if (error && error->domain == G_RESOLVER_ERROR) {
    code = url_error::kCannotFindHost;
  } else if (error && error->domain == G_IO_ERROR) {
    code = error->code == G_IO_ERROR_TIMED_OUT ? url_error::kTimedOut : url_error::kCannotConnectToHost;
  } else if (error && error->domain == G_TLS_ERROR) {
    code = url_error::kSecureConnectionFailed;
  }
  return Error::make(url_error::kDomain, code, message, info);
}

bool headerIsClean(const std::string& text) { return text.find_first_of("\r\n", 0) == std::string::npos && text.find('\0') == std::string::npos; }

HttpHeaders headersOf(WebKitURIRequest* request) {
  HttpHeaders out;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!headers) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out.emplace_back(name, value);
  return out;
}

double effectiveTimeout(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 60; }

// ---- the engine -------------------------------------------------------------------------

class GtkWebEngine : public WebEngine {
 public:
  // `closed` runs once, when the engine has gone (its view destroyed, its handlers off).
  GtkWebEngine(RunLoop& loop, WebKitWebContext* context, std::function<void()> closed)
      : loop_(loop), closed_(std::move(closed)) {
    content_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    addFrameGuard();
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    setSize({320, 480}, 1);
    gtk_widget_show_all(window_);
    cancellable_ = g_cancellable_new();

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebEngine::onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebEngine::onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebEngine::onLoadFailed), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebEngine::onCreate), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebEngine::onScriptDialog), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(&GtkWebEngine::onProgress), this);
  }

  ~GtkWebEngine() override {
    anchor_.invalidate();
    timeout_.cancel();
    g_cancellable_cancel(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    for (WebKitScriptDialog* dialog : dialogs_) {
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    }
    gtk_widget_destroy(window_);  // and the web view with it
    g_object_unref(content_);
    g_object_unref(cancellable_);
    if (closed_) closed_();
  }

  void setClient(WebEngineClient* client) override { client_ = client; }

  void setPreferences(const WebPreferences& p) override {
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, p.javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, p.javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_minimum_font_size(settings, static_cast<guint32>(std::max(0.0, p.minimumFontSize)));
  }

  void addUserScript(const UserScript& script) override {
    WebKitUserScript* user = webkit_user_script_new(
        script.source.c_str(),
        script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        script.injectionTime == UserScript::InjectionTime::atDocumentEnd ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END
                                                                         : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user);
    webkit_user_script_unref(user);
  }

  void removeAllUserScripts() override {
    webkit_user_content_manager_remove_all_scripts(content_);
    addFrameGuard();
  }

  void addScriptMessageHandler(const std::string& name) override {
    std::string signal = "script-message-received::" + name;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(&GtkWebEngine::onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content_, name.c_str());
  }

  void removeScriptMessageHandler(const std::string& name) override {
    webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str());
    g_signal_handlers_disconnect_matched(content_, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL | G_SIGNAL_MATCH_DATA),
                                         g_signal_lookup("script-message-received", G_OBJECT_TYPE(content_)),
                                         g_quark_from_string(name.c_str()), nullptr, nullptr, this);
  }

  void load(const UrlRequest& request) override {
    lastRequest_ = request;
    startLoad(request);
  }

  void loadHtml(const std::string& html, const std::string& baseUrl) override {
    UrlRequest request;
    request.url = baseUrl;
    beginLoad(request);
    webkit_web_view_load_html(view_, html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
  }

  void reload() override {
    if (lastRequest_) startLoad(*lastRequest_);
    else webkit_web_view_reload(view_);
  }

  void stopLoading() override {
    loadActive_ = false;
    timeout_.cancel();
    webkit_web_view_stop_loading(view_);
  }

  void evaluateJavaScript(const std::string& script,
                          std::function<void(const Json&, const std::optional<Error>&)> done) override {
    auto* call = new JsCall{anchor_.alive(), std::move(done)};
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        cancellable_, &GtkWebEngine::onJavaScriptDone, call);
  }

  void setSize(Size size, double) override {
    int w = std::max(1, static_cast<int>(std::lround(size.width)));
    int h = std::max(1, static_cast<int>(std::lround(size.height)));
    size_ = {static_cast<double>(w), static_cast<double>(h)};
    gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
  }

  void snapshot(std::function<void(ImagePtr)> done) override {
    auto* call = new SnapshotCall{anchor_.alive(), std::move(done), size_};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_,
                                 &GtkWebEngine::onSnapshotDone, call);
  }

  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }
  std::string title() const override {
    const char* title = webkit_web_view_get_title(view_);
    return title ? title : "";
  }
  // Ours, not WebKit's: a load ended by its timeout stops loading at once.
  bool isLoading() const override { return loadActive_; }
  double estimatedProgress() const override { return webkit_web_view_get_estimated_load_progress(view_); }

 private:
  struct JsCall {
    std::weak_ptr<const void> alive;
    std::function<void(const Json&, const std::optional<Error>&)> done;
  };
  struct SnapshotCall {
    std::weak_ptr<const void> alive;
    std::function<void(ImagePtr)> done;
    Size size;
  };

  void fail(const Error& error, bool provisional) {
    loadActive_ = false;
    timeout_.cancel();
    if (client_) client_->engineDidFailNavigation(error, provisional);
  }

  // A load of ours is under way from here: its timeout runs, its failures are reported.
  void beginLoad(const UrlRequest& request, bool awaitingStart = true) {
    current_ = request;
    awaitingStart_ = awaitingStart;
    committed_ = false;
    failed_ = false;
    loadActive_ = true;
    ++generation_;
    timeout_ = loop_.scheduleTimer(effectiveTimeout(request.timeoutSeconds), false, anchor_.bind([this] {
      if (!loadActive_) return;
      std::string url = current_.url;
      bool provisional = !committed_;
      loadActive_ = false;
      webkit_web_view_stop_loading(view_);
      if (client_)
        client_->engineDidFailNavigation(
            Error::make(url_error::kDomain, url_error::kTimedOut, "The request timed out.",
                        Json{{url_error::kFailingUrlKey, url}}),
            provisional);
    }));
  }

  void startLoad(const UrlRequest& request) {
    for (const auto& [name, value] : request.headers) {
      if (!headerIsClean(name) || !headerIsClean(value) || name.empty()) {
        loop_.async(anchor_.bind([this, url = request.url] {
          if (client_)
            client_->engineDidFailNavigation(Error::make(url_error::kDomain, url_error::kBadUrl,
                                                         "a request header holds a line break or NUL",
                                                         Json{{url_error::kFailingUrlKey, url}}),
                                             true);
        }));
        return;
      }
    }
    if (!request.body.empty() || request.method != "GET") {
      loop_.async(anchor_.bind([this, url = request.url] {
        if (client_)
          client_->engineDidFailNavigation(Error::make(url_error::kDomain, url_error::kUnsupportedUrl,
                                                       "a web view loads GET requests only",
                                                       Json{{url_error::kFailingUrlKey, url}}),
                                           true);
      }));
      return;
    }
    beginLoad(request);
    WebKitURIRequest* uri = webkit_uri_request_new(request.url.c_str());
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uri);
    if (headers) {
      for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (request.cachePolicy == UrlRequest::CachePolicy::reloadIgnoringLocalCacheData) {
        soup_message_headers_replace(headers, "Cache-Control", "no-cache");
        soup_message_headers_replace(headers, "Pragma", "no-cache");
      }
    }
    webkit_web_view_load_request(view_, uri);
    g_object_unref(uri);
  }

  NavigationAction actionOf(WebKitNavigationAction* navigation, bool newWindow) {
    NavigationAction action;
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    action.request.url = webkit_uri_request_get_uri(request);
    const char* method = webkit_uri_request_get_http_method(request);
    if (method) action.request.method = method;
    action.request.headers = headersOf(request);
    action.isRedirect = webkit_navigation_action_is_redirect(navigation);
    action.targetsNewWindow = newWindow;
    action.isMainFrame = true;
    return action;
  }

  // WebKitGTK does not say which frame posted a script message, so only the main frame
  // may post: frames get no message handlers (a foreign frame inside a publisher's page
  // must not pass for the page).
  void addFrameGuard() {
    static constexpr const char* kGuard =
        "if (window !== window.top) { (function () {"
        " var refuse = {postMessage: function () { throw new TypeError('no message handlers in frames'); }};"
        " var none = new Proxy({}, {get: function () { return refuse; }});"
        " try { Object.defineProperty(window.webkit, 'messageHandlers', {get: function () { return none; }}); }"
        " catch (e) {}"
        " try { Object.defineProperty(window, 'webkit', {get: function () { return {messageHandlers: none}; }}); }"
        " catch (e) {}"
        "})(); }";
    WebKitUserScript* guard = webkit_user_script_new(kGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, guard);
    webkit_user_script_unref(guard);
  }

  // ---- signals

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 GtkWebEngine* self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // responses: WebKit's default (show or download)
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(nav);
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    NavigationAction action = self->actionOf(navigation, newWindow);
    // A redirect of our own load (it comes before the page commits; WebKitGTK does not
    // name the frame of a navigation, and frames load after the commit).
    bool ownRedirect = action.isRedirect && !newWindow && self->loadActive_ && !self->committed_;
    if (ownRedirect) {
      action.request.headers = headersForRedirect(self->current_, action.request.url);
      action.request.timeoutSeconds = self->current_.timeoutSeconds;
      action.request.cachePolicy = self->current_.cachePolicy;
    }
    // Our own load, not yet started: a cancel ends it.
    bool ownStart = !action.isRedirect && !newWindow && self->awaitingStart_ && action.request.url == self->current_.url;
    if (ownStart && !self->preapproved_.empty() && self->preapproved_ == action.request.url) {
      // Our fresh load of a redirect target that the policy has seen already.
      self->preapproved_.clear();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    bool strip = ownRedirect && !self->current_.headers.empty() && action.request.headers.empty();

    // Holds WebKit's decision until it is answered; one still pending when the engine goes
    // is released unanswered (WebKit then ignores it).
    struct Pending {
      explicit Pending(WebKitPolicyDecision* d) : decision(WEBKIT_POLICY_DECISION(g_object_ref(d))) {}
      ~Pending() { g_object_unref(decision); }
      WebKitPolicyDecision* decision;
    };
    auto pending = std::make_shared<Pending>(decision);
    std::uint64_t generation = self->generation_;
    auto answer = self->anchor_.bind([self, pending, action, newWindow, strip, ownStart, ownRedirect,
                                      generation](NavigationPolicy policy) {
      WebKitPolicyDecision* d = pending->decision;
      bool stillOurs = generation == self->generation_;
      if (policy == NavigationPolicy::cancel) {
        if ((ownStart || ownRedirect) && stillOurs) {
          // The view reports nothing for a navigation its policy cancelled.
          self->loadActive_ = false;
          self->awaitingStart_ = false;
          self->timeout_.cancel();
        }
        webkit_policy_decision_ignore(d);
      } else if (strip && stillOurs) {
        // WebKit would send the request's own headers on to the other origin: stop here
        // and load the target afresh without them.
        webkit_policy_decision_ignore(d);
        UrlRequest next = self->current_;
        next.url = action.request.url;
        next.headers.clear();
        self->preapproved_ = next.url;
        self->startLoad(next);
      } else if (newWindow) {
        // The new window opens through "create", which hands it to the UI delegate.
        self->newWindowApproved_ = true;
        webkit_policy_decision_use(d);
      } else {
        webkit_policy_decision_use(d);
      }
    });
    if (self->client_) self->client_->engineDecidePolicy(action, answer);
    else answer(NavigationPolicy::allow);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, GtkWebEngine* self) {
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->awaitingStart_ = false;
        self->failed_ = false;
        if (!self->loadActive_) {
          // A navigation the page started itself (a link, a script): it gets a timeout too.
          UrlRequest request;
          request.url = self->url();
          request.timeoutSeconds = self->current_.timeoutSeconds > 0 ? self->current_.timeoutSeconds : 60;
          self->beginLoad(request, false);
        }
        if (self->client_) self->client_->engineDidStartNavigation();
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
      case WEBKIT_LOAD_COMMITTED:
        self->committed_ = true;
        break;
      case WEBKIT_LOAD_FINISHED:
        if (self->swallowFinish_) {
          self->swallowFinish_ = false;
          break;
        }
        if (self->failed_ || !self->loadActive_) break;
        self->loadActive_ = false;
        self->timeout_.cancel();
        if (self->client_) self->client_->engineDidFinishNavigation();
        break;
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, GtkWebEngine* self) {
    // Quiet: a load that a newer one or stopLoading() ended, one the policy stopped, and
    // anything after our load has ended (its timeout, say).
    bool quiet = !self->loadActive_ ||
                 (error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
                 (error && error->domain == WEBKIT_POLICY_ERROR &&
                  error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (quiet) {
      // WebKit ends every failed load with FINISHED: that one is not our load's.
      self->swallowFinish_ = true;
      return TRUE;
    }
    self->failed_ = true;
    self->fail(errorFromGlib(error, uri ? uri : self->current_.url), !self->committed_);
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* navigation, GtkWebEngine* self) {
    NavigationAction action = self->actionOf(navigation, true);
    bool approved = self->newWindowApproved_;
    self->newWindowApproved_ = false;
    auto handOver = self->anchor_.bind([self, action] {
      if (self->client_) self->client_->engineCreateWebView(action);
    });
    if (approved) {
      self->loop_.async(handOver);
    } else if (self->client_) {
      // window.open: no new-window policy came before it.
      self->loop_.async(self->anchor_.bind([self, action, handOver]() mutable {
        if (!self->client_) return;
        self->client_->engineDecidePolicy(action, [handOver](NavigationPolicy policy) mutable {
          if (policy == NavigationPolicy::allow) handOver();
        });
      }));
    }
    return nullptr;  // no second view: the UI delegate loads it where it wants
  }

  // An answer given during the signal is simply set; one that comes later needs the dialog
  // kept (ref) and closed when it comes, which lets the page go on.
  struct DialogState {
    WebKitScriptDialog* dialog;
    bool inSignal = true;
    bool answered = false;
  };

  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, GtkWebEngine* self) {
    if (!self->client_) return FALSE;
    auto state = std::make_shared<DialogState>(DialogState{dialog});
    std::string message = webkit_script_dialog_get_message(dialog);
    auto finish = [self, state](auto set) {
      if (state->answered) return;
      state->answered = true;
      set(state->dialog);
      if (state->inSignal) return;
      auto& list = self->dialogs_;
      auto found = std::find(list.begin(), list.end(), state->dialog);
      if (found == list.end()) return;  // closed already
      list.erase(found);
      webkit_script_dialog_close(state->dialog);
      webkit_script_dialog_unref(state->dialog);
    };
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        self->client_->engineAlert(message, self->anchor_.bind([finish] { finish([](WebKitScriptDialog*) {}); }));
        break;
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        self->client_->engineConfirm(message, self->anchor_.bind([finish](bool yes) {
          finish([yes](WebKitScriptDialog* d) { webkit_script_dialog_confirm_set_confirmed(d, yes); });
        }));
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* fallback = webkit_script_dialog_prompt_get_default_text(dialog);
        self->client_->enginePrompt(message, fallback ? fallback : "",
                                    self->anchor_.bind([finish](std::optional<std::string> text) {
                                      finish([&text](WebKitScriptDialog* d) {
                                        if (text) webkit_script_dialog_prompt_set_text(d, text->c_str());
                                      });
                                    }));
        break;
      }
    }
    state->inSignal = false;
    if (!state->answered) {
      webkit_script_dialog_ref(dialog);
      self->dialogs_.push_back(dialog);
    }
    return TRUE;
  }

  static void onProgress(WebKitWebView* view, GParamSpec*, GtkWebEngine* self) {
    if (self->client_) self->client_->engineProgressChanged(webkit_web_view_get_estimated_load_progress(view));
  }

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, GtkWebEngine* self) {
    if (!self->client_) return;
    ScriptMessage message;
    // The handler name is the signal's detail; the engine knows it from the message's
    // registration only through the signal, so it is read back from the invocation hint.
    GSignalInvocationHint* hint = g_signal_get_invocation_hint(self->content_);
    if (hint && hint->detail) message.name = g_quark_to_string(hint->detail);
    message.body = jsonOf(webkit_javascript_result_get_js_value(result));
    message.frameUrl = self->url();
    message.isMainFrame = true;
    self->client_->engineScriptMessage(message);
  }

  static void onJavaScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<JsCall> call(static_cast<JsCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (call->alive.expired()) {
      if (error) g_error_free(error);
      if (value) g_object_unref(value);
      return;
    }
    if (error) {
      Error out = Error::make(web_error::kDomain, web_error::kJavaScriptException, error->message);
      g_error_free(error);
      if (call->done) call->done(Json(nullptr), out);
      return;
    }
    Json json = jsonOf(value);
    if (value) g_object_unref(value);
    if (call->done) call->done(json, std::nullopt);
  }

  static void onSnapshotDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) g_error_free(error);
    if (call->alive.expired()) {
      if (surface) cairo_surface_destroy(surface);
      return;
    }
    ImagePtr image;
    if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
      cairo_surface_flush(surface);
      int w = cairo_image_surface_get_width(surface);
      int h = cairo_image_surface_get_height(surface);
      int stride = cairo_image_surface_get_stride(surface);
      const unsigned char* bytes = cairo_image_surface_get_data(surface);
      cairo_format_t format = cairo_image_surface_get_format(surface);
      if (bytes && w > 0 && h > 0 && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
          std::memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], bytes + static_cast<size_t>(y) * stride,
                      static_cast<size_t>(w) * 4);
          if (format == CAIRO_FORMAT_RGB24)
            for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + x] |= 0xff000000u;
        }
        double scale = call->size.width > 0 ? w / call->size.width : 1;
        image = std::make_shared<Image>(w, h, scale, std::move(pixels));
      }
    }
    if (surface) cairo_surface_destroy(surface);
    if (call->done) call->done(std::move(image));
  }

  RunLoop& loop_;
  std::function<void()> closed_;
  WebEngineClient* client_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::vector<WebKitScriptDialog*> dialogs_;
  std::optional<UrlRequest> lastRequest_;
  UrlRequest current_;
  std::string preapproved_;
  bool committed_ = false;
  bool failed_ = false;
  bool loadActive_ = false;
  bool awaitingStart_ = false;
  bool swallowFinish_ = false;
  bool newWindowApproved_ = false;
  std::uint64_t generation_ = 0;
  Size size_{320, 480};
  Timer timeout_;
  WeakAnchor anchor_;
};

// ---- the factory ------------------------------------------------------------------------

webkit_gtk::WebContextCounts contextCounts;  // main thread only

void contextFinalized(gpointer, GObject*) { --contextCounts.alive; }

// Makes the engines, all on one web context. The context (and WebKit's network process,
// which lives as long as it) goes kWebContextGraceSeconds after the last engine has
// closed: a timer on the run loop that the next engine cancels. Views whose GLib work is
// still under way hold their own reference, so the context is finalized after them.
class GtkWebEngineFactory : public WebEngineFactory {
 public:
  explicit GtkWebEngineFactory(Environment& env) : env_(env) {}

  ~GtkWebEngineFactory() override {
    anchor_.invalidate();  // engines that outlive the factory report to nobody
    releaseTimer_.cancel();
    releaseContext();
    if (ownsPump_) env_.mainLoop().setExternalPump({}, {});
  }

  std::unique_ptr<WebEngine> makeEngine() override {
    std::string reason;
    if (!started(&reason)) return makeUnavailableWebEngine(env_.mainLoop(), reason);
    releaseTimer_.cancel();
    ++engines_;
    return std::make_unique<GtkWebEngine>(env_.mainLoop(), context_, anchor_.bind([this] { engineClosed(); }));
  }

 private:
  bool started(std::string* reason) {
    if (context_) return true;
    if (!failure_.empty()) {
      *reason = failure_;
      return false;
    }
    if (!gtkStarted(&failure_)) {
      *reason = failure_;
      return false;
    }
    // Cookies, storage and caches in the app container, never in the user's own folders.
    std::filesystem::path data = env_.libraryDir() / "WebKit";
    std::string cache = (env_.cachesDir() / "WebKit").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // Without a file, WebKit keeps cookies in the network process only, and they would go
    // with the context.
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    ++contextCounts.made;
    ++contextCounts.alive;
    g_object_weak_ref(G_OBJECT(context_), &contextFinalized, nullptr);
    // A host with a pump of its own (the simulator's window events) dispatches the
    // default GLib context from it; replacing that pump would cut the host's events off.
    if (!pumpChecked_) {
      pumpChecked_ = true;
      if (!env_.mainLoop().hasExternalPump()) {
        env_.mainLoop().setExternalPump(&pumpGlib, [] { g_main_context_wakeup(g_main_context_default()); });
        ownsPump_ = true;
      }
    }
    return true;
  }

  void engineClosed() {
    if (engines_ > 0) --engines_;
    if (engines_ > 0 || !context_) return;
    releaseTimer_ = env_.mainLoop().scheduleTimer(webkit_gtk::kWebContextGraceSeconds, false,
                                                  anchor_.bind([this] {
                                                    if (engines_ == 0) releaseContext();
                                                  }));
  }

  void releaseContext() {
    if (!context_) return;
    g_object_unref(std::exchange(context_, nullptr));
  }

  Environment& env_;
  WebKitWebContext* context_ = nullptr;
  int engines_ = 0;  // engines made on the context and not yet closed
  Timer releaseTimer_;
  bool pumpChecked_ = false;
  bool ownsPump_ = false;  // the pump is this factory's, to remove again
  std::string failure_;
  WeakAnchor anchor_;
};

}  // namespace

}  // namespace platform

// The module's one entry point (webkit_gtk_module.h).
extern "C" __attribute__((visibility("default"))) void gs_webkit_gtk_engine_factory(
    platform::Environment* env, std::unique_ptr<platform::WebEngineFactory>* out) {
  *out = std::make_unique<platform::GtkWebEngineFactory>(*env);
}

// The counts behind webkit_gtk::webContextCounts() (webkit_gtk_module.h).
extern "C" __attribute__((visibility("default"))) void gs_webkit_gtk_context_counts(
    platform::webkit_gtk::WebContextCounts* out) {
  *out = platform::contextCounts;
}
