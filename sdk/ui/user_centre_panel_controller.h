#pragma once
// The user-centre web panel (screen kind 3; params: the page's URL text). It slides in
// from the bottom in portrait and from the left in landscape, with a white strip and a
// handle along its open edge; a touch outside it slides it out over 0.3 s and closes it.
// The floating ball is hidden while the panel is up and shown again (when a player is
// signed in and the server's ball switch is on) when it goes.
//
// Panel size S: the server's panel size, or the string table's default when the server
// gives none (0). A tablet's panel is S × S. A phone's portrait panel is as wide as the
// screen and S high, plus the bottom safe inset on a notched phone; its landscape panel
// is as high as the screen and S wide, plus the left inset in landscape right on a
// notched phone (5 points in landscape left). The page fills the panel's S points away
// from the screen edge it sits on.
//
// Main thread.

#include <memory>

#include "platform/uikit/device_profile.h"
#include "platform/uikit/geometry.h"
#include "sdk/ui/web_screen_controller.h"

namespace platform {
class ImageView;
class View;
}  // namespace platform

namespace sdk {

class UserCentrePanelController : public WebScreenController {
 public:
  static constexpr double kSlideOutDuration = 0.3;
  // The extra width of a notched phone's panel in landscape left.
  static constexpr double kLandscapeLeftExtra = 5;
  static constexpr double kTabletStripCornerRadius = 5;

  UserCentrePanelController();
  std::string_view className() const override { return "UserCentrePanelController"; }

  // The device and screen the panel is laid out for.
  struct Layout {
    bool tablet = false;
    bool notched = false;
    platform::InterfaceOrientation orientation = platform::InterfaceOrientation::portrait;
    platform::Size screen;
    platform::EdgeInsets safeArea;  // the key window's
  };
  // The panel's size for a layout and a panel size S.
  static platform::Size panelSize(const Layout& layout, double s);
  // S: the server's panel size, else the string table's default.
  static double panelSizeS();
  // S in points: a value below 1 is that share of the screen's height (portrait), width
  // (landscape) or shorter side (tablet).
  static double resolvedSize(const Layout& layout, double s);
  Layout currentLayout() const;

  const std::shared_ptr<platform::View>& strip() const { return strip_; }
  const std::shared_ptr<platform::ImageView>& handle() const { return handle_; }
  bool isSlidingOut() const { return slidingOut_; }

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  platform::Rect cardFrame(const platform::Rect& containerBounds) override;
  void touchesOutside(const platform::TouchList& touches, const platform::Event& event) override;

 private:
  std::shared_ptr<platform::View> strip_;
  std::shared_ptr<platform::ImageView> handle_;
  bool slidingOut_ = false;
  bool ballRestored_ = false;
};

}  // namespace sdk
