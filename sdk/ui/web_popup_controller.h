#pragma once
// A web page in a popup (screen kind 6). Its params are a URL text (a full-screen page
// without close button) or a popup dictionary: size (width and height; 0, absent or
// not smaller than the screen: the screen's), url, transparent (clear instead of black),
// showClose (the close button once the page has appeared), closeOnOutsideTouch. A
// WebPopupRequest adds a callback, called after the page navigates to the SDK's scheme
// (the popup closes first) with whether the link's host is the string table's success
// host.
//
// A full-screen popup keeps its page out of the key window's safe-area insets; a smaller
// one fills its card with it. When the first page load fails before any content, the
// close button shows, so the player is never stuck behind a blank popup.
//
// Only http and https pages: params that are neither such a URL nor a dictionary with
// one are refused (logged) and no popup is made (see optionsFrom and the router).
//
// Main thread.

#include <any>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/ui/web_screen_controller.h"

namespace sdk {

// A popup dictionary with a callback (a dictionary cannot carry one).
struct WebPopupRequest {
  platform::Json popup;  // a URL text or a popup dictionary
  std::function<void(bool success)> callback;
};

struct WebPopupOptions {
  double width = 0;  // 0: the screen's
  double height = 0;
  std::string url;
  bool transparent = false;
  bool showClose = false;
  bool closeOnOutsideTouch = false;
  std::function<void(bool success)> callback;
};

class WebPopupController : public WebScreenController {
 public:
  WebPopupController();
  std::string_view className() const override { return "WebPopupController"; }

  // The options that params (a platform::Json or std::string URL text or dictionary, or a
  // WebPopupRequest) describe; nullopt when they describe no http or https page.
  static std::optional<WebPopupOptions> optionsFrom(const std::any& params);
  // Whether a URL text is one a popup loads: letters, "://", no white space, and http
  // or https.
  static bool isPopupUrl(const std::string& text);

  // Null until the view has loaded (or when the params were refused).
  const std::optional<WebPopupOptions>& options() const { return options_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  platform::Rect cardFrame(const platform::Rect& containerBounds) override;
  void touchesOutside(const platform::TouchList& touches, const platform::Event& event) override;
  void closeTapped() override;

 protected:
  void didHandOverSdkUrl(const std::string& url, const std::string& host) override;
  void firstLoadFailed() override;

 private:
  void showCloseButton();
  // Closes this popup's own window (stacked or detached).
  void closeOwnWindow();

  std::optional<WebPopupOptions> options_;
};

}  // namespace sdk
