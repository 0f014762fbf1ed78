#pragma once
// A controller that takes the whole screen for itself: no status bar, the home
// indicator kept, and the system's edge gestures deferred on every edge so a swipe near
// an edge reaches the SDK's views first. It hosts a bare view (an alert) in a window, is
// the floating ball window's root, and is the base of every SDK screen.

#include "platform/uikit/view_controller.h"

namespace sdk {

class FullScreenHostController : public platform::ViewController {
 public:
  std::string_view className() const override { return "FullScreenHostController"; }

  bool prefersStatusBarHidden() const override { return true; }
  bool prefersHomeIndicatorAutoHidden() const override { return false; }
  unsigned preferredScreenEdgesDeferringSystemGestures() const override { return platform::rectEdgeAll; }
};

}  // namespace sdk
