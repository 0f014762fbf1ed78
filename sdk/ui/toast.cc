/*
 * Builds a message bubble, springs it into the key window and takes it out again. showToast()
 * moves to the main loop, make() builds the view, and show() lays it out, animates it in and may
 * arm a timer that calls close(). After that the window's subview list is what keeps a toast
 * alive: the timer and the closing animation hold weak references, so a toast removed early is
 * simply freed.
 */
#include "sdk/ui/toast.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/window.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {
constexpr double kBubbleAlpha = 0.85;
constexpr double kBubbleCornerRadius = 6;
constexpr double kFontSize = 14;
constexpr double kSpringDamping = 0.7;
constexpr double kSpringVelocity = 0.1;
}  // namespace

void Toast::showToast(std::string message, ToastPosition position, double duration) {
  platform::Environment* env = platform::Environment::current();
  if (!env) return;
  // The blank check and the window lookup run inside the queued task, so the toast goes to the
  // window that is key at that time, not at the time of the call.
  env->mainLoop().async([env, message = std::move(message), position, duration] {
    if (isBlank(message)) {
      SDK_LOG(kLogLevelWarning, nullptr, emptyToastLogFormat);
      return;
    }
    auto window = env->shared<WindowManager>().currentKeyWindow();
    if (!window) {
      SDK_LOG(kLogLevelWarning, nullptr, toastWithoutWindowLogFormat, message);
      return;
    }
    auto toast = Toast::make(message, position);
    toast->show(*window, duration, env->mainLoop());
  });
}

std::shared_ptr<Toast> Toast::make(std::string message, ToastPosition position) {
  // The bubble is attached after make_shared returns, because shared_from_this() does not work
  // inside a constructor.
  auto toast = std::make_shared<Toast>(Key{}, std::move(message), position);
  toast->addSubview(toast->bubble_);
  return toast;
}

Toast::Toast(Key, std::string message, ToastPosition position) : position_(position) {
  setUserInteractionEnabled(false);
  setBackgroundColor(platform::colors::clear);
  bubble_ = std::make_shared<platform::View>();
  bubble_->setBackgroundColor(platform::colors::withAlpha(platform::colors::black, kBubbleAlpha));
  bubble_->setCornerRadius(kBubbleCornerRadius);
  bubble_->setClipsToBounds(true);
  label_ = std::make_shared<platform::Label>(std::move(message));
  label_->setTextColor(platform::colors::white);
  label_->setFont(platform::Font::system(kFontSize));
  label_->setTextAlignment(platform::TextAlignment::center);
  // Zero sets no line limit, so a long message wraps and the bubble grows in height.
  label_->setNumberOfLines(0);
  label_->setLineBreakMode(platform::LineBreakMode::wordWrap);
  bubble_->addSubview(label_);
}

void Toast::layoutSubviews() {
  platform::Application* app = platform::Application::current();
  double screenWidth = app ? app->screenBounds().width() : bounds().width();
  // On a 390 wide screen the bubble may take 350 and the label 318; a text 60 wide gives a 92 wide
  // bubble. The lower bounds keep a very narrow window from producing negative widths.
  double maxBubble = std::max(0.0, std::min(screenWidth, bounds().width()) - kScreenMargin);
  double maxLabel = std::max(1.0, maxBubble - 2 * kHorizontalPadding);
  platform::Size text = label_->sizeThatFits({maxLabel, 0});
  double labelWidth = std::min(text.width, maxLabel);
  platform::Size bubbleSize{labelWidth + 2 * kHorizontalPadding, text.height + 2 * kVerticalPadding};

  platform::Rect b = bounds();
  platform::EdgeInsets safe = safeAreaInsets();
  double y = 0;
  switch (position_) {
    case ToastPosition::top: y = b.minY() + safe.top + kEdgeDistance; break;
    case ToastPosition::bottom: y = b.maxY() - safe.bottom - kEdgeDistance - bubbleSize.height; break;
    case ToastPosition::center: y = b.midY() - bubbleSize.height / 2; break;
  }
  // The bubble's frame is set through centre and bounds, so its running transform stays.
  platform::View::performWithoutAnimation([&] {
    bubble_->setBounds({0, 0, bubbleSize.width, bubbleSize.height});
    bubble_->setCenter({b.midX(), y + bubbleSize.height / 2});
    label_->setFrame({kHorizontalPadding, kVerticalPadding, labelWidth, text.height});
  });
}

// Gives the off-screen pose for both directions. A top bubble 37 high starts at -100 but leaves to
// -(37 + 50) = -87. Closing depends on the bubble's height, so layout must have run before; the
// centre pose is the same scale both ways.
platform::Transform Toast::hiddenTransform(bool closing) const {
  double height = bubble_->bounds().height();
  switch (position_) {
    case ToastPosition::top: return platform::Transform::translation(0, closing ? -(height + kCloseExtraOffset) : -kAppearOffset);
    case ToastPosition::bottom: return platform::Transform::translation(0, closing ? height + kCloseExtraOffset : kAppearOffset);
    case ToastPosition::center: break;
  }
  return platform::Transform::scale(kCenterScale);
}

void Toast::show(platform::View& window, double duration, platform::RunLoop& loop) {
  setFrame(window.bounds());
  setAutoresizingMask(platform::flexibleSize);
  window.addSubview(shared_from_this());
  // Gives the bubble its final size and place before the start pose is set and the animation
  // begins.
  layoutIfNeeded();
  // The start pose must apply at once; otherwise the spring below would have no hidden state to
  // start from.
  platform::View::performWithoutAnimation([&] {
    setAlpha(0);
    bubble_->setTransform(hiddenTransform(false));
  });
  platform::AnimationOptions options;
  options.duration = kAppearDuration;
  options.curve = platform::AnimationCurve::easeOut;
  options.spring = platform::SpringParameters{kSpringDamping, kSpringVelocity};
  platform::View::animate(options, [&] {
    setAlpha(1);
    bubble_->setTransform(platform::Transform::identity());
  });
  if (duration > 0) {
    std::weak_ptr<platform::View> weak = weak_from_this();
    // One-shot. If the toast is gone by then, the lock fails and nothing happens.
    timer_ = loop.scheduleTimer(duration, false, [weak] {
      if (auto self = std::static_pointer_cast<Toast>(weak.lock())) self->close();
    });
  }
}

void Toast::close() {
  // The timer and a direct call can both get here; a second run would start the closing animation
  // again.
  if (closing_) return;
  closing_ = true;
  // After an early close() no timer is left waiting.
  timer_.cancel();
  std::weak_ptr<platform::View> weak = weak_from_this();
  platform::View::animate(
      kCloseDuration,
      [&] {
        setAlpha(0);
        bubble_->setTransform(hiddenTransform(true));
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

}  // namespace sdk
