#pragma once
// The floating ball: a 60-point button above the game, in a pass-through window of its
// own (touches that miss the ball reach the game). The player drags it anywhere; on
// release it docks to the nearest edge of the screen's allowed rectangle (the screen
// minus the notch and home-indicator insets), and after a few idle seconds it fades to
// half alpha and tucks in flush with that edge. Dropping it on the hide zone that fades
// in at the bottom offers to hide it. A red dot shows the badge of the last message from
// the message channel; a tap hands the message's payload to the tap handler.
//
// The environment's FloatingBallInterface is one of these (FloatingBallInterface::create).
// The ball view, its settings, its icon and its badge message live as long as this
// object; the window exists only while the ball is shown. Main thread; show and hide
// post their work to the main queue.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/image.h"
#include "sdk/ui/floating_ball_interface.h"

namespace platform {
class Environment;
class GestureRecognizer;
class ImageView;
class Label;
class View;
class Window;
}  // namespace platform

namespace sdk {

class PassThroughWindow;

class FloatingBall final : public FloatingBallInterface {
 public:
  // The edge the ball is docked to.
  enum Edge : int { none = 0, top = 1, left = 2, right = 3, bottom = 4 };

  static constexpr double kBallSize = 60;
  static constexpr double kHalfBall = kBallSize / 2;
  static constexpr double kBadgeSize = 8;
  // Above the SDK's screen windows (status bar + 100) and their alerts.
  static constexpr double kWindowLevelOffset = 1000;
  static constexpr double kAnimationDuration = 0.3;
  static constexpr double kTuckedAlpha = 0.5;
  // A release this close to the current edge's docking target does not move the ball.
  static constexpr double kSnapTolerance = 5;
  static constexpr double kNearZoneScale = 1.2;
  static constexpr double kInZoneScale = 1.3;
  static constexpr double kZoneAlpha = 0.7;
  // How far around the hide zone the drag counts as near it (left and right; top and
  // bottom in portrait; top and bottom in landscape).
  static constexpr double kNearZoneSideMargin = 280;
  static constexpr double kNearZonePortraitMargin = 280;
  static constexpr double kNearZoneLandscapeMargin = 100;

  // The accessibility identifiers of the ball and of the hide zone.
  static constexpr const char* kBallIdentifier = "floatingBall";
  static constexpr const char* kHideZoneIdentifier = "floatingBallHideZone";

  explicit FloatingBall(platform::Environment& env);
  ~FloatingBall() override;
  FloatingBall(const FloatingBall&) = delete;
  FloatingBall& operator=(const FloatingBall&) = delete;

  // --- FloatingBallInterface
  // show() with the bundle's default icon and the server configuration's icon address.
  void showDefault() override;
  // Hides and releases the window (the ball and its state stay for the next show).
  void hide() override;
  void setTapHandler(TapHandler handler) override;
  // Keeps the message (a dictionary; null drops it, any other value is ignored), also
  // while the ball is hidden; while it is shown, the message's type shows or hides the
  // dot (an unknown type leaves it). A message kept while hidden sets the dot at the
  // next show.
  void setBadgeMessage(const platform::Json& message) override;

  // On the main queue: keeps the icon; the first show after a hide makes the window and
  // places the ball at its start position; every show makes the window visible, hands
  // key status back (to the topmost SDK screen window when one is up, else to the game's
  // window), docks the ball and starts the idle timer.
  void show(platform::ImagePtr image, std::optional<std::string> imageUrl);

  // --- the parts, for the toolkit's tests and the snapshots
  const std::shared_ptr<platform::View>& ballView() const { return ball_; }
  const std::shared_ptr<platform::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<platform::View>& badgeDot() const { return badgeDot_; }
  const std::shared_ptr<platform::View>& hideZone() const { return hideZone_; }
  const std::shared_ptr<platform::Label>& hideZoneLabel() const { return hideZoneLabel_; }
  // Null while hidden.
  std::shared_ptr<platform::Window> ballWindow() const;
  std::shared_ptr<platform::Window> rememberedGameWindow() const { return gameWindow_.lock(); }

  // --- settings
  double edgeMargin() const { return edgeMargin_; }
  void setEdgeMargin(double margin) { edgeMargin_ = margin; }
  double idleSeconds() const { return idleSeconds_; }
  // 0 or less: the ball never tucks in.
  void setIdleSeconds(double seconds) { idleSeconds_ = seconds; }
  bool snapEnabled() const { return snapEnabled_; }
  void setSnapEnabled(bool enabled) { snapEnabled_ = enabled; }

  // --- state
  Edge currentEdge() const { return currentEdge_; }
  const platform::EdgeInsets& screenInsets() const { return screenInsets_; }
  const platform::Rect& screenRect() const { return screenRect_; }
  // screenRect shrunk by screenInsets.
  platform::Rect allowedRect() const;
  bool isSnapping() const { return isSnapping_; }
  bool isIdleTimerRunning() const { return idleTimer_.isActive(); }
  bool nearZone() const { return nearZone_; }
  bool inZone() const { return inZone_; }
  const std::optional<platform::Json>& badgeMessage() const { return badgeMessage_; }

  // --- the algorithms
  // Reads the key window's bounds and, on a phone with a notch, the insets kept clear in
  // the current orientation (all zero without a notch and on a tablet).
  void computeInsets();
  // Places the hide zone: a quarter disc in the bottom-right corner in portrait, a half
  // disc at the bottom centre in landscape.
  void layoutHideZone();
  // The centre kept half a ball inside the allowed rectangle.
  platform::Point clamp(platform::Point center) const;
  // Where docking to the edge puts the ball (edge none: the clamped centre).
  platform::Point dockingTarget(Edge edge) const;
  // The dot's centre in ball coordinates for a ball docked to the edge: away from the edge.
  static platform::Point badgeCenter(Edge edge);
  // Docks to the nearest side (left, right, top, bottom win ties in that order).
  void snapToEdge(bool animated);
  void startIdleTimer();
  void tuckIn();

 private:
  void createWindow();
  void applyIcon();
  // Key status after a show: the topmost visible window of the SDK's stack, else the
  // remembered game window (else whatever the manager takes for the game's).
  void handBackKeyStatus();
  // The stored message's type applied to the dot.
  void applyBadgeType();
  platform::Point startCenter() const;
  bool isLandscape() const;
  void onPan(platform::GestureRecognizer& recognizer);
  void panChanged(platform::Point center);
  void panEnded();
  void onTap();
  void onOrientationChange();
  void animateZone(double alpha, double scale);
  void fadeOutZone();

  platform::Environment& env_;
  std::shared_ptr<platform::View> ball_;
  std::shared_ptr<platform::ImageView> iconView_;
  std::shared_ptr<platform::View> badgeDot_;
  std::shared_ptr<platform::View> hideZone_;
  std::shared_ptr<platform::Label> hideZoneLabel_;
  std::shared_ptr<PassThroughWindow> window_;
  std::weak_ptr<platform::Window> gameWindow_;

  double edgeMargin_ = 10;
  double idleSeconds_ = 3;
  bool snapEnabled_ = true;
  Edge currentEdge_ = none;
  platform::EdgeInsets screenInsets_;
  platform::Rect screenRect_;
  platform::ImagePtr image_;
  std::optional<std::string> imageUrl_;
  platform::Timer idleTimer_;
  platform::Point dragStartCenter_;
  bool isSnapping_ = false;
  bool nearZone_ = false;
  bool inZone_ = false;
  bool overZoneAtRelease_ = false;
  bool ignoringPan_ = false;
  std::optional<platform::Json> badgeMessage_;
  TapHandler tapHandler_;

  platform::ScopedObserver orientationObserver_;
  platform::WeakAnchor anchor_;  // last: callbacks die before the state they touch
};

}  // namespace sdk
