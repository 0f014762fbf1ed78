/*
 * Runs the normal hit test, then turns a hit on the window itself or the root controller's loaded
 * view into null.
 */
#include "sdk/ui/pass_through_window.h"

#include "platform/uikit/view_controller.h"

namespace sdk {

std::shared_ptr<platform::View> PassThroughWindow::hitTest(platform::Point point, const platform::Event* event) {
  auto hit = platform::Window::hitTest(point, event);
  if (!hit || hit.get() == this) return nullptr;
  if (auto root = rootViewController(); root && hit == root->viewIfLoaded()) return nullptr;
  return hit;
}

}  // namespace sdk
