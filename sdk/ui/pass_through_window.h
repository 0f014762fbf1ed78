#pragma once
// A window that takes only the touches that land on one of its content views: a touch
// on the window itself or on its root controller's view goes on to the windows below
// (the game), while a subview such as the floating ball receives it normally.

#include <memory>

#include "platform/uikit/window.h"

namespace sdk {

class PassThroughWindow : public platform::Window {
 public:
  using platform::Window::Window;

  std::shared_ptr<platform::View> hitTest(platform::Point point, const platform::Event* event) override;
};

}  // namespace sdk
