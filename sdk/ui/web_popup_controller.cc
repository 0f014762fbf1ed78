/*
 * Turns popup params into options and uses them to size, colour, show and close one web page on a
 * card. viewDidLoad parses the params once into options_, and the later layout, touch and callback
 * steps read that copy, each coping with its absence. The page itself is run by
 * WebScreenController, which calls back here when its first load fails or when it has handed an
 * SDK-scheme link to the bridge. Each way of closing goes through closeOwnWindow, which finds the
 * window by its root controller.
 */
#include "sdk/ui/web_popup_controller.h"

#include <cmath>
#include <regex>

#include "platform/foundation/url.h"
#include "platform/uikit/button.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/text_values.h"
#include "sdk/log/logger.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

// The login status that closing a popup leaves alone; closeTapped sets any other status to 0.
constexpr unsigned kPopupLoggedInStatus = 3;

const UiStrings& popupStrings() { return SdkRuntimeState::shared().strings().view<UiStrings>(); }

// Takes the loose forms a flag may arrive in: true, a non-zero number, or a text that
// textBoolValue reads. Null, arrays and objects count as false.
bool popupFlagValue(const platform::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return textBoolValue(value.get<std::string>());
  return false;
}

// A wanted size: a number or a numeric text; anything else (and a negative or non-finite
// value) is 0, the screen's.
double popupSizeValue(const platform::Json& value) {
  double size = 0;
  if (value.is_number()) size = value.get<double>();
  else if (value.is_string()) size = textDoubleValue(value.get<std::string>());
  // The finite check keeps NaN and infinity out of the layout sums. A width of -4 becomes 0 here,
  // which cardFrame then replaces with the container's width.
  return std::isfinite(size) && size > 0 ? size : 0;
}

// The result points into `object`, so it must not outlive it. A non-object gives null, which is
// why a "size" that is a plain number is simply ignored.
const platform::Json* popupMember(const platform::Json& object, const std::string& key) {
  if (key.empty() || !object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<WebPopupOptions> optionsFromJson(const platform::Json& popup) {
  if (popup.is_string()) {
    const std::string url = popup.get<std::string>();
    if (!WebPopupController::isPopupUrl(url)) return std::nullopt;
    WebPopupOptions options;
    options.url = url;
    return options;
  }
  if (!popup.is_object()) return std::nullopt;
  const UiStrings& s = popupStrings();
  const platform::Json* url = popupMember(popup, s.popupUrlKey());
  // The type test comes before the text is read, so a number or a nested object under the URL key
  // refuses the whole popup.
  if (!url || !url->is_string() || !WebPopupController::isPopupUrl(url->get<std::string>())) return std::nullopt;
  WebPopupOptions options;
  options.url = url->get<std::string>();
  if (const platform::Json* size = popupMember(popup, s.popupSizeKey())) {
    if (const platform::Json* w = popupMember(*size, s.popupWidthKey())) options.width = popupSizeValue(*w);
    if (const platform::Json* h = popupMember(*size, s.popupHeightKey())) options.height = popupSizeValue(*h);
  }
  auto flag = [&](const std::string& key) {
    const platform::Json* value = popupMember(popup, key);
    return value && popupFlagValue(*value);
  };
  options.transparent = flag(s.popupTransparentKey());
  options.showClose = flag(s.popupShowCloseKey());
  options.closeOnOutsideTouch = flag(s.popupCloseOnOutsideTouchKey());
  return options;
}

}  // namespace

WebPopupController::WebPopupController() = default;

// The pattern must match the whole text, so a space or an underscore in the scheme already fails.
// It still lets through other schemes and an empty remainder; the parsed scheme and host rule
// those out.
bool WebPopupController::isPopupUrl(const std::string& text) {
  static const std::regex pattern("[a-zA-Z]+://[^\\s]*");
  if (!std::regex_match(text, pattern)) return false;
  auto url = platform::Url::parse(text);
  return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

// The pointer form of any_cast gives null for another type instead of throwing. It matches exact
// types only: a `const char*` in the params describes no popup.
std::optional<WebPopupOptions> WebPopupController::optionsFrom(const std::any& params) {
  if (const auto* json = std::any_cast<platform::Json>(&params)) return optionsFromJson(*json);
  if (const auto* text = std::any_cast<std::string>(&params)) return optionsFromJson(platform::Json(*text));
  if (const auto* request = std::any_cast<WebPopupRequest>(&params)) {
    auto options = optionsFromJson(request->popup);
    if (options) options->callback = request->callback;
    return options;
  }
  return std::nullopt;
}

void WebPopupController::viewDidLoad() {
  WebScreenController::viewDidLoad();
  // The base has run first, so its web view normally exists by now and setPageUrl below starts the
  // load at once.
  options_ = optionsFrom(params());
  if (!options_) {
    // The router refuses such params before a popup is made; a popup made some other way
    // shows nothing and closes itself.
    SDK_LOG(kLogLevelWarning, this, popupParamsRefusedLogFormat);
    closeOwnWindow();
    return;
  }
  view()->setBackgroundColor(options_->transparent ? platform::Color{0, 0, 0, 0} : platform::Color{0, 0, 0, 1});
  setPageUrl(options_->url);
}

// Each axis falls back on its own. In a 390 × 844 container, a wanted 300 × 200 gives x = 195 -
// 150 = 45 and y = 422 - 100 = 322, while a wanted 5000 × 200 gives 390 × 200.
platform::Rect WebPopupController::cardFrame(const platform::Rect& bounds) {
  double wantedWidth = options_ ? options_->width : 0;
  double wantedHeight = options_ ? options_->height : 0;
  double width = wantedWidth > 0 && wantedWidth < bounds.width() ? wantedWidth : bounds.width();
  double height = wantedHeight > 0 && wantedHeight < bounds.height() ? wantedHeight : bounds.height();
  return {bounds.midX() - width / 2, bounds.midY() - height / 2, width, height};
}

void WebPopupController::viewDidLayoutSubviews() {
  WebScreenController::viewDidLayoutSubviews();
  auto v = viewIfLoaded();
  if (!v || !webView()) return;
  platform::Rect bounds = v->bounds();
  auto container = v->superview();
  platform::Size screen = container ? container->bounds().size : bounds.size;
  // One smaller side is enough to make the popup a card, and the page then ignores the safe area.
  if (bounds.width() < screen.width || bounds.height() < screen.height) {
    webView()->setFrame(bounds);
    return;
  }
  platform::EdgeInsets insets;
  if (auto key = WindowManager::shared().currentKeyWindow()) insets = key->safeAreaInsets();
  // With insets of 47 above and 34 below, a page in an 844-point view starts at 47 and is 763
  // high. The clamp keeps a size from going negative when the insets exceed the view.
  webView()->setFrame({bounds.minX() + insets.left, bounds.minY() + insets.top,
                       std::max(0.0, bounds.width() - insets.left - insets.right),
                       std::max(0.0, bounds.height() - insets.top - insets.bottom)});
}

void WebPopupController::viewDidAppear(bool animated) {
  WebScreenController::viewDidAppear(animated);
  if (options_ && options_->showClose) showCloseButton();
}

void WebPopupController::showCloseButton() {
  auto v = viewIfLoaded();
  if (!v) return;
  closeButton()->setHidden(false);
  // The web view is a subview of the same view, so the button has to come to the front to be seen
  // and touched.
  v->bringSubviewToFront(closeButton().get());
}

void WebPopupController::firstLoadFailed() { showCloseButton(); }

void WebPopupController::didHandOverSdkUrl(const std::string&, const std::string& host) {
  if (!options_ || !options_->callback) return;
  // Copied out before the window closes, so the call below does not depend on this popup or its
  // options_ still being there.
  auto callback = options_->callback;
  closeOwnWindow();
  const std::string& success = popupStrings().popupSuccessHost();
  // An empty success host in the string table reports false, even for a link that has no host.
  callback(!success.empty() && host == success);
}

void WebPopupController::touchesOutside(const platform::TouchList& touches, const platform::Event& event) {
  WebScreenController::touchesOutside(touches, event);
  if (options_ && options_->closeOnOutsideTouch) closeTapped();
}

void WebPopupController::closeTapped() {
  // The base closes the top window; this popup closes its own (it may not be on top, or
  // may be detached), and leaves the login status as the base does.
  closeOwnWindow();
  if (SdkRuntimeState* state = SdkRuntimeState::current(); state && state->loginStatus() != kPopupLoggedInStatus) state->setLoginStatus(0);
}

void WebPopupController::closeOwnWindow() {
  WindowManager& windows = WindowManager::shared();
  platform::ViewController* nav = navigationController();
  // Inside a navigation controller, that controller is the window's root, not this popup. The
  // shared pointer also keeps the root alive until the close call returns.
  std::shared_ptr<platform::ViewController> root = nav ? nav->shared_from_this() : shared_from_this();
  for (const auto& window : windows.detachedWindows()) {
    if (window->rootViewController() == root) {
      windows.tearDownWindow(*window);
      // Leaves the loop at once, because tearing the window down may change the list being walked.
      return;
    }
  }
  windows.dismissController(root);
}

}  // namespace sdk
