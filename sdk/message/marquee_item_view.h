#pragma once
// One moving item of a marquee strip: it crosses the strip from just outside the right
// edge to just outside the left edge in `duration` seconds (a linear animation of its
// transform), with an optional pause when its left edge reaches the strip's left edge.
// MarqueeTextItem shows a message's text. Main thread.

#include <functional>
#include <memory>

#include "platform/foundation/timer.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/view.h"
#include "sdk/message/channel_models.h"

namespace platform {
class Label;
}

namespace sdk {

class MarqueeItemView : public platform::View {
 public:
  // Moving, the lane may be shared.
  static constexpr int kStatusMoving = 0;
  static constexpr int kStatusNotStarted = 1;
  // Moving and holding its lane until it ends.
  static constexpr int kStatusOccupying = 2;
  static constexpr double kTickInterval = 0.01;

  std::string_view className() const override { return "MarqueeItemView"; }

  platform::Size size{200, 40};
  double duration = 4.0;
  int channelCount = 3;
  double laneSpacing = 0;
  double pauseDuration = 0;
  int status = kStatusNotStarted;
  bool pausedOnce = false;

  const std::shared_ptr<ChannelMessage>& model() const { return model_; }
  virtual void setModel(std::shared_ptr<ChannelMessage> model) { model_ = std::move(model); }

  // Starts the crossing of a strip `stripWidth` wide; `finished` runs once it has ended.
  void startMovement(double stripWidth, std::function<void()> finished);
  // Freezes and lets run on the item's animation (through its layer's time).
  void pauseMovement();
  void resumeMovement();
  // Ends the crossing early (the strip stops): timers cancelled, nothing reported.
  void cancelMovement();
  bool tickTimerActive() const { return timer_.isActive(); }

 private:
  void tick(double stripWidth);

  std::shared_ptr<ChannelMessage> model_;
  platform::Timer timer_;
  platform::Timer resumeTimer_;
  platform::Timer releaseTimer_;
};

class MarqueeTextItem final : public MarqueeItemView {
 public:
  static constexpr double kTextInset = 4;
  static constexpr double kCornerRadius = 2;

  MarqueeTextItem();
  std::string_view className() const override { return "MarqueeTextItem"; }
  void setModel(std::shared_ptr<ChannelMessage> model) override;
  const std::shared_ptr<platform::Label>& label() const { return label_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::Label> label_;
};

}  // namespace sdk
