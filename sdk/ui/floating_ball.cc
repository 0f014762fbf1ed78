/*
 * Keeps one set of views for the object's whole life and puts them into a fresh window at the
 * first show after a hide. Showing measures the screen, places the ball, docks it and starts the
 * idle timer; a drag stops that timer, and its release leads back to docking or to the hide
 * question. Docking, clamping and the hide zone read the stored screen rectangle and insets, so
 * these must be computed before anything is placed, and again after a rotation. The snapping flag
 * ties the parts together: while a docking animation runs, drags do not move the ball.
 */
#include "sdk/ui/floating_ball.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/font.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/impact_feedback_generator.h"
#include "platform/uikit/label.h"
#include "platform/uikit/scene.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/value_utils.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/device_traits.h"
#include "sdk/ui/full_screen_host_controller.h"
#include "sdk/ui/pass_through_window.h"
#include "sdk/ui/remote_image_loader.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

using platform::Point;
using platform::Rect;

// Holds until the first layoutHideZone(), which replaces it with half the zone's side.
constexpr double kZoneInitialCornerRadius = 20;
constexpr double kLabelWidth = 80;
constexpr double kLabelHeight = 40;
// A hint that wraps to more lines than 40 points hold grows about its centre up to this
// height, which both zone shapes still show whole.
constexpr double kLabelMaxHeight = 60;
constexpr double kLabelFontSize = 14;
// The hide zone's size and corner radius, and the label's centre in it.
constexpr double kPortraitZoneSide = 240;
// Half of either side becomes the corner radius, 120 in portrait and 90 in landscape, which turns
// the square into a disc.
constexpr double kLandscapeZoneSide = 180;

// The ball view: a plain view under its own class name, so the toolkit's tools name it.
class BallView final : public platform::View {
 public:
  std::string_view className() const override { return "FloatingBall"; }
};

// Null when no window scene is active in the foreground; createWindow() then falls back to the
// application's key window and the screen bounds.
platform::WindowScene* firstActiveWindowScene(platform::Application& app) {
  for (const auto& scene : app.connectedScenes())
    if (scene->activationState() == platform::SceneActivationState::foregroundActive)
      if (auto* ws = scene->asWindowScene()) return ws;
  return nullptr;
}

// Checks the outcome of the request and, if the window is still not key, makes the change
// directly.
void makeKey(platform::Window& window) {
  window.makeKeyWindow();
  if (!window.isKeyWindow()) window.becomeKeyWindow();
}

}  // namespace

// Builds the views and their gestures without a window, a position or an icon; createWindow() adds
// those at show time. The zone's hint is read and measured here once.
FloatingBall::FloatingBall(platform::Environment& env) : env_(env) {
  // The application (and its animation engine) must outlive the ball's views: shared
  // objects go newest first.
  env_.shared<platform::Application>().animations();
  ball_ = std::make_shared<BallView>();
  ball_->setAccessibilityIdentifier(kBallIdentifier);

  iconView_ = std::make_shared<platform::ImageView>();
  iconView_->setContentMode(platform::ContentMode::scaleAspectFit);
  iconView_->setAutoresizingMask(platform::flexibleSize);
  ball_->addSubview(iconView_);

  badgeDot_ = std::make_shared<platform::View>(Rect{0, 0, kBadgeSize, kBadgeSize});
  badgeDot_->setBackgroundColor(platform::colors::red);
  badgeDot_->setCornerRadius(kBadgeSize / 2);
  // The dot stays hidden until a message's type asks for it, and enters the ball in
  // createWindow().
  badgeDot_->setHidden(true);

  hideZone_ = std::make_shared<platform::View>();
  hideZone_->setAccessibilityIdentifier(kHideZoneIdentifier);
  hideZone_->setBackgroundColor(platform::colors::withAlpha(platform::colors::black, kZoneAlpha));
  hideZone_->setClipsToBounds(true);
  // The zone sits in the window for as long as the ball is shown; alpha alone makes it appear
  // during a drag.
  hideZone_->setAlpha(0);
  hideZone_->setCornerRadius(kZoneInitialCornerRadius);
  // Only a picture: a touch on it (while it fades) belongs to the game, never to the zone.
  hideZone_->setUserInteractionEnabled(false);
  hideZoneLabel_ = std::make_shared<platform::Label>(Rect{0, 0, kLabelWidth, kLabelHeight});
  hideZoneLabel_->setNumberOfLines(0);
  hideZoneLabel_->setTextColor(platform::colors::white);
  hideZoneLabel_->setTextAlignment(platform::TextAlignment::center);
  hideZoneLabel_->setFont(platform::Font::system(kLabelFontSize));
  hideZoneLabel_->setText(env_.shared<SdkRuntimeState>().uiTexts().view<UiLayerTexts>().ballHideZoneText());
  // Rounded up so that a fraction of a point does not clip the last line. A needed height of 17
  // becomes 40, 50.2 becomes 51 and 68 is held at 60. The origin does not matter here, as
  // layoutHideZone() sets the label's centre.
  const double needed = std::ceil(hideZoneLabel_->sizeThatFits({kLabelWidth, 0}).height);
  hideZoneLabel_->setFrame({0, 0, kLabelWidth, std::clamp(needed, kLabelHeight, kLabelMaxHeight)});
  hideZone_->addSubview(hideZoneLabel_);

  ball_->addGestureRecognizer(std::make_shared<platform::PanGestureRecognizer>(
      anchor_.bind([this](platform::GestureRecognizer& g) { onPan(g); })));
  ball_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>(
      anchor_.bind([this](platform::GestureRecognizer& g) {
        // Acting on the ended state alone gives one call to the handler per tap.
        if (g.state() == platform::GestureState::ended) onTap();
      })));

  orientationObserver_ = platform::ScopedObserver(
      env_.notificationCenter(), platform::Application::didChangeStatusBarOrientationNotification, nullptr,
      anchor_.bind([this](const platform::Notification&) { onOrientationChange(); }));
}

FloatingBall::~FloatingBall() = default;

// Defined here because the conversion to a plain window pointer needs the full PassThroughWindow
// type, which the header only declares.
std::shared_ptr<platform::Window> FloatingBall::ballWindow() const { return window_; }

// ---- showing and hiding -------------------------------------------------------------

void FloatingBall::showDefault() {
  SdkRuntimeState& state = env_.shared<SdkRuntimeState>();
  platform::ImagePtr image = bundleImage(env_, state.strings().view<UiStrings>().ballDefaultIconName());
  std::optional<std::string> url;
  // Without a configuration, or with a blank address, the url stays empty and applyIcon() uses the
  // bundle's image.
  if (const auto& config = state.serverConfig(); config && config->ballConfig && isNotBlank(config->ballConfig->iconUrl))
    url = config->ballConfig->iconUrl;
  show(std::move(image), std::move(url));
}

void FloatingBall::show(platform::ImagePtr image, std::optional<std::string> imageUrl) {
  // The work is posted, so ballWindow() can still be null right after show() returns. The lambda
  // is mutable so that the captured image and address can be moved out.
  env_.mainLoop().async(anchor_.bind([this, image = std::move(image), imageUrl = std::move(imageUrl)]() mutable {
    // Stored before createWindow(), whose applyIcon() reads both.
    image_ = std::move(image);
    imageUrl_ = std::move(imageUrl);
    // The order counts: createWindow() gives key status back, computeInsets() then reads the key
    // window, and the start centre and the zone are derived from the rectangle it stores.
    if (!window_) {
      createWindow();
      computeInsets();
      ball_->setCenter(startCenter());
      layoutHideZone();
    }
    // Making the window visible this way also makes it key, so key status has to be handed back
    // straight after.
    window_->makeKeyAndVisible();
    handBackKeyStatus();
    applyBadgeType();
    snapToEdge(true);
    startIdleTimer();
  }));
}

void FloatingBall::createWindow() {
  platform::Application& app = env_.shared<platform::Application>();
  platform::WindowScene* scene = firstActiveWindowScene(app);
  std::shared_ptr<platform::Window> game;
  // The game's window is looked up before the ball's own window exists, so the ball's cannot be
  // picked by mistake.
  if (scene) {
    auto windows = scene->windows();
    if (!windows.empty()) game = windows.front();
  }
  if (!game) game = app.keyWindow();
  // Held weakly, so the ball does not keep the game's window alive; handBackKeyStatus() has a
  // fallback for when it is gone.
  gameWindow_ = game;

  // The scene came as a raw pointer, so shared ownership is recovered from the object itself.
  // Without an active scene the window is sized from the screen.
  window_ = scene ? std::make_shared<PassThroughWindow>(
                        std::static_pointer_cast<platform::WindowScene>(scene->shared_from_this()))
                  : std::make_shared<PassThroughWindow>(app.screenBounds());
  window_->setBackgroundColor(platform::colors::clear);
  window_->setClipsToBounds(true);
  window_->setWindowLevel(platform::WindowLevel::alert + kWindowLevelOffset);
  window_->setRootViewController(std::make_shared<FullScreenHostController>());
  window_->setHidden(false);
  // Key status taken on while being shown is given up at once, so that input keeps going to the
  // game or the SDK's screen.
  if (window_->isKeyWindow()) window_->resignKeyWindow();
  handBackKeyStatus();

  // A docking animation cut short by the last hide must not keep the new window's ball
  // from docking or dragging.
  ball_->removeAllAnimations();
  iconView_->removeAllAnimations();
  isSnapping_ = false;
  nearZone_ = inZone_ = overZoneAtRelease_ = false;
  // With no current edge, the next snapToEdge() cannot take its early return for a ball near its
  // target, so the edge and the dot's place are set afresh.
  currentEdge_ = none;

  // Added after the icon, so the dot is drawn above it.
  ball_->addSubview(badgeDot_);
  // Reset before the frame is set: under a scale, a 60-point frame would give the ball bounds of
  // another size.
  ball_->setTransform(platform::Transform::identity());
  ball_->setFrame({0, 0, kBallSize, kBallSize});
  applyIcon();
  iconView_->setFrame(ball_->bounds());
  window_->addSubview(ball_);
  // Added after the ball, so the zone covers it where they overlap; since the zone takes no
  // touches, the ball can still be grabbed there.
  window_->addSubview(hideZone_);
}

void FloatingBall::applyIcon() {
  // A usable address wins over the image given to show(); the bundle's default icon is then the
  // placeholder for a failed load.
  if (isNotBlank(imageUrl_)) {
    RemoteImageOptions options;
    options.placeholder = bundleImage(env_, env_.shared<SdkRuntimeState>().strings().view<UiStrings>().ballDefaultIconName());
    options.placeholderOnlyAfterFailure = true;
    env_.shared<RemoteImageLoader>().setImage(iconView_, *imageUrl_, std::move(options));
  } else {
    // Stops a load begun for an earlier address, whose late result would replace the image set
    // next.
    env_.shared<RemoteImageLoader>().cancelImageLoad(*iconView_);
    iconView_->setImage(image_);
  }
}

void FloatingBall::handBackKeyStatus() {
  WindowManager& manager = env_.shared<WindowManager>();
  const auto& stack = manager.presentationStack();
  // The top of the stack is at its back, hence the reverse walk. A hidden window is passed over,
  // and the first visible one ends the search.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->isHidden()) continue;
    makeKey(**it);
    return;
  }
  if (auto game = gameWindow_.lock()) {
    makeKey(*game);
    return;
  }
  // The remembered window is gone: the manager's idea of the game's window, unless that
  // is the ball's own.
  if (auto game = manager.gameWindow(); game && game != window_) makeKey(*game);
}

void FloatingBall::hide() {
  env_.mainLoop().async(anchor_.bind([this] {
    // Cancelled even when there is no window, so that no tuck-in is left pending.
    idleTimer_.cancel();
    // A second hide in a row ends here.
    if (!window_) return;
    if (window_->isKeyWindow()) window_->resignKeyWindow();
    window_->setHidden(true);
    // The ball and the zone leave the window before it is released, ready to be added to the next
    // one.
    ball_->removeFromSuperview();
    hideZone_->removeFromSuperview();
    window_->setRootViewController(nullptr);
    window_.reset();
  }));
}

void FloatingBall::setTapHandler(TapHandler handler) { tapHandler_ = std::move(handler); }

// ---- badge --------------------------------------------------------------------------

void FloatingBall::setBadgeMessage(const platform::Json& message) {
  // Dropping the message leaves the dot as it stands; from then on a tap hands the handler null.
  if (message.is_null()) {
    badgeMessage_.reset();
    return;
  }
  if (!message.is_object()) return;
  badgeMessage_ = message;
  if (window_) applyBadgeType();
}

void FloatingBall::applyBadgeType() {
  if (!badgeMessage_) return;
  const UiStrings& strings = env_.shared<SdkRuntimeState>().strings().view<UiStrings>();
  auto it = badgeMessage_->find(strings.ballBadgeTypeKey());
  // A message without a type, or with one that is not a string, leaves the dot unchanged.
  if (it == badgeMessage_->end() || !it->is_string()) return;
  // The reference points into the stored message, which nothing in this method changes.
  const std::string& type = it->get_ref<const std::string&>();
  if (type == strings.ballBadgeShowValue() || type == strings.ballBadgeShowUntilTappedValue())
    badgeDot_->setHidden(false);
  else if (type == strings.ballBadgeHideValue())
    badgeDot_->setHidden(true);
}

void FloatingBall::onTap() {
  TapHandler handler = tapHandler_;  // the handler may replace itself
  if (!badgeMessage_) {
    // Without a stored message the handler still runs, with null as its payload.
    if (handler) handler(platform::Json());
    return;
  }
  const UiStrings& strings = env_.shared<SdkRuntimeState>().strings().view<UiStrings>();
  // Works on a copy, because the handler may call setBadgeMessage() and replace the stored message
  // while the iterators below are in use.
  platform::Json message = *badgeMessage_;
  if (handler) {
    auto payload = message.find(strings.ballBadgePayloadKey());
    // A message that lacks the payload key also gives the handler null.
    handler(payload == message.end() ? platform::Json() : *payload);
  }
  auto type = message.find(strings.ballBadgeTypeKey());
  if (type != message.end() && type->is_string() &&
      type->get_ref<const std::string&>() == strings.ballBadgeShowUntilTappedValue()) {
    badgeDot_->setHidden(true);
    // A message that came in from inside the handler is newer: it stays.
    if (badgeMessage_ == message) badgeMessage_.reset();
  }
}

// ---- geometry -----------------------------------------------------------------------

bool FloatingBall::isLandscape() const {
  return platform::isLandscape(env_.shared<platform::Application>().statusBarOrientation());
}

// For a 390 by 844 screen with insets of 37 at the top, 15 at the bottom and 5 at the sides, this
// gives the origin (5, 37) and a size of 380 by 792.
Rect FloatingBall::allowedRect() const {
  const platform::EdgeInsets& in = screenInsets_;
  return {screenRect_.minX() + in.left, screenRect_.minY() + in.top, screenRect_.width() - in.left - in.right,
          screenRect_.height() - in.top - in.bottom};
}

void FloatingBall::computeInsets() {
  platform::Application& app = env_.shared<platform::Application>();
  auto key = env_.shared<WindowManager>().currentKeyWindow();
  // The key window's bounds come first; the whole screen stands in when there is no key window.
  screenRect_ = key ? key->bounds() : app.screenBounds();
  // Cleared before the early return, so a device without screen insets does not keep older values.
  screenInsets_ = {};
  if (!hasScreenInsets()) return;
  platform::EdgeInsets s = key ? key->safeAreaInsets() : app.device().safeAreaInsets;
  // One side takes the safe-area inset less 10, which lets the ball reach 10 points into that
  // area; the others get fixed distances. In portrait, a top safe area of 47 gives 37. In an
  // unknown orientation the safe area is used unchanged.
  switch (app.statusBarOrientation()) {
    case platform::InterfaceOrientation::portrait: screenInsets_ = {s.top - 10, 5, 15, 5}; break;
    case platform::InterfaceOrientation::portraitUpsideDown: screenInsets_ = {15, 5, s.bottom - 10, 5}; break;
    case platform::InterfaceOrientation::landscapeRight: screenInsets_ = {5, s.right - 10, 15, 5}; break;
    case platform::InterfaceOrientation::landscapeLeft: screenInsets_ = {5, 5, 15, s.left - 10}; break;
    case platform::InterfaceOrientation::unknown: screenInsets_ = s; break;
  }
}

void FloatingBall::layoutHideZone() {
  double w = screenRect_.width();
  double h = screenRect_.height();
  // Laid out at identity, so the frame is the zone's own square.
  platform::Transform transform = hideZone_->transform();
  hideZone_->setTransform(platform::Transform::identity());
  if (isLandscape()) {
    // The lower half lies below the screen. At 844 by 390 the frame starts at (332, 300), leaving
    // a half disc 180 wide and 90 high in view.
    hideZone_->setFrame({(w - kLandscapeZoneSide) / 2, h - kLandscapeZoneSide / 2, kLandscapeZoneSide, kLandscapeZoneSide});
    hideZone_->setCornerRadius(kLandscapeZoneSide / 2);
    // The middle of the visible half.
    hideZoneLabel_->setCenter({90, 45});
  } else {
    // Centred on the screen's bottom-right corner, so a quarter shows. At 390 by 844 the frame
    // starts at (270, 724), and 120 by 120 points of it are on the screen.
    hideZone_->setFrame({w - kPortraitZoneSide / 2, h - kPortraitZoneSide / 2, kPortraitZoneSide, kPortraitZoneSide});
    hideZone_->setCornerRadius(kPortraitZoneSide / 2);
    // At 80 wide, the label spans 40 to 120 in the zone and ends right at the screen's edge;
    // further left it would run into the curve.
    hideZoneLabel_->setCenter({80, 60});
  }
  // A zone that a drag has scaled keeps its scale through a rotation.
  hideZone_->setTransform(transform);
}

Point FloatingBall::startCenter() const {
  const UiStrings& strings = env_.shared<SdkRuntimeState>().strings().view<UiStrings>();
  // A stored position is used if its text parses as a point; missing or unreadable text falls
  // through to the default.
  if (auto text = env_.shared<platform::UserDefaults>().string(strings.ballStartPositionKey()))
    if (auto point = platform::pointFromString(*text)) return *point;
  Rect allowed = allowedRect();
  // Matches the right edge's docking target at mid-height. An allowed rectangle from 5 to 385
  // gives x = 385 - 30 - 10 = 345.
  return {allowed.maxX() - kHalfBall - edgeMargin_, allowed.midY()};
}

// With an allowed rectangle from x = 5 to 385, the centre stays within 35 to 355. The lower limit
// is applied last, so in a rectangle narrower than the ball the left and top limits win;
// std::clamp would be undefined there, with its limits crossed.
Point FloatingBall::clamp(Point c) const {
  Rect a = allowedRect();
  c.x = std::max(std::min(c.x, a.maxX() - kHalfBall), a.minX() + kHalfBall);
  c.y = std::max(std::min(c.y, a.maxY() - kHalfBall), a.minY() + kHalfBall);
  return c;
}

// Moves the centre along one axis and keeps the ball's present place on the other, so it docks
// straight across. For the left edge of a rectangle starting at 5, x becomes 5 + 30 + 10 = 45.
Point FloatingBall::dockingTarget(Edge edge) const {
  Rect a = allowedRect();
  Point c = ball_->center();
  switch (edge) {
    case top: c.y = a.minY() + kHalfBall + edgeMargin_; break;
    case left: c.x = a.minX() + kHalfBall + edgeMargin_; break;
    case right: c.x = a.maxX() - kHalfBall - edgeMargin_; break;
    case bottom: c.y = a.maxY() - kHalfBall - edgeMargin_; break;
    case none: break;
  }
  return clamp(c);
}

// The dot is centred on a corner of the ball's square: bottom right when docked to the top, top
// right for left and bottom, top left for right and for no edge.
Point FloatingBall::badgeCenter(Edge edge) {
  switch (edge) {
    case top: return {kBallSize, kBallSize};
    case left:
    case bottom: return {kBallSize, 0};
    case right:
    case none: break;
  }
  return {0, 0};
}

// ---- docking and tucking in ---------------------------------------------------------

void FloatingBall::snapToEdge(bool animated) {
  if (!snapEnabled_ || !window_) return;
  // An animated call during a docking animation is dropped; one without animation still goes
  // through and places the ball at once.
  if (isSnapping_ && animated) return;
  Rect a = allowedRect();
  Point c = ball_->center();
  // Compared in single precision, as the layout engine keeps them; ties go to the
  // earlier side.
  const float distances[] = {static_cast<float>(c.x - a.minX()), static_cast<float>(a.maxX() - c.x),
                             static_cast<float>(c.y - a.minY()), static_cast<float>(a.maxY() - c.y)};
  const Edge sides[] = {left, right, top, bottom};
  int best = 0;
  // The strict comparison is what keeps the earlier side on a tie. A centre at (100, 433) in a
  // rectangle at (5, 37) sized 380 by 792 has distances 95, 285, 396 and 396, so left wins.
  for (int i = 1; i < 4; ++i)
    if (distances[i] < distances[best]) best = i;
  Edge winner = sides[best];
  if (winner == currentEdge_) {
    Point target = dockingTarget(winner);
    // A tucked ball stands a full edge margin from its target, 10 by default, which exceeds the
    // tolerance of 5, so docking brings it out again.
    if (std::hypot(target.x - c.x, target.y - c.y) < kSnapTolerance) return;
  }
  currentEdge_ = winner;
  Point target = dockingTarget(winner);
  Point badge = badgeCenter(winner);
  // A ball that already stands on the target (a fresh window's start centre is the
  // right edge's target) takes the edge at once: an animation that moves nothing would
  // only keep the player's first drag from moving the ball.
  if (!animated || (target.x == c.x && target.y == c.y)) {
    ball_->setCenter(target);
    badgeDot_->setCenter(badge);
    return;
  }
  // Set before the animation starts, so that onPan() ignores a drag beginning while the ball
  // travels. The completion clears it whether the animation finished or was cut short.
  isSnapping_ = true;
  platform::View::animate(
      kAnimationDuration,
      [&] {
        ball_->setCenter(target);
        badgeDot_->setCenter(badge);
      },
      anchor_.bind([this](bool) { isSnapping_ = false; }));
}

void FloatingBall::startIdleTimer() {
  if (idleSeconds_ <= 0 || !window_) return;
  // Restarts the full wait, so at most one tuck-in is pending.
  idleTimer_.cancel();
  idleTimer_ = env_.mainLoop().scheduleTimer(idleSeconds_, false, anchor_.bind([this] { tuckIn(); }));
}

// Shifts the docked ball by the edge margin, closing the gap to the allowed rectangle. Docked
// right with a limit of 385, the frame runs from 315 to 375 and moves to 325 to 385. With no edge
// the ball just fades.
void FloatingBall::tuckIn() {
  Rect frame = ball_->frame();
  switch (currentEdge_) {
    case top: frame.origin.y -= edgeMargin_; break;
    case left: frame.origin.x -= edgeMargin_; break;
    case right: frame.origin.x += edgeMargin_; break;
    case bottom: frame.origin.y += edgeMargin_; break;
    case none: break;
  }
  platform::View::animate(kAnimationDuration, [&] {
    iconView_->setAlpha(kTuckedAlpha);
    ball_->setFrame(frame);
  });
}

// ---- touches ------------------------------------------------------------------------

void FloatingBall::animateZone(double alpha, double scale) {
  platform::AnimationOptions options;
  options.duration = kAnimationDuration;
  // A drag that crosses the border again in mid-fade continues from what is on the screen instead
  // of jumping.
  options.beginFromCurrentState = true;
  platform::View::animate(options, [&] {
    // A negative alpha means that only the scale changes.
    if (alpha >= 0) hideZone_->setAlpha(alpha);
    hideZone_->setTransform(scale == 1 ? platform::Transform::identity() : platform::Transform::scale(scale));
  });
}

void FloatingBall::onPan(platform::GestureRecognizer& recognizer) {
  auto& pan = static_cast<platform::PanGestureRecognizer&>(recognizer);
  platform::GestureState state = pan.state();
  bool last = state == platform::GestureState::ended || state == platform::GestureState::cancelled;
  // A drag that began during a docking animation is ignored to its end: its later moves
  // would start from a centre it never read.
  if (state == platform::GestureState::began) ignoringPan_ = isSnapping_;
  if (ignoringPan_) {
    if (last) ignoringPan_ = false;
    return;
  }
  if (isSnapping_) {
    // A release while an orientation change docks the ball: the zone must not stay up.
    if (last) {
      fadeOutZone();
      nearZone_ = inZone_ = overZoneAtRelease_ = false;
    }
    return;
  }
  switch (state) {
    case platform::GestureState::began:
      // The pan's translation counts from the start of the drag, so each move is added to this
      // centre and not to the latest one.
      dragStartCenter_ = ball_->center();
      // A tuck-in under way or already finished is undone: the icon is opaque again while held.
      iconView_->removeAllAnimations();
      iconView_->setAlpha(1);
      // Otherwise the ball could tuck itself in under the player's finger.
      idleTimer_.cancel();
      nearZone_ = inZone_ = overZoneAtRelease_ = false;
      ball_->removeAllAnimations();
      hideZone_->removeAllAnimations();
      hideZone_->setAlpha(0);
      hideZone_->setTransform(platform::Transform::identity());
      break;
    case platform::GestureState::changed: {
      // Measured in the superview's coordinates, the same ones the ball's centre uses. From (345,
      // 433), a translation of (-100, 50) leads to (245, 483) before clamping.
      Point t = pan.translation(ball_->superview().get());
      panChanged(clamp({dragStartCenter_.x + t.x, dragStartCenter_.y + t.y}));
      break;
    }
    case platform::GestureState::ended:
    // A cancelled drag ends like a release, so the ball is not left undocked in the middle of the
    // screen.
    case platform::GestureState::cancelled: panEnded(); break;
    default: break;
  }
}

void FloatingBall::panChanged(Point center) {
  ball_->setCenter(center);
  // The frame includes the zone's scale: 240 points become 288 at 1.2 and 312 at 1.3. The test
  // areas therefore grow once entered, and a ball trembling on the border does not switch back and
  // forth.
  Rect zone = hideZone_->frame();
  double vertical = isLandscape() ? kNearZoneLandscapeMargin : kNearZonePortraitMargin;
  Rect near{zone.minX() - kNearZoneSideMargin, zone.minY() - vertical, zone.width() + 2 * kNearZoneSideMargin,
            zone.height() + 2 * vertical};
  bool isNear = near.contains(center);
  // Acts on a crossing alone; otherwise each move would start the fade anew.
  if (isNear != nearZone_) {
    nearZone_ = isNear;
    if (isNear)
      animateZone(1, kNearZoneScale);
    else
      animateZone(0, 1);
  }
  // The whole square counts, including the corners outside the visible disc.
  bool inside = zone.contains(center);
  if (inside && !inZone_) {
    // One tap of feedback per entry, since inZone_ then stays set until the ball leaves.
    platform::ImpactFeedbackGenerator(platform::ImpactStyle::medium).impactOccurred();
    inZone_ = true;
    animateZone(-1, kInZoneScale);
  } else if (!inside && inZone_) {
    hideZone_->setTransform(platform::Transform::scale(kNearZoneScale));
    inZone_ = false;
  }
  // Kept for panEnded(), which receives no position of its own.
  overZoneAtRelease_ = inside;
}

// Changes the picture only; the callers reset the zone flags themselves.
void FloatingBall::fadeOutZone() {
  platform::View::animate(kAnimationDuration, [&] {
    hideZone_->setAlpha(0);
    hideZone_->setTransform(platform::Transform::identity());
  });
}

void FloatingBall::panEnded() {
  fadeOutZone();
  // Read before the next line clears it.
  bool offerHide = overZoneAtRelease_;
  nearZone_ = inZone_ = overZoneAtRelease_ = false;
  if (!offerHide) {
    snapToEdge(true);
    startIdleTimer();
    return;
  }
  const UiLayerTexts& texts = env_.shared<SdkRuntimeState>().uiTexts().view<UiLayerTexts>();
  // Until the player answers, the ball stays where it was dropped and the idle timer stays off, as
  // the drag cancelled it.
  AlertView::showAlert({}, texts.ballHideAlertMessage(), {texts.ballKeepButtonTitle(), texts.ballHideButtonTitle()},
                       anchor_.bind([this](int index) {
                         // Index 1 is the second title, the hide button; any other answer docks
                         // the ball and restarts the timer.
                         if (index == 1) {
                           hide();
                           return;
                         }
                         snapToEdge(true);
                         startIdleTimer();
                       }));
}

void FloatingBall::onOrientationChange() {
  // Nothing to do while hidden: the next show measures the screen for its new window.
  if (!window_) return;
  // Comes first, because the zone's layout and the docking both read the rectangle it stores.
  computeInsets();
  layoutHideZone();
  snapToEdge(true);
}

}  // namespace sdk
