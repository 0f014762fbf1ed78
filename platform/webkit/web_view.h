#pragma once
// The web view: a view that shows a web page and lets its screen drive it (load a request
// with headers, cache policy and timeout; user scripts; named script message handlers;
// navigation and UI delegates; JavaScript evaluation; a snapshot of the page).
//
// The view itself is engine-neutral: it forwards to a WebEngine, made by the environment's
// WebEngineFactory (env.shared<WebEngineFactory>()): the WebKitGTK engine in the product
// and the integration tests, a scripted engine in unit tests. No engine header is
// included here. Main thread only; every delegate call and completion runs on the main
// queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/net/url_session.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"

namespace platform {

class Environment;
class WebView;

// When a user script runs and in which frames.
struct UserScript {
  enum class InjectionTime { atDocumentStart, atDocumentEnd };
  std::string source;
  InjectionTime injectionTime = InjectionTime::atDocumentEnd;
  bool forMainFrameOnly = true;
};

struct WebPreferences {
  bool javaScriptEnabled = true;
  bool javaScriptCanOpenWindowsAutomatically = false;
  double minimumFontSize = 0;
};

// A script message a page posted: window.webkit.messageHandlers.<name>.postMessage(body).
struct ScriptMessage {
  std::string name;
  Json body;          // the posted value as JSON (undefined and functions arrive as null)
  std::string frameUrl;  // the address of the frame that posted it
  // The WebKitGTK engine takes messages from the main frame only (it cannot tell frames
  // apart): frames there have no message handlers.
  bool isMainFrame = true;
};

// What a navigation is about to load.
struct NavigationAction {
  // The request as it will be sent. The headers of a loaded request go with that one
  // request, and with its redirects only while they stay on the same origin (scheme,
  // host and port): a redirect elsewhere is sent without them.
  UrlRequest request;
  bool isMainFrame = true;
  // True when a link or script asked for a new window (target other than this frame).
  bool targetsNewWindow = false;
  // True for a server redirect of a load already under way; cancelling it ends that load
  // (nothing more is reported for it).
  bool isRedirect = false;
};

// Errors of the web view itself (beyond the URL-loading errors of url_session.h, which
// keep their NSURLErrorDomain codes: a load that times out fails with kTimedOut).
namespace web_error {
inline constexpr const char* kDomain = "WebKitErrorDomain";
enum Code : std::int64_t {
  kEngineUnavailable = 1,  // no engine could be made (no display for the real one)
  kJavaScriptException = 4,
  kJavaScriptResultTypeInvalid = 5,
  kFrameLoadInterrupted = 102,
};
}  // namespace web_error

// The headers of `request` that may go with a redirect to `target`: all of them on the
// same origin, none elsewhere.
HttpHeaders headersForRedirect(const UrlRequest& request, const std::string& target);

enum class NavigationPolicy { allow, cancel };

class WebNavigationDelegate {
 public:
  virtual ~WebNavigationDelegate() = default;
  // Called before every navigation of any frame; answer at once or later, exactly once.
  virtual void decidePolicy(WebView& /*view*/, const NavigationAction& /*action*/,
                            std::function<void(NavigationPolicy)> decision) {
    decision(NavigationPolicy::allow);
  }
  virtual void didStartNavigation(WebView& /*view*/) {}
  virtual void didFinishNavigation(WebView& /*view*/) {}
  // The navigation failed before its content arrived (provisional) or after.
  virtual void didFailNavigation(WebView& /*view*/, const Error& /*error*/, bool /*provisional*/) {}
};

class WebUiDelegate {
 public:
  virtual ~WebUiDelegate() = default;
  // A request for a new window. Return a view to load it in, or null to refuse.
  virtual std::shared_ptr<WebView> createWebView(WebView& /*view*/, const NavigationAction& /*action*/) {
    return nullptr;
  }
  // The page's alert(); call done once it has been dismissed.
  virtual void runAlert(WebView& /*view*/, const std::string& /*message*/, std::function<void()> done) { done(); }
  virtual void runConfirm(WebView& /*view*/, const std::string& /*message*/, std::function<void(bool)> done) {
    done(false);
  }
  // The page's prompt(): nullopt answers as if cancelled.
  virtual void runPrompt(WebView& /*view*/, const std::string& /*message*/, const std::string& /*defaultText*/,
                         std::function<void(std::optional<std::string>)> done) {
    done(std::nullopt);
  }
};

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(WebView& view, const ScriptMessage& message) = 0;
};

// What the engine reports to its view.
class WebEngineClient {
 public:
  virtual ~WebEngineClient() = default;
  virtual void engineDecidePolicy(const NavigationAction& action, std::function<void(NavigationPolicy)> decision) = 0;
  virtual void engineDidStartNavigation() = 0;
  virtual void engineDidFinishNavigation() = 0;
  virtual void engineDidFailNavigation(const Error& error, bool provisional) = 0;
  virtual void engineCreateWebView(const NavigationAction& action) = 0;
  virtual void engineScriptMessage(const ScriptMessage& message) = 0;
  virtual void engineAlert(const std::string& message, std::function<void()> done) = 0;
  virtual void engineConfirm(const std::string& message, std::function<void(bool)> done) = 0;
  virtual void enginePrompt(const std::string& message, const std::string& defaultText,
                            std::function<void(std::optional<std::string>)> done) = 0;
  virtual void engineProgressChanged(double progress) = 0;
};

// One page engine behind one web view.
class WebEngine {
 public:
  virtual ~WebEngine() = default;
  virtual void setClient(WebEngineClient* client) = 0;
  virtual void setPreferences(const WebPreferences& preferences) = 0;
  virtual void addUserScript(const UserScript& script) = 0;
  virtual void removeAllUserScripts() = 0;
  virtual void addScriptMessageHandler(const std::string& name) = 0;
  virtual void removeScriptMessageHandler(const std::string& name) = 0;
  virtual void load(const UrlRequest& request) = 0;
  virtual void loadHtml(const std::string& html, const std::string& baseUrl) = 0;
  virtual void reload() = 0;
  virtual void stopLoading() = 0;
  // The result as JSON, or the script's error.
  virtual void evaluateJavaScript(const std::string& script,
                                  std::function<void(const Json& result, const std::optional<Error>& error)> done) = 0;
  virtual void setSize(Size size, double scale) = 0;
  virtual void snapshot(std::function<void(ImagePtr)> done) = 0;
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual bool isLoading() const = 0;
  virtual double estimatedProgress() const = 0;
};

class WebEngineFactory {
 public:
  virtual ~WebEngineFactory() = default;
  // A new engine; never null (an engine that cannot work fails its loads with an error).
  virtual std::unique_ptr<WebEngine> makeEngine() = 0;

  // The process's factory: WebKitGTK. Tests install a ScriptedWebEngineFactory instead
  // (scripted_web_engine.h) before the first web view.
  static std::unique_ptr<WebEngineFactory> create(Environment& env);
};

class WebView : public View {
 public:
  // An engine from env's factory.
  static std::shared_ptr<WebView> create(Environment& env, Rect frame = {});
  WebView(std::unique_ptr<WebEngine> engine, Rect frame = {});
  ~WebView() override;

  void setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate);
  void setUiDelegate(std::weak_ptr<WebUiDelegate> delegate);
  void setPreferences(const WebPreferences& preferences);
  void addUserScript(const UserScript& script);
  void removeAllUserScripts();
  // The handler is held weakly (a proxy in between keeps the view from owning its screen).
  void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler, const std::string& name);
  void removeScriptMessageHandler(const std::string& name);

  void load(const UrlRequest& request);
  void loadHtml(const std::string& html, const std::string& baseUrl);
  void reload();
  void stopLoading();
  void evaluateJavaScript(const std::string& script,
                          std::function<void(const Json& result, const std::optional<Error>& error)> done = {});
  // A picture of the page at the view's size; null when the engine could not take one.
  // It also becomes the view's lastSnapshot().
  void snapshot(std::function<void(ImagePtr)> done);
  // The picture the view draws (in window pictures): taken after every finished
  // navigation and by snapshot(). Null before the first.
  ImagePtr lastSnapshot() const { return lastSnapshot_; }

  std::string url() const;
  std::string title() const;
  bool isLoading() const;
  double estimatedProgress() const;

  WebEngine& engine() { return *engine_; }

  std::string_view className() const override { return "WKWebView"; }
  void draw(Canvas& canvas, const Rect& rect) const override;

 protected:
  void boundsSizeDidChange(Size oldSize) override;

 private:
  class Client;
  std::unique_ptr<WebEngine> engine_;
  std::unique_ptr<Client> client_;
  ImagePtr lastSnapshot_;
};

}  // namespace platform
