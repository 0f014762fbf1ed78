#pragma once
// The base of the web screens (the popup and the user-centre panel): an SDK screen
// without back and close buttons that shows one web page and lets the page drive the
// SDK. Each page gets the string table's script at document end (main frame only); its
// script messages to the two registered names, and its navigations to the SDK's own
// scheme (cancelled, never loaded), go to the script bridge with the page's address.
// A request for a new window loads in the same view. After every finished navigation
// the three finishing scripts run in order and the loading indicator goes. alert()
// shows an alert and waits for it; confirm() answers true and prompt() the string
// table's answer, without asking the player.
//
// Setting pageUrl loads the page (no cache, the string table's timeout). Only http and
// https pages are loaded; the player's session token goes in a header only to the
// publisher's own hosts (publisher_hosts.h), and a navigation that leaves them while
// carrying the token is loaded again without it.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/webkit/web_view.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace sdk {

// Forwards every script message to its receiver, held weakly, so the web view's handler
// list does not keep the screen alive.
class WeakScriptMessageProxy final : public platform::ScriptMessageHandler {
 public:
  explicit WeakScriptMessageProxy(std::weak_ptr<platform::ScriptMessageHandler> receiver)
      : receiver_(std::move(receiver)) {}
  void didReceiveScriptMessage(platform::WebView& view, const platform::ScriptMessage& message) override {
    if (auto receiver = receiver_.lock()) receiver->didReceiveScriptMessage(view, message);
  }

 private:
  std::weak_ptr<platform::ScriptMessageHandler> receiver_;
};

class WebScreenController : public SdkScreenController,
                            public platform::WebNavigationDelegate,
                            public platform::WebUiDelegate,
                            public platform::ScriptMessageHandler {
 public:
  WebScreenController();
  ~WebScreenController() override;
  std::string_view className() const override { return "WebScreenController"; }

  // Null before the view has loaded.
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::string& pageUrl() const { return pageUrl_; }
  // Loads the page now, or once the view has loaded. A URL that is not http or https is
  // refused (logged, nothing loaded; false).
  bool setPageUrl(const std::string& url);

  // The request a page load sends: no local cache, the string table's timeout, and the
  // token header when `url` is one of the publisher's and there is a signed-in account
  // with a token.
  static platform::UrlRequest pageRequest(const std::string& url);
  // Whether `url`'s scheme starts with the string table's appCode (the SDK's scheme).
  static bool isSdkSchemeUrl(const std::string& url);
  // The host of an SDK-scheme URL ("" when it has none).
  static std::string sdkSchemeHost(const std::string& url);

  void viewDidLoad() override;

  // platform::WebNavigationDelegate
  void decidePolicy(platform::WebView& view, const platform::NavigationAction& action,
                    std::function<void(platform::NavigationPolicy)> decision) override;
  void didFinishNavigation(platform::WebView& view) override;
  void didFailNavigation(platform::WebView& view, const platform::Error& error, bool provisional) override;
  // platform::WebUiDelegate
  std::shared_ptr<platform::WebView> createWebView(platform::WebView& view,
                                                   const platform::NavigationAction& action) override;
  void runAlert(platform::WebView& view, const std::string& message, std::function<void()> done) override;
  void runConfirm(platform::WebView& view, const std::string& message, std::function<void(bool)> done) override;
  void runPrompt(platform::WebView& view, const std::string& message, const std::string& defaultText,
                 std::function<void(std::optional<std::string>)> done) override;
  // platform::ScriptMessageHandler
  void didReceiveScriptMessage(platform::WebView& view, const platform::ScriptMessage& message) override;

  // How many navigations have finished, and whether one failed before any content came.
  int finishedNavigations() const { return finished_; }

 protected:
  // An SDK-scheme navigation was handed to the bridge (and cancelled).
  virtual void didHandOverSdkUrl(const std::string& /*url*/, const std::string& /*host*/) {}
  // The first navigation failed before its content arrived.
  virtual void firstLoadFailed() {}

 private:
  void loadPage();
  void load(platform::UrlRequest request);

  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<WeakScriptMessageProxy> messageProxy_;
  std::string pageUrl_;
  // Whether the page URL still waits for the view.
  bool pendingLoad_ = false;
  bool contentArrived_ = false;
  bool firstLoadFailed_ = false;
  int finished_ = 0;
};

}  // namespace sdk
