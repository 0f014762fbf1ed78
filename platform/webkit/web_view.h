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
  bool isMainFrame = true;
};

// What a navigation is about to load.
struct NavigationAction {
  UrlRequest request;
  bool isMainFrame = true;
  // True when a link or script asked for a new window (target other than this frame).
  bool targetsNewWindow = false;
};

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
  virtual std::unique_ptr<WebEngine> makeEngine() = 0;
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
  void snapshot(std::function<void(ImagePtr)> done);

  std::string url() const;
  std::string title() const;
  bool isLoading() const;
  double estimatedProgress() const;

  WebEngine& engine() { return *engine_; }

 private:
  class Client;
  std::unique_ptr<WebEngine> engine_;
  std::unique_ptr<Client> client_;
};

}  // namespace platform
