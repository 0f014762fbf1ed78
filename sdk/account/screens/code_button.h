#pragma once
// The verification-code button: a tap disables it and counts 60 seconds down on the main
// run loop, showing "<resend text>(<seconds left>)", then runs the tap handler (the screen's
// send-code request). At 0 it is enabled again with its normal title. The countdown stops
// when the button goes away. Its style (title colour and texts) and the loop it counts on
// come from the screen that makes it; both must outlive it. Main thread.

#include <functional>

#include "platform/foundation/timer.h"
#include "platform/uikit/button.h"

namespace platform {
class RunLoop;
}  // namespace platform

namespace sdk {

class UiStyle;

class CodeButton : public platform::Button {
 public:
  static constexpr int kCountdownSeconds = 60;
  static constexpr double kFontSize = 16;
  static constexpr double kCornerRadius = 2;
  static constexpr double kSideInset = 5;

  using TapHandler = std::function<void(CodeButton& button)>;

  CodeButton(UiStyle& style, platform::RunLoop& loop);
  ~CodeButton() override;
  std::string_view className() const override { return "CodeButton"; }

  void setTapHandler(TapHandler handler) { handler_ = std::move(handler); }
  // Seconds left of a running countdown; 0 when none runs.
  int remaining() const { return remaining_; }
  bool isCountingDown() const { return timer_.isActive(); }
  // Starts the countdown as a tap does, without running the handler.
  void startCountdown();
  // Ends a running countdown at once: enabled, normal title.
  void stopCountdown();

 private:
  void tapped();
  void tick();

  void showRemaining();

  UiStyle& style_;
  platform::RunLoop& loop_;
  TapHandler handler_;
  platform::Timer timer_;
  int remaining_ = 0;
};

}  // namespace sdk
