#pragma once
// An activity indicator with a text in a dark box, covering the key window (the one
// global indicator) or a given view (any number of view indicators) while a request
// runs; it takes the touches on what it covers. Hidden until started.
//
// The class-level operations may be called from any thread: they do their work on the
// main queue and return at once.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/view.h"

namespace platform {
class ActivityIndicatorView;
class Label;
}  // namespace platform

namespace sdk {

class LoadingIndicator : public platform::View {
 public:
  static constexpr double kBoxAlpha = 0.5;
  static constexpr double kBoxCornerRadius = 2;
  static constexpr double kFontSize = 14;
  // The box is at least this wide, and this much wider than its text.
  static constexpr double kMinimumBoxWidth = 120;
  static constexpr double kTextPadding = 16;

  // Shows the global indicator over the key window with the text (default: the UI
  // loading text); a second call keeps the one indicator and only changes its text.
  static void showGlobal(std::optional<std::string> text = std::nullopt);
  // Stops, removes and drops the global indicator; nothing without one.
  static void hideGlobal();
  // Adds a new started indicator covering the view, with the text (default as above).
  static void showOn(std::shared_ptr<platform::View> view, std::optional<std::string> text = std::nullopt);
  // Stops and removes every loading indicator among the view's subviews.
  static void hideOn(std::shared_ptr<platform::View> view);
  // The current environment's global indicator, or null (main thread).
  static std::shared_ptr<LoadingIndicator> global();

  // A stopped indicator over `frame` (main thread).
  static std::shared_ptr<LoadingIndicator> make(const platform::Rect& frame);
  std::string_view className() const override { return "LoadingIndicator"; }

  // Sets the text and sizes the box: text width + kTextPadding, at least
  // kMinimumBoxWidth, at most the key window's width; tall enough for the text.
  void setText(const std::string& text);
  // Shows the indicator and starts the activity animation.
  void start();
  // Stops the animation and hides the indicator.
  void stop();

  const std::shared_ptr<platform::View>& box() const { return box_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& activity() const { return activity_; }
  const std::shared_ptr<platform::Label>& label() const { return label_; }

  void layoutSubviews() override;

 private:
  // Only make() builds indicators: the box is attached once the view is owned.
  struct Key {
    explicit Key() = default;
  };

 public:
  LoadingIndicator(Key, const platform::Rect& frame);

 private:
  double boxWidth_ = 0;
  std::shared_ptr<platform::View> box_;
  std::shared_ptr<platform::ActivityIndicatorView> activity_;
  std::shared_ptr<platform::Label> label_;
};

}  // namespace sdk
