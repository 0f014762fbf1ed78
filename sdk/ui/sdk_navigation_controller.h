#pragma once
// The container of every routed SDK screen: no navigation bar and no pop gesture, a
// dimmed backdrop behind the screen card, rotation as the top screen wants it, and
// touches that begin outside the top screen's card handed to that screen's
// touchesOutside. A screen pushed as the root hides its back button; any later one
// shows it.

#include <memory>

#include "platform/uikit/navigation_controller.h"

namespace sdk {

class SdkScreenController;

class SdkNavigationController : public platform::NavigationController {
 public:
  // The backdrop: black at this alpha.
  static constexpr double kBackdropAlpha = 0.3;

  SdkNavigationController();
  std::string_view className() const override { return "SdkNavigationController"; }

  // The top controller as an SDK screen, or null.
  std::shared_ptr<SdkScreenController> topScreen() const;

  void pushViewController(std::shared_ptr<platform::ViewController> controller, bool animated) override;
  void loadView() override;
  void viewDidLayoutSubviews() override;
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;
  void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
};

}  // namespace sdk
