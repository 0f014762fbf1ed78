#pragma once
// What an SDK screen asks of its delegate when the player follows a link (an agreement,
// a help page). The login screens' actions extend it; the support screen needs nothing
// more. Main thread.

#include <string>

#include "sdk/ui/sdk_screen_controller.h"

namespace sdk {

class LinkActions : public ScreenDelegate {
 public:
  // Follows a link of a screen.
  virtual void openLink(const std::string& text) = 0;
};

}  // namespace sdk
