/*
 * Holds the SDK's screens as cards over a dimmed backdrop. The navigation bar and the pop gesture
 * are off, so the way back is each screen's own button, shown or hidden when the screen is pushed.
 * Layout, rotation and touches outside the card are passed to the top controller, with the
 * platform's behaviour as the fallback when the stack is empty.
 */
#include "sdk/ui/sdk_navigation_controller.h"

#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/view.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace sdk {

SdkNavigationController::SdkNavigationController() {
  setNavigationBarHidden(true);
  setInteractivePopGestureEnabled(false);
}

std::shared_ptr<SdkScreenController> SdkNavigationController::topScreen() const {
  return std::dynamic_pointer_cast<SdkScreenController>(topViewController());
}

void SdkNavigationController::pushViewController(std::shared_ptr<platform::ViewController> controller, bool animated) {
  // Must run before the base call adds the controller: an empty stack means this screen becomes
  // the root and has nothing to go back to. After the push the stack would no longer be empty.
  if (auto screen = std::dynamic_pointer_cast<SdkScreenController>(controller))
    screen->backButton()->setHidden(viewControllers().empty());
  platform::NavigationController::pushViewController(std::move(controller), animated);
}

void SdkNavigationController::loadView() {
  platform::NavigationController::loadView();
  view()->setBackgroundColor(platform::colors::withAlpha(platform::colors::black, kBackdropAlpha));
}

void SdkNavigationController::viewDidLayoutSubviews() {
  platform::NavigationController::viewDidLayoutSubviews();
  // The container sizes its top view to its own bounds; a screen is a card in the middle.
  if (auto screen = topScreen(); screen && screen->isViewLoaded()) screen->placeCard();
}

bool SdkNavigationController::shouldAutorotate() const {
  auto top = topViewController();
  return top ? top->shouldAutorotate() : platform::NavigationController::shouldAutorotate();
}

unsigned SdkNavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : platform::NavigationController::supportedInterfaceOrientations();
}

void SdkNavigationController::touchesBegan(const platform::TouchList& touches, const platform::Event& event) {
  auto top = topViewController();
  auto topView = top ? top->viewIfLoaded() : nullptr;
  if (topView && !touches.empty()) {
    // The point is in the top view's own coordinates, so it is compared with bounds and not with
    // frame. Only the first touch decides.
    platform::Point p = touches.front()->location(topView.get());
    if (!topView->bounds().contains(p)) {
      if (auto screen = std::dynamic_pointer_cast<SdkScreenController>(top)) screen->touchesOutside(touches, event);
      // An outside touch ends here even when the top controller is not an SDK screen.
      return;
    }
  }
  platform::NavigationController::touchesBegan(touches, event);
}

}  // namespace sdk
