/*
 * Runs a tap through tapped, which starts the countdown and then calls the handler. From then on
 * the repeating timer drives tick once a second until stopCountdown puts the button back. The
 * timer and the remaining seconds change together in startCountdown and stopCountdown.
 */
#include "sdk/account/screens/code_button.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

CodeButton::CodeButton(UiStyle& style, platform::RunLoop& loop) : style_(style), loop_(loop) {
  setTitle(style_.texts().sendCodeTitle());
  setTitleColor(style_.themeColor());
  setTitleColor(platform::colors::withAlpha(platform::colors::lightGray, 0.5), platform::controlStateDisabled);
  titleLabel()->setFont(platform::Font::system(kFontSize));
  setCornerRadius(kCornerRadius);
  setContentEdgeInsets({0, kSideInset, 0, kSideInset});
  addTarget(platform::controlEventTouchUpInside, [this](platform::Control&) { tapped(); });
}

// The timer's callback holds a bare this, so it must not outlive the button.
CodeButton::~CodeButton() { timer_.cancel(); }

void CodeButton::startCountdown() {
  setEnabled(false);
  remaining_ = kCountdownSeconds;
  showRemaining();
  timer_ = loop_.scheduleTimer(1, true, [this] { tick(); });
}

void CodeButton::stopCountdown() {
  timer_.cancel();
  remaining_ = 0;
  setEnabled(true);
  setTitle(style_.texts().sendCodeTitle());
}

void CodeButton::tapped() {
  if (!isEnabled() || isCountingDown()) return;
  // Started before the handler, so a handler whose request fails at once can call stopCountdown
  // and have it last.
  startCountdown();
  if (handler_) handler_(*this);
}

void CodeButton::tick() {
  remaining_ -= 1;
  // The title shows 60 at the start and 1 after the 59th tick; the 60th ends the countdown, so 0
  // is not shown.
  if (remaining_ <= 0) {
    stopCountdown();
    return;
  }
  showRemaining();
}

void CodeButton::showRemaining() {
  setTitle(style_.texts().resendCodeTitle() + "(" + std::to_string(remaining_) + ")", platform::controlStateDisabled);
}

}  // namespace sdk
