/*
 * Shows a web page in a panel at the bottom edge in portrait or the left edge in landscape, with a
 * handle strip along its inner side, and slides it out when a touch lands outside. Sizing runs in
 * steps: the server's figure is read, turned into points, widened for the notch and placed on the
 * screen. The layout pass repeats the first two steps to give the page its depth without the notch
 * allowance. The floating ball is hidden on load and its return is considered once, when the panel
 * first disappears.
 */
#include "sdk/ui/user_centre_panel_controller.h"

#include <cmath>
#include <numbers>

#include "platform/foundation/environment.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/window.h"
#include "sdk/base/color_utils.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/net/current_account_source.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/device_traits.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

const UiStrings& panelStrings() { return SdkRuntimeState::shared().strings().view<UiStrings>(); }

constexpr platform::Color kPanelWhite{1, 1, 1, 1};

bool isSidewaysOrientation(platform::InterfaceOrientation o) { return platform::isLandscape(o); }

}  // namespace

UserCentrePanelController::UserCentrePanelController() = default;

// Returns the raw figure, which may still be a share of the screen. Absent, zero, negative and
// non-finite values all give the string table's default; the finite check is needed because NaN
// would pass the comparison with zero.
double UserCentrePanelController::panelSizeS() {
  SdkRuntimeState& state = SdkRuntimeState::shared();
  const auto& config = state.serverConfig();
  double s = 0;
  if (config && config->userCentre && config->userCentre->panelSize) s = *config->userCentre->panelSize;
  if (!std::isfinite(s) || s <= 0) s = panelStrings().panelDefaultSize();
  return s;
}

// With 0.4 on a 390 by 844 phone the depth is 337.6 in portrait and, with the sides swapped, in
// landscape too. A tablet takes the share of its shorter side, so the result does not change on
// rotation. Exactly 1 means one point, not the full screen.
double UserCentrePanelController::resolvedSize(const Layout& layout, double s) {
  if (s >= 1) return s;
  // Below one point the server means a share of the screen along the panel's depth.
  if (layout.tablet) return s * std::min(layout.screen.width, layout.screen.height);
  return s * (isSidewaysOrientation(layout.orientation) ? layout.screen.width : layout.screen.height);
}

// A tablet panel is a square with no allowance. On a notched phone the depth grows by the inset at
// the screen edge: 320 points with a bottom inset of 34 gives a height of 354. In landscape the
// allowance depends on which way the phone is turned.
platform::Size UserCentrePanelController::panelSize(const Layout& layout, double s) {
  s = resolvedSize(layout, s);
  if (layout.tablet) return {s, s};
  if (!isSidewaysOrientation(layout.orientation)) {
    return {layout.screen.width, s + (layout.notched ? layout.safeArea.bottom : 0)};
  }
  double width = s;
  if (layout.notched) {
    width += layout.orientation == platform::InterfaceOrientation::landscapeRight ? layout.safeArea.left
                                                                                   : kLandscapeLeftExtra;
  }
  return {width, layout.screen.height};
}

// Without a current environment the default layout is returned. A tablet never counts as notched,
// and the insets come from the key window when there is one, else from the device.
UserCentrePanelController::Layout UserCentrePanelController::currentLayout() const {
  Layout layout;
  platform::Environment* env = platform::Environment::current();
  if (!env) return layout;
  auto& app = env->shared<platform::Application>();
  layout.tablet = isPad(*env);
  layout.notched = !layout.tablet && hasScreenInsets();
  layout.orientation = app.statusBarOrientation();
  layout.screen = app.screenBounds().size;
  if (auto key = env->shared<WindowManager>().currentKeyWindow()) layout.safeArea = key->safeAreaInsets();
  else layout.safeArea = app.device().safeAreaInsets;
  return layout;
}

void UserCentrePanelController::viewDidLoad() {
  WebScreenController::viewDidLoad();
  const auto& config = SdkRuntimeState::shared().serverConfig();
  std::optional<platform::Color> colour;
  if (config && config->userCentre) colour = colorFromHex(config->userCentre->panelText);
  view()->setBackgroundColor(colour.value_or(kPanelWhite));

  strip_ = std::make_shared<platform::View>();
  strip_->setBackgroundColor(kPanelWhite);
  // Index 0 keeps the strip behind the page, which the rounded tablet strip relies on.
  view()->insertSubview(strip_, 0);
  handle_ = std::make_shared<platform::ImageView>();
  if (platform::Environment* env = platform::Environment::current())
    handle_->setImage(bundleImage(*env, panelStrings().panelHandleIconName()));
  view()->addSubview(handle_);

  // Paired with viewWillDisappear, which decides whether the ball comes back.
  FloatingBallInterface::shared().hide();

  if (const auto* url = paramsAs<platform::Json>(); url && url->is_string()) setPageUrl(url->get<std::string>());
  else if (const auto* text = paramsAs<std::string>()) setPageUrl(*text);
  else setPageUrl("");  // refused and logged: the panel stays empty and can be closed
}

// The given bounds replace the screen size, so a share is taken from the area the card is placed
// in. A 400 point tablet square in 768 by 1024 portrait bounds lands at x 184, y 624.
platform::Rect UserCentrePanelController::cardFrame(const platform::Rect& bounds) {
  Layout layout = currentLayout();
  layout.screen = bounds.size;
  platform::Size size = panelSize(layout, panelSizeS());
  if (isSidewaysOrientation(layout.orientation)) return {bounds.minX(), bounds.midY() - size.height / 2, size.width, size.height};
  return {bounds.midX() - size.width / 2, bounds.maxY() - size.height, size.width, size.height};
}

void UserCentrePanelController::viewDidLayoutSubviews() {
  WebScreenController::viewDidLayoutSubviews();
  auto v = viewIfLoaded();
  if (!v || !strip_) return;
  const UiStrings& s = panelStrings();
  const Layout layout = currentLayout();
  const platform::Rect b = v->bounds();
  Layout screenLayout = layout;
  // A share must be taken from the container, not from the card itself: 0.4 of an 844 point
  // container is 337.6, but 0.4 of the resulting card would be about 135.
  if (auto container = v->superview()) screenLayout.screen = container->bounds().size;
  const double panel =
      std::min(resolvedSize(screenLayout, panelSizeS()), isSidewaysOrientation(layout.orientation) ? b.width() : b.height());
  const double thickness = s.panelStripThickness();
  const double handleW = s.panelHandleWidth(), handleH = s.panelHandleHeight();
  if (!isSidewaysOrientation(layout.orientation)) {
    // The strip lies outside the view's bounds, above the top edge here and past the right edge in
    // landscape, so the page keeps the panel's full depth.
    strip_->setFrame({0, -thickness, b.width(), thickness});
    handle_->setTransform(platform::Transform::identity());
    handle_->setFrame({b.midX() - handleW / 2, -thickness / 2 - handleH / 2, handleW, handleH});
    if (webView()) webView()->setFrame({0, 0, b.width(), panel});
  } else {
    strip_->setFrame({b.maxX(), 0, thickness, b.height()});
    // The handle turned to the right, centred on the strip.
    handle_->setTransform(platform::Transform::identity());
    handle_->setFrame({b.maxX() + thickness / 2 - handleW / 2, b.midY() - handleH / 2, handleW, handleH});
    handle_->setTransform(platform::Transform::rotation(-std::numbers::pi / 2));
    // The page is held against the inner edge, which leaves the notch allowance free on the left.
    if (webView()) webView()->setFrame({b.maxX() - panel, 0, panel, b.height()});
  }
  if (layout.tablet) {
    // Only the outer corners are round: the strip reaches the radius into the panel,
    // behind the page, so its inner corners are covered.
    strip_->setCornerRadius(kTabletStripCornerRadius);
    // With a thickness of 20 and a radius of 10, the portrait strip would run from -20 to 10.
    platform::Rect f = strip_->frame();
    if (isSidewaysOrientation(layout.orientation)) strip_->setFrame({f.minX() - kTabletStripCornerRadius, f.minY(), f.width() + kTabletStripCornerRadius, f.height()});
    else strip_->setFrame({f.minX(), f.minY(), f.width(), f.height() + kTabletStripCornerRadius});
  }
}

void UserCentrePanelController::touchesOutside(const platform::TouchList& touches, const platform::Event& event) {
  WebScreenController::touchesOutside(touches, event);
  if (slidingOut_) return;
  auto v = viewIfLoaded();
  if (!v) return;
  // Set before the animation starts, so further touches during the slide cannot start a second one
  // or dismiss twice.
  slidingOut_ = true;
  const bool sideways = isSidewaysOrientation(currentLayout().orientation);
  const platform::Rect frame = v->frame();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  platform::View::animate(
      kSlideOutDuration,
      [&] {
        // The panel leaves through the edge it is attached to, moving by its own width or height.
        v->setTransform(sideways ? platform::Transform::translation(-frame.width(), 0)
                                 : platform::Transform::translation(0, frame.height()));
      },
      [weak](bool) {
        // The controller may be gone by the time the animation ends, hence the weak pointer.
        // Inside a navigation container the container is dismissed, otherwise the panel itself.
        auto self = weak.lock();
        if (!self) return;
        platform::ViewController* nav = self->navigationController();
        WindowManager::shared().dismissController(nav ? nav->shared_from_this() : self);
      });
}

void UserCentrePanelController::viewWillDisappear(bool animated) {
  WebScreenController::viewWillDisappear(animated);
  if (ballRestored_) return;
  // Marked even when the ball is not shown, so a later disappearance does not ask again. The ball
  // returns only if the server enables it, with an absent flag counting as off, and an account is
  // current.
  ballRestored_ = true;
  const auto& config = SdkRuntimeState::shared().serverConfig();
  const bool ballOn = config && config->ballConfig && config->ballConfig->enabled.value_or(false);
  if (ballOn && CurrentAccountSource::shared().currentAccount()) FloatingBallInterface::shared().showDefault();
}

}  // namespace sdk
