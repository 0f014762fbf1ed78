#pragma once
// A lane engine for moving items: items wait in a queue and, one step every 0.45 s,
// the head item gets the first lane it cannot run into the item ahead in, then crosses
// the strip. MarqueeMessageStrip shows a channel message's passes in one lane, one pass
// after the other. Main thread.

#include <deque>
#include <memory>
#include <vector>

#include "platform/foundation/timer.h"
#include "platform/uikit/view.h"
#include "sdk/message/channel_models.h"

namespace sdk {

class MarqueeItemView;
class MarqueeStrip;

// Every operation is optional: answers() says which ones the delegate takes.
class MarqueeStripDelegate {
 public:
  enum class Operation { willDisplay, didEndDisplaying, itemTapped, allFinished };
  virtual ~MarqueeStripDelegate() = default;
  virtual bool answers(Operation) const { return true; }
  virtual void willDisplay(MarqueeStrip&, MarqueeItemView&) {}
  virtual void didEndDisplaying(MarqueeStrip&, MarqueeItemView&) {}
  virtual void itemTapped(MarqueeStrip&, MarqueeItemView&) {}
  virtual void allFinished(MarqueeStrip&) {}
};

class MarqueeStrip : public platform::View {
 public:
  static constexpr int kStatusRunning = 0;
  static constexpr int kStatusStopped = 1;
  // The step interval: the single-precision 0.45 as a double.
  static constexpr double kStepInterval = double(0.45f);

  explicit MarqueeStrip(const platform::Rect& frame);
  ~MarqueeStrip() override;
  std::string_view className() const override { return "MarqueeStrip"; }

  void start();
  void stop();
  void enqueue(std::vector<std::shared_ptr<MarqueeItemView>> items);
  void setLaneCount(int count);
  void setDelegate(std::weak_ptr<MarqueeStripDelegate> delegate) { delegate_ = std::move(delegate); }

  int status() const { return status_; }
  int count() const { return count_; }
  const std::deque<std::shared_ptr<MarqueeItemView>>& queue() const { return queue_; }
  const std::vector<std::shared_ptr<MarqueeItemView>>& active() const { return active_; }
  const std::vector<std::shared_ptr<MarqueeItemView>>& lanes() const { return lanes_; }
  bool stepScheduled() const { return stepTimer_.isActive(); }

  // Whether a lane whose last item is `last` (null: an empty lane) may take `next`, in a
  // strip `stripWidth` wide: see the lane rules in marquee_strip.cc.
  static bool laneIsFree(const MarqueeItemView* last, const MarqueeItemView& next, double stripWidth);

  // A tap at a point in the strip: the first item whose on-screen frame holds it goes to
  // the delegate's itemTapped; between items nothing happens.
  void tapAt(platform::Point point);
  std::shared_ptr<View> hitTest(platform::Point point, const platform::Event* event) override;

 private:
  void step();
  void scheduleStep();
  void itemEnded(const std::shared_ptr<MarqueeItemView>& item);
  std::shared_ptr<MarqueeStripDelegate> delegateFor(MarqueeStripDelegate::Operation op) const;

  std::deque<std::shared_ptr<MarqueeItemView>> queue_;
  std::vector<std::shared_ptr<MarqueeItemView>> active_;
  std::vector<std::shared_ptr<MarqueeItemView>> lanes_;
  int count_ = 0;
  int status_ = kStatusStopped;
  int channelCount_ = 0;
  double laneSpacing_ = 0;
  std::weak_ptr<MarqueeStripDelegate> delegate_;
  platform::Timer stepTimer_;
};

class MarqueeMessageStrip final : public MarqueeStrip {
 public:
  static constexpr double kLaneSpacing = 6.0;
  // The text's box around the measured text: 8 points wider, 4 points taller.
  static constexpr double kWidthPadding = 8;
  static constexpr double kHeightPadding = 4;

  using MarqueeStrip::MarqueeStrip;
  std::string_view className() const override { return "MarqueeMessageStrip"; }

  // The text's measured size in the message's font.
  static platform::Size textSize(const ChannelMessage& message);
  // Enqueues `passes` text items of the message (none when passes < 1).
  void show(const std::shared_ptr<ChannelMessage>& message, long long passes);
};

}  // namespace sdk
