/*
 * Keeps the state of a spinner: its style, its colour, whether it is running and whether stopping
 * hides it. Callers change that state through the setters and the start and stop calls, while
 * sizing and drawing are const and leave it alone.
 */
#pragma once
// A spinning indicator of work under way; hidden while stopped unless told otherwise.

#include "platform/uikit/view.h"

namespace platform {

enum class ActivityIndicatorStyle { medium, large };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium);
  std::string_view className() const override { return "UIActivityIndicatorView"; }

  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle style);
  const Color& color() const { return color_; }
  void setColor(const Color& color) { color_ = color; }
  bool isAnimating() const { return animating_; }
  void startAnimating();
  void stopAnimating();
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  Size sizeThatFits(Size size) const override;
  // The natural size is what sizeThatFits answers for a zero proposal, so a change to the sizing
  // rule reaches both.
  Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
  void draw(Canvas& canvas, const Rect& rect) const override;

 private:
  ActivityIndicatorStyle style_;
  Color color_{0.55, 0.55, 0.58, 1};
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace platform
