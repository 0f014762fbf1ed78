#pragma once
// The stand-in for a screen kind whose own screen is not part of the SDK yet: the usual
// card with back and close buttons and a title naming the kind.

#include <memory>

#include "sdk/ui/screen_router.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace platform {
class Label;
}

namespace sdk {

class PlaceholderScreen : public SdkScreenController {
 public:
  explicit PlaceholderScreen(ScreenKind kind) : kind_(kind) {}
  std::string_view className() const override { return "PlaceholderScreen"; }
  // A stand-in has nothing to finish: the player can always leave it.
  CloseButtonRule closeButtonRule() const override { return CloseButtonRule::alwaysShown; }

  ScreenKind kind() const { return kind_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return title_; }

  void viewDidLoad() override;

 private:
  ScreenKind kind_;
  std::shared_ptr<platform::Label> title_;
};

}  // namespace sdk
