#pragma once
// A short message in a dark bubble that springs in at the top, the middle or the bottom
// of the key window and goes again by itself. It covers the window without taking any
// touches. Several may be on screen at once, each with its own view and timer.

#include <memory>
#include <string>

#include "platform/foundation/timer.h"
#include "platform/uikit/view.h"

namespace platform {
class Label;
class RunLoop;
}

namespace sdk {

enum class ToastPosition : int { top = 0, center = 1, bottom = 2 };

class Toast : public platform::View {
 public:
  // How long showTop/showCenter/showBottom keep the message up, in seconds.
  static constexpr double kDefaultDuration = 2;
  // The bubble's distance from the safe area's top or bottom edge.
  static constexpr double kEdgeDistance = 30;
  // Padding around the message inside the bubble.
  static constexpr double kHorizontalPadding = 16;
  static constexpr double kVerticalPadding = 10;
  // The bubble stays this much narrower than the screen.
  static constexpr double kScreenMargin = 40;
  static constexpr double kAppearDuration = 0.3;
  static constexpr double kCloseDuration = 0.25;
  // Where the bubble starts from (top, bottom) or scales from (centre).
  static constexpr double kAppearOffset = 100;
  static constexpr double kCloseExtraOffset = 50;
  static constexpr double kCenterScale = 0.8;

  // On the main queue: builds a toast, adds it to the key window and animates it in; with
  // a duration above 0 it closes itself after that many seconds, otherwise it stays until
  // its view is removed. A blank message, or no key window, shows nothing (logged).
  // Any thread.
  static void showToast(std::string message, ToastPosition position, double duration);
  static void showTop(std::string message) { showToast(std::move(message), ToastPosition::top, kDefaultDuration); }
  static void showCenter(std::string message) { showToast(std::move(message), ToastPosition::center, kDefaultDuration); }
  static void showBottom(std::string message) { showToast(std::move(message), ToastPosition::bottom, kDefaultDuration); }

  // The toast's view (main thread); show() puts it on a window.
  static std::shared_ptr<Toast> make(std::string message, ToastPosition position);
  std::string_view className() const override { return "Toast"; }

  // Covers `window`, starts the appearance and, for a duration above 0, the close timer
  // on `loop` (the main loop of the environment that shows it; it must outlive the toast).
  void show(platform::View& window, double duration, platform::RunLoop& loop);
  // Animates the bubble out, then removes the toast. Again while closing: nothing.
  void close();

  ToastPosition position() const { return position_; }
  const std::shared_ptr<platform::View>& bubble() const { return bubble_; }
  const std::shared_ptr<platform::Label>& label() const { return label_; }
  bool isClosing() const { return closing_; }

  void layoutSubviews() override;

 private:
  // Only make() builds toasts: the subviews are attached once the view is owned.
  struct Key {
    explicit Key() = default;
  };

 public:
  Toast(Key, std::string message, ToastPosition position);

 private:
  platform::Transform hiddenTransform(bool closing) const;

  ToastPosition position_;
  std::shared_ptr<platform::View> bubble_;
  std::shared_ptr<platform::Label> label_;
  platform::Timer timer_;
  bool closing_ = false;
};

}  // namespace sdk
